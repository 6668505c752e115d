// The record of a deployment on simulated units that make it hard: a vendor's
// power whitelist, a secure settings list that never comes, an update install
// that grants on its own. Each value the run changed is recorded with its old
// value (or named as one the undo cannot put back), and the undo puts it back.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/text.h"
#include "tests/support/documents.h"
#include "tests/support/suite_apks.h"
#include "tests/support/workflow_support.h"

namespace {

namespace fs = std::filesystem;
using namespace workflows_test;

nlohmann::json state_now(const pellaro_test::SimUnit& unit) {
    return nlohmann::json::parse(read_file(unit.state_dir / "state.json"));
}

nlohmann::json newest_deploy_report(const Kit& kit) {
    const fs::path report = pellaro_test::newest_report(kit.deploy / "logs", "deploy");
    EXPECT_FALSE(report.empty());
    return report.empty() ? nlohmann::json() : nlohmann::json::parse(read_file(report));
}

std::vector<std::string> granted_of(const nlohmann::json& state, const std::string& package) {
    auto granted = state["packages"][package].value("granted_permissions", std::vector<std::string>{});
    std::sort(granted.begin(), granted.end());
    return granted;
}

// An environment variable set for the scope, as it was afterwards.
class EnvironmentSet {
public:
    EnvironmentSet(const char* name, const char* value) : name_(name) {
        if (const char* kept = std::getenv(name)) kept_ = kept;
        ::setenv(name, value, 1);
    }
    ~EnvironmentSet() {
        if (kept_) {
            ::setenv(name_, kept_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    EnvironmentSet(const EnvironmentSet&) = delete;
    EnvironmentSet& operator=(const EnvironmentSet&) = delete;

private:
    const char* name_;
    std::optional<std::string> kept_;
};

// A vendor build's "cmd power whitelist-add P" adds to the device-idle list:
// each is a recorded write, and the undo leaves the list as it was.
TEST(RunRecord, AVendorPowerWhitelistIsRecordedAndPutBack) {
    auto unit = unit_run::start_unit(stock_with({}, {{"power_whitelist_command", true}}));
    const Kit kit = make_kit(*unit);
    pellaro_test::run_adb(*unit, {"shell", "getprop", "ro.build.version.sdk"});  // the state is made
    const auto before = state_now(*unit).value("deviceidle_whitelist", nlohmann::json::array());

    const ProgramRun deploy = run_program(*unit, kit, "", {"--no-pause", "--deploy"});
    ASSERT_EQ(deploy.exit_code, 0) << deploy.err;
    const auto report = newest_deploy_report(kit);
    std::vector<std::string> recorded;
    for (const auto& write : report["changes"]["writes"]) {
        if (write["outcome"] == "done") recorded.push_back(write["command"].get<std::string>());
    }
    int sent = 0;
    for (const auto& call : deploy.unit.calls) {
        if (call.words.size() != 4 || call.words[1] != "power" || call.words[2] != "whitelist-add") continue;
        ++sent;
        const std::string command = "shell " + installer::text::join(call.words, " ");
        EXPECT_NE(std::find(recorded.begin(), recorded.end(), command), recorded.end()) << command;
    }
    EXPECT_GT(sent, 0);
    ASSERT_NE(state_now(*unit)["deviceidle_whitelist"], before);

    const ProgramRun undo =
        run_program(*unit, kit, "", {"--undo", pellaro_test::newest_report(kit.deploy / "logs", "deploy").string()});
    EXPECT_EQ(undo.exit_code, 0) << joined(undo.unit.lines);
    EXPECT_EQ(state_now(*unit).value("deviceidle_whitelist", nlohmann::json::array()), before);
}

// "settings list secure" hangs on this unit: each value the deployment changed
// either has its old value in the report (read alone) or is named in its
// warning about the values the undo cannot put back, and each secure value it
// could not read again afterwards is named before the ending. The run does
// not end on a bare success: it needs attention (⚠️, exit 1), and its ending
// names those values and what to do.
TEST(RunRecord, ASecureListThatNeverComesLeavesNoValueUnaccounted) {
    const EnvironmentSet limit("PELLARO_ADB_LIMIT_MS", "2000");
    auto unit = unit_run::start_unit(stock_with({}, {{"never_answer", {"settings list secure"}}}));
    const Kit kit = make_kit(*unit);

    const ProgramRun deploy = run_program(*unit, kit, "", {"--no-pause", "--deploy"});
    const auto& lines = deploy.unit.lines;
    EXPECT_NE(unit_run::find_prefix(lines, "⏱ Нет ответа за 2 с: adb shell settings list secure"), -1) << joined(lines);

    const auto report = newest_deploy_report(kit);
    std::string unrecoverable;
    for (const auto& warning : report["warnings"]) {
        const std::string text = warning.get<std::string>();
        if (installer::text::contains(text, "значений нельзя будет вернуть")) unrecoverable = text;
    }
    const std::string unread_head = "значений после прогона не перечитаны (ГУ не ответило): ";
    std::string unread;
    for (const auto& warning : report["warnings"]) {
        const std::string text = warning.get<std::string>();
        if (installer::text::contains(text, unread_head)) unread = text;
    }
    const auto named = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with("   ⚠️ ") && installer::text::contains(line, unread_head);
    });
    const int warned = named == lines.end() ? -1 : static_cast<int>(named - lines.begin());
    const int success = unit_run::find_line(lines, "✅ Pellaro установлен и настроен.");
    EXPECT_TRUE(success < 0 || (warned >= 0 && warned < success)) << joined(lines);
    int secure = 0;
    for (const auto& value : report["changes"]["values"]) {
        const auto& subject = value["subject"];
        if (subject.value("namespace", "") == "secure") {
            ++secure;
            EXPECT_TRUE(installer::text::contains(unread, "secure " + subject["name"].get<std::string>())) << unread;
        }
        if (!value["before"].is_null()) continue;
        ASSERT_EQ(subject["kind"], "setting") << value.dump();
        const std::string name = subject["namespace"].get<std::string>() + " " + subject["name"].get<std::string>();
        EXPECT_TRUE(installer::text::contains(unrecoverable, name)) << name << " in: " << unrecoverable;
    }
    EXPECT_GT(secure, 0);

    EXPECT_EQ(success, -1) << joined(lines);
    EXPECT_EQ(deploy.exit_code, 1) << joined(lines);
    EXPECT_EQ(report["result"], "needs attention");
    const int ending = unit_run::find_line(lines, "⚠️ Работа выполнена, но ГУ не готово к работе — нужно вмешательство:");
    ASSERT_GE(ending, 0) << joined(lines);
    const auto reason = std::find_if(lines.begin() + ending, lines.end(), [](const std::string& line) {
        return line.starts_with("   • ") && installer::text::contains(line, "не прочитаны до или после записи изменённые значения (");
    });
    ASSERT_NE(reason, lines.end()) << joined(lines);
    EXPECT_TRUE(installer::text::contains(*reason, "проверьте подключение и эти значения на ГУ")) << *reason;
    for (const auto& value : report["changes"]["values"]) {
        const auto& subject = value["subject"];
        if (subject.value("namespace", "") != "secure") continue;
        EXPECT_TRUE(installer::text::contains(*reason, "secure " + subject["name"].get<std::string>())) << *reason;
    }
}

// The same unit through a provisioning pass: what it changed is read again
// before its ending, so the ending names each secure value it could not read
// back among its reasons.
TEST(RunRecord, AProvisioningPassNamesTheValuesItCouldNotReadBackInItsEnding) {
    const EnvironmentSet limit("PELLARO_ADB_LIMIT_MS", "2000");
    auto unit = unit_run::start_unit(stock_with({}, {{"never_answer", {"settings list secure"}}}));
    const Kit kit = make_kit(*unit);

    const ProgramRun pass = run_program(*unit, kit, "", {"--provision"});
    const auto& lines = pass.unit.lines;
    // A unit without the suite is not ready after the pass: it ends with 1.
    EXPECT_EQ(pass.exit_code, 1) << joined(lines);
    const int ending = unit_run::find_prefix(lines, "❌ Работа выполнена, но ГУ не готово к работе:");
    ASSERT_GE(ending, 0) << joined(lines);
    const auto reason = std::find_if(lines.begin() + ending, lines.end(), [](const std::string& line) {
        return line.starts_with("   • ") && installer::text::contains(line, "не прочитаны до или после записи изменённые значения (");
    });
    ASSERT_NE(reason, lines.end()) << joined(lines);
    const fs::path report_file = pellaro_test::newest_report(kit.deploy / "logs", "provision");
    ASSERT_FALSE(report_file.empty());
    const auto report = nlohmann::json::parse(read_file(report_file));
    int secure = 0;
    for (const auto& value : report["changes"]["values"]) {
        const auto& subject = value["subject"];
        if (subject.value("namespace", "") != "secure") continue;
        ++secure;
        EXPECT_TRUE(installer::text::contains(*reason, "secure " + subject["name"].get<std::string>())) << *reason;
    }
    EXPECT_GT(secure, 0);
}

// An update install over the installed main app grants its runtime
// permissions itself; the undo takes back what the install gave.
TEST(RunRecord, AnUpdateInstallsGrantsGoBackWithTheUndo) {
    auto unit = unit_run::start_unit({{"extends", "stock"}});
    const Kit kit = make_kit(*unit);
    ASSERT_EQ(run_program(*unit, kit, "", {"--no-pause", "--deploy"}).exit_code, 0);
    // The app as a technician found it: none of its grants left.
    const std::string& app = installer::CORVANE_MAIN_PKG;
    for (const auto& permission : granted_of(state_now(*unit), app)) {
        pellaro_test::run_adb(*unit, {"shell", "pm", "revoke", app, permission});
    }
    const auto before = granted_of(state_now(*unit), app);
    pellaro_test::build_apk(pellaro_test::corvane_main_spec(101), kit.main_apk);

    const ProgramRun update = run_program(*unit, kit, "", {"--no-pause", "--deploy"});
    ASSERT_EQ(update.exit_code, 0) << update.err;
    ASSERT_NE(unit_run::find_prefix(update.unit.lines, "   update mode: local versionCode 101 > installed 100"), -1)
        << joined(update.unit.lines);
    ASSERT_NE(granted_of(state_now(*unit), app), before);

    const ProgramRun undo =
        run_program(*unit, kit, "", {"--undo", pellaro_test::newest_report(kit.deploy / "logs", "deploy").string()});
    EXPECT_EQ(undo.exit_code, 0) << joined(undo.unit.lines);
    EXPECT_EQ(granted_of(state_now(*unit), app), before);
}

}  // namespace
