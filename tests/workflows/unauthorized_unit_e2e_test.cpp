// The only unit attached has not accepted the PC's key: the connection
// check and the status document name it as such.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "installer/actions/unit_action.h"
#include "installer/device/unit_choice.h"
#include "installer/text.h"
#include "platform/process.h"
#include "tests/support/documents.h"
#include "tests/support/workflow_support.h"

namespace {

using namespace workflows_test;
using unit_run::find_line;
using unit_run::find_prefix;

// A unit waiting for its key to be accepted, listed by its own adb server as
// "unauthorized" (connected again until it is, up to 30 s).
std::unique_ptr<pellaro_test::SimUnit> unit_waiting_for_its_key() {
    pellaro_test::SimOptions options;
    options.profile_json = R"({"extends": "stock", "traits": {"require_authorization": true}})";
    // The unit is meant to stay short of the ready state, so the start does not wait for it; the
    // loop below does the waiting.
    options.wait_for_device = false;
    auto unit = std::make_unique<pellaro_test::SimUnit>(options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Each pass connects again and reads a fresh list, with no pause beyond the adb calls
    // themselves. Only a list of exactly one unit in the state "unauthorized" ends the loop early;
    // an empty list or another state means one more pass.
    while (std::chrono::steady_clock::now() < deadline) {
        pellaro_test::run_adb(*unit, {"connect", unit->serial});
        const auto listed = installer::parse_attached_devices(pellaro_test::run_adb(*unit, {"devices"}).out);
        if (listed.size() == 1 && listed[0].state == "unauthorized") return unit;
    }
    // This marks the test failed without stopping it. The unit is still returned, so callers can
    // dereference the pointer even after the deadline.
    ADD_FAILURE() << "the unit was never listed as unauthorized";
    return unit;
}

// The program with --json (its human text on standard error): the document it printed.
nlohmann::json document_of(const pellaro_test::SimUnit& unit, const Kit& kit, const std::string& action) {
    ::setenv("LOCALAPPDATA", (kit.root / "cache").c_str(), 1);
    platform::ProcessOutcome outcome;
    unit_run::run_on_unit(unit, [&] {
        outcome = platform::run_process({(kit.deploy / "install").string(), {"--no-pause", action, "--json"}, std::string(),
                                         std::chrono::minutes(1)});
    });
    // Both callers expect status 1: with no unit ready, neither the status nor the deployment
    // counts as a success.
    EXPECT_EQ(outcome.exit_status, 1) << outcome.err;
    pellaro_test::keep_document_text(outcome.out);
    // With exceptions turned off, text that is not JSON gives a discarded value. The check below
    // then fails and shows the program's output, where a throw would hide it.
    const auto document = nlohmann::json::parse(outcome.out, nullptr, false);
    EXPECT_TRUE(document.is_object()) << outcome.out << outcome.err;
    return document;
}

TEST(UnauthorizedOnlyUnit, ConnectionCheckNamesItAndDoesNotSayNoUnitWasFound) {
    const auto unit = unit_waiting_for_its_key();
    const Kit kit = make_kit(*unit);
    const ProgramRun run = run_program(*unit, kit, "0\nq\n");
    const std::string shown = joined(run.unit.lines);
    const int named = find_prefix(run.unit.lines, "⚠️ " + unit->serial);
    // A missing line gives -1, which must stop the test here because the next check uses the
    // number as an index.
    ASSERT_GE(named, 0) << shown;
    EXPECT_TRUE(installer::text::contains(run.unit.lines[static_cast<std::size_t>(named)], "unauthorized")) << shown;
    EXPECT_EQ(find_prefix(run.unit.lines, "❌ Устройство не найдено"), -1) << shown;
    // The closing message has to come after the line naming the unit. A missing message fails too,
    // since -1 is never greater than an index of 0 or more.
    EXPECT_GT(find_prefix(run.unit.lines, "❌ Ни одно подключённое ГУ не готово к работе"), named) << shown;
}

TEST(UnauthorizedOnlyUnit, StatusDocumentHoldsItWithItsAdbStateAndWhatToDo) {
    const auto unit = unit_waiting_for_its_key();
    const Kit kit = make_kit(*unit);
    const auto document = document_of(*unit, kit, "--status");
    // The helper's own check does not end the test, so the type is checked again before anything
    // is looked up by key.
    ASSERT_TRUE(document.is_object());
    ASSERT_EQ(document["units"].size(), 1u) << document.dump(2);
    const auto& listed = document["units"][0];
    EXPECT_EQ(listed["serial"], unit->serial);
    EXPECT_EQ(listed["adb_state"], "unauthorized");
    EXPECT_FALSE(listed["read"].get<bool>());
    ASSERT_EQ(listed["not_ready"].size(), 1u);
    EXPECT_TRUE(installer::text::contains(listed["not_ready"][0].get<std::string>(), "примите ключ")) << listed.dump();
}

TEST(UnauthorizedOnlyUnit, DeploymentDocumentAndLogNameNameItWithItsState) {
    const auto unit = unit_waiting_for_its_key();
    const Kit kit = make_kit(*unit);
    const auto document = document_of(*unit, kit, "--deploy");
    ASSERT_TRUE(document.is_object());
    ASSERT_EQ(document["units"].size(), 1u) << document.dump(2);
    // Here the serial and state sit one level deeper, under "unit"; the status document has them
    // directly in the list entry.
    EXPECT_EQ(document["units"][0]["unit"]["serial"], unit->serial) << document.dump(2);
    EXPECT_EQ(document["units"][0]["unit"]["adb_state"], "unauthorized") << document.dump(2);
    const auto log = pellaro_test::newest_report(kit.deploy / "logs", "deploy");
    // The log's name carries the serial in its file name form, so the raw serial is converted the
    // same way before the search.
    EXPECT_TRUE(installer::text::contains(log.filename().string(), installer::file_name_serial(unit->serial))) << log;
}

}  // namespace
