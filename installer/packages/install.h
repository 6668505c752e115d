// Putting one APK onto the unit and taking packages off it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "installer/device/unit_session.h"

namespace installer {

// Safe device file name of an APK: Cyrillic letters to Latin, blanks to "_",
// brackets and commas dropped, runs of "_" collapsed, a lower-case ".apk" suffix.
std::string transliterate(std::string_view text);
std::string safe_apk_name(std::string_view file_name);

bool prompt_yes_no(std::string_view message);
// A question that would delete an app's data: the session's standing answer
// when it has one (shown after the question), else prompt_yes_no.
bool ask_before_deleting(const UnitSession& session, std::string_view message);

bool install_apk_via_shell(UnitSession& session, const std::filesystem::path& apk_path, bool force = false,
                           const std::optional<std::string>& package_hint = std::nullopt);
bool uninstall_pkg_via_shell(UnitSession& session, const std::string& package);

}  // namespace installer
