// What a report says about a failure: the step's error made from the failure
// the technician was shown (the package manager's reason included), the
// one-line reason of an action, and the file names of its transcript and
// report, whatever the unit's serial holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "installer/device/unit_session.h"
#include "installer/actions/run_report.h"
#include "installer/actions/unit_action.h"

namespace {


TEST(StepError, FailedStepCarriesTheLastFailureShownDuringItAndWhatToDo) {
    using installer::FailureKind;
    struct Case {
        std::vector<installer::StepFailure> failures;  // shown during the step, in order
        std::string step;
        std::string error;
    };
    const std::string kept_data = "причина — в строке выше и в журнале; устраните её и повторите (данные приложений сохраняются)";
    const std::vector<Case> cases = {
        // The package manager's reason is on the line after "Install failed: FILE:".
        {{{FailureKind::install_failed, "Install failed: app-release.apk:",
           "Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\nCorvane APK install finished?"}},
         "suite_install",
         "Install failed: app-release.apk: Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE] — " + kept_data},
        // A downgrade is the one install failure whose way through deletes the data.
        {{{FailureKind::install_conflict, "Install failed: app-release.apk:", "Failure [INSTALL_FAILED_VERSION_DOWNGRADE]"}},
         "suite_install",
         "Install failed: app-release.apk: Failure [INSTALL_FAILED_VERSION_DOWNGRADE] — удалить приложение с данными и "
         "поставить APK — повторите с --reinstall"},
        // A damaged file of the side-load is the technician's to replace: its line says so, once.
        {{{FailureKind::apk_damaged,
           "❌ APK повреждён (не ZIP-архив или обрезан): a.apk — замените файл в other_apks или уберите его оттуда"}},
         "install a.apk",
         "❌ APK повреждён (не ZIP-архив или обрезан): a.apk — замените файл в other_apks или уберите его оттуда"},
        {{{FailureKind::apk_damaged, "❌ APK повреждён (не ZIP-архив или обрезан): app-release.apk — скачайте комплект заново"}},
         "suite_install",
         "❌ APK повреждён (не ZIP-архив или обрезан): app-release.apk — скачайте комплект заново"},
        // The last failure shown is the step's.
        {{{FailureKind::apk_missing, "❌ Не найден main APK. Проверенные пути:", "   /kit/a.apk\n   /kit/b.apk"},
          {FailureKind::removal_failed, "❌ Таймаут при удалении com.corvane.client"}},
         "suite_install",
         "❌ Таймаут при удалении com.corvane.client — " + kept_data},
        {{{FailureKind::apk_missing, "❌ Не найден main APK. Проверенные пути:", "   /kit/a.apk\n   /kit/b.apk"}},
         "suite_install",
         "❌ Не найден main APK. Проверенные пути: /kit/a.apk — положите APK в комплект (проверенные пути — выше) и "
         "повторите"},
        {{{FailureKind::timed_out, "⏱ Нет ответа за 120 с: adb shell pm list packages -3 (ГУ X); команда остановлена."}},
         "provisioning",
         "⏱ Нет ответа за 120 с: adb shell pm list packages -3 (ГУ X); команда остановлена. — повторите "
         "--provision; отказы ГУ перечислены в отчёте"},
        {{{FailureKind::wifi_not_enabled, "   ✗ Wi-Fi не удалось включить."}}, "wifi",
         "✗ Wi-Fi не удалось включить. — повторите действие; подробности в журнале"},
        // No failure: what the step is.
        {{}, "overlay_access",
         "служба оверлея не включилась — включите службу оверлея Corvane в специальных возможностях и повторите"},
    };
    for (const auto& c : cases) {
        installer::ActionRecord record;
        testing::internal::CaptureStdout();
        for (const auto& failure : c.failures) installer::show_failure(&record, failure);
        const std::string shown = testing::internal::GetCapturedStdout();
        // The console shows each failure as it is: its line, then its detail.
        std::string expected_shown;
        for (const auto& failure : c.failures) {
            expected_shown += failure.what + "\n" + (failure.detail.empty() ? "" : failure.detail + "\n");
        }
        EXPECT_EQ(shown, expected_shown);
        EXPECT_FALSE(installer::note_step(record, c.step, false));
        ASSERT_EQ(record.steps.size(), 1u);
        EXPECT_EQ(record.steps.back().error, c.error);
        // The next step starts with no failure of its own.
        EXPECT_TRUE(installer::note_step(record, "wifi", true));
        EXPECT_EQ(record.steps.back().error, "");
    }
    // No unit: the advice names the kit's own adb (the path --self-check
    // prints; a bare "adb" when the kit has none, as here).
    installer::ActionRecord record;
    EXPECT_FALSE(installer::note_step(record, "unit", false));
    EXPECT_EQ(record.steps.back().error, "нет готового ГУ — проверьте подключение (adb devices) и повторите");
}

TEST(RunReportReason, NamesTheFirstFailedStepElseWhatTheResultSays) {
    installer::RunReport report;
    report.result = installer::RunResult::success;
    EXPECT_EQ(installer::failure_reason(report), "");
    report.result = installer::RunResult::failure;
    report.steps = {{"unit", true, 0, ""}, {"suite_install", false, 1, "Install failed: X — повторите"},
                    {"provisioning", false, 1, "позже"}};
    EXPECT_EQ(installer::failure_reason(report), "шаг «Установка приложений Pellaro»: Install failed: X — повторите");
    report.steps.clear();
    report.result = installer::RunResult::unit_lost;
    EXPECT_EQ(installer::failure_reason(report), "ГУ отключилось во время работы — подключите его и повторите");
    // A run that did its work on a ready unit but left warnings: they are what needs the hand.
    report.result = installer::RunResult::needs_attention;
    report.warnings = {"основное приложение не запустилось — откройте его вручную", "второе"};
    EXPECT_EQ(installer::failure_reason(report), "основное приложение не запустилось — откройте его вручную; второе");
}

// A step the ending cut short is not the reason: the ending is.
TEST(RunReportReason, ACutStepLeavesTheReasonToTheEnding) {
    installer::RunReport report;
    report.result = installer::RunResult::unit_lost;
    report.steps = {{"unit", true, 0, ""}, {"provisioning", false, 1, "шаг прерван: ГУ отключилось — повторите"}};
    report.steps.back().cut = true;
    EXPECT_EQ(installer::failure_reason(report), "ГУ отключилось во время работы — подключите его и повторите");
}

// The serials of real units (adb's, as it lists them: a leading blank, a
// wireless debugging name, an address) give names every file system takes.
TEST(LogFileStem, TheMomentTheUnitsSerialInPlainLettersAndTheAction) {
    std::tm moment{};
    moment.tm_year = 2026 - 1900;
    moment.tm_mon = 11;
    moment.tm_mday = 31;
    moment.tm_hour = 22;
    moment.tm_min = 30;
    moment.tm_sec = 5;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" GS101200400611", "2026-12-31_22-30-05__GS101200400611_deploy"},
        {"adb-XXX-XXX (2)._adb-tls-connect._tcp", "2026-12-31_22-30-05_adb-XXX-XXX__2_._adb-tls-connect._tcp_deploy"},
        {"127.0.0.1:5555", "2026-12-31_22-30-05_127.0.0.1_5555_deploy"},
        {"", "2026-12-31_22-30-05_no-unit_deploy"},
    };
    for (const auto& [serial, stem] : cases) EXPECT_EQ(installer::log_file_stem(moment, serial, "deploy"), stem);
}

}  // namespace

namespace {

// Several units' threads choose the log folder at once (each action at its
// start, the probe's row): every one of them finds the kit's folder writable.
TEST(LogFolderChoice, ThreadsCheckingTheFolderAtOnceAllFindItWritable) {
    const auto kit = std::filesystem::path(testing::TempDir()) /
                     ("pellaro-log-choice-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    installer::InstallerConfig config;
    config.SCRIPT_DIR = kit;
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 100;
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < ROUNDS; ++i) {
                if (installer::choose_log_folder(config).folder != kit / "logs") ++refused;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(refused.load(), 0);
    // Nothing of the checks is left in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(kit / "logs"));
    std::filesystem::remove_all(kit);
}

// A setting that reads "null" is marked where the report holds it (its write,
// its value, the plan's command and effect): the unit's answer cannot tell
// unset from the text "null". Another value, or a value of another kind,
// has no mark, and the unit's identity is the report's unit.identity.
TEST(RunReportMarks, ANullSettingIsMarkedAndTheUnitsIdentityIsRecorded) {
    using installer::ChangeSubject;
    using installer::SubjectKind;
    const ChangeSubject setting{SubjectKind::setting, "secure", "x", "", ""};
    const ChangeSubject appop{SubjectKind::appop, "", "WIFI_SCAN", "com.a", "0"};
    installer::RunReport report;
    report.action = "deploy";
    report.identity = {"HU-1", "Head Unit", "11", "30", "vendor/hu:11/B1"};
    const std::vector<std::string> put = {"shell", "settings", "put", "secure", "x", "1"};
    report.writes = {{put, setting, "null", true, true}, {put, setting, "1", true, true}};
    report.writes[0].before_null = installer::NullMeaning::unknown;
    report.changed = installer::changed_values(report.writes);
    installer::ActionPlan plan;
    plan.commands.push_back({put, 0, "", setting, "null", "1", ""});
    plan.commands.push_back({put, 0, "", setting, "0", "1", ""});
    plan.commands.back().effects = {{appop, "null", "allow"}, {setting, "null", "1"}};
    report.plan = plan;
    const auto json = installer::report_object(report);
    EXPECT_EQ(json["unit"]["identity"], (nlohmann::ordered_json{{"serialno", "HU-1"}, {"model", "Head Unit"},
                                                                {"android_release", "11"}, {"sdk", 30},
                                                                {"fingerprint", "vendor/hu:11/B1"}}));
    const auto& writes = json["changes"]["writes"];
    EXPECT_EQ(writes[0].value("before_null", ""), "unknown");
    EXPECT_FALSE(writes[1].contains("before_null"));
    EXPECT_EQ(json["changes"]["values"][0].value("before_null", ""), "unknown");
    const auto& commands = json["plan"]["commands"];
    EXPECT_EQ(commands[0].value("now_null", ""), "unknown");
    EXPECT_FALSE(commands[1].contains("now_null"));
    EXPECT_FALSE(commands[1]["effects"][0].contains("now_null"));
    EXPECT_EQ(commands[1]["effects"][1].value("now_null", ""), "unknown");
    // A unit that said nothing of itself: no identity.
    report.identity = {};
    EXPECT_FALSE(installer::report_object(report)["unit"].contains("identity"));
}

}  // namespace
