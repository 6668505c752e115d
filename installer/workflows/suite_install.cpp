#include "installer/workflows/suite_install.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>

#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/kept_reads.h"
#include "installer/device/package_dump.h"
#include "installer/device/provider_owner.h"
#include "installer/packages/apk_archive.h"
#include "installer/packages/install.h"
#include "installer/packages/kit_apks.h"
#include "installer/text.h"
#include "platform/paths.h"

namespace installer {

namespace {

struct StatusRow {
    std::string label;
    std::string package;
};

// Rows of the "Installed Corvane packages" table, in print order. The main and
// link rows are always shown; legacy rows only when the package is present.
const std::vector<StatusRow>& status_rows() {
    static const std::vector<StatusRow> rows = {
        {"main", CORVANE_MAIN_PKG},
        {"link", CORVANE_LINK_PKG},
        {"legacy", LEGACY_APPSTORE_SHIM_PKG},
        {"legacy", "com.geely.corvane"},
        {"legacy", "com.corvane.backdrop_r2"},
        {"legacy", LEGACY_APP_PKG},
    };
    return rows;
}

std::string padded_label(std::string_view label) {
    std::string out(label);
    if (out.size() < 6) out.append(6 - out.size(), ' ');
    return out;
}

}  // namespace

namespace {

// The install step's reads at its start (which legacy packages are there, the
// suite's and their versions, the app store provider's holder) do not depend
// on each other: they go together, and the step takes them from what the
// action keeps (a removal drops them, and what follows it is read again).
void read_ahead(UnitSession& session) {
    std::vector<std::vector<std::string>> reads = {{"shell", "pm", "path", LEGACY_WEATHER_PKG}};
    for (const std::string& package : LEGACY_MAIN_PACKAGES) reads.push_back({"shell", "pm", "path", package});
    reads.push_back({"shell", "pm", "path", LEGACY_APPSTORE_SHIM_PKG});
    for (const StatusRow& row : status_rows()) reads.push_back(package_report_words(row.package));
    for (auto& words : provider_owner_commands(CORVANE_APPSTORE_AUTHORITY)) reads.push_back(std::move(words));
    read_kept_all(session, reads);
}

}  // namespace

void uninstall_legacy_packages(UnitSession& session) {
    print_line("\nCleanup legacy package aliases (Corvane main package is kept for version check)...");
    read_ahead(session);
    if (is_pkg_installed(session, LEGACY_WEATHER_PKG)) {
        if (ask_before_deleting(session, LEGACY_WEATHER_PKG + " is installed. Delete legacy weather package? [Y/N] ")) {
            uninstall_pkg_via_shell(session, LEGACY_WEATHER_PKG);
        } else {
            print_line("   skipped legacy weather package: " + LEGACY_WEATHER_PKG);
        }
    }
    for (const std::string& package : LEGACY_MAIN_PACKAGES) {
        if (package == CORVANE_MAIN_PKG) continue;
        // A failed removal prints its own report; the cleanup goes on.
        if (is_pkg_installed(session, package)) uninstall_pkg_via_shell(session, package);
    }
}

std::optional<std::pair<std::filesystem::path, std::string>> resolve_corvane_apk(
    const std::filesystem::path& apk_dir, const std::vector<std::vector<std::string>>& candidates,
    const std::string& label, ActionRecord* record) {
    const KitApkSearch search = find_kit_apk(apk_dir, candidates);
    if (search.found) return std::make_pair(*search.found, platform::path_to_utf8(search.found->filename()));
    std::vector<std::string> checked;
    for (const auto& full : search.checked) checked.push_back("   " + platform::path_to_utf8(full));
    show_failure(record, {FailureKind::apk_missing, "❌ Не найден " + label + " APK. Проверенные пути:", text::join(checked, "\n")});
    // Building an APK is the developers' job: the technician is sent to the kit.
    if (!search.checked.empty()) {
        print_line("   положите APK в комплект: " + platform::path_to_utf8(search.checked.back()) +
                   " (папка Pellaro — рядом с папкой deploy) и повторите развёртывание");
    }
    return std::nullopt;
}

void print_corvane_install_status(UnitSession& session) {
    print_line("\nInstalled Corvane packages:");
    std::set<std::string> shown;
    for (const StatusRow& row : status_rows()) {
        if (!shown.insert(row.package).second) continue;
        const std::optional<VersionInfo> installed = get_installed_version_info(session, row.package);
        const bool always_shown = row.label == "main" || row.label == "link";
        if (!installed && !always_shown) continue;
        print_line("   " + padded_label(row.label) + " " + row.package + ": " +
                   format_version_info(installed));
    }
}

bool prepare_appstore_provider_authority(UnitSession& session) {
    print_line("Launcher AppStore provider preflight:");
    if (is_pkg_installed(session, LEGACY_APPSTORE_SHIM_PKG)) {
        print_line("   migrating old standalone provider: " + LEGACY_APPSTORE_SHIM_PKG);
        if (!uninstall_pkg_via_shell(session, LEGACY_APPSTORE_SHIM_PKG)) {
            show_failure(session, {FailureKind::removal_failed, "ERROR: could not remove the old standalone Launcher provider."});
            return false;
        }
        if (is_pkg_installed(session, LEGACY_APPSTORE_SHIM_PKG)) {
            show_failure(session, {FailureKind::removal_failed, "ERROR: " + LEGACY_APPSTORE_SHIM_PKG + " is still installed after removal."});
            return false;
        }
    }
    const std::optional<std::string> owner = resolve_content_provider_owner(session, CORVANE_APPSTORE_AUTHORITY);
    if (!owner) {
        print_line("   authority is free: " + CORVANE_APPSTORE_AUTHORITY);
        return true;
    }
    if (*owner == CORVANE_MAIN_PKG) {
        print_line("   authority already belongs to installed Pellaro: " + *owner);
        return true;
    }
    // A foreign holder is reported and left alone: removing another vendor's
    // package is the technician's decision.
    print_appstore_provider_conflict(owner, session.record);
    return false;
}

bool install_all_apks(UnitSession& session, ActionRecord& record) {
    const auto main_apk = resolve_corvane_apk(session.kit.APK_DIR, CORVANE_APK_MAIN_CANDIDATES, "main", &record);
    const auto link_apk = resolve_corvane_apk(session.kit.APK_DIR, CORVANE_APK_LINK_CANDIDATES, "link", &record);
    if (!main_apk || !link_apk) {
        print_line("   Release bundle layout: Pellaro/app + Pellaro/link");
        print_line("   Build release: cd Corvane && gradlew.bat :app:assembleRelease :link:assembleRelease");
        return false;
    }

    // A damaged APK stops the suite before anything on the unit changes; both are named.
    const bool main_whole = apk_is_whole(session, main_apk->first);
    const bool link_whole = apk_is_whole(session, link_apk->first);
    if (!main_whole || !link_whole) return false;

    print_corvane_install_status(session);
    print_line("APK main: " + main_apk->second);
    print_line("APK link: " + link_apk->second);
    print_line("APK main path: " + platform::path_to_utf8(main_apk->first));
    print_line("APK link path: " + platform::path_to_utf8(link_apk->first));
    print_line("Version checks use output-metadata.json + " + session.aapt_name + " fallback.");

    if (!prepare_appstore_provider_authority(session)) return false;
    if (!install_apk_via_shell(session, record, main_apk->first, false, CORVANE_MAIN_PKG)) return false;
    if (!install_apk_via_shell(session, record, link_apk->first, false, CORVANE_LINK_PKG)) return false;
    print_line("Corvane APK install finished.");
    return true;
}

}  // namespace installer
