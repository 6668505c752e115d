// headunit-sim: a simulated car head unit that the real adb client reaches
// over loopback TCP, for tests and demonstrations without a car.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "sim/server/server.h"
#include "sim/server/unit_directory.h"
#include "sim/server/write_confinement.h"

namespace fs = std::filesystem;

namespace {

// The applet binary is built next to this program.
fs::path applet_binary() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "headunit-applet";
}

// Standard descriptors the server was started without are opened on the null
// device: a pipe created later as descriptor 0, 1 or 2 would keep its
// close-on-exec flag in the shell that is given it as that very descriptor.
void open_missing_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) < 0) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    open_missing_standard_descriptors();
    CLI::App app{"Simulated head unit for the adb client, on 127.0.0.1"};
    app.require_subcommand(1);
    CLI::App* serve = app.add_subcommand("serve", "Serve the adb transport on 127.0.0.1:PORT");
    int port = 0;
    std::string state_dir;
    std::optional<std::string> profile;
    serve->add_option("--port", port, "TCP port on 127.0.0.1 (0: any free port)")
        ->check(CLI::Range(0, 65535))
        ->required();
    serve->add_option("--state", state_dir, "Folder of the unit: file system, applets, profile, state")
        ->required();
    serve->add_option("--profile", profile, "Profile JSON file copied to DIR/profile.json");
    CLI11_PARSE(app, argc, argv);

    try {
        headunit_sim::ServerSettings settings;
        std::optional<fs::path> profile_path;
        if (profile) {
            profile_path = fs::path(*profile);
            headunit_sim::read_server_traits(*profile_path);  // a bad profile replaces nothing
        }
        settings.unit = headunit_sim::prepare_unit_directory(state_dir, profile_path, applet_binary(),
                                                             HEADUNIT_SIM_STOCK_PROFILE);
        settings.traits = headunit_sim::read_server_traits(settings.unit.profile);
        settings.port = static_cast<std::uint16_t>(port);
        std::string reason;
        if (!headunit_sim::confine_writes_to(settings.unit.state, reason))
            std::cerr << "headunit-sim: commands of the unit can write outside " << settings.unit.state.string()
                      << " (" << reason << ")" << std::endl;
        return headunit_sim::run_server(settings);
    } catch (const std::exception& error) {
        std::cerr << "headunit-sim: " << error.what() << std::endl;
        return 2;
    }
}
