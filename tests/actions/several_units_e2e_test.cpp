// One action on several simulated units at once through the real program and
// the real adb client: every usable unit (--all-units) or the named ones
// (--serial more than once), each with its own transcript and report, a
// progress line per step, one table at the end, and a unit that drops off
// leaving the others done.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/common.h"
#include "installer/device/unit_choice.h"
#include "installer/text.h"
#include "platform/process.h"
#include "tests/support/documents.h"
#include "tests/support/workflow_support.h"

namespace {

using namespace workflows_test;
using pellaro_test::SimUnit;
using unit_run::find_prefix;

nlohmann::json report_of(const std::string& transcript) {
    std::ifstream file(std::filesystem::path(transcript).replace_extension(".json"));
    return nlohmann::json::parse(file, nullptr, false);
}

// The table row of a unit: "   ✅ SERIAL  MODEL  RESULT  TIME  REASON  LOG".
std::vector<std::string> row_of(const std::vector<std::string>& lines, const std::string& serial) {
    for (const auto& line : lines) {
        if (line.starts_with("   ✅ " + serial + " ") || line.starts_with("   ⚠️ " + serial + " ") ||
            line.starts_with("   ❌ " + serial + " ")) {
            std::vector<std::string> cells;
            for (const auto cell : installer::text::split(line, ' ')) {
                if (!cell.empty()) cells.emplace_back(cell);
            }
            return cells;
        }
    }
    return {};
}

TEST(SeveralUnits, AllUnitsAreDeployedAtOnceAndOneDroppingOffLeavesTheOthersDone) {
    auto units = unit_run::start_units_on_one_server({stock_with({}), stock_with({}, {{"drop_after_commands", 20}}), stock_with({}),
                                      stock_with({})});
    const SimUnit& dropping = *units[1];
    const Kit kit = make_kit(*units.back());
    const ProgramRun run = run_program(*units.back(), kit, "", {"--deploy", "--all-units"});
    EXPECT_EQ(run.exit_code, 1);
    const auto& lines = run.unit.lines;
    ASSERT_GE(find_prefix(lines, "📊 Итог по устройствам: готово к работе 3 из 4"), 0) << joined(lines);
    // The units' own console text is in their transcripts, not on the console.
    EXPECT_EQ(find_prefix(lines, "🚀 Установка Pellaro..."), -1) << joined(lines);

    for (const auto& unit : units) {
        const bool dropped = unit.get() == &dropping;
        EXPECT_GE(find_prefix(lines, "▶ " + unit->serial + " — device"), 0) << joined(lines);
        EXPECT_GE(find_prefix(lines, "   " + unit->serial + ": ✅ подключение"), 0) << joined(lines);
        const auto row = row_of(lines, unit->serial);
        ASSERT_GE(row.size(), 6u) << unit->serial << "\n" << joined(lines);
        EXPECT_EQ(row[0], dropped ? "❌" : "✅");
        EXPECT_EQ(row[3], dropped ? "отключилось" : "готово");
        const auto transcript = std::find_if(row.begin(), row.end(), [](const std::string& cell) {
            return cell.ends_with(".log");
        });
        ASSERT_NE(transcript, row.end()) << joined(row);
        // The log's file name ends the row; the reason is before it, after
        // the time: none for a unit that is done.
        EXPECT_EQ(transcript + 1, row.end()) << joined(row);
        const std::vector<std::string> reason(row.begin() + 6, transcript);
        const std::vector<std::string> lost = {"ГУ",         "отключилось", "во",  "время", "работы",
                                               "—",          "подключите",  "его", "и",     "повторите"};
        EXPECT_EQ(reason, dropped ? lost : std::vector<std::string>{"—"});
        EXPECT_EQ(transcript->find('/'), std::string::npos) << *transcript;
        const auto report = report_of((kit.deploy / "logs" / *transcript).string());
        ASSERT_FALSE(report.is_discarded()) << *transcript;
        EXPECT_EQ(report["unit"]["serial"], unit->serial);
        EXPECT_EQ(report["result"], dropped ? "unit lost" : "success");
        if (!dropped) {
            EXPECT_GE(find_prefix(lines, "   " + unit->serial + ": ✅ запуск Corvane"), 0) << joined(lines);
            EXPECT_EQ(report["suite_after"][installer::CORVANE_MAIN_PKG]["version_code"], 100);
        }
    }
}

// A unit whose main app would not start, the link app started instead: the
// run did its work with a warning: the unit needs a hand (so the run does not
// exit 0), and the table says so and why.
TEST(SeveralUnits, ARunThatEndedWithAWarningNeedsAHandWithTheWarningAsItsReason) {
    auto units = unit_run::start_units_on_one_server(
        {stock_with({}, {{"am_start_denied", {installer::CORVANE_MAIN_PKG}}}), stock_with({})});
    const Kit kit = make_kit(*units.back());
    const ProgramRun run =
        run_program(*units.back(), kit, "", {"--deploy", "-s", units[0]->serial, "-s", units[1]->serial});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(run.err.starts_with("Ошибка: не выполнено на 1 из 2 ГУ: " + units[0]->serial +
                                    ": основное приложение "))
        << run.err;
    const auto& lines = run.unit.lines;
    EXPECT_GE(find_prefix(lines, "📊 Итог по устройствам: готово к работе 1 из 2"), 0) << joined(lines);
    EXPECT_GE(find_prefix(lines, "■ ⚠️ " + units[0]->serial + ": нужно вмешательство за "), 0) << joined(lines);
    const auto denied = row_of(lines, units[0]->serial);
    ASSERT_GE(denied.size(), 11u) << joined(lines);
    EXPECT_EQ(denied[0], "⚠️");
    EXPECT_EQ(denied[3] + " " + denied[4], "нужно вмешательство");
    EXPECT_EQ(std::vector<std::string>(denied.begin() + 7, denied.begin() + 10),
              (std::vector<std::string>{"основное", "приложение", installer::CORVANE_MAIN_PKG}));
    EXPECT_TRUE(denied.back().ends_with(".log")) << joined(denied);
    const auto ready = row_of(lines, units[1]->serial);
    ASSERT_GE(ready.size(), 1u) << joined(lines);
    EXPECT_EQ(ready[0], "✅");
}

TEST(SeveralUnits, StatusOfTheNamedUnitsIsOneDocumentWithEachUnitOnceInTheOrderNamed) {
    auto units = unit_run::start_units_on_one_server({stock_with({}), stock_with({}), stock_with({})});
    const Kit kit = make_kit(*units.back());
    ::setenv("LOCALAPPDATA", (kit.root / "cache").c_str(), 1);
    platform::ProcessOutcome outcome;
    const std::vector<std::string> named = {units[2]->serial, units[0]->serial};
    const auto on_unit = unit_run::run_on_unit(*units.back(), [&] {
        outcome = platform::run_process({(kit.deploy / "install").string(),
                                         {"--no-pause", "--status", "--json", "--serial", named[0], "--serial",
                                          named[1], "--serial", named[0]},
                                         std::string(), std::chrono::minutes(2)});
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    pellaro_test::keep_document_text(outcome.out);
    const auto document = nlohmann::ordered_json::parse(outcome.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << outcome.out;
    std::vector<std::string> serials;
    for (const auto& unit : document["units"]) {
        serials.push_back(unit["serial"]);
        EXPECT_EQ(unit["status"]["suite"][installer::CORVANE_MAIN_PKG]["installed"], nullptr);
        EXPECT_FALSE(unit["ready"].get<bool>());
    }
    EXPECT_EQ(serials, named);  // in the order named, a repeated serial once
    // The human text went to standard error; the unit not named was not asked.
    // Both were read; neither is ready for use.
    EXPECT_TRUE(installer::text::contains(outcome.err, "📊 Итог по устройствам: готово к работе 0 из 2")) << outcome.err;
    EXPECT_TRUE(pellaro_test::read_journal(*units[1]).empty());
}

// Several units, no unit named and no terminal to ask at: a run that would
// need the chooser stops at once (status 2), before any device command.
TEST(SeveralUnits, RunWithoutAChoiceAndWithoutATerminalStopsBeforeAnyDeviceCommand) {
    auto units = unit_run::start_units_on_one_server({stock_with({}), stock_with({})});
    const Kit kit = make_kit(*units.back());
    ::setenv("LOCALAPPDATA", (kit.root / "cache").c_str(), 1);
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--no-pause", "--deploy"},
                                                    std::vector<std::string>{"--no-pause", "--status", "--json"}}) {
        platform::ProcessOutcome outcome;
        unit_run::run_on_unit(*units.back(), [&] {
            outcome = platform::run_process(
                {(kit.deploy / "install").string(), options, std::string(), std::chrono::minutes(1)});
        });
        EXPECT_EQ(outcome.exit_status, 2) << outcome.out << outcome.err;
        EXPECT_EQ(outcome.err, "Ошибка: подключено несколько ГУ, а спросить, с каким работать, нельзя (нет "
                               "терминала) — укажите --serial SERIAL или --all-units\n");
        EXPECT_FALSE(installer::text::contains(outcome.out, "Операция прервана")) << outcome.out;
        for (const auto& unit : units) EXPECT_TRUE(pellaro_test::read_journal(*unit).empty()) << unit->serial;
    }
}

// Whether the unit's adb server lists the serial in that state.
bool listed_as(const SimUnit& server, const std::string& serial, const std::string& state) {
    const auto listed = installer::parse_attached_devices(pellaro_test::run_adb(server, {"devices"}).out);
    return std::any_of(listed.begin(), listed.end(), [&](const installer::AttachedDevice& device) {
        return device.serial == serial && device.state == state;
    });
}

// A unit adb lists "offline", connected to the server's adb: a port that takes
// connections and never answers (the kernel completes them without accept(),
// adb gets no reply to its handshake). Disconnected and closed at the end.
class OfflineUnit {
public:
    explicit OfflineUnit(const SimUnit& server) : server_(server) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        serial = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        pellaro_test::run_adb(server_, {"connect", serial});
    }
    ~OfflineUnit() {
        if (!serial.empty()) pellaro_test::run_adb(server_, {"disconnect", serial});
        if (listener_ >= 0) ::close(listener_);
    }
    OfflineUnit(const OfflineUnit&) = delete;
    OfflineUnit& operator=(const OfflineUnit&) = delete;

    std::string serial;  // empty when the port could not be opened

private:
    const SimUnit& server_;
    int listener_ = -1;
};

// A unit that has not accepted the PC's key yet, started before the units of
// start_units_on_one_server (whose server is then the newest) and connected
// to `server` once that lists it "unauthorized" (up to 30 s).
std::unique_ptr<SimUnit> unauthorized_unit() {
    pellaro_test::SimOptions waiting_for_key;
    waiting_for_key.profile_json = R"({"extends": "stock", "traits": {"require_authorization": true}})";
    waiting_for_key.wait_for_device = false;
    return std::make_unique<SimUnit>(waiting_for_key);
}

bool connect_unauthorized(const SimUnit& server, const SimUnit& unit) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pellaro_test::run_adb(server, {"connect", unit.serial});
        if (listed_as(server, unit.serial, "unauthorized")) return true;
    }
    return false;
}

// A unit adb lists but that cannot be read is in the status document with
// its adb state, and the run fails.
TEST(SeveralUnits, StatusListsAUnitThatCannotBeReadWithItsAdbStateAndFails) {
    auto units = unit_run::start_units_on_one_server({stock_with({})});
    const OfflineUnit offline_unit(*units.back());
    const std::string& offline = offline_unit.serial;
    ASSERT_FALSE(offline.empty());
    ASSERT_TRUE(listed_as(*units.back(), offline, "offline"));

    const Kit kit = make_kit(*units.back());
    ::setenv("LOCALAPPDATA", (kit.root / "cache").c_str(), 1);
    platform::ProcessOutcome outcome;
    unit_run::run_on_unit(*units.back(), [&] {
        outcome = platform::run_process({(kit.deploy / "install").string(),
                                         {"--no-pause", "--status", "--json", "--all-units"}, std::string(),
                                         std::chrono::minutes(2)});
    });
    EXPECT_EQ(outcome.exit_status, 1) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("\nОшибка: состояние прочитано не со всех ГУ — проверьте подключение "
                                      "(пункт 0 меню, adb devices); причины — в документе и в журналах\n"))
        << outcome.err;
    pellaro_test::keep_document_text(outcome.out);
    const auto document = nlohmann::json::parse(outcome.out, nullptr, false);
    ASSERT_TRUE(document.is_object()) << outcome.out;
    ASSERT_EQ(document["units"].size(), 2u) << document.dump(2);
    const auto& ready = document["units"][0];
    EXPECT_EQ(ready["serial"], units.back()->serial);
    EXPECT_TRUE(ready["read"].get<bool>());
    const auto& unread = document["units"][1];
    EXPECT_EQ(unread["serial"], offline);
    EXPECT_EQ(unread["adb_state"], "offline");
    EXPECT_FALSE(unread["read"].get<bool>());
    EXPECT_FALSE(unread["ready"].get<bool>());
    EXPECT_EQ(unread["status"], nullptr);
    ASSERT_EQ(unread["not_ready"].size(), 1u);
    EXPECT_TRUE(installer::text::contains(unread["not_ready"][0].get<std::string>(), "offline")) << unread.dump();
}

// Every unit asked for is on the console, in the table and under its serial
// after it, with its state and what to do: the named unit adb lists offline
// and the one it does not list at all too, with or without --json.
TEST(SeveralUnits, StatusOfNamedUnitsShowsEveryOneOnTheConsoleWithItsStateAndWhatToDo) {
    auto units = unit_run::start_units_on_one_server({stock_with({})});
    const SimUnit& good = *units.back();
    const OfflineUnit offline_unit(good);
    const std::string& offline = offline_unit.serial;
    ASSERT_FALSE(offline.empty());
    ASSERT_TRUE(listed_as(good, offline, "offline"));
    const std::string absent = "127.0.0.1:1";
    const Kit kit = make_kit(good);
    const std::string offline_reason =
        "устройство в состоянии offline — переподключите кабель (или adb connect для сети) либо выключите и включите "
        "отладку на ГУ";
    const std::string absent_reason = "adb не видит устройство — проверьте серийный номер (adb devices) и подключение";

    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "console");
        std::vector<std::string> options = {"--no-pause", "--status", "-s", good.serial, "-s", offline, "-s", absent};
        if (json) options.push_back("--json");
        ::setenv("LOCALAPPDATA", (kit.root / "cache").c_str(), 1);
        platform::ProcessOutcome outcome;
        unit_run::run_on_unit(good, [&] {
            outcome = platform::run_process(
                {(kit.deploy / "install").string(), options, std::string(), std::chrono::minutes(2)});
        });
        EXPECT_EQ(outcome.exit_status, 1) << outcome.err;
        pellaro_test::keep_document_text(outcome.out);
        // With --json the human text is on standard error.
        std::vector<std::string> lines;
        for (const auto line : installer::text::split_lines(json ? outcome.err : outcome.out)) lines.emplace_back(line);
        const std::string shown = joined(lines);
        // The good unit was read: it needs a hand (nothing is installed on it), the others were not read.
        EXPECT_GE(find_prefix(lines, "📊 Итог по устройствам: готово к работе 0 из 3"), 0) << shown;
        EXPECT_EQ(row_of(lines, good.serial).at(0), "⚠️") << shown;
        for (const auto& [serial, reason] : {std::pair{offline, offline_reason}, std::pair{absent, absent_reason}}) {
            const auto row = row_of(lines, serial);
            ASSERT_GE(row.size(), 6u) << serial << "\n" << shown;
            EXPECT_EQ(row[0], "❌");
            EXPECT_TRUE(installer::text::contains(installer::text::join(row, " "), reason)) << shown;
        }
        EXPECT_GE(find_prefix(lines, "📋 Готовы к работе: 0 из 3"), 0) << shown;
        if (!json) {
            for (const auto& [serial, reason] : {std::pair{offline, offline_reason}, std::pair{absent, absent_reason}}) {
                const int at = unit_run::find_line(lines, "📱 " + serial);
                ASSERT_GE(at, 0) << shown;
                EXPECT_EQ(unit_run::find_line(lines, "❌ не готово:", at), at + 1) << shown;
                EXPECT_EQ(unit_run::find_line(lines, "   • " + reason, at), at + 2) << shown;
            }
            EXPECT_GE(unit_run::find_line(lines, "📱 " + good.serial), 0) << shown;
        } else {
            const auto document = nlohmann::json::parse(outcome.out, nullptr, false);
            ASSERT_TRUE(document.is_object()) << outcome.out;
            std::vector<std::string> serials;
            for (const auto& unit : document["units"]) serials.push_back(unit["serial"]);
            EXPECT_EQ(serials, (std::vector<std::string>{good.serial, offline, absent}));
            EXPECT_EQ(document["units"][1]["not_ready"], nlohmann::json::array({offline_reason}));
            EXPECT_EQ(document["units"][2]["not_ready"], nlohmann::json::array({absent_reason}));
            EXPECT_EQ(document["units"][2]["adb_state"], nullptr);
        }
    }
}

// With --all-units a listed device that cannot be used is a unit asked for:
// every action fails (exit 1) when one is attached, and the table shows it
// with its state and what to do; the usable unit is done as usual.
TEST(SeveralUnits, EveryActionOnAllUnitsFailsWhenAListedUnitCannotBeUsed) {
    auto waiting = unauthorized_unit();
    auto units = unit_run::start_units_on_one_server({stock_with({})});
    const SimUnit& good = *units.back();
    ASSERT_TRUE(connect_unauthorized(good, *waiting));
    const Kit kit = make_kit(good);
    const std::string reason = "устройство в состоянии unauthorized — примите ключ этого компьютера на экране ГУ "
                               "(\"Разрешить отладку по USB\") и повторите проверку";

    for (const std::string action : {"--deploy", "--provision", "--status", "--probe"}) {
        SCOPED_TRACE(action);
        const ProgramRun run = run_program(good, kit, "", {action, "--all-units"});
        const std::string shown = joined(run.unit.lines);
        EXPECT_EQ(run.exit_code, 1) << shown << run.err;
        EXPECT_GE(find_prefix(run.unit.lines, "📊 Итог по устройствам: готово к работе 1 из 2"), 0) << shown;
        EXPECT_EQ(row_of(run.unit.lines, good.serial).at(0), "✅") << shown;
        const auto row = row_of(run.unit.lines, waiting->serial);
        ASSERT_GE(row.size(), 6u) << shown;
        EXPECT_EQ(row[0], "❌");
        EXPECT_TRUE(installer::text::contains(installer::text::join(row, " "), reason)) << shown;
        if (action != "--status") {
            EXPECT_EQ(run.err, "Ошибка: не выполнено на 1 из 2 ГУ: " + waiting->serial + ": " + reason + "\n");
        }
    }
    EXPECT_TRUE(pellaro_test::read_journal(*waiting).empty());
}

// --probe on several units: after the table, each unit's ⚠️ and ❌ rows under
// its serial (a unit whose rows are all ✅ has none), the PC's once.
TEST(SeveralUnits, ProbeOfAllUnitsShowsEachUnitsWarningsAndFailures) {
    auto units = unit_run::start_units_on_one_server(
        {{{"extends", "stock"}, {"traits", {{"missing_services", {"notification"}}}}},
         {{"extends", "stock"}, {"traits", {{"missing_app_ops", {"CHANGE_WIFI_STATE"}}}}},
         {{"extends", "stock"}}});
    const SimUnit& warned = *units[0];
    const SimUnit& failing = *units[1];
    const SimUnit& fine = *units[2];
    const Kit kit = make_kit(fine);  // the probe checks the kit too: a whole one
    const ProgramRun run = run_program(fine, kit, "", {"--probe", "--all-units"});
    const auto& lines = run.unit.lines;
    const std::string shown = joined(lines);
    EXPECT_EQ(run.exit_code, 1) << shown;
    EXPECT_GE(find_prefix(lines, "   " + warned.serial + ": ✅ проверка ГУ"), 0) << shown;
    EXPECT_GE(find_prefix(lines, "   " + failing.serial + ": ❌ проверка ГУ"), 0) << shown;
    const int findings = unit_run::find_line(lines, "🔎 Что проверки нашли, кроме ✅:");
    ASSERT_GE(findings, find_prefix(lines, "📊 Итог по устройствам: готово к работе 2 из 3")) << shown;
    const auto rows_of = [&](const std::string& mark, const std::string& serial) {
        int count = 0;
        for (auto line = lines.begin() + findings; line != lines.end(); ++line) {
            if (line->starts_with("   " + mark + " " + serial + ": ")) ++count;
        }
        return count;
    };
    EXPECT_GE(rows_of("⚠️", warned.serial), 1) << shown;
    EXPECT_EQ(rows_of("❌", warned.serial), 0) << shown;
    EXPECT_GE(rows_of("❌", failing.serial), 1) << shown;
    EXPECT_EQ(rows_of("⚠️", fine.serial) + rows_of("❌", fine.serial), 0) << shown;
}

}  // namespace
