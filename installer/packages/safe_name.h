// The device file name of an APK.
#pragma once

#include <string>
#include <string_view>

namespace installer {

// Safe device file name of an APK: Cyrillic letters to Latin, blanks to "_",
// brackets and commas dropped, runs of "_" collapsed, a lower-case ".apk" suffix.
std::string transliterate(std::string_view text);
std::string safe_apk_name(std::string_view file_name);

}  // namespace installer
