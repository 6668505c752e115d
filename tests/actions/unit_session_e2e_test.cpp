// One unit session through the real program against simulated units: the
// transcript and the report of a deployment checked against the unit's own
// journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/common.h"
#include "installer/text.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/support/documents.h"
#include "tests/support/workflow_support.h"

namespace {

using namespace workflows_test;
using unit_run::find_line;
using unit_run::find_prefix;
using unit_run::start_unit;

// The path printed after the label ("📝 Журнал: PATH").
std::filesystem::path printed_path(const std::vector<std::string>& lines, const std::string& label) {
    const int at = find_prefix(lines, label);
    if (at < 0) return {};
    return platform::path_from_utf8(lines[static_cast<std::size_t>(at)].substr(label.size()));
}

// The unit-side words of every device command the transcript records, in
// order: "pm list packages -3" from "[..] $ adb -s S shell pm list packages -3",
// "pm install ..." from "[..] $ adb -s S shell <<< pm install ...".
std::vector<std::string> unit_commands_in(const std::string& transcript) {
    std::vector<std::string> commands;
    for (const auto line : installer::text::split_lines(transcript)) {
        if (!line.starts_with("[") || !installer::text::contains(line, "] $ adb ")) continue;
        for (const std::string_view marker : {" shell <<< ", " shell "}) {
            const auto at = line.find(marker);
            if (at != std::string_view::npos) {
                commands.emplace_back(line.substr(at + marker.size()));
                break;
            }
        }
    }
    return commands;
}

TEST(UnitSessionRecord, DeploymentTranscriptHoldsEveryCommandTheUnitRanInOrderAndTheReportSumsItUp) {
    auto unit = start_unit(stock_with({}));
    const Kit kit = make_kit(*unit);
    const ProgramRun run = run_program(*unit, kit, "1\nq\n");
    ASSERT_EQ(run.exit_code, 0);
    const auto& lines = run.unit.lines;

    const auto log = printed_path(lines, "📝 Журнал: ");
    const auto report_file = printed_path(lines, "📝 Отчёт: ");
    ASSERT_FALSE(log.empty()) << joined(lines);
    EXPECT_EQ(log.parent_path(), kit.deploy / "logs");
    const std::string transcript = read_file(log);
    // Everything printed on the console is in the transcript.
    for (const std::string& line : {std::string("🚀 Установка Pellaro..."), std::string("\n✅ Pellaro установлен и настроен.")}) {
        EXPECT_TRUE(installer::text::contains(transcript, line)) << line;
    }

    const std::vector<std::string> recorded = unit_commands_in(transcript);
    const std::vector<std::string> ran = call_texts(run.unit.calls);
    ASSERT_FALSE(ran.empty());
    EXPECT_GE(in_order(recorded, ran), 0);

    // The action starts with one device list and one session for the unit's
    // release and SDK level, who it is (serial number, model, build) and the
    // suite's reports; nothing asks adb for the list again.
    std::vector<std::string> adb_runs;
    for (const auto line : installer::text::split_lines(transcript)) {
        const auto at = line.find("] $ adb ");
        if (line.starts_with("[") && at != std::string_view::npos) adb_runs.emplace_back(line.substr(at + 4));
    }
    ASSERT_GE(adb_runs.size(), 4u) << transcript;
    EXPECT_EQ(adb_runs[0], "adb devices -l");
    EXPECT_EQ(adb_runs[1], "adb -s " + unit->serial + " shell <<< сценарий из 7 команд");
    EXPECT_EQ(adb_runs[2], "adb -s " + unit->serial + " shell getprop ro.build.version.release");
    EXPECT_EQ(adb_runs[3], "adb -s " + unit->serial + " shell getprop ro.build.version.sdk");
    EXPECT_EQ(std::count(adb_runs.begin(), adb_runs.end(), "adb devices -l"), 1) << transcript;
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "getprop ro.build.version.release"), 1);

    const auto report = nlohmann::json::parse(read_file(report_file));
    EXPECT_EQ(report["schema_version"], 1);
    EXPECT_EQ(report["program_version"], PELLARO_VERSION);
    EXPECT_EQ(report["error"], nullptr);
    EXPECT_EQ(report["action"], "deploy");
    EXPECT_EQ(report["unit"]["serial"], unit->serial);
    EXPECT_EQ(report["result"], "success") << report.dump(2);
    EXPECT_EQ(report["suite_before"][installer::CORVANE_MAIN_PKG], nullptr);
    EXPECT_EQ(report["suite_after"][installer::CORVANE_MAIN_PKG]["version_code"], 100);
    EXPECT_GT(report["grants"]["done"].get<int>(), 0);
    // The stock unit refuses what it is expected to refuse (among them the
    // navigator's own permission and its app-op): counted apart from failures,
    // each with the unit's own reason; nothing failed otherwise.
    EXPECT_EQ(report["grants"]["failed"], 0);
    EXPECT_EQ(report["grants"]["failures"], nlohmann::json::array());
    EXPECT_EQ(report["grants"]["refused"].get<std::size_t>(), report["grants"]["refusals"].size());
    const auto refused = [&](const std::string& grant) -> nlohmann::json {
        for (const auto& refusal : report["grants"]["refusals"]) {
            if (refusal["package"] == "com.mapline.navigator" && refusal["grant"] == grant) return refusal["reason"];
        }
        return nullptr;
    };
    EXPECT_EQ(refused("com.mapline.navigator.permission.GUIDANCE_ACCESS"),
              "Permission com.mapline.navigator.permission.GUIDANCE_ACCESS requested by com.mapline.navigator is not a "
              "changeable permission type")
        << report["grants"].dump(2);
    EXPECT_EQ(refused("appops GUIDANCE_ACCESS"), "Error: Unknown operation string: GUIDANCE_ACCESS")
        << report["grants"].dump(2);
    for (const auto& step : report["steps"]) {
        EXPECT_TRUE(step["ok"].get<bool>()) << step.dump();
        EXPECT_GE(step["duration_seconds"].get<double>(), 0) << step.dump();
    }
    EXPECT_EQ(report["transcript"], platform::path_to_utf8(log));
}

// --deploy --json: the action's document on standard output (its one unit's
// report, the same as the report file), the human text on standard error.
TEST(UnitSessionRecord, DeployWithJsonPrintsTheActionDocumentAndTheTextOnStandardError) {
    auto unit = start_unit(stock_with({}));
    const Kit kit = make_kit(*unit);
    ::setenv("LOCALAPPDATA", (kit.root / "cache").c_str(), 1);
    platform::ProcessOutcome outcome;
    unit_run::run_on_unit(*unit, [&] {
        outcome = platform::run_process({(kit.deploy / "install").string(), {"--no-pause", "--deploy", "--json"},
                                         std::string(), std::chrono::minutes(2)});
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    pellaro_test::keep_document_text(outcome.out);
    const auto document = nlohmann::json::parse(outcome.out, nullptr, false);
    ASSERT_TRUE(document.is_object()) << outcome.out;
    EXPECT_EQ(document["schema_version"], 1);
    EXPECT_EQ(document["action"], "deploy");
    ASSERT_EQ(document["units"].size(), 1u);
    const auto& report = document["units"][0];
    EXPECT_EQ(report["unit"]["serial"], unit->serial);
    EXPECT_EQ(report["result"], "success");
    const auto file = nlohmann::json::parse(read_file(report["transcript"].get<std::string>().substr(
                                                0, report["transcript"].get<std::string>().size() - 4) +
                                            ".json"));
    EXPECT_EQ(file, report);
    EXPECT_TRUE(installer::text::contains(outcome.err, "✅ Pellaro установлен и настроен.")) << outcome.err;
    EXPECT_TRUE(installer::text::contains(outcome.err, "[7/7] Запуск Corvane…")) << outcome.err;
}

// Entry 2 with nothing to side-load reads nothing of the suite for its report.
TEST(UnitSessionRecord, SideLoadWithNothingToDoReadsNoPackageReport) {
    auto unit = start_unit(stock_with({}));
    const Kit kit = make_kit(*unit);
    std::filesystem::create_directories(kit.other_apks);
    const ProgramRun run = run_program(*unit, kit, "2\nq\n");
    const std::vector<std::string> ran = call_texts(run.unit.calls);
    for (const auto& command : ran) EXPECT_FALSE(command.starts_with("dumpsys package")) << command;
    const auto report = nlohmann::json::parse(read_file(printed_path(run.unit.lines, "📝 Отчёт: ")));
    EXPECT_EQ(report["action"], "sideload");
    EXPECT_EQ(report["suite_before"], nlohmann::json::object());
    EXPECT_EQ(report["unit"]["sdk"], 30);
}

// --status --json: the status document on standard output, the human text on
// standard error; the unit is only read.
struct StatusRun {
    platform::ProcessOutcome outcome;
    nlohmann::json document;
    nlohmann::json report;  // the one unit's entry
    std::vector<std::string> commands;  // what the unit ran
    std::string state_before;  // the unit's state file, byte for byte (empty: not written yet)
    std::string state_after;
};

StatusRun status_of(const pellaro_test::SimUnit& unit, const Kit& kit) {
    StatusRun run;
    run.state_before = read_file(unit.state_dir / "state.json");
    const UnitRun on_unit = unit_run::run_on_unit(unit, [&] {
        run.outcome = platform::run_process(
            {(kit.deploy / "install").string(), {"--no-pause", "--status", "--json"}, std::string(), std::chrono::minutes(2)});
    });
    run.commands = call_texts(on_unit.calls);
    run.state_after = read_file(unit.state_dir / "state.json");
    pellaro_test::keep_document_text(run.outcome.out);
    run.document = nlohmann::json::parse(run.outcome.out, nullptr, false);
    if (!run.document.is_discarded() && run.document["units"].size() == 1) {
        EXPECT_EQ(run.document["units"][0]["serial"], unit.serial);
        EXPECT_EQ(run.document["units"][0]["adb_state"], "device");
        EXPECT_TRUE(run.document["units"][0]["read"].get<bool>());
        run.report = run.document["units"][0]["status"];
    }
    return run;
}

TEST(UnitSessionRecord, StatusReportsTheSuiteBeforeAndAfterADeploymentAndChangesNothing) {
    auto unit = start_unit(stock_with({}));
    const Kit kit = make_kit(*unit);
    ::setenv("LOCALAPPDATA", (kit.root / "cache").c_str(), 1);

    const StatusRun fresh = status_of(*unit, kit);
    EXPECT_EQ(fresh.outcome.exit_status, 0) << fresh.outcome.err;
    ASSERT_TRUE(fresh.report.is_object()) << fresh.outcome.out;
    // Not ready, with the reasons a script can show.
    EXPECT_FALSE(fresh.document["units"][0]["ready"].get<bool>());
    EXPECT_GE(fresh.document["units"][0]["not_ready"].size(), 3u) << fresh.document.dump(2);
    const auto& main_app = fresh.report["suite"][installer::CORVANE_MAIN_PKG];
    EXPECT_EQ(main_app["installed"], nullptr);
    EXPECT_EQ(main_app["kit"]["version_code"], 100);
    EXPECT_FALSE(fresh.report["overlay_service_enabled"].get<bool>());
    EXPECT_FALSE(fresh.report["media_listener_enabled"].get<bool>());
    EXPECT_TRUE(installer::text::contains(fresh.outcome.err, "📋 Состояние Pellaro на устройстве:")) << fresh.outcome.err;

    ASSERT_EQ(run_program(*unit, kit, "", {"--deploy"}).exit_code, 0);
    const StatusRun deployed = status_of(*unit, kit);
    EXPECT_EQ(deployed.outcome.exit_status, 0) << deployed.outcome.err;
    ASSERT_TRUE(deployed.report.is_object()) << deployed.outcome.out;
    EXPECT_TRUE(deployed.document["units"][0]["ready"].get<bool>()) << deployed.document.dump(2);
    EXPECT_EQ(deployed.document["units"][0]["not_ready"], nlohmann::json::array());
    for (const std::string& package : {installer::CORVANE_MAIN_PKG, installer::CORVANE_LINK_PKG}) {
        EXPECT_EQ(deployed.report["suite"][package]["installed"]["version_code"], 100) << package;
    }
    EXPECT_TRUE(deployed.report["overlay_service_enabled"].get<bool>());
    EXPECT_TRUE(deployed.report["accessibility_enabled"].get<bool>());
    EXPECT_TRUE(deployed.report["media_listener_enabled"].get<bool>());
    EXPECT_EQ(deployed.report["wifi"]["others_not_locked"], nlohmann::json::array()) << deployed.report.dump(2);
    EXPECT_EQ(deployed.report["provisioned"]["device_provisioned"], true);

    for (const StatusRun* run : {&fresh, &deployed}) {
        if (!run->state_before.empty()) {
            EXPECT_EQ(run->state_after, run->state_before);
        }
        ASSERT_FALSE(run->commands.empty());
        for (const auto& command : run->commands) {
            for (const char* write : {"pm grant", "pm revoke", "pm install", "pm uninstall", "appops set", "settings put",
                                      "settings delete", "am start", "am force-stop", "cmd "}) {
                EXPECT_FALSE(command.starts_with(write)) << command;
            }
        }
    }
}

// The lines from the status heading to the verdict and what follows it.
std::vector<std::string> status_section(const std::vector<std::string>& lines) {
    const int from = find_prefix(lines, "📋 Состояние Pellaro на устройстве:");
    if (from < 0) return {};
    return {lines.begin() + from, lines.end()};
}

// The reasons the console gives under "❌ не готово:" ("   • reason — what to do").
std::vector<std::string> console_reasons(const std::vector<std::string>& lines) {
    std::vector<std::string> reasons;
    const int verdict = find_prefix(lines, "❌ не готово:");
    if (verdict < 0) return reasons;
    for (auto line = lines.begin() + verdict + 1; line != lines.end() && line->starts_with("   • "); ++line) {
        reasons.push_back(line->substr(std::string("   • ").size()));
    }
    return reasons;
}

// --status says on the console what the document says: a fresh stock unit is
// not ready, with each reason and what to do (the document's not_ready,
// word for word), and the run still ends with 0 and says why; after a
// deployment the same unit is ready. Values are said in words, not as raw
// "not installed", "unknown" or "=null".
TEST(UnitSessionRecord, StatusConsoleGivesTheVerdictWithReasonsBeforeAndAfterADeployment) {
    auto unit = start_unit(stock_with({}));
    const Kit kit = make_kit(*unit);
    ::setenv("LOCALAPPDATA", (kit.root / "cache").c_str(), 1);

    const ProgramRun fresh = run_program(*unit, kit, "", {"--status"});
    EXPECT_EQ(fresh.exit_code, 0) << fresh.err;
    const auto before = status_section(fresh.unit.lines);
    ASSERT_FALSE(before.empty()) << joined(fresh.unit.lines);
    EXPECT_EQ(find_prefix(before, "✅ готово к работе"), -1) << joined(before);
    const std::vector<std::string> reasons = console_reasons(before);
    for (const std::string& expected :
         {installer::CORVANE_MAIN_PKG + " не установлен — запустите --deploy (пункт 1 меню)",
          installer::CORVANE_LINK_PKG + " не установлен — запустите --deploy (пункт 1 меню)",
          std::string("служба оверлея не включена — запустите --deploy или --provision (пункт 1 или 3 меню)"),
          std::string("слушатель уведомлений Corvane не включён — запустите --deploy или --provision (пункт 1 или 3 меню)")}) {
        EXPECT_NE(std::find(reasons.begin(), reasons.end(), expected), reasons.end()) << expected << "\n" << joined(before);
    }
    EXPECT_GE(find_prefix(before, "ℹ️ Проверка только читает ГУ и ничего на нём не меняет: она завершается успешно (код 0)"),
              0)
        << joined(before);
    EXPECT_GE(find_prefix(before, "   ❌ " + installer::CORVANE_MAIN_PKG +
                                      ": на устройстве не установлено; в комплекте versionCode=100, versionName="),
              0)
        << joined(before);
    for (const auto& line : before) {
        for (const char* raw : {"not installed", "unknown", "=null", "не закрыт: нет"}) {
            EXPECT_FALSE(installer::text::contains(line, raw)) << line;
        }
    }

    // The document gives the same reasons, in the same words and order.
    const StatusRun document = status_of(*unit, kit);
    EXPECT_EQ(document.outcome.exit_status, 0) << document.outcome.err;
    ASSERT_TRUE(document.report.is_object()) << document.outcome.out;
    EXPECT_EQ(document.document["units"][0]["not_ready"], nlohmann::json(reasons)) << document.document.dump(2);
    const auto on_stderr = installer::text::split_lines(document.outcome.err);
    EXPECT_EQ(console_reasons(std::vector<std::string>(on_stderr.begin(), on_stderr.end())), reasons);

    ASSERT_EQ(run_program(*unit, kit, "", {"--deploy"}).exit_code, 0);
    const ProgramRun deployed = run_program(*unit, kit, "", {"--status"});
    EXPECT_EQ(deployed.exit_code, 0) << deployed.err;
    const auto after = status_section(deployed.unit.lines);
    ASSERT_FALSE(after.empty()) << joined(deployed.unit.lines);
    EXPECT_GE(find_line(after, "✅ готово к работе"), 0) << joined(after);
    EXPECT_EQ(find_prefix(after, "❌"), -1) << joined(after);
    EXPECT_EQ(find_prefix(after, "ℹ️"), -1) << joined(after);
    EXPECT_GE(find_line(after, "   ✅ Wi-Fi закрыт для других приложений"), 0) << joined(after);
    EXPECT_GE(find_line(after, "   ✅ device_provisioned=1, geely_device_provisioned=1"), 0) << joined(after);
}


// The unit's answers to the writes are counted once: the console's tally
// line, the report file and the --json document give the same numbers (done,
// expected refusals, failures), on a stock unit and on one whose build lacks
// an app-op and the user form of appops.
TEST(WriteTally, ConsoleReportAndJsonGiveTheSameCounts) {
    struct Case {
        const char* name;
        nlohmann::json traits;
    };
    const Case cases[] = {{"stock", nlohmann::json::object()},
                          {"vendor", {{"missing_app_ops", {"RUN_IN_BACKGROUND"}}, {"no_appops_user_form", true}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = start_unit(stock_with({}, c.traits));
        const Kit kit = make_kit(*unit);
        ::setenv("LOCALAPPDATA", (kit.root / "cache").c_str(), 1);
        platform::ProcessOutcome outcome;
        unit_run::run_on_unit(*unit, [&] {
            outcome = platform::run_process(
                {(kit.deploy / "install").string(), {"--no-pause", "--deploy", "--json"}, std::string(), std::chrono::minutes(3)});
        });
        EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
        pellaro_test::keep_document_text(outcome.out);
        pellaro_test::keep_reports_in(kit.deploy / "logs");
        const auto document = nlohmann::json::parse(outcome.out);
        const auto& in_json = document["units"][0]["grants"];
        const auto in_report =
            nlohmann::json::parse(read_file(pellaro_test::newest_report(kit.deploy / "logs", "deploy")))["grants"];
        EXPECT_EQ(in_json, in_report);
        const std::string console_line = "🧾 Записи на ГУ: выполнено " + std::to_string(in_report["done"].get<int>()) +
                                         ", ожидаемых отказов " + std::to_string(in_report["refused"].get<int>()) +
                                         ", ошибок " + std::to_string(in_report["failed"].get<int>());
        EXPECT_TRUE(installer::text::contains(outcome.err, "\n" + console_line)) << outcome.err;
        EXPECT_GT(in_report["refused"].get<int>(), 0);
        EXPECT_EQ(in_report["refused"].get<std::size_t>(), in_report["refusals"].size());
        // Identical failures are one entry with their count; what the build lacks is counted apart.
        const auto counted = [](const nlohmann::json& groups) {
            int sum = 0;
            for (const auto& group : groups) sum += group["count"].get<int>();
            return sum;
        };
        EXPECT_EQ(in_report["failed"].get<int>(), counted(in_report["failures"]));
        EXPECT_EQ(in_report["lacking"].get<int>(), counted(in_report["lacks"]));
        // Every refusal of the build names what it was asked for and why.
        for (const auto& refusal : in_report["refusals"]) {
            EXPECT_FALSE(refusal["grant"].get<std::string>().empty());
            EXPECT_FALSE(refusal["reason"].get<std::string>().empty());
        }
    }
}


// Where the logs go is said before the first device command: the fallback
// folder when the kit's cannot be written, and that no report (so no undo)
// will be kept when neither can.
TEST(LogFolder, TheFallbackAndTheLossOfTheReportAreSaidFirst) {
    auto unit = start_unit(stock_with({}));
    const Kit kit = make_kit(*unit, false);
    // A file in the way of a folder stops writes there, also for root.
    std::filesystem::remove_all(kit.deploy / "logs");
    std::ofstream(kit.deploy / "logs") << "not a folder";
    const ProgramRun fallback = run_program(*unit, kit, "", {"--status"});
    const int said = find_prefix(fallback.unit.lines, "ℹ️ " + (kit.deploy / "logs").string() + " не записывается: журнал "
                                                      "и отчёт — в ");
    EXPECT_EQ(said, 0) << joined(fallback.unit.lines);

    std::filesystem::remove_all(kit.root / "cache" / "Pellaro" / "logs");
    std::ofstream(kit.root / "cache" / "Pellaro" / "logs") << "not a folder either";
    const ProgramRun lost = run_program(*unit, kit, "", {"--provision"});
    EXPECT_EQ(find_prefix(lost.unit.lines, "⚠️ Журнал и отчёт записать некуда ("), 0) << joined(lost.unit.lines);
    EXPECT_GT(find_prefix(lost.unit.lines, "[1/2] Подключение к ГУ…"), 0);
}

// Without a folder for the logs an action that only reads says in one ℹ️ line
// that its files are lost; one that writes warns before its first write, and
// at the menu goes on only when the technician answers y. Nothing says the
// journal is lost once the work has ended.
TEST(LogFolder, WithoutOneReadsGoOnQuietlyAndTheMenuAsksBeforeTheFirstWrite) {
    auto unit = start_unit(stock_with({}));
    const Kit kit = make_kit(*unit, false);
    std::filesystem::remove_all(kit.deploy / "logs");
    std::ofstream(kit.deploy / "logs") << "not a folder";
    std::filesystem::remove_all(kit.root / "cache" / "Pellaro" / "logs");
    std::filesystem::create_directories(kit.root / "cache" / "Pellaro");
    std::ofstream(kit.root / "cache" / "Pellaro" / "logs") << "not a folder either";
    // The line that holds the text (after the menu's prompt, say); -1: none.
    const auto line_with = [](const ProgramRun& run, const std::string& text) {
        const auto& lines = run.unit.lines;
        const auto at = std::find_if(lines.begin(), lines.end(),
                                     [&](const std::string& line) { return installer::text::contains(line, text); });
        return at == lines.end() ? -1 : static_cast<int>(at - lines.begin());
    };
    const auto said = [&](const ProgramRun& run, const std::string& text) { return line_with(run, text) >= 0; };
    const std::string undo_lost = "⚠️ Журнал и отчёт записать некуда (";
    const std::string question = "Продолжить без возможности отмены? [y/N] ";
    const std::string journal_lost = "⚠️ Журнал не записан";

    for (const std::string option : {"--status", "--probe"}) {
        const ProgramRun read = run_program(*unit, kit, "", {option});
        SCOPED_TRACE(option);
        EXPECT_FALSE(said(read, undo_lost)) << joined(read.unit.lines);
        EXPECT_EQ(find_prefix(read.unit.lines, "ℹ️ Журнал и отчёт записать некуда ("), 0) << joined(read.unit.lines);
        EXPECT_FALSE(said(read, journal_lost)) << joined(read.unit.lines);
    }

    // A script cannot answer: the warning first, then the work.
    const ProgramRun script = run_program(*unit, kit, "", {"--provision"});
    EXPECT_FALSE(said(script, question));
    EXPECT_FALSE(said(script, journal_lost)) << joined(script.unit.lines);

    const ProgramRun declined = run_program(*unit, kit, "3\nn\nq\n");
    const int warned = line_with(declined, undo_lost);
    ASSERT_GE(warned, 0) << joined(declined.unit.lines);
    EXPECT_GT(line_with(declined, question), warned) << joined(declined.unit.lines);
    EXPECT_TRUE(said(declined, "❌ Действие не начато: журнал и отчёт записать некуда.")) << joined(declined.unit.lines);
    EXPECT_FALSE(said(declined, "[1/2] Подключение к ГУ…")) << joined(declined.unit.lines);
    EXPECT_TRUE(declined.unit.calls.empty()) << joined(declined.unit.lines);
    EXPECT_FALSE(said(declined, journal_lost)) << joined(declined.unit.lines);

    const ProgramRun accepted = run_program(*unit, kit, "3\ny\nq\n");
    ASSERT_GE(line_with(accepted, undo_lost), 0) << joined(accepted.unit.lines);
    EXPECT_GE(line_with(accepted, "[1/2] Подключение к ГУ…"), line_with(accepted, question))
        << joined(accepted.unit.lines);
    EXPECT_FALSE(accepted.unit.calls.empty());
}

}  // namespace
