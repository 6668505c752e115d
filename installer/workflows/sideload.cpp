#include "installer/workflows/sideload.h"

#include <optional>
#include <set>
#include <string>

#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/unit_choice.h"
#include "installer/packages/apk_identity.h"
#include "installer/packages/install.h"
#include "installer/provisioning/package_grants.h"
#include "installer/provisioning/wifi_policy.h"
#include "installer/text.h"
#include "platform/paths.h"

namespace installer {

namespace {

namespace fs = std::filesystem;

const std::string SIDE_LOAD_WITH_ERRORS = "\n⚠️ Установка other_apks завершена с ошибками.";

std::vector<std::string> new_packages(const std::vector<std::string>& before,
                                      const std::vector<std::string>& after) {
    const std::set<std::string> known(before.begin(), before.end());
    std::vector<std::string> added;
    for (const std::string& package : after) {
        if (!known.count(package)) added.push_back(package);
    }
    return added;
}

}  // namespace

std::vector<fs::path> iter_other_apks(const fs::path& root) { return search_other_apks(root).apks; }

bool install_other_apks(UnitSession& session, ActionRecord& record) {
    begin_step(record, StepKind::unit);
    const bool connected = check_device_connected(session);
    if (!connected) print_no_unit(session);
    if (!note_step(record, StepKind::unit, connected)) return false;
    const fs::path& root = session.kit.OTHER_APKS_PATH;
    const SideLoadSearch search = search_other_apks(root);
    const std::vector<fs::path>& apks = search.apks;
    if (apks.empty() && search.unreadable_folders.empty()) {
        print_line("В папке " + platform::path_to_utf8(root) + " нет APK.");
        return true;
    }
    if (!apks.empty()) print_line("\n📦 Установка APK из other_apks: найдено " + std::to_string(apks.size()));
    // A folder that could not be read may hold APKs: the run cannot count as complete.
    for (const fs::path& folder : search.unreadable_folders) {
        print_line("⚠️ Не удалось прочитать папку " + platform::path_to_utf8(folder));
    }
    if (apks.empty()) {
        print_line(SIDE_LOAD_WITH_ERRORS);
        return false;
    }

    bool all_installed = search.unreadable_folders.empty();
    std::size_t number = 0;
    for (const fs::path& apk : apks) {
        ++number;
        const std::string shown = platform::path_to_utf8(apk.lexically_relative(root));
        begin_step(record, Step::install(shown));
        show_progress(record, "[" + std::to_string(number) + "/" + std::to_string(apks.size()) + "] " +
                                   platform::path_to_utf8(apk.filename()) + "…");
        std::optional<std::string> package = get_apk_version_info(session, apk).package;
        std::vector<std::string> packages_before;
        if (!package) packages_before = get_user_packages(session);

        print_line("\n--- " + shown + " ---");
        if (!note_step(record, Step::install(shown), install_apk_via_shell(session, record, apk, false, package, SIDE_LOAD_APK_REMEDY))) {
            all_installed = false;
            continue;
        }
        if (!package) {
            // An APK without readable identity: the package is whatever user
            // package the install added, when that is exactly one.
            const std::vector<std::string> added = new_packages(packages_before, get_user_packages(session));
            if (added.size() == 1) {
                package = added.front();
                print_line("   detected installed package: " + *package);
            }
        }
        if (package) {
            grant_permissions_for_package(session, *package);
        } else {
            print_line("⚠️ Пакет APK не определён (нет output-metadata/aapt). Установлено, но права выдать некому.");
        }
    }

    apply_wifi_scan_lockdown(session);
    print_line(all_installed ? "\n✅ Установка other_apks завершена."
                             : SIDE_LOAD_WITH_ERRORS);
    return all_installed;
}

}  // namespace installer
