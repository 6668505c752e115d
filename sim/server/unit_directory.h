// The unit's folder DIR: its file system root (DIR/fs), its applets (DIR/bin,
// one link per command name to the multi-call applet binary) and its profile
// (DIR/profile.json). The applets keep the unit's state in DIR/state.json;
// the server never touches it, so the state survives a restart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace headunit_sim {

struct UnitDirectory {
    std::filesystem::path state;    // DIR, absolute
    std::filesystem::path fs_root;  // DIR/fs, absolute and canonical
    std::filesystem::path bin;      // DIR/bin
    std::filesystem::path profile;  // DIR/profile.json
};

// The shell commands of a stock unit, each served by the applet binary.
extern const std::vector<std::string> APPLET_NAMES;

// Creates or refreshes DIR. `profile` (when given) replaces DIR/profile.json;
// without it a missing DIR/profile.json is copied from `stock_profile`.
// Throws std::runtime_error with a message for the operator.
UnitDirectory prepare_unit_directory(const std::filesystem::path& state_dir,
                                     const std::optional<std::filesystem::path>& profile,
                                     const std::filesystem::path& applet_binary,
                                     const std::filesystem::path& stock_profile);

// Traits of the unit that the server itself acts on.
struct ServerTraits {
    // After this many shell or sync services the unit drops off the bus.
    std::optional<std::uint64_t> drop_after_commands;
    // "latency": {"connection_ms": N}: each shell or sync connection opens
    // after this delay (a real unit's USB round trips), 0 for none.
    std::uint64_t connection_ms = 0;
    // "script_shell_one_stream": a shell fed its script on standard input
    // sends standard error mixed into standard output, as a shell on a
    // terminal does (units whose adbd gives such a shell a pty).
    bool script_shell_one_stream = false;
    // "require_authorization": the unit checks the PC's key and lets the host
    // in only once the technician allowed it (the file DIR/authorized);
    // until then adb lists it "unauthorized".
    bool require_authorization = false;
    // "reboot": {"off_bus_ms": N, "boot_ms": N}: after `adb reboot` the unit is
    // off the bus for off_bus_ms (its links close, new ones are closed at
    // once), then answers again while its boot takes boot_ms more
    // (sys.boot_completed unset until then).
    std::uint64_t reboot_off_bus_ms = 1000;
    std::uint64_t boot_ms = 1000;
};

// Reads "traits" of the profile (a JSON object). Throws std::runtime_error.
ServerTraits read_server_traits(const std::filesystem::path& profile_file);

// The shell's whole environment: PATH with the applets only, HU_STATE, HOME, LANG.
std::vector<std::string> shell_environment(const UnitDirectory& unit);

}  // namespace headunit_sim
