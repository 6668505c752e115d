// A unit that answers from a capture: the simulated unit replays each
// release profile's shipped capture (tests/captures) for the reads it holds,
// and a whole deployment on it ends as it does on the profile itself.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "installer/common.h"
#include "installer/inspect/probe_verdict.h"
#include "tests/support/workflow_support.h"

namespace {

using namespace workflows_test;
using unit_run::start_unit;

// What a deployment leaves that matters: each package's version, grants and
// app-ops, the settings, Wi-Fi (times and the order things happened in left out).
nlohmann::json outcome_of(const nlohmann::json& state) {
    nlohmann::json kept;
    for (const auto& [name, package] : state["packages"].items()) {
        nlohmann::json entry;
        for (const char* key : {"installed", "version_code", "granted_permissions", "appops"}) {
            if (package.contains(key)) entry[key] = package[key];
        }
        if (entry.contains("granted_permissions")) {
            auto granted = entry["granted_permissions"].get<std::vector<std::string>>();
            std::sort(granted.begin(), granted.end());
            entry["granted_permissions"] = granted;
        }
        kept["packages"][name] = entry;
    }
    kept["settings"] = state["settings"];
    kept["wifi_enabled"] = state.value("wifi_enabled", nlohmann::json());
    kept["deviceidle_whitelist"] = state.value("deviceidle_whitelist", nlohmann::json());
    return kept;
}

std::size_t replayed_calls(const pellaro_test::SimUnit& unit) {
    std::ifstream journal(unit.journal_path);
    std::size_t replayed = 0;
    for (std::string line; std::getline(journal, line);) {
        if (nlohmann::json::parse(line).value("replayed", false)) ++replayed;
    }
    return replayed;
}

class ReplayedRelease : public testing::TestWithParam<int> {};

TEST_P(ReplayedRelease, DeploymentEndsAsOnTheProfileItself) {
    const std::string release = "android" + std::to_string(GetParam());
    const std::string capture = std::string(PELLARO_CAPTURES_DIR) + "/" + release + ".json";

    // The profile itself and the unit replaying its capture, side by side on
    // one adb server, deployed from one kit.
    nlohmann::json replaying = {{"extends", release}, {"replay", capture}};
    auto units = unit_run::start_units_on_one_server({{{"extends", release}}, replaying});
    const Kit kit = make_kit(*units[0]);
    nlohmann::json ends[2];
    for (std::size_t i = 0; i < units.size(); ++i) {
        const ProgramRun run = run_program(*units[i], kit, "", {"--deploy", "--serial", units[i]->serial});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        ends[i] = outcome_of(run.unit.state);
    }
    // The reads the capture holds were answered from it (the suite's absence,
    // the platform's packages, the settings before the pass).
    EXPECT_EQ(replayed_calls(*units[0]), 0u);
    EXPECT_GE(replayed_calls(*units[1]), 5u);
    EXPECT_EQ(ends[1], ends[0]);
    // A capture can hold the answer to any command the deployment sends: each
    // has a reader that checks it (the installs and removals excepted, which
    // reach the unit as a script fed to one shell).
    for (const auto& call : pellaro_test::read_journal(*units[0])) {
        if (call.words.size() >= 2 && call.words[0] == "pm" &&
            (call.words[1] == "install" || call.words[1] == "uninstall")) {
            continue;
        }
        std::vector<std::string> words = {"shell"};
        words.insert(words.end(), call.words.begin(), call.words.end());
        EXPECT_FALSE(installer::reader_for_command(words).empty()) << nlohmann::json(words).dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Captures, ReplayedRelease, testing::Values(9, 10, 11, 12));

}  // namespace
