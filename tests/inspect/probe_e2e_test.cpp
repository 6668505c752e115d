// The probe against the simulated unit: every release profile reads as a unit
// a deployment works on, vendor builds' forms give their ⚠️ and ❌ rows, the
// kit's APKs and log folder give theirs, and nothing the probe runs writes to
// the unit.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "installer/inspect/capture.h"
#include "installer/text.h"
#include "installer/inspect/probe_verdict.h"
#include "installer/inspect/unit_probe.h"
#include "tests/support/workflow_support.h"

namespace {

using namespace workflows_test;
using unit_run::start_unit;

void expect_no_writes(const unit_run::UnitRun& run) {
    EXPECT_FALSE(run.calls.empty());
    for (const auto& call : run.calls) {
        EXPECT_TRUE(unit_run::only_reads(call.words)) << installer::text::join(call.words, " ");
    }
}

std::string marks(const std::vector<installer::CapabilityCheck>& checks) {
    std::string text;
    for (const auto& check : checks) text += check.id + "=" + std::string(installer::mark_json_name(check.mark)) + " (" + check.reason + ")\n";
    return text;
}

const installer::CapabilityCheck& row(const std::vector<installer::CapabilityCheck>& checks, const std::string& id) {
    const auto found = std::find_if(checks.begin(), checks.end(), [&](const auto& check) { return check.id == id; });
    if (found == checks.end()) throw std::runtime_error("no row " + id);
    return *found;
}

struct ProbeOutcome {
    bool expected = false;
    std::vector<installer::CapabilityCheck> checks;
    unit_run::UnitRun run;
};

// The probe in this process on the kit (its program, tools and APKs).
ProbeOutcome probe(const pellaro_test::SimUnit& unit, const Kit& kit) {
    use_kit_in_process(unit, kit);
    ProbeOutcome outcome;
    outcome.run = unit_run::run_on_unit(unit, [&](installer::UnitSession& session, installer::ActionRecord& record) {
        outcome.expected = installer::probe_unit(session, record, std::nullopt);
        outcome.checks = record.capabilities;
    });
    return outcome;
}

// The same on a kit with both suite APKs.
ProbeOutcome probe(const pellaro_test::SimUnit& unit) { return probe(unit, make_kit(unit)); }

bool is_kit_or_pc_row(const installer::CapabilityCheck& check) {
    return check.id.starts_with("pc_") || check.id.starts_with("kit_");
}

class ReleaseProbe : public testing::TestWithParam<int> {};

TEST_P(ReleaseProbe, EveryCapabilityHoldsAndNothingIsWritten) {
    auto unit = start_unit({{"extends", "android" + std::to_string(GetParam())}});
    const ProbeOutcome outcome = probe(*unit);
    EXPECT_TRUE(outcome.expected) << marks(outcome.checks);
    // The unit's rows; the PC's (the test's own folders) are the program test's.
    std::size_t unit_rows = 0;
    for (const auto& check : outcome.checks) {
        if (is_kit_or_pc_row(check)) continue;
        ++unit_rows;
        EXPECT_EQ(check.mark, installer::CapabilityMark::ok) << marks(outcome.checks);
    }
    EXPECT_EQ(unit_rows, 12u);
    for (const char* id : {"kit_main_apk", "kit_link_apk"}) {
        EXPECT_EQ(row(outcome.checks, id).mark, installer::CapabilityMark::ok) << marks(outcome.checks);
        EXPECT_TRUE(installer::text::contains(row(outcome.checks, id).reason, "на ГУ нет → установка"))
            << marks(outcome.checks);
    }
    expect_no_writes(outcome.run);
    EXPECT_NE(unit_run::find_line(outcome.run.lines, "Итог: ✅ развёртывание должно пройти"), -1);
}

INSTANTIATE_TEST_SUITE_P(Android, ReleaseProbe, testing::Values(9, 10, 12));

// Forms the program works around: each its own ⚠️ row, and the deployment
// still expected to succeed.
TEST(VendorProbe, FormsTheProgramWorksAroundAreWarnings) {
    auto unit = start_unit({{"extends", "stock"},
                            {"traits",
                             {{"service_records", "only"},
                              {"script_shell_one_stream", true},
                              {"resolve_content_provider", true},
                              {"missing_app_ops", {"ACTIVATE_VPN"}},
                              {"missing_services", {"notification"}}}}});
    const ProbeOutcome outcome = probe(*unit);
    const std::string all = marks(outcome.checks);
    EXPECT_TRUE(outcome.expected) << all;
    EXPECT_EQ(row(outcome.checks, "services").mark, installer::CapabilityMark::warning) << all;
    EXPECT_EQ(row(outcome.checks, "framed_session").mark, installer::CapabilityMark::warning) << all;
    EXPECT_EQ(row(outcome.checks, "appops").mark, installer::CapabilityMark::warning) << all;
    EXPECT_TRUE(installer::text::contains(row(outcome.checks, "appops").reason, "ACTIVATE_VPN")) << all;
    EXPECT_EQ(row(outcome.checks, "notification_command").mark, installer::CapabilityMark::warning) << all;
    const auto& provider = row(outcome.checks, "provider_owner");
    EXPECT_EQ(provider.mark, installer::CapabilityMark::ok) << all;
    EXPECT_TRUE(installer::text::contains(provider.reason, "cmd package resolve-content-provider")) << all;
    EXPECT_EQ(row(outcome.checks, "package_versions").mark, installer::CapabilityMark::ok) << all;
    expect_no_writes(outcome.run);
}

// What stops a deployment: a foreign app holding the app store's provider, a
// build without a Wi-Fi app-op the lockdown needs.
TEST(VendorProbe, FormsThatStopADeploymentAreFailures) {
    auto unit = start_unit({{"extends", "stock"},
                            {"traits",
                             {{"appstore_authority_owner", true}, {"missing_app_ops", {"CHANGE_WIFI_STATE"}}}}});
    const ProbeOutcome outcome = probe(*unit);
    const std::string all = marks(outcome.checks);
    EXPECT_FALSE(outcome.expected) << all;
    EXPECT_EQ(row(outcome.checks, "provider_owner").mark, installer::CapabilityMark::failure) << all;
    EXPECT_TRUE(installer::text::contains(row(outcome.checks, "provider_owner").reason, "com.geely.appstore")) << all;
    EXPECT_EQ(row(outcome.checks, "appops").mark, installer::CapabilityMark::failure) << all;
    expect_no_writes(outcome.run);
    EXPECT_NE(unit_run::find_prefix(outcome.run.lines, "Итог: ❌ развёртывание не пройдёт — "), -1);
}

// The program's --probe --capture: exit status, the report's table and a
// capture every reader reads.
TEST(ProbeProgram, WritesTheCaptureAndTheReport) {
    auto unit = start_unit({{"extends", "android11"}});
    const Kit kit = make_kit(*unit);
    const auto capture_file = kit.root / "unit-answers.json";
    const ProgramRun run = run_program(*unit, kit, "", {"--probe", "--capture", capture_file.string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    expect_no_writes(run.unit);
    EXPECT_NE(unit_run::find_prefix(run.unit.lines, "✅ Сервер adb — Android Debug Bridge version "), -1);
    EXPECT_NE(unit_run::find_line(run.unit.lines, "✅ Устройства, которые видит adb — готовы: 1 из 1"), -1);
    EXPECT_NE(unit_run::find_line(run.unit.lines, "✅ Папка журналов — " + (kit.deploy / "logs").string() +
                                                      " доступна для записи: журналы и отчёты пойдут туда"),
              -1);
    // The kit's rows after the unit's, each APK with what the deployment would do.
    const int kit_head = unit_run::find_line(run.unit.lines, "📦 Комплект:");
    EXPECT_GT(kit_head, unit_run::find_prefix(run.unit.lines, "✅ Запуск приложений (am, monkey)"));
    EXPECT_NE(unit_run::find_line(run.unit.lines, "✅ APK main (com.corvane.client) — " + kit.main_apk.string() +
                                                      ": versionCode=100, versionName=2.100; на ГУ нет → "
                                                      "установка",
                                  kit_head),
              -1)
        << joined(run.unit.lines);
    EXPECT_NE(unit_run::find_line(run.unit.lines, "✅ Папка other_apks (пункт 2 меню) — APK нет — пункту 2 нечего "
                                                      "устанавливать",
                                  kit_head),
              -1);

    std::ifstream in(capture_file, std::ios::binary);
    ASSERT_TRUE(in) << "no capture written";
    std::ostringstream text;
    text << in.rdbuf();
    const installer::UnitCapture capture = installer::parse_capture(text.str());
    EXPECT_EQ(capture.serial, unit->serial);
    EXPECT_EQ(capture.release, "11");
    EXPECT_EQ(capture.sdk, 30);
    EXPECT_TRUE(installer::unread_answers(capture).empty());
    EXPECT_NE(installer::find_answer(capture, {"shell", "pm", "path", "com.android.settings"}), nullptr);

    bool report_found = false;
    for (const auto& entry : std::filesystem::directory_iterator(kit.deploy / "logs")) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream report_file(entry.path());
        const auto report = nlohmann::json::parse(report_file);
        EXPECT_EQ(report["action"], "probe");
        EXPECT_EQ(report["result"], "success");
        EXPECT_EQ(report["probe"]["deployment_expected"], true);
        // The PC's five rows, the unit's twelve, then the kit's three; every one holds.
        ASSERT_EQ(report["probe"]["capabilities"].size(), 20u);
        EXPECT_EQ(report["probe"]["capabilities"][0]["capability"], "pc_console");
        EXPECT_EQ(report["probe"]["capabilities"][17]["capability"], "kit_main_apk");
        for (const auto& check : report["probe"]["capabilities"]) EXPECT_EQ(check["mark"], "ok") << check.dump();
        report_found = true;
    }
    EXPECT_TRUE(report_found);
}

// A kit without the suite's APKs cannot deploy: the probe says so, and which
// paths it looked at, instead of a verdict the deployment then contradicts.
TEST(ProbeProgram, KitWithoutTheSuiteApksIsAFailure) {
    auto unit = start_unit({{"extends", "android11"}});
    const Kit kit = make_kit(*unit, false);
    const ProgramRun run = run_program(*unit, kit, "", {"--probe"});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    expect_no_writes(run.unit);
    const std::string missing = "APK main (com.corvane.client): не найден; проверены пути: " +
                                (kit.root / "Corvane/app/build/outputs/apk/release/app-release.apk").string() + ", " +
                                kit.main_apk.string();
    EXPECT_NE(unit_run::find_prefix(run.unit.lines, "❌ APK link (com.corvane.link) — не найден; проверены пути: "), -1)
        << joined(run.unit.lines);
    EXPECT_NE(unit_run::find_line(run.unit.lines, "Итог: ❌ развёртывание не пройдёт — " + missing), -1)
        << joined(run.unit.lines);
    EXPECT_TRUE(installer::text::contains(run.err, missing)) << run.err;
    for (const auto& entry : std::filesystem::directory_iterator(kit.deploy / "logs")) {
        if (entry.path().extension() != ".json") continue;
        const auto written = nlohmann::json::parse(read_file(entry.path()));
        EXPECT_EQ(written["result"], "failure");
        EXPECT_EQ(written["probe"]["deployment_expected"], false);
    }
}

// The kit's rows, each spoilt the way kits come back from the field: what
// each row says and whether a deployment is still expected to succeed.
TEST(KitProbe, EachApkAndTheLogFolderAreJudgedAsTheActionWouldTakeThem) {
    namespace fs = std::filesystem;
    struct Row {
        installer::CapabilityMark mark;
        std::string says;   // part of the reason
        std::string costs = {};  // part of the consequence: what the run will leave undone
    };
    struct Case {
        const char* what;
        nlohmann::json installed;  // the suite on the unit
        std::function<void(const Kit&, const fs::path& app_data)> spoil;
        std::map<std::string, Row> rows;
        bool expected;
    };
    const std::string damaged = ": APK повреждён (не ZIP-архив или обрезан)";
    const std::vector<Case> cases = {
        {"a download cut short and a page saved as APK", {},
         [](const Kit& kit, const fs::path&) {
             damage_apk(kit.main_apk, ApkDamage::cut_short);
             damage_apk(kit.link_apk, ApkDamage::not_an_archive);
         },
         {{"kit_main_apk", {installer::CapabilityMark::failure, "/Pellaro/app/app-release.apk" + damaged}},
          {"kit_link_apk", {installer::CapabilityMark::failure, "/Pellaro/link/link-release.apk" + damaged}}},
         false},
        {"another app in the main APK's place", {},
         [](const Kit& kit, const fs::path&) {
             ApkSpec other;
             other.package = "com.example.other";
             build_apk(other, kit.main_apk);
         },
         {{"kit_main_apk", {installer::CapabilityMark::failure, "в нём пакет com.example.other, а нужен com.corvane.client"}},
          {"kit_link_apk", {installer::CapabilityMark::ok, "на ГУ нет → установка"}}},
         false},
        {"the unit has the main app's version and an older link app",
         {{installer::CORVANE_MAIN_PKG, installed_app(100)}, {installer::CORVANE_LINK_PKG, installed_app(90)}}, {},
         {{"kit_main_apk", {installer::CapabilityMark::ok, "на ГУ versionCode=100, versionName=1.100, та же версия → оставлена с данными"}},
          {"kit_link_apk", {installer::CapabilityMark::ok, "на ГУ versionCode=90, versionName=1.90 → обновление"}},
          {"kit_other_apks", {installer::CapabilityMark::ok, "APK нет"}},
          {"pc_log_folder", {installer::CapabilityMark::ok, "/deploy/logs доступна для записи"}}},
         true},
        // The kept version is not the kit's: the unit ends not ready.
        {"the unit has a newer main app", {{installer::CORVANE_MAIN_PKG, installed_app(120)}}, {},
         {{"kit_main_apk", {installer::CapabilityMark::failure, "на ГУ versionCode=120, versionName=1.120, новее комплекта → оставлена с данными",
                            "ГУ не будет готово к работе; --reinstall"}}},
         false},
        {"a damaged APK in the side-load folder", {},
         [](const Kit& kit, const fs::path&) {
             ApkSpec fine;
             fine.package = "com.example.fine";
             build_apk(fine, kit.other_apks / "fine.apk");
             write_file(kit.other_apks / "maps" / "broken.apk", "PK\x03\x04 half of an archive");
         },
         // Only the side-load loses it: the deployment never reads the folder.
         {{"kit_other_apks", {installer::CapabilityMark::warning, "APK: 2; повреждены: maps/broken.apk (не ZIP-архив или обрезан)",
                              "side-load: maps/broken.apk не будет установлен"}}},
         true},
        {"the kit's folder takes no logs", {},
         [](const Kit& kit, const fs::path&) { write_file(kit.deploy / "logs", "a file where the folder goes"); },
         {{"pc_log_folder", {installer::CapabilityMark::warning, "/deploy/logs не записывается; журналы и отчёты пойдут в "}}}, true},
        {"no folder takes logs", {},
         [](const Kit& kit, const fs::path& app_data) {
             write_file(kit.deploy / "logs", "a file where the folder goes");
             write_file(app_data / "Pellaro", "a file where the folder goes");
         },
         // The run goes on without its record; only the undo is lost.
         {{"pc_log_folder", {installer::CapabilityMark::warning, "ни одна папка не записывается: ",
                             "без журнала: отмена будет невозможна"}}}, true},
    };
    const char* const kept_app_data = std::getenv("LOCALAPPDATA");
    const std::optional<std::string> app_data_before =
        kept_app_data ? std::optional<std::string>(kept_app_data) : std::nullopt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto unit = start_unit(stock_with(c.installed));
        const Kit kit = make_kit(*unit);
        const fs::path app_data = unit->work_dir / "app-data";
        ::setenv("LOCALAPPDATA", app_data.c_str(), 1);
        if (c.spoil) c.spoil(kit, app_data);
        const ProbeOutcome outcome = probe(*unit, kit);
        const std::string all = marks(outcome.checks);
        EXPECT_EQ(outcome.expected, c.expected) << all;
        for (const auto& [id, expected] : c.rows) {
            const auto& found = row(outcome.checks, id);
            EXPECT_EQ(found.mark, expected.mark) << id << "\n" << all;
            EXPECT_TRUE(installer::text::contains(found.reason, expected.says)) << id << ": " << found.reason;
            EXPECT_TRUE(installer::text::contains(found.consequence, expected.costs)) << id << ": " << found.consequence;
            // Every ⚠️ and ❌ says what to do.
            EXPECT_EQ(found.consequence.empty(), found.mark == installer::CapabilityMark::ok) << id << ": " << found.consequence;
        }
        expect_no_writes(outcome.run);
    }
    if (app_data_before) {
        ::setenv("LOCALAPPDATA", app_data_before->c_str(), 1);
    } else {
        ::unsetenv("LOCALAPPDATA");
    }
}

}  // namespace
