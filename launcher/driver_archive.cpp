// Unpacking the USB driver archive that the technician puts beside the program.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/driver_archive_check.h"
#include "launcher/files.h"
#include "launcher/launcher_common.h"
#include "archive/zip_reader.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/paths.h"

namespace launcher {

using archive::ZipError;
using archive::ZipMember;
using archive::ZipProblem;
using archive::read_zip_directory;
using archive::read_zip_member;

namespace {

namespace fs = std::filesystem;

const std::string ARCHIVE_NAME = "usb_driver.zip";
const std::string DRIVER_FOLDER = "usb_driver";
const std::string MISSING_ARCHIVE = "Положите usb_driver.zip рядом с install.exe";
const std::string UNSAFE_PATH = "Недопустимый путь в usb_driver.zip";

std::string describe(const ZipError& error) {
    const std::string about = error.member.empty() ? "" : " (" + error.member + ")";
    switch (error.problem) {
        case ZipProblem::NotAZip:
            return "usb_driver.zip не является ZIP-архивом или обрезан";
        case ZipProblem::Truncated:
            return "usb_driver.zip повреждён: архив обрезан" + about;
        case ZipProblem::Damaged:
            return "usb_driver.zip повреждён: " + std::string(error.what()) + about;
        case ZipProblem::ChecksumMismatch:
            return "usb_driver.zip повреждён: контрольная сумма не совпадает" + about;
        case ZipProblem::Unsupported:
            return "usb_driver.zip: не поддерживается " + std::string(error.what()) + about;
    }
    return error.what();
}

// Where a member lands, or nothing when it would land outside the destination
// or on it: the stored name is taken as it is (absolute names and ".." steps
// included) and resolved through any links already on disk.
std::optional<fs::path> member_target(const fs::path& destination, std::string name) {
    if (name.find('\0') != std::string::npos || name.find(':') != std::string::npos) return std::nullopt;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const fs::path target = fs::weakly_canonical(destination / platform::path_from_utf8(name));
    const fs::path relative = target.lexically_relative(destination);
    if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
    return target;
}

struct Planned {
    const ZipMember* member;
    fs::path relative;  // where it lands, relative to the destination
};

// Hands the member's bytes to `sink`; an interrupt stops it between pieces.
void read_interruptibly(std::string_view archive, const ZipMember& member,
                        const std::function<void(std::string_view)>& sink) {
    read_zip_member(archive, member, [&sink](std::string_view piece) {
        platform::throw_if_interrupted();
        sink(piece);
    });
}

void unpack_file(std::string_view archive, const Planned& item, const fs::path& target) {
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) throw LauncherError("Не удалось записать " + platform::path_to_utf8(target));
    read_interruptibly(archive, *item.member, [&out](std::string_view piece) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    });
    out.close();
    if (!out) throw LauncherError("Не удалось записать " + platform::path_to_utf8(target));
}

// A new, empty folder beside the driver folder, named after it; the archive
// is unpacked there and moved into place only when all of it was written.
fs::path make_unpack_folder(const fs::path& destination) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        fs::path folder = destination / ("." + DRIVER_FOLDER + ".unpack-" + suffix);
        if (fs::create_directory(folder)) return folder;
    }
    throw LauncherError("Не удалось создать временную папку в " + platform::path_to_utf8(destination));
}

// Puts each top-level entry of the unpacked tree in place of the one of that
// name in the destination. What was there is kept aside until the new entry
// is in place, and put back when the move fails.
void move_into_place(const fs::path& unpacked, const fs::path& destination, const std::set<fs::path>& top_level) {
    fs::path aside = unpacked;
    aside += ".previous";
    fs::create_directory(aside);
    struct RemoveAside {
        const fs::path& folder;
        ~RemoveAside() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } remove_aside{aside};
    for (const fs::path& name : top_level) {
        const fs::path target = destination / name;
        const bool had_one = fs::exists(fs::symlink_status(target));
        if (had_one) fs::rename(target, aside / name);
        std::error_code error;
        fs::rename(unpacked / name, target, error);
        if (error) {
            if (had_one) fs::rename(aside / name, target);
            throw LauncherError("Не удалось поместить распакованный драйвер в " + platform::path_to_utf8(target) + ": " +
                                error.message());
        }
    }
}

}  // namespace

int extract_driver(const std::filesystem::path& deploy_dir) {
    const fs::path archive_path = deploy_dir / ARCHIVE_NAME;
    if (!fs::is_regular_file(archive_path)) throw LauncherError(MISSING_ARCHIVE);
    const fs::path destination = fs::canonical(deploy_dir);
    const std::string archive = read_file_bytes(archive_path);

    std::vector<ZipMember> members;
    std::vector<Planned> plan;
    std::set<fs::path> top_level;
    try {
        members = read_zip_directory(archive);
        // The archive is checked as a whole, every member's bytes included,
        // before anything is written.
        std::vector<LandingPath> landing;
        for (const auto& member : members) {
            if (auto problem = name_length_problem(member.name)) throw LauncherError(*problem);
            const auto target = member_target(destination, member.name);
            if (!target) throw LauncherError(UNSAFE_PATH);
            if (member.is_symlink) {
                throw LauncherError("usb_driver.zip содержит символическую ссылку, она не распаковывается (" +
                                    member.name + ")");
            }
            fs::path relative = target->lexically_relative(destination);
            // The checks compare paths part by part with "/" between parts, on every host.
            std::string path = platform::path_to_utf8(relative.make_preferred());
            std::replace(path.begin(), path.end(), static_cast<char>(fs::path::preferred_separator), '/');
            landing.push_back(LandingPath{std::move(path), member.is_directory});
            plan.push_back(Planned{&member, relative});
            top_level.insert(*relative.begin());
        }
        if (auto problem = landing_problem(landing)) throw LauncherError(*problem);
        if (auto problem = storage_problem(members)) throw LauncherError(*problem);
        for (const auto& member : members) {
            if (!member.is_directory) read_interruptibly(archive, member, [](std::string_view) {});
        }
    } catch (const ZipError& error) {
        throw LauncherError(describe(error));
    }

    const fs::path unpacked = make_unpack_folder(destination);
    try {
        for (const auto& item : plan) {
            platform::throw_if_interrupted();
            if (item.member->is_directory) {
                fs::create_directories(unpacked / item.relative);
            } else {
                unpack_file(archive, item, unpacked / item.relative);
            }
        }
        platform::throw_if_interrupted();
        move_into_place(unpacked, destination, top_level);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(unpacked, ignored);
        throw;
    }
    std::error_code ignored;
    fs::remove_all(unpacked, ignored);

    platform::write_stdout("Драйвер распакован в: " + platform::path_to_utf8(destination / DRIVER_FOLDER) + "\n");
    return 0;
}

}  // namespace launcher
