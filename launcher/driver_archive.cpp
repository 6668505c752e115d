// Unpacking the USB driver archive that the technician puts beside the program.
#include <fstream>
#include <string>
#include <vector>

#include "launcher/files.h"
#include "launcher/launcher_common.h"
#include "launcher/zip_reader.h"
#include "platform/console.h"
#include "platform/paths.h"

namespace launcher {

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
    fs::path target;
};

void unpack_file(std::string_view archive, const Planned& item) {
    fs::create_directories(item.target.parent_path());
    std::ofstream out(item.target, std::ios::binary | std::ios::trunc);
    if (!out) throw LauncherError("Не удалось записать " + platform::path_to_utf8(item.target));
    read_zip_member(archive, *item.member, [&out](std::string_view piece) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    });
    out.close();
    if (!out) throw LauncherError("Не удалось записать " + platform::path_to_utf8(item.target));
}

}  // namespace

int extract_driver(const std::filesystem::path& deploy_dir) {
    const fs::path archive_path = deploy_dir / ARCHIVE_NAME;
    if (!fs::is_regular_file(archive_path)) throw LauncherError(MISSING_ARCHIVE);
    const fs::path destination = fs::canonical(deploy_dir);
    const std::string archive = read_file_bytes(archive_path);

    try {
        const std::vector<ZipMember> members = read_zip_directory(archive);
        // Every member is checked, its bytes included, before anything is written.
        std::vector<Planned> plan;
        for (const auto& member : members) {
            const auto target = member_target(destination, member.name);
            if (!target) throw LauncherError(UNSAFE_PATH);
            if (member.is_symlink) {
                throw LauncherError("usb_driver.zip содержит символическую ссылку, она не распаковывается (" +
                                    member.name + ")");
            }
            if (!member.is_directory) read_zip_member(archive, member, [](std::string_view) {});
            plan.push_back(Planned{&member, *target});
        }
        for (const auto& item : plan) {
            if (item.member->is_directory) {
                fs::create_directories(item.target);
            } else {
                unpack_file(archive, item);
            }
        }
    } catch (const ZipError& error) {
        throw LauncherError(describe(error));
    }

    platform::write_stdout("Драйвер распакован в: " + platform::path_to_utf8(destination / DRIVER_FOLDER) + "\n");
    return 0;
}

}  // namespace launcher
