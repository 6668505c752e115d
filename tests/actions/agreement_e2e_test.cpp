// What the probe predicts and what the deployment then does, case by case on
// simulated units with vendor traits and spoilt kits: the probe's verdict and
// exit code, the deployment's final line, exit code and report result,
// --status's verdict after it, and the station board's mark and the day
// record's word for the same deployment on a twin unit. One row per case; each
// row says what every one of them must say.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/text.h"
#include "tests/support/documents.h"
#include "tests/support/workflow_support.h"

namespace {

namespace fs = std::filesystem;
using namespace workflows_test;

// How a run ended, as every place that shows a result marks it.
enum class Mark { ready, needs_hand, failed };

// What every place that shows a result says for each mark: the console's
// symbol, the report's result and the day record's word.
struct MarkWords {
    const char* symbol;
    const char* report_result;
    const char* day_word;
};

MarkWords words(Mark mark) {
    switch (mark) {
    case Mark::ready: return {"✅", "success", "готово"};
    case Mark::needs_hand: return {"⚠️", "needs attention", "нужно вмешательство"};
    case Mark::failed: break;
    }
    return {"❌", "failure", "ошибка"};
}

struct Case {
    const char* name = "";
    nlohmann::json profile = {};                 // the unit's profile
    std::function<void(const Kit&)> spoil = {};  // how the kit comes back from the field; none: whole
    bool probe_passes = false;                   // the probe's "Итог: ✅" and exit code 0
    Mark outcome = Mark::failed;  // the deployment's ending and report, the board and the day record
    bool status_ready = false;    // --status after the deployment: "✅ готово к работе"
    bool unit_usable = true;      // adb lists it `device` (not: the PC's key not accepted)
    bool keeps_record = true;     // a report and a day record can be written
    // What the program does not do yet that the row expects; the row is
    // skipped while it is set.
    const char* missing = nullptr;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The rows of the station's day records in the logs folder, without their headers.
std::vector<std::vector<std::string>> day_rows(const fs::path& logs) {
    std::vector<std::vector<std::string>> rows;
    if (!fs::is_directory(logs)) return rows;
    for (const auto& entry : fs::directory_iterator(logs)) {
        if (!entry.path().filename().string().starts_with("station-")) continue;
        const auto file = csv_rows(entry.path());
        if (!file.empty()) rows.insert(rows.end(), file.begin() + 1, file.end());
    }
    return rows;
}

// Neither the kit's folder nor the local application data folder takes a log:
// a file stands where each logs folder goes.
void no_log_folder(const Kit& kit) {
    write_file(kit.deploy / "logs", "a file where the folder goes");
    write_file(kit.root / "cache" / "Pellaro" / "logs", "a file where the folder goes");
}

void damaged_side_load(const Kit& kit) {
    ApkSpec fine;
    fine.package = "com.example.fine";
    build_apk(fine, kit.other_apks / "fine.apk");
    write_file(kit.other_apks / "broken.apk", "PK\x03\x04 half of an archive");
}

void no_suite_apks(const Kit& kit) {
    fs::remove(kit.main_apk);
    fs::remove(kit.link_apk);
}

nlohmann::json with_traits(const nlohmann::json& traits) { return {{"extends", "stock"}, {"traits", traits}}; }

const std::vector<Case>& cases() {
    const auto stock = with_traits(nlohmann::json::object());
    static const std::vector<Case> table = {
        // The Wi-Fi lockdown cannot close: the unit is usable but open to other apps.
        {.name = "WifiAppOpsMissing",
         .profile = with_traits({{"missing_app_ops", {"RUN_ANY_IN_BACKGROUND", "WIFI_SCAN"}}}),
         .probe_passes = false, .outcome = Mark::needs_hand, .status_ready = false},
        // The listener is set through the settings list; the allow requests cannot be.
        {.name = "NotificationCommandMissing", .profile = with_traits({{"missing_services", {"notification"}}}),
         .probe_passes = true, .outcome = Mark::ready, .status_ready = true},
        // Only a write shows it: the probe, which only reads, cannot tell.
        {.name = "AccessibilityDoesNotStick", .profile = with_traits({{"accessibility_enabled_sticks", false}}),
         .probe_passes = true, .outcome = Mark::failed, .status_ready = false},
        // The link app starts; the main app is left for the technician to open. Only a start shows it.
        {.name = "MainAppStartDenied", .profile = with_traits({{"am_start_denied", {installer::CORVANE_MAIN_PKG}}}),
         .probe_passes = true, .outcome = Mark::needs_hand, .status_ready = true},
        // Only the side-load would lose it: the deployment does not read other_apks.
        {.name = "DamagedSideLoadApk", .profile = stock, .spoil = damaged_side_load, .probe_passes = true,
         .outcome = Mark::ready, .status_ready = true},
        // Only the undo is lost.
        {.name = "NoWritableLogFolder", .profile = stock, .spoil = no_log_folder, .probe_passes = true,
         .outcome = Mark::ready, .status_ready = true, .keeps_record = false},
        {.name = "KitWithoutApks", .profile = stock, .spoil = no_suite_apks, .probe_passes = false,
         .outcome = Mark::failed, .status_ready = false},
        {.name = "OnlyUnitUnauthorized", .profile = with_traits({{"require_authorization", true}}),
         .probe_passes = false, .outcome = Mark::failed, .status_ready = false, .unit_usable = false},
        // Only an install shows it.
        {.name = "HungPmInstall", .profile = with_traits({{"pm_never_answers", true}}), .probe_passes = true,
         .outcome = Mark::failed, .status_ready = false},
        // Corvane's key app-op cannot be allowed: usable, but not ready.
        {.name = "KeyAppOpMissing", .profile = with_traits({{"missing_app_ops", {"GET_USAGE_STATS"}}}),
         .probe_passes = false, .outcome = Mark::needs_hand, .status_ready = false},
        // An app-op that neither Corvane's readiness nor the Wi-Fi lockdown needs: the pass goes on without it.
        {.name = "OtherAppOpMissing", .profile = with_traits({{"missing_app_ops", {"WAKE_LOCK"}}}),
         .probe_passes = true, .outcome = Mark::ready, .status_ready = true},
        // The deployment keeps the unit's newer main app (here without the overlay service), not the kit's.
        {.name = "NewerMainAppInstalled",
         .profile = stock_with({{installer::CORVANE_MAIN_PKG, installed_app(120, {MAIN_ACTIVITY})}}),
         .probe_passes = false, .outcome = Mark::failed, .status_ready = false},
    };
    return table;
}

std::unique_ptr<pellaro_test::SimUnit> start(const Case& c) {
    pellaro_test::SimOptions options;
    options.profile_json = c.profile.dump();
    options.wait_for_device = c.unit_usable;
    return std::make_unique<pellaro_test::SimUnit>(options);
}

Kit spoilt_kit(const pellaro_test::SimUnit& unit, const Case& c) {
    const Kit kit = make_kit(unit);
    if (c.spoil) c.spoil(kit);
    return kit;
}

// The last line that begins with a mark.
std::string last_marked_line(const std::vector<std::string>& lines) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        for (const Mark mark : {Mark::ready, Mark::needs_hand, Mark::failed}) {
            if (line->starts_with(words(mark).symbol)) return *line;
        }
    }
    return {};
}

// The failed writes the "🧾 Записи на ГУ" line counts; none when there is no such line.
std::optional<std::int64_t> failed_writes(const std::vector<std::string>& lines) {
    const int at = unit_run::find_prefix(lines, "🧾 Записи на ГУ:");
    if (at < 0) return std::nullopt;
    const std::string& line = lines[static_cast<std::size_t>(at)];
    const std::string head = ", ошибок ";
    const auto found = line.find(head);
    if (found == std::string::npos) return std::nullopt;
    std::size_t digits = found + head.size();
    return installer::text::read_digits(line, digits);
}

class Agreement : public testing::TestWithParam<Case> {};

TEST_P(Agreement, TheProbeTheDeploymentTheStatusAndTheStationSayTheSame) {
    const Case& c = GetParam();
    if (c.missing) GTEST_SKIP() << c.missing;
    const Mark mark = c.outcome;
    {
        auto unit = start(c);
        const Kit kit = spoilt_kit(*unit, c);

        const ProgramRun probe = run_program(*unit, kit, "", {"--probe"});
        EXPECT_EQ(probe.exit_code, c.probe_passes ? 0 : 1) << joined(probe.unit.lines);
        EXPECT_NE(unit_run::find_prefix(probe.unit.lines, c.probe_passes ? "Итог: ✅" : "Итог: ❌"), -1)
            << joined(probe.unit.lines);

        const ProgramRun deploy = run_program(*unit, kit, "", {"--deploy"});
        const std::string shown = joined(deploy.unit.lines) + "\n" + deploy.err;
        EXPECT_EQ(deploy.exit_code, mark == Mark::ready ? 0 : 1) << shown;
        const std::string ending = last_marked_line(deploy.unit.lines);
        const bool says_done = unit_run::find_line(deploy.unit.lines, "✅ Pellaro установлен и настроен.") != -1;
        switch (mark) {
        case Mark::ready:
            EXPECT_EQ(ending, "✅ Pellaro установлен и настроен.") << shown;
            // A unit that ends ready was not told of failed writes.
            EXPECT_EQ(failed_writes(deploy.unit.lines).value_or(-1), 0) << shown;
            break;
        case Mark::needs_hand:
            EXPECT_TRUE(ending.starts_with(words(mark).symbol)) << shown;
            EXPECT_FALSE(says_done) << shown;
            break;
        case Mark::failed:
            // A failed step's last word is its error on standard error.
            EXPECT_FALSE(says_done) << shown;
            EXPECT_FALSE(ending.starts_with(words(Mark::needs_hand).symbol)) << shown;
            EXPECT_TRUE(deploy.err.starts_with("Ошибка: ")) << shown;
            break;
        }
        if (c.keeps_record) {
            const fs::path report = pellaro_test::newest_report(kit.deploy / "logs", "deploy");
            ASSERT_FALSE(report.empty()) << joined(deploy.unit.lines);
            EXPECT_EQ(nlohmann::json::parse(read_file(report))["result"], words(mark).report_result) << report;
        }

        const ProgramRun status = run_program(*unit, kit, "", {"--status"});
        if (c.unit_usable) {
            EXPECT_EQ(status.exit_code, 0) << joined(status.unit.lines);
            // The status heads the unit by the same verdict: ❌ only for a unit not ready.
            const char* heading = c.status_ready           ? "✅ готово к работе"
                                  : mark == Mark::needs_hand ? "⚠️ нужно вмешательство:"
                                                             : "❌ не готово:";
            EXPECT_NE(unit_run::find_line(status.unit.lines, heading), -1) << joined(status.unit.lines);
        } else {
            // Nothing could be read: not ready, and the exit code says so.
            EXPECT_EQ(status.exit_code, 1) << joined(status.unit.lines);
            EXPECT_EQ(unit_run::find_line(status.unit.lines, "✅ готово к работе"), -1) << joined(status.unit.lines);
        }
    }

    // The same deployment in station mode on a twin unit.
    auto twin = start(c);
    const Kit kit = spoilt_kit(*twin, c);
    WatchingProgram watch(kit, {"--deploy", "--watch"});
    ASSERT_TRUE(watch.wait_for("Режим станции")) << watch.output();
    if (c.unit_usable) {
        EXPECT_TRUE(watch.wait_for("■ " + std::string(words(mark).symbol) + " " + twin->serial, 1, std::chrono::seconds(240)))
            << watch.output();
    } else {
        EXPECT_TRUE(watch.wait_for(twin->serial + " — unauthorized")) << watch.output();
    }
    EXPECT_EQ(watch.interrupt(), 130);
    const auto rows = day_rows(kit.deploy / "logs");
    if (!c.unit_usable || !c.keeps_record) {
        EXPECT_TRUE(rows.empty()) << watch.output();
        return;
    }
    ASSERT_EQ(rows.size(), 1u) << watch.output();
    ASSERT_GE(rows[0].size(), 9u);
    EXPECT_EQ(rows[0][1], twin->serial);
    EXPECT_EQ(rows[0][8], words(mark).day_word) << watch.output();
}

INSTANTIATE_TEST_SUITE_P(Cases, Agreement, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
