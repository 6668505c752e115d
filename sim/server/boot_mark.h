// The unit's last restart, kept in DIR/boot.json: the server writes it when
// `adb reboot` takes the unit off the bus, and the applets read it to tell a
// boot still under way (sys.boot_completed unset) and to put back, once per
// restart, what the build resets on every boot.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace headunit_sim {

struct BootMark {
    std::uint64_t boot = 0;   // restarts since the state folder was made, from 1
    double completed_at = 0;  // Unix seconds when the boot completes
};

// Reads DIR/boot.json; none when the unit was never restarted or the file is
// not a mark.
std::optional<BootMark> read_boot_mark(const std::filesystem::path& state_dir);

// Writes DIR/boot.json through a temporary file and a rename. Throws
// std::system_error when the folder cannot be written.
void write_boot_mark(const std::filesystem::path& state_dir, const BootMark& mark);

}  // namespace headunit_sim
