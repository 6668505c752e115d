// Putting one APK onto the unit and taking packages off it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "installer/device/unit_session.h"
#include "installer/packages/apk_archive.h"

namespace installer {

// A question that would delete an app's data: the session's standing answer
// when it has one (shown after the question), else prompt_yes_no.
bool ask_before_deleting(const UnitSession& session, std::string_view message);

// `when_damaged`: what the line naming a damaged APK tells the technician to
// do (see apk_archive.h).
bool install_apk_via_shell(UnitSession& session, ActionRecord& record, const std::filesystem::path& apk_path,
                           bool force = false,
                           const std::optional<std::string>& package_hint = std::nullopt,
                           std::string_view when_damaged = KIT_APK_REMEDY);
bool uninstall_pkg_via_shell(UnitSession& session, const std::string& package);

}  // namespace installer
