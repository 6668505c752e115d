// Starting the simulator with a profile it cannot use: a clear message, exit 2,
// no listening line (so a fixture never waits on it), and the unit's own
// profile left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/paths.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

TEST(SimulatorStartup, RefusesProfilesItCannotUse) {
    struct Case {
        std::optional<std::string> profile_text;  // none: the profile file does not exist
        std::string message;
    };
    const Case cases[] = {
        {std::nullopt, "cannot read the profile"},
        {"not json", "is not a JSON object"},
        {"[1, 2]", "is not a JSON object"},
        {R"({"traits": [1]})", "\"traits\" of"},
        {R"({"traits": {"drop_after_commands": "three"}})", "\"drop_after_commands\" must be a whole number"},
        {R"({"traits": {"drop_after_commands": -1}})", "\"drop_after_commands\" must be a whole number"},
        {R"({"traits": {"script_shell_one_stream": "yes"}})", "\"script_shell_one_stream\" must be true or false"},
        {R"({"traits": {"require_authorization": 1}})", "\"require_authorization\" must be true or false"},
        {R"({"traits": {"reboot": 5}})", "\"reboot\" must be {\"off_bus_ms\": N, \"boot_ms\": N}"},
        {R"({"traits": {"reboot": {"boot_ms": "long"}}})", "\"reboot\": \"boot_ms\" must be a whole number"},
    };
    const fs::path dir = platform::temp_directory() / ("headunit-sim-startup-" + std::to_string(::getpid()));
    fs::create_directories(dir / "unit");
    const std::string good_profile = R"({"traits": {}})";
    std::ofstream(dir / "unit" / "profile.json") << good_profile;
    for (const auto& c : cases) {
        const fs::path profile = dir / "profile-in.json";
        fs::remove(profile);
        if (c.profile_text) std::ofstream(profile) << *c.profile_text;
        const auto run = platform::run_process({HEADUNIT_SIM_PATH,
                                                {"serve", "--port", "0", "--state", (dir / "unit").string(),
                                                 "--profile", profile.string()},
                                                std::nullopt,
                                                std::chrono::seconds(20)});
        EXPECT_EQ(run.exit_status, 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        std::ifstream kept(dir / "unit" / "profile.json");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), good_profile);
    }
    fs::remove_all(dir);
}

}  // namespace
