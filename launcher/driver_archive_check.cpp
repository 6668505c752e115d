#include "launcher/driver_archive_check.h"

#include <algorithm>
#include <map>

#include "installer/text.h"

namespace launcher {

using archive::ZIP_LOCAL_HEADER_SIZE;
using archive::ZipMember;

namespace {

std::size_t characters(const std::string& utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

struct Landed {
    std::string path;  // as the archive spells it
    bool is_directory = false;
};

class LandingMap {
public:
    // Records the path (a folder for every parent part); the message when it clashes.
    std::optional<std::string> add(const std::string& path, bool is_directory) {
        std::size_t slash = path.find('/');
        while (slash != std::string::npos) {
            if (auto problem = add_one(path.substr(0, slash), true)) return problem;
            slash = path.find('/', slash + 1);
        }
        return add_one(path, is_directory);
    }

private:
    std::optional<std::string> add_one(const std::string& path, bool is_directory) {
        const auto [at, added] = landed_.try_emplace(installer::text::utf8_lower(path), Landed{path, is_directory});
        if (added) return std::nullopt;
        const Landed& earlier = at->second;
        if (earlier.is_directory && is_directory) return std::nullopt;  // folders merge
        if (earlier.path != path) {
            return "usb_driver.zip содержит имена, которые различаются только регистром букв (" + earlier.path + ", " +
                   path + ")";
        }
        if (earlier.is_directory != is_directory) {
            return "usb_driver.zip содержит файл и папку с одним именем (" + path + ")";
        }
        return "usb_driver.zip содержит один файл дважды (" + path + ")";
    }

    std::map<std::string, Landed> landed_;  // by the lower-cased path
};

}  // namespace

std::optional<std::string> name_length_problem(const std::string& path) {
    for (const std::string_view part : installer::text::split(path, '/')) {
        if (part.size() > MAX_NAME_PART_BYTES) {
            return "usb_driver.zip содержит слишком длинное имя (больше " + std::to_string(MAX_NAME_PART_BYTES) +
                   " байт): " + path;
        }
    }
    if (characters(path) > MAX_PATH_CHARACTERS) {
        return "usb_driver.zip содержит слишком длинный путь (больше " + std::to_string(MAX_PATH_CHARACTERS) +
               " символов): " + path;
    }
    return std::nullopt;
}

std::optional<std::string> landing_problem(const std::vector<LandingPath>& paths) {
    LandingMap map;
    for (const LandingPath& landing : paths) {
        if (auto problem = name_length_problem(landing.path)) return problem;
        if (auto problem = map.add(landing.path, landing.is_directory)) return problem;
    }
    return std::nullopt;
}

std::optional<std::string> storage_problem(const std::vector<ZipMember>& members) {
    std::uint64_t unpacked = 0;
    for (const ZipMember& member : members) {
        unpacked += std::min<std::uint64_t>(member.size, MAX_UNPACKED_BYTES + 1);
        if (unpacked > MAX_UNPACKED_BYTES) {
            return "usb_driver.zip слишком велик в распакованном виде: больше " +
                   std::to_string(MAX_UNPACKED_BYTES >> 20) + " МБ";
        }
    }
    // Each member's header and data must end before the next member's header starts.
    std::vector<const ZipMember*> by_offset;
    by_offset.reserve(members.size());
    for (const ZipMember& member : members) by_offset.push_back(&member);
    std::sort(by_offset.begin(), by_offset.end(),
              [](const ZipMember* a, const ZipMember* b) { return a->local_header_offset < b->local_header_offset; });
    for (std::size_t i = 1; i < by_offset.size(); ++i) {
        const ZipMember& before = *by_offset[i - 1];
        const ZipMember& after = *by_offset[i];
        const std::uint64_t gap = after.local_header_offset - before.local_header_offset;
        if (gap < ZIP_LOCAL_HEADER_SIZE || gap - ZIP_LOCAL_HEADER_SIZE < before.compressed_size) {
            return "usb_driver.zip повреждён: записи архива перекрываются (" + before.name + ", " + after.name + ")";
        }
    }
    return std::nullopt;
}

}  // namespace launcher
