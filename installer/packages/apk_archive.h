// Whether an APK file is a whole archive, before it is sent to the unit: its
// end-of-central-directory record and central directory read, an
// AndroidManifest.xml entry among the entries, and each entry's local header
// and stored bytes within the file. A download cut short or a file that is not
// an archive at all is named here, in the technician's words, instead of
// reaching the unit's package manager.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "installer/device/unit_session.h"

namespace installer {

// Why the bytes are not a whole APK ("не ZIP-архив или обрезан", "в архиве нет
// AndroidManifest.xml"); none when they are. Pure.
std::optional<std::string> apk_archive_problem(std::string_view bytes);

// The same for a file, read whole; a file that cannot be read says so.
std::optional<std::string> apk_file_problem(const std::filesystem::path& apk_path);

// What to do about a damaged APK: one of the kit's own comes again with the
// kit; one the technician put into other_apks is theirs to replace.
inline constexpr std::string_view KIT_APK_REMEDY = "скачайте комплект заново";
inline constexpr std::string_view SIDE_LOAD_APK_REMEDY = "замените файл в other_apks или уберите его оттуда";

// The line that names a damaged APK and what to do:
// "❌ APK повреждён (PROBLEM): FILE — REMEDY".
std::string damaged_apk_line(const std::filesystem::path& apk_path, const std::string& problem,
                             std::string_view remedy = KIT_APK_REMEDY);

// Shows damaged_apk_line as the session's failure when the file is not a
// whole APK; true when it is.
bool apk_is_whole(const UnitSession& session, const std::filesystem::path& apk_path,
                  std::string_view remedy = KIT_APK_REMEDY);

}  // namespace installer
