#include "tests/workflows/workflow_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "installer/common.h"
#include "installer/text.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/support/documents.h"

namespace workflows_test {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> output_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::string_view line : installer::text::split_lines(text)) lines.emplace_back(line);
    return lines;
}

}  // namespace

Kit make_kit(const pellaro_test::SimUnit& unit, bool with_suite) {
    Kit kit;
    kit.root = unit.work_dir / "kit";
    kit.deploy = kit.root / "deploy";
    kit.other_apks = kit.deploy / "other_apks";
    kit.main_apk = kit.root / "Pellaro" / "app" / "app-release.apk";
    kit.link_apk = kit.root / "Pellaro" / "link" / "link-release.apk";
    fs::create_directories(kit.deploy);
    fs::copy_file(PELLARO_INSTALL_PROGRAM, kit.deploy / "install");
    fs::copy(PELLARO_HOST_TOOLS_DIR, kit.deploy / "host_tools", fs::copy_options::recursive);
    if (with_suite) {
        build_apk(corvane_main_spec(), kit.main_apk);
        build_apk(corvane_link_spec(), kit.link_apk);
    }
    return kit;
}

ProgramRun run_program(const pellaro_test::SimUnit& unit, const Kit& kit, const std::string& input,
                       const std::vector<std::string>& options) {
    // The program's tool cache stays inside the kit (it is keyed by LOCALAPPDATA).
    ::setenv("LOCALAPPDATA", (kit.root / "cache").c_str(), 1);
    platform::ProcessOutcome outcome;
    ProgramRun run;
    std::vector<std::string> args = {"--no-pause"};
    args.insert(args.end(), options.begin(), options.end());
    run.unit = unit_run::run_on_unit(unit, [&] {
        outcome = platform::run_process({(kit.deploy / "install").string(), args, input, std::chrono::minutes(3)});
    });
    EXPECT_FALSE(outcome.timed_out) << outcome.out;
    // A run that succeeded says nothing on standard error, a failed one the
    // one line of its failure.
    if (outcome.exit_status == 0 && std::find(options.begin(), options.end(), "--yes") == options.end()) {
        EXPECT_EQ(outcome.err, "");
    } else if (outcome.exit_status == 1) {
        EXPECT_TRUE(outcome.err.starts_with("Ошибка: ")) << outcome.err;
    }
    run.err = outcome.err;
    pellaro_test::keep_document_text(outcome.out);
    pellaro_test::keep_reports_in(kit.deploy / "logs");
    run.unit.lines = output_lines(outcome.out);
    run.exit_code = outcome.exit_status;
    return run;
}

installer::UnitSession& use_kit_in_process(const pellaro_test::SimUnit& unit, const Kit& kit) {
    installer::InstallerConfig config;
    config.SCRIPT_DIR = kit.deploy;
    config.APK_DIR = kit.root;
    config.OTHER_APKS_PATH = kit.other_apks;
    config.ADB_EXE = unit.adb_path;
    config.AAPT_EXE = PELLARO_TEST_AAPT;
    config.AAPT_NAME = "aapt";
    installer::set_config(config);
    installer::UnitSession& session = unit_run::use_adb(unit.adb_path);
    session.aapt = PELLARO_TEST_AAPT;
    return session;
}

WorkflowRun run_workflow(const pellaro_test::SimUnit& unit, const Kit& kit,
                         bool (*workflow)(installer::UnitSession& session)) {
    installer::UnitSession& session = use_kit_in_process(unit, kit);
    WorkflowRun run;
    run.unit = unit_run::run_on_unit(unit, [&] { run.result = workflow(session); });
    pellaro_test::keep_reports_in(kit.deploy / "logs");
    return run;
}

nlohmann::json stock_with(const nlohmann::json& packages, const nlohmann::json& traits) {
    // `{}` arrives as null, which as a merge patch would delete the stock
    // unit's packages (its launcher among them); no packages means none added.
    const nlohmann::json added = packages.is_null() ? nlohmann::json::object() : packages;
    return {{"extends", "stock"}, {"packages", added}, {"traits", traits}};
}

nlohmann::json installed_app(long long version_code, const std::vector<std::string>& activities) {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& activity : activities) {
        entries.push_back({{"name", activity},
                           {"actions", {"android.intent.action.MAIN"}},
                           {"categories", {"android.intent.category.LAUNCHER"}}});
    }
    return {{"version_code", version_code},
            {"version_name", "1." + std::to_string(version_code)},
            {"activities", entries}};
}

int in_order(const std::vector<std::string>& texts, const std::vector<std::string>& heads) {
    int at = -1;
    for (const auto& head : heads) {
        at = unit_run::find_prefix(texts, head, at + 1);
        if (at < 0) {
            ADD_FAILURE() << "missing in order: " << head << "\n" << installer::text::join(texts, "\n");
            return -1;
        }
    }
    return at;
}

nlohmann::json without_unit_times(nlohmann::json state) {
    if (state.is_object()) {
        for (auto& [key, item] : state.items()) {
            if (key == "first_install_time" || key == "last_update_time" || key == "time") {
                item = 0;
            } else {
                item = without_unit_times(std::move(item));
            }
        }
    } else if (state.is_array()) {
        for (auto& item : state) item = without_unit_times(std::move(item));
    }
    return state;
}

std::string joined(const std::vector<std::string>& lines) { return installer::text::join(lines, "\n"); }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> call_texts(const std::vector<pellaro_test::JournalRecord>& calls) {
    std::vector<std::string> texts;
    for (const auto& call : calls) texts.push_back(installer::text::join(call.words, " "));
    return texts;
}

}  // namespace workflows_test
