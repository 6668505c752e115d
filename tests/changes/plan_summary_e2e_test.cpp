// The plan of a full deployment on a fresh stock unit, as the technician
// sees it: by default one screen, each app's values and the unit's own
// counted once per step under their own headings; with --verbose every value
// and every refusal; in both the headline of the report, whose plan is the
// same whatever the console shows.
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/text.h"
#include "tests/support/documents.h"
#include "tests/support/workflow_support.h"

namespace {

using namespace workflows_test;
using installer::text::contains;

struct ShownPlan {
    std::vector<std::string> lines;
    nlohmann::json plan;  // the report's
};

ShownPlan show_plan(const pellaro_test::SimUnit& unit, const Kit& kit, std::vector<std::string> options) {
    const ProgramRun run = run_program(unit, kit, "", options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const auto& call : run.unit.calls) EXPECT_TRUE(unit_run::only_reads(call.words));
    std::ifstream report(pellaro_test::newest_report(kit.deploy / "logs", "deploy-plan"));
    return {run.unit.lines, nlohmann::json::parse(report)["plan"]};
}

std::string joined(const std::vector<std::string>& lines) { return installer::text::join(lines, "\n"); }

// The lines of one step, its heading left out.
std::vector<std::string> step_lines(const std::vector<std::string>& lines, const std::string& title) {
    std::vector<std::string> found;
    bool inside = false;
    for (const auto& line : lines) {
        if (line.starts_with("▸ Шаг «") || line.starts_with("Итог плана: ")) inside = line == "▸ Шаг «" + title + "»:";
        else if (inside) found.push_back(line);
    }
    return found;
}

// From the report: how many values of each package (the unit's own under "")
// the step changes, a write without a user being one of user 0.
std::map<std::string, int> changed_values(const nlohmann::json& plan, const std::string& step) {
    std::map<std::string, std::pair<nlohmann::json, nlohmann::json>> ends;
    std::map<std::string, std::string> package_of;
    for (const auto& command : plan["commands"]) {
        if (command["step"] != step || command["subject"].is_null() || !command["refused"].is_null()) continue;
        nlohmann::json subject = command["subject"];
        const std::string package = subject.value("package", nlohmann::json()).is_string() ? subject["package"].get<std::string>() : "";
        if (!subject.value("user", nlohmann::json()).is_string() || subject["user"] == "") subject["user"] = "0";
        const std::string key = subject.dump();
        if (!ends.contains(key)) ends[key].first = command["now"];
        ends[key].second = command["target"];
        package_of[key] = package;
    }
    std::map<std::string, int> changed;
    for (const auto& [key, value] : ends) {
        if (value.first.is_null() || value.first != value.second) ++changed[package_of[key]];
    }
    return changed;
}

// The value's own name in the report: a permission's, an app-op's, a setting's or property's.
std::string value_name(const nlohmann::json& subject) {
    for (const char* key : {"permission", "op", "name"}) {
        if (subject.contains(key)) return subject[key].get<std::string>();
    }
    return {};
}

std::string headline_of(const nlohmann::json& plan) {
    const auto& s = plan["summary"];
    return "Итог плана: изменений " + s["changes"].dump() + ", уже как нужно " + s["already"].dump() +
           ", отказов ГУ " + s["refused"].dump() + ", удалений приложений " + s["removals"].dump() +
           ". Ничего не изменено.";
}

// One unit for the suite: the plans write nothing, so both read it as it came.
class FreshStockPlan : public testing::Test {
protected:
    static void SetUpTestSuite() {
        unit_ = unit_run::start_unit({{"extends", "stock"}});
        const Kit kit = make_kit(*unit_);
        summary_ = show_plan(*unit_, kit, {"--deploy", "--plan"});
        verbose_ = show_plan(*unit_, kit, {"--deploy", "--plan", "--verbose"});
    }
    static void TearDownTestSuite() { unit_.reset(); }  // stops the unit and its adb server
    static std::unique_ptr<pellaro_test::SimUnit> unit_;
    static ShownPlan summary_;
    static ShownPlan verbose_;
};

std::unique_ptr<pellaro_test::SimUnit> FreshStockPlan::unit_;
ShownPlan FreshStockPlan::summary_;
ShownPlan FreshStockPlan::verbose_;

TEST_F(FreshStockPlan, TheSummaryFitsOneScreenWithTheHeadlineOfTheVerboseFormAndTheReport) {
    EXPECT_LE(summary_.lines.size(), 45u) << joined(summary_.lines);
    const std::string headline = headline_of(summary_.plan);
    EXPECT_EQ(std::count(summary_.lines.begin(), summary_.lines.end(), headline), 1) << joined(summary_.lines);
    EXPECT_EQ(std::count(verbose_.lines.begin(), verbose_.lines.end(), headline), 1) << headline;
    EXPECT_GT(summary_.plan["summary"]["changes"].get<int>(), 0);
    // The report keeps every value whatever the console shows.
    EXPECT_EQ(summary_.plan, verbose_.plan);
    // The short form says where the long one is; the long one needs no such line.
    const auto hint = [](const std::vector<std::string>& lines) {
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return contains(line, "--verbose"); });
    };
    EXPECT_EQ(hint(summary_.lines), 1);
    EXPECT_EQ(hint(verbose_.lines), 0);
}

TEST_F(FreshStockPlan, EachAppAndTheUnitsOwnSettingsHaveALineOfTheirOwnCountingEachValueOnce) {
    const std::vector<std::string> step = step_lines(summary_.lines, "Выдача прав и настройка");
    ASSERT_FALSE(step.empty()) << joined(summary_.lines);
    const std::map<std::string, int> changed = changed_values(summary_.plan, "provisioning");
    ASSERT_TRUE(changed.contains("")) << "the stock deployment writes settings";
    ASSERT_GE(changed.size(), 3u);
    for (const auto& [package, count] : changed) {
        const std::string heading = package.empty() ? "   настройки ГУ (общие, не приложений): " : "   " + package + ": ";
        const std::string counted = heading + "изменений " + std::to_string(count) + ",";
        const auto lines = std::count_if(step.begin(), step.end(), [&](const std::string& line) { return line.starts_with(heading); });
        EXPECT_EQ(lines, 1) << heading << "\n" << joined(step);
        EXPECT_TRUE(std::any_of(step.begin(), step.end(), [&](const std::string& line) { return line.starts_with(counted); }))
            << counted << "\n" << joined(step);
    }
    // No value of its own under an app's line, nor a line shown twice in a step.
    for (const auto& line : summary_.lines) {
        EXPECT_FALSE(contains(line, "global ") || contains(line, "secure ") || contains(line, "(пользователь ")) << line;
        if (!line.starts_with("▸ Шаг «")) continue;
        const std::vector<std::string> lines = step_lines(summary_.lines, line.substr(std::string("▸ Шаг «").size(),
                                                                                       line.size() - std::string("▸ Шаг «»:").size()));
        for (const auto& shown : lines) EXPECT_EQ(std::count(lines.begin(), lines.end(), shown), 1) << line << "\n" << shown;
    }
}

TEST_F(FreshStockPlan, TheVerboseFormListsEveryValueAndEveryRefusal) {
    int refusals = 0;
    std::set<std::string> names;
    for (const auto& command : verbose_.plan["commands"]) {
        if (command["subject"].is_null()) continue;
        if (!command["refused"].is_null()) {
            ++refusals;
        } else if (command["changes"].get<bool>() && !value_name(command["subject"]).empty()) {
            names.insert(value_name(command["subject"]));
        }
    }
    const auto refused_lines = std::count_if(verbose_.lines.begin(), verbose_.lines.end(), [](const std::string& line) {
        return line.starts_with("     ✗ ") && contains(line, ": отказ ГУ — ");
    });
    EXPECT_EQ(refused_lines, refusals);
    EXPECT_EQ(refusals, verbose_.plan["summary"]["refused"].get<int>());
    for (const auto& name : names) {
        EXPECT_TRUE(std::any_of(verbose_.lines.begin(), verbose_.lines.end(), [&](const std::string& line) {
            return line.starts_with("     • ") && contains(line, name + ": ");
        })) << name;
    }
    EXPECT_GT(verbose_.lines.size(), summary_.lines.size());
}

}  // namespace
