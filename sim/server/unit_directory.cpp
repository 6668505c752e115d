#include "sim/server/unit_directory.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "sim/server/profile_paths.h"

namespace headunit_sim {

namespace fs = std::filesystem;

const std::vector<std::string> APPLET_NAMES = {"pm",  "am",     "appops", "cmd",    "settings",
                                               "dumpsys", "svc", "setprop", "getprop", "monkey", "rm"};

namespace {

void link_applets(const fs::path& bin, const fs::path& applet_binary) {
    fs::create_directories(bin);
    for (const auto& name : APPLET_NAMES) {
        const fs::path link = bin / name;
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(link, ec)) && fs::read_symlink(link, ec) == applet_binary)
            continue;
        fs::remove(link, ec);
        fs::create_symlink(applet_binary, link);
    }
}

// Copies a profile into the unit's folder. Paths in it relative to its own
// folder ("replay", an "extends" beside it) are written out absolute, so the
// copy names the same files; a profile without such paths is copied as it is.
void copy_profile(const fs::path& source, const fs::path& destination) {
    std::ifstream in(source, std::ios::binary);
    const nlohmann::json profile = nlohmann::json::parse(in, nullptr, false);
    in.close();
    const nlohmann::json anchored =
        profile.is_discarded() ? profile : anchor_profile_paths(profile, source);
    if (profile.is_discarded() || anchored == profile) {
        fs::copy_file(source, destination, fs::copy_options::overwrite_existing);
        return;
    }
    const fs::path temporary = destination.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << anchored.dump(2) << '\n';
        if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, destination);
}

void place_profile(const fs::path& destination, const std::optional<fs::path>& profile,
                   const fs::path& stock_profile) {
    std::error_code ec;
    if (profile) {
        if (!fs::is_regular_file(*profile, ec))
            throw std::runtime_error("profile not found: " + profile->string());
        if (fs::exists(destination, ec) && fs::equivalent(*profile, destination, ec)) return;
        copy_profile(*profile, destination);
    } else if (!fs::exists(destination, ec)) {
        if (!fs::is_regular_file(stock_profile, ec))
            throw std::runtime_error("stock profile not found: " + stock_profile.string());
        copy_profile(stock_profile, destination);
    }
}

}  // namespace

UnitDirectory prepare_unit_directory(const fs::path& state_dir, const std::optional<fs::path>& profile,
                                     const fs::path& applet_binary, const fs::path& stock_profile) {
    UnitDirectory unit;
    try {
        unit.state = fs::absolute(state_dir).lexically_normal();
        fs::create_directories(unit.state / "fs" / "data" / "local" / "tmp");
        unit.fs_root = fs::canonical(unit.state / "fs");
        unit.bin = unit.state / "bin";
        unit.profile = unit.state / "profile.json";
        link_applets(unit.bin, applet_binary);
        place_profile(unit.profile, profile, stock_profile);
    } catch (const fs::filesystem_error& error) {
        throw std::runtime_error(std::string("cannot prepare the unit's folder: ") + error.what());
    }
    return unit;
}

ServerTraits read_server_traits(const fs::path& profile_file) {
    std::ifstream in(profile_file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the profile " + profile_file.string());
    const nlohmann::json profile = nlohmann::json::parse(in, nullptr, false);
    if (profile.is_discarded() || !profile.is_object())
        throw std::runtime_error(profile_file.string() + " is not a JSON object");
    ServerTraits traits;
    const auto found = profile.find("traits");
    if (found == profile.end()) return traits;
    if (!found->is_object()) throw std::runtime_error("\"traits\" of " + profile_file.string() + " is not an object");
    const auto drop = found->find("drop_after_commands");
    if (drop != found->end() && !drop->is_null()) {
        if (!drop->is_number_unsigned())
            throw std::runtime_error("\"drop_after_commands\" must be a whole number of commands");
        traits.drop_after_commands = drop->get<std::uint64_t>();
    }
    const auto one_stream = found->find("script_shell_one_stream");
    if (one_stream != found->end() && !one_stream->is_null()) {
        if (!one_stream->is_boolean()) throw std::runtime_error("\"script_shell_one_stream\" must be true or false");
        traits.script_shell_one_stream = one_stream->get<bool>();
    }
    const auto authorization = found->find("require_authorization");
    if (authorization != found->end() && !authorization->is_null()) {
        if (!authorization->is_boolean()) throw std::runtime_error("\"require_authorization\" must be true or false");
        traits.require_authorization = authorization->get<bool>();
    }
    const auto latency = found->find("latency");
    if (latency != found->end() && !latency->is_null()) {
        const auto connection = latency->is_object() ? latency->find("connection_ms") : latency->end();
        if (!latency->is_object() ||
            (connection != latency->end() && !connection->is_null() && !connection->is_number_unsigned()))
            throw std::runtime_error("\"latency\" must be {\"connection_ms\": N, \"command_ms\": N}");
        if (connection != latency->end() && !connection->is_null())
            traits.connection_ms = connection->get<std::uint64_t>();
    }
    const auto reboot = found->find("reboot");
    if (reboot != found->end() && !reboot->is_null()) {
        if (!reboot->is_object()) throw std::runtime_error("\"reboot\" must be {\"off_bus_ms\": N, \"boot_ms\": N}");
        for (const auto& [name, value] : {std::pair{"off_bus_ms", &traits.reboot_off_bus_ms},
                                          std::pair{"boot_ms", &traits.boot_ms}}) {
            const auto given = reboot->find(name);
            if (given == reboot->end() || given->is_null()) continue;
            if (!given->is_number_unsigned())
                throw std::runtime_error(std::string("\"reboot\": \"") + name + "\" must be a whole number of milliseconds");
            *value = given->get<std::uint64_t>();
        }
    }
    return traits;
}

std::vector<std::string> shell_environment(const UnitDirectory& unit) {
    return {"PATH=" + unit.bin.string(), "HU_STATE=" + unit.state.string(),
            "HOME=" + unit.fs_root.string(), "LANG=C.UTF-8"};
}

}  // namespace headunit_sim
