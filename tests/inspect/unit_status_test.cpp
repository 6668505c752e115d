// The verdict of --status without a unit: why a status is not ready and what
// to do about each reason, the status lines in words, and the document that
// carries the same reasons.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/common.h"
#include "installer/inspect/unit_status.h"
#include "tests/support/case_name.h"

namespace {

using installer::UnitStatus;
using pellaro_test::PrintTo;

// The remedies are spelled out here instead of being taken from the installer, so a change of its
// wording fails the tests. They are plain pointers: in a concatenation one side must be a
// std::string, hence the std::string(...) around some literals below.
constexpr const char* DEPLOY = "запустите --deploy (пункт 1 меню)";
constexpr const char* DEPLOY_OR_PROVISION = "запустите --deploy или --provision (пункт 1 или 3 меню)";
constexpr const char* PROVISION = "запустите --provision (пункт 3 меню)";

// The version name follows from the code, so one number settles both: 90 gives versionCode=90,
// versionName=1.90.
installer::VersionInfo version(const std::string& package, int code) {
    return {package, code, "1." + std::to_string(code)};
}

// A unit as a deployment leaves it: every check holds.
UnitStatus ready_status() {
    // Fields not set here, such as others_with_wifi and overlay_service_declared, keep their
    // defaults, and the "ready" case relies on those defaults giving no reason.
    UnitStatus status;
    // The order matters: the cases reach the main package as suite[0] and the link package as
    // suite[1].
    for (const std::string& package : {installer::CORVANE_MAIN_PKG, installer::CORVANE_LINK_PKG}) {
        // The installed and the kit version are equal, so a case makes a mismatch by changing just
        // one of them.
        status.suite.push_back({package, version(package, 100), version(package, 100)});
    }
    status.overlay_service_enabled = true;
    status.accessibility_enabled = true;
    status.media_listener_enabled = true;
    status.main_wifi_appops = {{"WIFI_SCAN", "allow"}, {"CHANGE_WIFI_STATE", "allow"}};
    status.key_appops = {{"SYSTEM_ALERT_WINDOW", "allow"}, {"REQUEST_INSTALL_PACKAGES", "allow"}};
    // These settings are kept as the text that was read, so that "0", "null" for unset and
    // "unknown" for not read can be told apart from "1".
    status.device_provisioned = "1";
    status.geely_device_provisioned = "1";
    return status;
}

// Turns each problem into the one line a user sees, what is wrong and then the remedy after a
// dash, and keeps the order, so comparing the result checks the order of the reasons too.
std::vector<std::string> texts(const std::vector<installer::UnitProblem>& reasons) {
    std::vector<std::string> shown;
    for (const auto& reason : reasons) shown.push_back(installer::problem_text(reason));
    return shown;
}

struct ReasonCase {
    std::string name;
    // Edits a fresh ready status, so whatever it leaves alone still passes its check and adds no
    // reason.
    std::function<void(UnitStatus&)> change;
    std::vector<std::string> reasons;  // as the console and the document show them
};

TEST(StatusVerdict, EachReasonSaysWhatIsWrongAndWhatToDo) {
    const std::string main = installer::CORVANE_MAIN_PKG;
    // The expected lists are complete: a reason too many fails a case as much as a missing one.
    // Several neighbouring cases share a fault and differ in one field that changes the remedy. An
    // installed code of 90 against the kit's 100 asks for a plain deployment, while 120 against
    // 100 asks for --reinstall and warns that the app's data will be deleted.
    const ReasonCase cases[] = {
        {"ready", [](UnitStatus&) {}, {}},
        {"main app not installed: its app-ops are not reasons of their own",
         [](UnitStatus& s) {
             s.suite[0].installed.reset();
             // With the app installed, an "unknown" key app-op is a reason of its own, as the
             // GET_USAGE_STATS case shows. With the app absent it must be left out, so just one
             // reason is expected.
             s.key_appops = {{"SYSTEM_ALERT_WINDOW", "unknown"}};
         },
         {main + " не установлен — " + DEPLOY}},
        {"older on the unit", [&](UnitStatus& s) { s.suite[0].installed = version(main, 90); },
         {main + ": на ГУ versionCode=90, versionName=1.90, в комплекте versionCode=100, versionName=1.100 — " +
          DEPLOY}},
        {"newer on the unit: only a reinstall puts the kit's back",
         [&](UnitStatus& s) { s.suite[0].installed = version(main, 120); },
         {main + ": на ГУ versionCode=120, versionName=1.120, в комплекте versionCode=100, versionName=1.100 — "
                 "на ГУ версия новее комплекта: поставить версию комплекта — --deploy --reinstall (данные "
                 "приложения будут удалены)"}},
        {"installed, its version not read",
         [&](UnitStatus& s) { s.suite[0].installed = installer::VersionInfo{main, std::nullopt, std::nullopt}; },
         {main + ": на ГУ установлено, версия неизвестна, в комплекте versionCode=100, versionName=1.100 — " +
          DEPLOY}},
        {"no APK in the kit", [](UnitStatus& s) { s.suite[0].kit.reset(); },
         {main + ": в комплекте нет APK для сравнения версий — положите APK в комплект (папка Pellaro рядом с "
                 "deploy) и повторите --status"}},
        {"no APK in the kit, the package not installed: the kit's place is named",
         [](UnitStatus& s) {
             s.suite[1].installed.reset();
             // With neither an installed package nor an APK in the kit, a deployment alone cannot
             // help, so the remedy first asks for the APK at kit_place. When only the APK is
             // missing, as in the case before, the remedy ends with repeating --status instead.
             s.suite[1].kit.reset();
             s.suite[1].kit_place = "/kit/Pellaro/link/link-release.apk";
         },
         {installer::CORVANE_LINK_PKG + " не установлен, и в комплекте нет его APK — положите APK в комплект: "
                                        "/kit/Pellaro/link/link-release.apk (папка Pellaro — рядом с папкой deploy) и " +
          DEPLOY}},
        {"the kit's APK damaged, the package not installed: the file to replace is named",
         [](UnitStatus& s) {
             s.suite[0].installed.reset();
             s.suite[0].kit.reset();
             s.suite[0].kit_place = "/kit/Pellaro/app/app-release.apk";
             // A filled kit_damage turns "no APK in the kit" into "the APK is damaged", with this
             // text in brackets. The place is still named, since the file there has to be
             // replaced.
             s.suite[0].kit_damage = "не ZIP-архив или обрезан";
         },
         {main + " не установлен, и его APK в комплекте повреждён (не ZIP-архив или обрезан) — положите APK в "
                 "комплект: /kit/Pellaro/app/app-release.apk (папка Pellaro — рядом с папкой deploy) и " +
          DEPLOY}},
        // A unit that turns the switch off again: another run would fail the same way.
        {"overlay service listed, accessibility off", [](UnitStatus& s) { s.accessibility_enabled = false; },
         {"служба оверлея в списке, но специальные возможности выключены (accessibility_enabled=0) — включите её на ГУ "
          "вручную: Настройки → Специальные возможности → Corvane → Вкл., затем повторите --status"}},
        {"overlay service not listed", [](UnitStatus& s) { s.overlay_service_enabled = false; },
         {std::string("служба оверлея не включена — ") + DEPLOY_OR_PROVISION}},
        {"installed main app without the overlay service: only the kit's version has it",
         [](UnitStatus& s) {
             s.overlay_service_enabled = false;
             // Without this line the case would be "overlay service not listed", whose remedy is a
             // deployment or a provisioning pass. An installed app that has no such service cannot
             // have it switched on, so the remedy becomes a reinstall.
             s.overlay_service_declared = false;
         },
         {"в установленном Corvane нет службы оверлея — поставить версию комплекта — --deploy --reinstall (данные "
          "приложения будут удалены)"}},
        {"Wi-Fi app-ops this build does not know: the developers need its answers",
         [](UnitStatus& s) {
             s.others_with_wifi = {"com.radiowave.fm"};
             // The open app alone would lead to --provision, as in "Wi-Fi open to other apps".
             // Unknown app-ops are added to the same reason, joined by commas, and change its
             // remedy to taking a capture.
             s.wifi_appops_unknown = {"RUN_ANY_IN_BACKGROUND", "WIFI_SCAN"};
         },
         {"Wi-Fi открыт для других приложений: com.radiowave.fm (сборка ГУ не знает app-op RUN_ANY_IN_BACKGROUND, "
          "WIFI_SCAN, без них Wi-Fi не закрыть) — снимите ответы ГУ: --probe --capture capture.json (файл "
          "capture.json ляжет в папку, из которой запущена программа) и отправьте его разработчикам"}},
        {"listener off", [](UnitStatus& s) { s.media_listener_enabled = false; },
         {std::string("слушатель уведомлений Corvane не включён — ") + DEPLOY_OR_PROVISION}},
        {"Wi-Fi open to other apps", [](UnitStatus& s) { s.others_with_wifi = {"com.radiowave.fm", "com.soundwave.player"}; },
         {std::string("Wi-Fi открыт для других приложений: com.radiowave.fm, com.soundwave.player — ") + PROVISION}},
        {"a key app-op ignored, another not read",
         [](UnitStatus& s) { s.key_appops = {{"SYSTEM_ALERT_WINDOW", "ignore"}, {"GET_USAGE_STATS", "unknown"}}; },
         {std::string("app-op SYSTEM_ALERT_WINDOW у Corvane не разрешён (ignore) — ") + DEPLOY_OR_PROVISION,
          std::string("app-op GET_USAGE_STATS у Corvane не разрешён (неизвестно) — ") + DEPLOY_OR_PROVISION}},
        {"not provisioned: unset", [](UnitStatus& s) { s.device_provisioned = "null"; },
         {std::string("ГУ не отмечено настроенным: device_provisioned не задано — ") + DEPLOY_OR_PROVISION}},
        {"not provisioned: 0", [](UnitStatus& s) { s.device_provisioned = "0"; },
         {std::string("ГУ не отмечено настроенным: device_provisioned=0 — ") + DEPLOY_OR_PROVISION}},
    };
    for (const auto& c : cases) {
        // The checks below carry no case name of their own; the trace adds it to each failure
        // message.
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that one case's change does not leak into the next.
        UnitStatus status = ready_status();
        c.change(status);
        // The state "device" together with a status takes the path of a unit that was read; the
        // other paths are in AUnitNotReadSaysWhyInAdbsWords.
        const auto entry = installer::status_entry({"R1", "device", "HU"}, status);
        EXPECT_EQ(texts(entry.not_ready), c.reasons);
        // The console's verdict lists the same reasons in the same words, under
        // its head (which head: readiness_test.cpp).
        const auto lines = installer::status_lines(entry);
        std::vector<std::string> verdict;
        for (const auto& reason : c.reasons) verdict.push_back("   • " + reason);
        // Strictly more lines than reasons: the verdict's head must be there as well. It also
        // keeps the subtraction below within the vector and gives back() an element when there are
        // no reasons.
        ASSERT_GT(lines.size(), verdict.size());
        // Only the tail is compared, as the status lines come before it: with two reasons these
        // are the last two lines. The size is cast because iterators are moved by a signed
        // distance.
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(verdict.size()), lines.end()),
                  verdict);
        // With no reasons the comparison above is between two empty lists and proves nothing, so
        // the closing line is checked by itself.
        if (c.reasons.empty()) {
            EXPECT_EQ(lines.back(), "✅ готово к работе");
        }
        // So does the document.
        const auto document = nlohmann::json::parse(installer::status_document_json({entry}, "2027-01-01T00:00:00+00:00"));
        // An empty vector becomes an empty JSON array, not null, so a ready unit must still carry
        // `not_ready` as a list.
        EXPECT_EQ(document["units"][0]["not_ready"], nlohmann::json(c.reasons));
        EXPECT_EQ(document["units"][0]["ready"], c.reasons.empty());
    }
}

struct UnreadCase {
    std::string name;
    installer::AttachedDevice unit;
    // One string, not a list: a unit that was not read is expected to give exactly one reason.
    std::string reason;
};

TEST(StatusVerdict, AUnitNotReadSaysWhyInAdbsWords) {
    // The second field is the state, and it picks the reason. An empty state means adb does not
    // list the unit. The state "device" would allow a read, so with no status the reason is that
    // the read failed, and the remedy points to that unit's log.
    const UnreadCase cases[] = {
        {"offline", {"192.168.1.50:5555", "offline", ""},
         "устройство в состоянии offline — переподключите кабель (или adb connect для сети) либо выключите и "
         "включите отладку на ГУ"},
        {"unauthorized", {"R2", "unauthorized", ""},
         "устройство в состоянии unauthorized — примите ключ этого компьютера на экране ГУ (\"Разрешить отладку по USB\") "
         "и повторите проверку"},
        {"not listed by adb", {"127.0.0.1:1", "", ""},
         "adb не видит устройство — проверьте серийный номер (adb devices) и подключение"},
        {"listed but not read", {"R3", "device", "HU"},
         "состояние не прочитано — смотрите журнал этого устройства и повторите --status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The missing status is what marks the unit as not read; the entry is then judged from the
        // device record alone.
        const auto entry = installer::status_entry(c.unit, std::nullopt);
        EXPECT_EQ(texts(entry.not_ready), std::vector<std::string>{c.reason});
        // The whole output is compared here, not its tail: the head and the one reason, with no
        // line about values that nobody read.
        EXPECT_EQ(installer::status_lines(entry), (std::vector<std::string>{"❌ не готово:", "   • " + c.reason}));
        const auto document = nlohmann::json::parse(installer::status_document_json({entry}, "2027-01-01T00:00:00+00:00"));
        EXPECT_EQ(document["units"][0]["read"], false);
        // json::array makes it explicit that the single string is a list of one, the same shape
        // that units with several reasons have.
        EXPECT_EQ(document["units"][0]["not_ready"], nlohmann::json::array({c.reason}));
    }
}

struct LineCase {
    std::string name;
    std::function<void(UnitStatus&)> change;
    // These are some of the lines, not all of them, and their order is not checked.
    std::vector<std::string> lines;  // each among the status lines
};

// Values in words: a version, mode or setting that is not there or not read
// is said so, and Wi-Fi is said closed or open, not "not closed: no".
TEST(StatusVerdict, StatusLinesSayValuesInWords) {
    const std::string main = installer::CORVANE_MAIN_PKG;
    // The first case pins the words for good values, the second for absent and unread ones. There
    // "unknown" has to become "неизвестно" and "null" to become "не задано", both in the one line
    // about device_provisioned. That case leaves accessibility_enabled on, so its overlay line is
    // marked ❌ for the missing list entry while still showing accessibility_enabled=1.
    const LineCase cases[] = {
        {"ready",
         [](UnitStatus&) {},
         {"   ✅ " + main + ": на устройстве versionCode=100, versionName=1.100; в комплекте versionCode=100, "
                          "versionName=1.100",
          "   ✅ служба оверлея: в списке, accessibility_enabled=1",
          "   ✅ слушатель уведомлений CorvaneMediaSessionListener включён",
          "   Wi-Fi у Corvane: WIFI_SCAN=allow | CHANGE_WIFI_STATE=allow", "   ✅ Wi-Fi закрыт для других приложений",
          "   ✅ ключевые app-ops Corvane: SYSTEM_ALERT_WINDOW=allow | REQUEST_INSTALL_PACKAGES=allow",
          "   ✅ device_provisioned=1, geely_device_provisioned=1"}},
        {"nothing installed, nothing read",
         [](UnitStatus& s) {
             s.suite[0].installed.reset();
             s.suite[0].kit.reset();
             s.overlay_service_enabled = false;
             s.media_listener_enabled = false;
             s.main_wifi_appops = {{"WIFI_SCAN", "unknown"}};
             s.others_with_wifi = {"com.radiowave.fm"};
             s.key_appops = {{"SYSTEM_ALERT_WINDOW", "unknown"}};
             s.device_provisioned = "unknown";
             s.geely_device_provisioned = "null";
         },
         {"   ❌ " + main + ": на устройстве не установлено; в комплекте нет APK",
          "   ❌ служба оверлея: нет в списке, accessibility_enabled=1",
          "   ❌ слушатель уведомлений CorvaneMediaSessionListener не включён", "   Wi-Fi у Corvane: WIFI_SCAN=неизвестно",
          "   ❌ Wi-Fi открыт для других приложений: com.radiowave.fm",
          "   ❌ ключевые app-ops Corvane: SYSTEM_ALERT_WINDOW=неизвестно",
          "   ❌ device_provisioned неизвестно, geely_device_provisioned не задано"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnitStatus status = ready_status();
        c.change(status);
        const auto lines = installer::status_lines(installer::status_entry({"R1", "device", "HU"}, status));
        for (const auto& expected : c.lines) {
            // A match is the entire line, with its three leading spaces and its mark, so a right
            // text under the wrong mark fails.
            EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
        }
        // Goes over every line, the verdict's reasons included, so a raw value that slips through
        // anywhere is caught even where no expected line names it.
        for (const auto& line : lines) {
            for (const char* raw : {"not installed", "unknown", "=null", "не закрыт"}) {
                EXPECT_EQ(line.find(raw), std::string::npos) << line;
            }
        }
    }
}

}  // namespace
