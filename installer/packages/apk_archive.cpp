/*
 * Decides whether an APK is intact by walking its ZIP structure in memory, and words the failure
 * for the technician. apk_is_whole reads the file through apk_file_problem, which hands the bytes
 * to apk_archive_problem; an empty optional means no problem.
 */
#include "installer/packages/apk_archive.h"

#include <fstream>

#include "archive/zip_reader.h"
#include "installer/console_io.h"
#include "platform/paths.h"

namespace installer {

namespace {

const std::string MANIFEST_ENTRY = "AndroidManifest.xml";

}  // namespace

std::optional<std::string> apk_archive_problem(std::string_view bytes) {
    try {
        bool has_manifest = false;
        // A ZipError from the directory or from a member's data ends in the catch below, so both
        // get the same wording.
        for (const archive::ZipMember& member : archive::read_zip_directory(bytes)) {
            // The stored bytes are not unpacked: only where they lie is checked.
            archive::zip_member_data(bytes, member);
            if (member.name == MANIFEST_ENTRY) has_manifest = true;
        }
        if (!has_manifest) return "в архиве нет " + MANIFEST_ENTRY;
    } catch (const archive::ZipError&) {
        return "не ZIP-архив или обрезан";
    }
    return std::nullopt;
}

std::optional<std::string> apk_file_problem(const std::filesystem::path& apk_path) {
    // Opened at the end so that tellg gives the size; seekg(0) must then precede the read.
    std::ifstream in(apk_path, std::ios::binary | std::ios::ate);
    if (!in) return "файл не открывается";
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure, which as a size_t would ask for an enormous buffer.
    if (size < 0) return "файл не читается";
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    // A short read fails too, for example when the file shrank after it was measured.
    if (!in.read(bytes.data(), size)) return "файл не читается";
    return apk_archive_problem(bytes);
}

std::string damaged_apk_line(const std::filesystem::path& apk_path, const std::string& problem,
                             std::string_view remedy) {
    return "❌ APK повреждён (" + problem + "): " + platform::path_to_utf8(apk_path) + " — " + std::string(remedy);
}

bool apk_is_whole(const UnitSession& session, const std::filesystem::path& apk_path, std::string_view remedy) {
    const auto problem = apk_file_problem(apk_path);
    if (problem) show_failure(session, {FailureKind::apk_damaged, damaged_apk_line(apk_path, *problem, remedy)});
    return !problem;
}

}  // namespace installer
