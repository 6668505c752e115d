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

namespace installer {

// Why the bytes are not a whole APK ("не ZIP-архив или обрезан", "в архиве нет
// AndroidManifest.xml"); none when they are. Pure.
std::optional<std::string> apk_archive_problem(std::string_view bytes);

// The same for a file, read whole; a file that cannot be read says so.
std::optional<std::string> apk_file_problem(const std::filesystem::path& apk_path);

// The line that names a damaged APK and what to do:
// "❌ APK повреждён (PROBLEM): FILE — скачайте комплект заново".
std::string damaged_apk_line(const std::filesystem::path& apk_path, const std::string& problem);

// Prints damaged_apk_line when the file is not a whole APK; true when it is.
bool apk_is_whole(const std::filesystem::path& apk_path);

}  // namespace installer
