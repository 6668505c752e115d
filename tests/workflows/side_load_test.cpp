// Menu entry 2 against the simulated unit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "installer/common.h"
#include "installer/text.h"
#include "installer/workflows/sideload.h"
#include "platform/paths.h"
#include "tests/support/workflow_support.h"

namespace {

using namespace workflows_test;
using unit_run::find_line;
using unit_run::find_prefix;
using unit_run::run_on_unit;
using unit_run::start_unit;

namespace fs = std::filesystem;

// Builds small APKs, puts them in the kit's side-load folder and runs the installation against a
// simulated unit, then checks both the console lines and the packages left on the unit. app and
// side_load_file prepare the input; run_workflow calls the workflow directly, while run_program
// goes through the menu with typed answers. The unit must be started before its kit is made, and
// the APKs must be in place before the run.
ApkSpec app(const std::string& package, long long version_code) {
    ApkSpec spec;
    spec.package = package;
    spec.version_code = version_code;
    // The last test looks for this permission among the granted ones, so removing it here would
    // break that check.
    spec.uses_permissions = {"android.permission.RECORD_AUDIO"};
    spec.activities = {pellaro_test::launcher_activity(package + ".MainActivity")};
    spec.signer = pellaro_test::ApkSigner::none;  // as the unit's profile apps, so updates fit
    return spec;
}

fs::path side_load_file(const Kit& kit, const std::string& relative) {
    return kit.other_apks / platform::path_from_utf8(relative);
}

TEST(SideLoad, NoFolderReportsItAndLeavesTheUnitAlone) {
    auto unit = start_unit(stock_with({}));
    const Kit kit = make_kit(*unit, false);

    const WorkflowRun side_load = run_workflow(*unit, kit, installer::install_other_apks);
    EXPECT_TRUE(side_load.result);
    // The whole output is compared, so a heading, a lockdown line or a closing verdict would fail
    // here. Having nothing to install still counts as success.
    EXPECT_EQ(side_load.unit.lines,
              std::vector<std::string>{"В папке " + platform::path_to_utf8(kit.other_apks) + " нет APK."});
    EXPECT_TRUE(side_load.unit.calls.empty());
}

TEST(SideLoad, NestedFoldersInstallInLowerCasedPathOrderThenTheLockdown) {
    auto unit = start_unit(stock_with({}));
    const Kit kit = make_kit(*unit, false);
    // Built in a different order from the one expected below, so creation order cannot pass for
    // sorting.
    build_apk(app("com.example.charlie", 1), side_load_file(kit, "charlie.apk"));
    build_apk(app("com.example.yacht", 1), side_load_file(kit, "Bravo/Яхта/two.apk"));
    build_apk(app("com.example.beetle", 1), side_load_file(kit, "Bravo/жук.apk"));
    build_apk(app("com.example.alpha", 1), side_load_file(kit, "alpha/one.apk"));
    build_apk(app("com.example.hidden", 1), side_load_file(kit, ".staging/hidden.apk"));

    const WorkflowRun side_load = run_workflow(*unit, kit, installer::install_other_apks);
    EXPECT_TRUE(side_load.result);
    const auto& lines = side_load.unit.lines;
    std::vector<std::string> headings;
    for (const auto& line : lines) {
        // Headings are collected in printed order, which makes this list the record of the
        // installation order.
        if (line.rfind("--- ", 0) == 0) headings.push_back(line);
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"--- alpha/one.apk ---", "--- Bravo/жук.apk ---",
                                                  "--- Bravo/Яхта/two.apk ---", "--- charlie.apk ---"}))
        << joined(lines);
    // Five APKs were built, but the one below ".staging" is hidden and is left out of the count.
    EXPECT_NE(find_line(lines, "📦 Установка APK из other_apks: найдено 4"), -1);
    const int lockdown = find_prefix(lines, "   • Wi-Fi lockdown:");
    // A position beyond the last APK's heading shows that the lockdown comes once, after the
    // installs, and not between them.
    EXPECT_GT(lockdown, find_line(lines, "--- charlie.apk ---"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "✅ Установка other_apks завершена.");
    const auto& packages = side_load.unit.state["packages"];
    for (const char* package : {"com.example.alpha", "com.example.beetle", "com.example.yacht", "com.example.charlie"}) {
        EXPECT_TRUE(packages.contains(package)) << package;
        EXPECT_NE(find_line(lines, std::string("▶ Выдача прав для: ") + package), -1) << package;
    }
    EXPECT_FALSE(packages.contains("com.example.hidden"));
}

// The first APK is older than the installed app and the technician says no:
// it counts as failed, the second still installs, the verdict reports errors.
TEST(SideLoad, OlderVersionAnsweredNoIsCountedAsFailed) {
    auto unit = start_unit(stock_with({{"com.example.maps", installed_app(9)}}));
    const Kit kit = make_kit(*unit, false);
    build_apk(app("com.example.maps", 3), side_load_file(kit, "1-maps.apk"));
    build_apk(app("com.example.radio", 1), side_load_file(kit, "2-radio.apk"));

    // The typed lines are the menu choice 2, the answer "n" to the version question, and "q" to
    // leave the menu. The exit code stays 0 although one APK failed.
    const ProgramRun run = run_program(*unit, kit, "2\nn\nq\n");
    EXPECT_EQ(run.exit_code, 0);
    const auto& lines = run.unit.lines;
    // The question and the cancellation share one line because the prompt ends without a line
    // break and piped input is not echoed. Version 3 is not above the installed 9, hence the
    // question.
    EXPECT_NE(find_line(lines, "Local versionCode 3 <= installed 9 for com.example.maps. Delete installed app and "
                               "install this APK? (y/N): Install canceled by user."),
              -1)
        << joined(lines);
    EXPECT_NE(find_line(lines, "OK: 2-radio.apk installed."), -1);
    const int verdict = find_line(lines, "⚠️ Установка other_apks завершена с ошибками.");
    // Stops the test unless a line precedes the verdict, since the next check reads index verdict
    // - 1.
    ASSERT_GE(verdict, 1);
    EXPECT_EQ(lines[verdict - 1], "");
    EXPECT_GT(verdict, find_prefix(lines, "   • Wi-Fi lockdown:"));
    // Still 9: answering no must leave the installed app in place, not delete it first.
    EXPECT_EQ(run.unit.state["packages"]["com.example.maps"]["version_code"], 9);
    EXPECT_TRUE(run.unit.state["packages"].contains("com.example.radio"));
}

// A damaged APK among good ones is named in the technician's words where its
// install would be, is counted as failed and never reaches the unit; the
// others install as usual.
TEST(SideLoad, DamagedApksAreNamedAndNeverPushed) {
    auto unit = start_unit(stock_with({}));
    const Kit kit = make_kit(*unit, false);
    build_apk(app("com.example.cut", 1), side_load_file(kit, "1-cut.apk"));
    damage_apk(side_load_file(kit, "1-cut.apk"), ApkDamage::cut_short);
    build_apk(app("com.example.page", 1), side_load_file(kit, "2-page.apk"));
    damage_apk(side_load_file(kit, "2-page.apk"), ApkDamage::not_an_archive);
    build_apk(app("com.example.radio", 1), side_load_file(kit, "3-radio.apk"));

    const WorkflowRun side_load = run_workflow(*unit, kit, installer::install_other_apks);
    EXPECT_FALSE(side_load.result);
    const auto& lines = side_load.unit.lines;
    for (const char* name : {"1-cut.apk", "2-page.apk"}) {
        const std::string damaged = "❌ APK повреждён (не ZIP-архив или обрезан): " +
                                    platform::path_to_utf8(side_load_file(kit, name)) +
                                    " — замените файл в other_apks или уберите его оттуда";
        const int heading = find_line(lines, std::string("--- ") + name + " ---");
        ASSERT_GE(heading, 0) << joined(lines);
        ASSERT_LT(heading + 1, static_cast<int>(lines.size()));
        EXPECT_EQ(lines[heading + 1], damaged) << joined(lines);
        EXPECT_EQ(find_line(lines, std::string("Install: ") + name), -1);
        EXPECT_FALSE(fs::exists(pellaro_test::unit_file(*unit, std::string("/data/local/tmp/") + name)));
    }
    EXPECT_NE(find_line(lines, "OK: 3-radio.apk installed."), -1) << joined(lines);
    const auto installs = call_texts(unit_run::calls_starting(side_load.unit.calls, {"pm", "install"}));
    ASSERT_EQ(installs.size(), 1u) << joined(installs);
    EXPECT_TRUE(installer::text::contains(installs.front(), "/data/local/tmp/3-radio.apk")) << installs.front();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "⚠️ Установка other_apks завершена с ошибками.");
}

// A chain of folders below `parent` whose full path is longer than the host
// lets a folder be opened (PATH_MAX): the walk cannot read its deepest folder,
// whoever runs the test. Made and removed level by level through descriptors.
class TooDeepFolder {
public:
    explicit TooDeepFolder(const fs::path& parent) : parent_(parent) {
        int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        fs::path path = parent;
        // Each level adds 201 characters, a separator and 200 letters. With a PATH_MAX of 4096 and
        // a parent of 60 characters, 20 levels give 4080, which still fits, so a 21st is made and
        // the path ends at 4281.
        while (path.native().size() <= PATH_MAX) {
            // mkdirat and openat receive one short name relative to an open descriptor, so the
            // length limit on full paths does not stop them.
            EXPECT_EQ(::mkdirat(dir, LEVEL.c_str(), 0755), 0);
            // levels_[i] is the folder that contains the next level, with the parent itself at
            // index 0. The destructor depends on this order.
            levels_.push_back(dir);
            dir = ::openat(dir, LEVEL.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            path /= LEVEL;
        }
        // The deepest folder has no child to remove, so its descriptor is added after the loop and
        // is closed separately.
        levels_.push_back(dir);
        deepest_ = path;
    }
    ~TooDeepFolder() {
        ::close(levels_.back());
        // Goes from the innermost folder outwards, because a folder can be removed only when
        // empty. With three descriptors i takes 1 and then 0; the parent is closed but stays on
        // disk.
        for (std::size_t i = levels_.size() - 1; i-- > 0;) {
            ::unlinkat(levels_[i], LEVEL.c_str(), AT_REMOVEDIR);
            ::close(levels_[i]);
        }
    }
    // A copy would close the same descriptors and remove the same folders a second time.
    TooDeepFolder(const TooDeepFolder&) = delete;
    TooDeepFolder& operator=(const TooDeepFolder&) = delete;
    const fs::path& deepest() const { return deepest_; }

private:
    // One name of 200 bytes stays below the usual limit of 255 for a single name. The initializer
    // runs before the constructor body, which already uses it.
    const std::string LEVEL = std::string(200, 'd');
    fs::path parent_;
    fs::path deepest_;
    std::vector<int> levels_;
};

TEST(SideLoad, FolderThatCannotBeReadIsNamedAndTheRunEndsWithErrors) {
    auto unit = start_unit(stock_with({}));
    const Kit kit = make_kit(*unit, false);
    build_apk(app("com.example.radio", 1), side_load_file(kit, "radio.apk"));
    const TooDeepFolder deep(kit.other_apks);

    use_kit_in_process(*unit, kit);
    const installer::SideLoadSearch search = installer::search_other_apks(kit.other_apks);
    EXPECT_EQ(search.apks, std::vector<fs::path>{side_load_file(kit, "radio.apk")});
    EXPECT_EQ(search.unreadable_folders, std::vector<fs::path>{deep.deepest()});

    const WorkflowRun side_load = run_workflow(*unit, kit, installer::install_other_apks);
    EXPECT_FALSE(side_load.result);
    const auto& lines = side_load.unit.lines;
    EXPECT_NE(find_line(lines, "⚠️ Не удалось прочитать папку " + platform::path_to_utf8(deep.deepest())), -1)
        << joined(lines);
    EXPECT_NE(find_line(lines, "OK: radio.apk installed."), -1) << joined(lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "⚠️ Установка other_apks завершена с ошибками.");
}

// Without the APK tool the package of an APK is unknown: a new install is
// found as the one user package that was not there before and gets its grants;
// an update of a package already there cannot be told apart.
TEST(SideLoad, UnknownPackageIsFoundByTheUserPackageDifference) {
    const std::string unknown = "⚠️ Пакет APK не определён (нет output-metadata/aapt). Установлено, но права выдать некому.";
    struct Case {
        const char* what;
        nlohmann::json packages;
        bool detected;
    };
    for (const Case& c : {Case{"new package", nlohmann::json::object(), true},
                          Case{"update", {{"com.example.mystery", installed_app(1)}}, false}}) {
        SCOPED_TRACE(c.what);
        auto unit = start_unit(stock_with(c.packages));
        const Kit kit = make_kit(*unit, false);
        build_apk(app("com.example.mystery", 2), side_load_file(kit, "mystery.apk"));
        use_kit_in_process(*unit, kit);
        unit_run::unit_session().aapt = kit.root / "no-aapt-here";

        const auto run = run_on_unit(*unit, [](installer::UnitSession& session, installer::ActionRecord& record) { installer::install_other_apks(session, record); });
        const auto& lines = run.lines;
        EXPECT_EQ(run.state["packages"]["com.example.mystery"]["version_code"], 2);
        EXPECT_EQ(find_line(lines, "   detected installed package: com.example.mystery") != -1, c.detected)
            << joined(lines);
        EXPECT_EQ(find_line(lines, "▶ Выдача прав для: com.example.mystery") != -1, c.detected);
        EXPECT_EQ(find_line(lines, unknown) != -1, !c.detected);
        if (c.detected) {
            const auto& granted = run.state["packages"]["com.example.mystery"]["granted_permissions"];
            EXPECT_NE(std::find(granted.begin(), granted.end(), "android.permission.RECORD_AUDIO"), granted.end());
        }
    }
}

}  // namespace
