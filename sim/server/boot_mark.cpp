/*
 * Keeps the unit's boot number and completion time in boot.json in its state folder. The writer
 * fills a temporary file and renames it over the old one, so the reader meets a whole mark, and it
 * treats a missing or unusable file as no mark.
 */
#include "sim/server/boot_mark.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace headunit_sim {

namespace fs = std::filesystem;

namespace {

fs::path mark_file(const fs::path& state_dir) { return state_dir / "boot.json"; }

}  // namespace

std::optional<BootMark> read_boot_mark(const fs::path& state_dir) {
    std::ifstream in(mark_file(state_dir), std::ios::binary);
    if (!in) return std::nullopt;
    // With exceptions turned off, bad text yields a discarded value, which fails the object test
    // below.
    const nlohmann::json mark = nlohmann::json::parse(in, nullptr, false);
    if (!mark.is_object()) return std::nullopt;
    const auto boot = mark.find("boot");
    const auto completed = mark.find("completed_at");
    // A negative or fractional boot number is refused; the time may be any number.
    if (boot == mark.end() || !boot->is_number_unsigned() || completed == mark.end() || !completed->is_number())
        return std::nullopt;
    return BootMark{boot->get<std::uint64_t>(), completed->get<double>()};
}

void write_boot_mark(const fs::path& state_dir, const BootMark& mark) {
    const fs::path file = mark_file(state_dir);
    const fs::path temporary = fs::path(file).concat(".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << nlohmann::json{{"boot", mark.boot}, {"completed_at", mark.completed_at}}.dump() << '\n';
        if (!out) throw std::system_error(EIO, std::generic_category(), "cannot write " + temporary.string());
    }
    fs::rename(temporary, file);
}

}  // namespace headunit_sim
