// Install and removal through the real adb client against the simulated unit,
// with real APKs and the technician's answers on the installer's standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "installer/common.h"
#include "installer/device/adb.h"
#include "installer/device/kept_reads.h"
#include "installer/device/package_dump.h"
#include "installer/packages/install.h"
#include "installer/text.h"
#include "platform/process.h"
#include "tests/support/apk_builder.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/unit_run.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using pellaro_test::ApkSigner;
using pellaro_test::ApkSpec;
using pellaro_test::SimOptions;
using pellaro_test::SimUnit;
using Words = std::vector<std::string>;

// The install's first line, then how long it waits at most.
const std::string PM_INSTALL_HEAD =
    "   pm install installer=com.android.packageinstaller\n   ⏳ ждём ответа pm install, не дольше 30 с\n";

// Runs the driver as a separate process and collects its exit status and output. With the default
// empty input, a question meets the end of input at once. The 120 seconds leave room for the
// longest wait tested here, the 30 seconds of pm install.
platform::ProcessOutcome run_driver(const Words& args, const std::string& input = "") {
    return platform::run_process({INSTALL_DRIVER, args, input, std::chrono::seconds(120)});
}

// The applet calls the unit journaled since `from`.
std::vector<Words> calls_since(const SimUnit& unit, std::size_t from) {
    // The journal only has to be measured before a run: its size then is the index of the first
    // call made afterwards. With 5 entries already there, from = 5 yields the sixth call onward,
    // and an empty list if nothing followed.
    std::vector<Words> calls;
    const auto journal = pellaro_test::read_journal(unit);
    for (std::size_t i = from; i < journal.size(); ++i) calls.push_back(journal[i].words);
    return calls;
}

// Only the calls that change the unit's packages or files.
std::vector<Words> changing_calls(const std::vector<Words>& calls) {
    std::vector<Words> changing;
    for (const auto& words : calls) {
        // The size is tested first because words[1] is read next. Other pm subcommands and dumpsys
        // only read the unit, so they are left out and tests need not list them.
        if (words.size() >= 2 && words[0] == "pm" && (words[1] == "install" || words[1] == "uninstall")) {
            changing.push_back(words);
        }
        if (!words.empty() && words[0] == "rm") changing.push_back(words);
    }
    // The calls keep their journal order, so comparing this list also checks that removal, install
    // and cleanup came in the right sequence.
    return changing;
}

// The exact words the unit should receive, in order, since tests compare whole lists. Passing
// false for with_installer gives the form used for the retry, which lacks the two words of the -i
// option.
Words pm_install(const std::string& device_path, bool with_installer = true) {
    Words words = {"pm", "install"};
    if (with_installer) words.insert(words.end(), {"-i", "com.android.packageinstaller"});
    words.insert(words.end(), {"-t", "-g", "-r", device_path});
    return words;
}

// The package stays a single word whatever characters it holds, which is what the removal test
// with quotes and spaces relies on.
Words pm_uninstall(const std::string& package) { return {"pm", "uninstall", "--user", "0", package}; }

// Gives each test a scratch folder named after it, a builder for APKs inside it, and a way to read
// the unit from this process. The simulated unit is not part of the fixture: a test creates its
// own, with the traits it needs.
class InstallE2eTest : public testing::Test {
protected:
    void SetUp() override {
        // The test's name in the path keeps tests from sharing files. The folder is cleared here
        // as well as in TearDown, because a run that was killed would have left its files behind.
        folder_ = fs::path(testing::TempDir()) /
                  ("pellaro-install-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        unit_run::use_adb("/usr/bin/adb");
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Builds the APK as `file_name` in a folder of its own.
    fs::path apk(const ApkSpec& spec, const std::string& file_name) {
        // The counter gives every build a new folder, so two APKs may carry the same file name:
        // versions 1 and 2 of fresh.apk land in 0/fresh.apk and 1/fresh.apk, and the second does
        // not overwrite the first.
        return pellaro_test::build_apk(spec, folder_ / std::to_string(built_++) / file_name);
    }

    // The version name follows from the code, so code 3 gives "3.0" and expected output can be
    // written down directly. Specs share signer A unless told otherwise, which lets a later build
    // update an earlier one.
    static ApkSpec spec(const std::string& package, std::int64_t code, ApkSigner signer = ApkSigner::A) {
        ApkSpec s;
        s.package = package;
        s.version_code = code;
        s.version_name = std::to_string(code) + ".0";
        s.signer = signer;
        return s;
    }

    // Asks the unit itself instead of believing the driver's output, and returns text such as
    // "versionCode=2, versionName=2.0".
    static std::string installed_version(const std::string& package) {
        // The driver installs in another process: what this session read before is stale.
        installer::forget_package_answers(unit_run::unit_session());
        return format_version_info(get_installed_version_info(unit_run::unit_session(), package));
    }

    fs::path folder_;
    // Counts the APKs built in this test; apk() uses it as the next folder name.
    int built_ = 0;
};

TEST_F(InstallE2eTest, FreshInstallThenUpdate) {
    SimUnit unit;
    const auto first = run_driver({"install", apk(spec("com.example.fresh", 1), "fresh.apk").string()});
    EXPECT_EQ(first.exit_status, 0) << first.out << first.err;
    EXPECT_EQ(first.out, "Install: fresh.apk\n"
                         "   local com.example.fresh: versionCode=1, versionName=1.0\n"
                         "   installed com.example.fresh: not installed\n" +
                             PM_INSTALL_HEAD + "OK: fresh.apk installed.\n");
    // The pushed copy is removed after a successful install too, so rm closes the list; the check
    // below confirms that the file is really gone.
    EXPECT_EQ(changing_calls(calls_since(unit, 0)),
              (std::vector<Words>{pm_install("/data/local/tmp/fresh.apk"), {"rm", "/data/local/tmp/fresh.apk"}}));
    EXPECT_FALSE(fs::exists(pellaro_test::unit_file(unit, "/data/local/tmp/fresh.apk")));
    EXPECT_EQ(installed_version("com.example.fresh"), "versionCode=1, versionName=1.0");

    // Marks the end of the first install's calls, so that the second check sees the update alone.
    const std::size_t before = pellaro_test::read_journal(unit).size();
    const auto update = run_driver({"install", apk(spec("com.example.fresh", 2), "fresh.apk").string()});
    EXPECT_EQ(update.exit_status, 0) << update.out << update.err;
    // Version 2 is above the installed 1, so the driver neither asks nor removes anything and
    // installs over the existing app.
    EXPECT_EQ(update.out, "Install: fresh.apk\n"
                          "   local com.example.fresh: versionCode=2, versionName=2.0\n"
                          "   installed com.example.fresh: versionCode=1, versionName=1.0\n"
                          "   update mode: local versionCode 2 > installed 1; installing over existing app\n" +
                              PM_INSTALL_HEAD + "OK: fresh.apk installed.\n");
    EXPECT_EQ(changing_calls(calls_since(unit, before)),
              (std::vector<Words>{pm_install("/data/local/tmp/fresh.apk"), {"rm", "/data/local/tmp/fresh.apk"}}));
    EXPECT_EQ(installed_version("com.example.fresh"), "versionCode=2, versionName=2.0");
}

// An APK that is not a whole archive is named in the technician's words and
// never pushed: the unit's package manager is not asked to read it.
TEST_F(InstallE2eTest, DamagedApkIsNamedAndNeverPushed) {
    SimUnit unit;
    const fs::path whole = apk(spec("com.example.whole", 1), "whole.apk");
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two kinds of damage: a real APK that has lost its last 100 bytes, and a web page that was
    // never an archive.
    const std::pair<const char*, std::string> damaged[] = {
        {"cut.apk", bytes.substr(0, bytes.size() - 100)},
        {"page.apk", "<html><body>404 Not Found</body></html>\n"},
    };
    for (const auto& [name, content] : damaged) {
        const fs::path file = folder_ / name;
        std::ofstream(file, std::ios::binary) << content;
        // The hint supplies a valid package name, which shows that knowing the package does not
        // let a damaged file through.
        const auto run = run_driver({"install", file.string(), "--hint", "com.example.whole"});
        EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
        // This line is the entire output. The usual "Install:" heading and version lines are
        // absent, so the archive is judged before any of them are printed.
        EXPECT_EQ(run.out, "❌ APK повреждён (не ZIP-архив или обрезан): " + file.string() +
                               " — скачайте комплект заново\n");
        EXPECT_FALSE(fs::exists(pellaro_test::unit_file(unit, std::string("/data/local/tmp/") + name)));
    }
    EXPECT_TRUE(changing_calls(calls_since(unit, 0)).empty());
}

TEST_F(InstallE2eTest, EqualVersionsAnsweredWithNothingCancelsBeforeThePush) {
    SimUnit unit;
    const fs::path same = apk(spec("com.example.same", 3), "same.apk");
    // The APK has to be on the unit already, otherwise the versions would not be equal and no
    // question would come up. A failure here therefore ends the test.
    ASSERT_EQ(run_driver({"install", same.string()}).exit_status, 0);

    const std::string question =
        "Local versionCode 3 <= installed 3 for com.example.same. Delete installed app and install this APK? (y/N): ";
    // An empty line, the end of input, a plain no and an unknown word: whatever is not a clear yes
    // must count as a no.
    for (const char* answer : {"\n", "", "n\n", "maybe\n"}) {
        const std::size_t before = pellaro_test::read_journal(unit).size();
        const auto outcome = run_driver({"install", same.string()}, answer);
        EXPECT_EQ(outcome.exit_status, 1) << answer;
        // At the end of input the driver ends the question's line itself, hence the extra newline
        // for the empty answer. In the other cases the typed newline goes to standard input and
        // never shows in the output, so the cancel message follows the question directly.
        EXPECT_EQ(outcome.out, "Install: same.apk\n"
                               "   local com.example.same: versionCode=3, versionName=3.0\n"
                               "   installed com.example.same: versionCode=3, versionName=3.0\n" +
                                   question + (*answer == '\0' ? "\n" : "") + "Install canceled by user.\n")
            << "answer: " << answer;
        // Nothing pushed, so nothing to install or remove either.
        EXPECT_TRUE(changing_calls(calls_since(unit, before)).empty()) << answer;
        EXPECT_FALSE(fs::exists(pellaro_test::unit_file(unit, "/data/local/tmp/same.apk")));
    }
    EXPECT_EQ(installed_version("com.example.same"), "versionCode=3, versionName=3.0");
}

TEST_F(InstallE2eTest, EqualVersionsWithForceRemoveFirstWithoutAsking) {
    SimUnit unit;
    const fs::path same = apk(spec("com.example.same", 3), "same.apk");
    ASSERT_EQ(run_driver({"install", same.string()}).exit_status, 0);
    const std::size_t before = pellaro_test::read_journal(unit).size();

    const auto outcome = run_driver({"install", same.string(), "--force"});
    EXPECT_EQ(outcome.exit_status, 0) << outcome.out;
    // Versions 3 and 3 would normally lead to the question. With --force its place is taken by the
    // "reinstall requested" line and the removal goes ahead.
    EXPECT_EQ(outcome.out, "Install: same.apk\n"
                           "   local com.example.same: versionCode=3, versionName=3.0\n"
                           "   installed com.example.same: versionCode=3, versionName=3.0\n"
                           "   reinstall requested: local versionCode 3 <= installed 3\n"
                           "Удаление: com.example.same\n"
                           "✅ com.example.same успешно удалён.\n" +
                               PM_INSTALL_HEAD + "OK: same.apk installed.\n");
    // The old app must be gone before pm install runs, so the order of these three calls matters
    // as much as their presence.
    EXPECT_EQ(changing_calls(calls_since(unit, before)),
              (std::vector<Words>{pm_uninstall("com.example.same"), pm_install("/data/local/tmp/same.apk"),
                                  {"rm", "/data/local/tmp/same.apk"}}));
}

TEST_F(InstallE2eTest, RejectedInstallerOptionIsRetriedWithout) {
    // This trait makes the simulated package manager refuse the -i option, which brings out the
    // driver's second attempt.
    SimUnit unit(SimOptions{std::nullopt, R"({"extends": "stock", "traits": {"pm_rejects_installer_option": true}})"});
    const auto outcome = run_driver({"install", apk(spec("com.example.plain", 1), "plain.apk").string()});
    EXPECT_EQ(outcome.exit_status, 0) << outcome.out;
    EXPECT_TRUE(outcome.out.ends_with(PM_INSTALL_HEAD +
                                      "   installer flag was rejected; retrying regular pm install\n"
                                      "OK: plain.apk installed.\n"))
        << outcome.out;
    // Both attempts use the same pushed copy, so it may be removed only after the second one: a
    // single rm, at the end.
    EXPECT_EQ(changing_calls(calls_since(unit, 0)),
              (std::vector<Words>{pm_install("/data/local/tmp/plain.apk"),
                                  pm_install("/data/local/tmp/plain.apk", false),
                                  {"rm", "/data/local/tmp/plain.apk"}}));
}

// The build's metadata claims a newer version than the APK holds, so only the
// unit's package manager sees the downgrade.
TEST_F(InstallE2eTest, DowngradeRefusalAnsweredYesRemovesAndInstallsAfresh) {
    SimUnit unit;
    ASSERT_EQ(run_driver({"install", apk(spec("com.example.down", 7), "down.apk").string()}).exit_status, 0);
    ApkSpec older = spec("com.example.down", 2);
    // Three versions are in play: 7 is installed, the metadata claims 9 and the APK really holds
    // 2. The driver compares 9 with 7 and goes on as an update, then the unit finds 2 below 7 and
    // refuses.
    older.output_metadata_text = R"({"applicationId": "com.example.down", "elements": [
        {"outputFile": "down.apk", "versionCode": 9, "versionName": "9.0"}]})";
    const fs::path older_apk = apk(older, "down.apk");
    const std::size_t before = pellaro_test::read_journal(unit).size();

    const auto outcome = run_driver({"install", older_apk.string()}, "y\n");
    EXPECT_EQ(outcome.exit_status, 0) << outcome.out;
    // The removal line continues the question's line because the "y" and its newline come from
    // standard input and are not echoed. The second install prints no heading of its own.
    EXPECT_NE(outcome.out.find("   update mode: local versionCode 9 > installed 7; installing over existing app\n" +
                               PM_INSTALL_HEAD +
                               "pm install failed for com.example.down (version/signature conflict). Delete "
                               "installed app and install this APK? (y/N): Удаление: com.example.down\n"
                               "✅ com.example.down успешно удалён.\nOK: down.apk installed.\n"),
              std::string::npos)
        << outcome.out;
    // The first pm install is the refused one. The pushed copy outlives the removal and serves the
    // second attempt, and only then is it deleted.
    EXPECT_EQ(changing_calls(calls_since(unit, before)),
              (std::vector<Words>{pm_install("/data/local/tmp/down.apk"), pm_uninstall("com.example.down"),
                                  pm_install("/data/local/tmp/down.apk"), {"rm", "/data/local/tmp/down.apk"}}));
    // Version 2, not the claimed 9: the unit goes by what the APK contains.
    EXPECT_EQ(installed_version("com.example.down"), "versionCode=2, versionName=2.0");
}

TEST_F(InstallE2eTest, SignatureMismatchAnsweredNoKeepsTheInstalledApp) {
    SimUnit unit;
    ASSERT_EQ(run_driver({"install", apk(spec("com.example.sig", 1, ApkSigner::A), "sig.apk").string()}).exit_status, 0);
    // Version 2 is above the installed 1, so the version comparison passes and the different
    // signer is the only thing left to cause a conflict.
    const fs::path other_signer = apk(spec("com.example.sig", 2, ApkSigner::B), "sig.apk");
    const std::size_t before = pellaro_test::read_journal(unit).size();

    const auto outcome = run_driver({"install", other_signer.string()}, "no\n");
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_TRUE(outcome.out.ends_with(
        "pm install failed for com.example.sig (version/signature conflict). Delete installed app and install "
        "this APK? (y/N): Install failed: sig.apk:\nInstall canceled by user.\n"))
        << outcome.out;
    // Declining leaves the installed app alone, with no uninstall in the list, but the copy pushed
    // for the attempt is still cleaned up.
    EXPECT_EQ(changing_calls(calls_since(unit, before)),
              (std::vector<Words>{pm_install("/data/local/tmp/sig.apk"), {"rm", "/data/local/tmp/sig.apk"}}));
    EXPECT_EQ(installed_version("com.example.sig"), "versionCode=1, versionName=1.0");

    // The same APK again, now with --force: the conflict is settled by replacing the app, without
    // a question, and the unit ends up with version 2.
    const auto forced = run_driver({"install", other_signer.string(), "--force"});
    EXPECT_EQ(forced.exit_status, 0) << forced.out;
    EXPECT_EQ(forced.out.find("(y/N)"), std::string::npos);
    EXPECT_EQ(installed_version("com.example.sig"), "versionCode=2, versionName=2.0");
}

TEST_F(InstallE2eTest, ConflictingProviderIsExplained) {
    // The trait makes com.foreign.launcher the owner of the provider authority that the APK built
    // below also declares.
    SimUnit unit(
        SimOptions{std::nullopt, R"({"extends": "stock", "traits": {"appstore_authority_owner": "com.foreign.launcher"}})"});
    ApkSpec main_app = spec(CORVANE_MAIN_PKG, 5);
    main_app.providers = {{"com.corvane.hu.store.UserAppsProvider", {CORVANE_APPSTORE_AUTHORITY}}};
    const auto outcome = run_driver({"install", apk(main_app, "app-release.apk").string()});
    EXPECT_EQ(outcome.exit_status, 1);
    const std::string rule(72, '=');
    // The package manager's own failure text is printed first and the explanation comes after it,
    // so the raw reason is not lost.
    EXPECT_NE(outcome.out.find("Install failed: app-release.apk:\nFailure [INSTALL_FAILED_CONFLICTING_PROVIDER"),
              std::string::npos)
        << outcome.out;
    EXPECT_TRUE(outcome.out.ends_with(
        "\n\n" + rule +
        "\nERROR: ContentProvider conflict. Pellaro was not installed.\n"
        "   authority:     com.geely.appstore.AppstoreProvider\n"
        "   owner package: com.foreign.launcher\n"
        "Pellaro contains this provider inside its main APK, so Android rejects\n"
        "the install with INSTALL_FAILED_CONFLICTING_PROVIDER.\n"
        "Remove the conflicting package, or use a Pellaro build without the\n"
        "Launcher user-app-list feature. Foreign packages are never removed automatically.\n" +
        rule + "\n\n"))
        << outcome.out;
    // A failed install must clean up its pushed copy as well.
    EXPECT_FALSE(fs::exists(pellaro_test::unit_file(unit, "/data/local/tmp/app-release.apk")));

    // Another package with the same provider fails without the report.
    ApkSpec other = main_app;
    // Everything but the package name is carried over, the contested provider included. The
    // install still fails, so the missing report can only be due to the package: the explanation
    // is reserved for the main app.
    other.package = "com.example.other";
    const auto plain = run_driver({"install", apk(other, "other.apk").string()});
    EXPECT_EQ(plain.exit_status, 1);
    EXPECT_EQ(plain.out.find("ERROR: ContentProvider conflict"), std::string::npos);
}

TEST_F(InstallE2eTest, SilentPackageManagerFailsAfterThirtySeconds) {
    SimUnit unit(SimOptions{std::nullopt, R"({"extends": "stock", "traits": {"pm_never_answers": true}})"});
    const fs::path hang = apk(spec("com.example.hang", 1), "hang.apk");
    // A steady clock, because a change of the system time during the wait would spoil the bounds
    // checked below.
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = run_driver({"install", hang.string()});
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(outcome.exit_status, 1);
    // The silence is named as such, with the command, the unit and what to do.
    EXPECT_TRUE(installer::text::contains(outcome.out,
                                          PM_INSTALL_HEAD + "⏱ Нет ответа за 30 с: adb shell pm install hang.apk (ГУ "))
        << outcome.out;
    EXPECT_TRUE(outcome.out.ends_with("); команда остановлена.\nперезапустите ГУ и повторите установку\n")) << outcome.out;
    EXPECT_FALSE(installer::text::contains(outcome.out, "unknown error")) << outcome.out;
    // The lower bound shows that the full 30 seconds were granted. The upper one leaves time for
    // the push and the cleanup but not for a second full wait, so a silent unit is not tried
    // twice.
    EXPECT_GE(elapsed, std::chrono::seconds(30));
    EXPECT_LT(elapsed, std::chrono::seconds(60));
    const auto calls = changing_calls(calls_since(unit, 0));
    // Calling back() on an empty list is undefined, so this check has to stop the test first. The
    // last call must be the cleanup, which a timeout does not excuse.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), (Words{"rm", "/data/local/tmp/hang.apk"}));
    EXPECT_FALSE(fs::exists(pellaro_test::unit_file(unit, "/data/local/tmp/hang.apk")));
}

// Ctrl+C while the unit's package manager works on the pushed copy: the copy
// is removed before the installer leaves with 130, within a few seconds.
TEST_F(InstallE2eTest, InterruptAfterThePushRemovesTheCopyFromTheUnit) {
    SimUnit unit(SimOptions{std::nullopt, R"({"extends": "stock", "traits": {"pm_never_answers": true}})"});
    const fs::path stopped = apk(spec("com.example.stopped", 1), "stopped.apk");
    const std::string device_path = "/data/local/tmp/stopped.apk";
    const fs::path output = folder_ / "driver.out";

    // The driver is started by hand here because the test needs its process id to signal it in the
    // middle of the install. Input comes from /dev/null, and the output goes to a file so that no
    // pipe has to be read meanwhile.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The argument array takes pointers to writable characters, so the words live in named strings
    // that stay alive through the spawn call.
    std::string program = INSTALL_DRIVER;
    std::string verb = "install";
    std::string apk_arg = stopped.string();
    char* argv[] = {program.data(), verb.data(), apk_arg.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &files, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&files);

    // Wait (bounded) until the package manager runs on the pushed copy.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool installing = false;
    while (!installing && std::chrono::steady_clock::now() < until) {
        // An rm entry holds an option or a path in second place, so only a pm install call can set
        // the flag.
        for (const auto& words : changing_calls(calls_since(unit, 0))) installing = installing || words[1] == "install";
        if (!installing) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // These two checks do not end the test when they fail: the child is already running and must
    // still be interrupted and waited for below. The copy has to be present now, or its absence
    // later would prove nothing.
    EXPECT_TRUE(installing);
    EXPECT_TRUE(fs::exists(pellaro_test::unit_file(unit, device_path)));
    const auto interrupted_at = std::chrono::steady_clock::now();
    ::kill(pid, SIGINT);

    int status = 0;
    pid_t ended = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running, so the loop looks every 50
    // ms and gives up after 20 seconds.
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < interrupted_at + std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A driver that ignored the interrupt is killed and reaped before the test fails, so it does
    // not linger into the tests that follow.
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the installer did not end after the interrupt";
    }
    // The unit never answers and the ordinary wait is 30 seconds, so an end within 10 shows that
    // the interrupt cut the wait short.
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted_at, std::chrono::seconds(10));
    // True only if the driver left by itself; death by the signal would fail here. The exit status
    // on the next line has meaning only in that case.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_FALSE(fs::exists(pellaro_test::unit_file(unit, device_path)));
    const auto calls = changing_calls(calls_since(unit, 0));
    ASSERT_FALSE(calls.empty());
    // The cleanup after an interrupt uses rm -f, unlike the plain rm that ends an ordinary run, so
    // the expected words differ from the other tests.
    EXPECT_EQ(calls.back(), (Words{"rm", "-f", device_path}));
}

TEST_F(InstallE2eTest, HostileFileNameReachesTheUnitOnlyAsAPath) {
    SimUnit unit;
    const std::string name = "Навигатор (v2), [final]'; rm -rf x.APK";
    // The Cyrillic is transliterated, spaces turn into underscores, brackets and the comma
    // disappear and the extension becomes lower case. The quote and the semicolon stay, so the
    // path reaches the unit as one word only if it is quoted on the way.
    const std::string device_path = "/data/local/tmp/Navigator_v2_final';_rm_-rf_x.apk";
    const auto outcome = run_driver({"install", apk(spec("com.example.navi", 4), name).string()});
    EXPECT_EQ(outcome.exit_status, 0) << outcome.out;
    EXPECT_TRUE(outcome.out.ends_with("OK: " + name + " installed.\n")) << outcome.out;

    const auto calls = calls_since(unit, 0);
    // Had the name broken out of its quoting, its "rm -rf x" would appear here as an extra call.
    EXPECT_EQ(changing_calls(calls), (std::vector<Words>{pm_install(device_path), {"rm", device_path}}));
    for (const auto& words : calls) {
        ASSERT_FALSE(words.empty());
        // Looks at every call, not just the changing ones: a piece of the file name run as a
        // command would show up as an unfamiliar first word.
        EXPECT_TRUE(words[0] == "dumpsys" || words[0] == "pm" || words[0] == "rm") << words[0];
    }
    EXPECT_FALSE(fs::exists(pellaro_test::unit_file(unit, device_path)));
    EXPECT_EQ(installed_version("com.example.navi"), "versionCode=4, versionName=4.0");
}

// adb prints a refused push on its standard error; the technician sees that
// text whole on the line after the failure, and nothing stays on the unit.
TEST_F(InstallE2eTest, RefusedPushShowsAdbsOwnError) {
    SimUnit unit;
    // A file where the unit's temporary folder should be makes it refuse the copy.
    const fs::path tmp_folder = pellaro_test::unit_file(unit, "/data/local/tmp");
    // The folder must go first, because a file cannot be created under a name that a directory
    // holds.
    fs::remove_all(tmp_folder);
    std::ofstream(tmp_folder) << "not a folder";
    const auto outcome = run_driver({"install", apk(spec("com.example.refused", 1), "refused.apk").string()});
    EXPECT_EQ(outcome.exit_status, 1) << outcome.out << outcome.err;
    const std::string head = "   installed com.example.refused: not installed\nPush failed: refused.apk\n";
    const std::size_t at = outcome.out.find(head);
    ASSERT_NE(at, std::string::npos) << outcome.out;
    // Takes what follows the failure line, so the next check proves that adb's message starts
    // right there with nothing in between.
    const std::string details = outcome.out.substr(at + head.size());
    EXPECT_TRUE(details.starts_with("adb: error: failed to copy '")) << details;
    EXPECT_NE(details.find("' to '/data/local/tmp/refused.apk': remote not a directory"), std::string::npos)
        << details;
    // With the push refused there is no copy to install or to clean up, so not even an rm is
    // expected.
    EXPECT_TRUE(changing_calls(calls_since(unit, 0)).empty());
    EXPECT_FALSE(is_pkg_installed(unit_run::unit_session(), "com.example.refused"));
}

TEST_F(InstallE2eTest, Removal) {
    SimUnit unit;
    const auto removed = run_driver({"uninstall", "com.mapline.navigator"});
    EXPECT_EQ(removed.exit_status, 0);
    EXPECT_EQ(removed.out, "Удаление: com.mapline.navigator\n✅ com.mapline.navigator успешно удалён.\n");
    EXPECT_FALSE(is_pkg_installed(unit_run::unit_session(), "com.mapline.navigator"));

    // An absent package whose name contains a quote, a semicolon and spaces, to cover both the
    // failure text and the quoting.
    const std::string odd = "com.absent'; rm -rf x";
    const auto absent = run_driver({"uninstall", odd});
    EXPECT_EQ(absent.exit_status, 1);
    EXPECT_TRUE(absent.out.starts_with("Удаление: " + odd + "\n❌ Ошибка удаления " + odd + ":\nFailure [")) << absent.out;
    const auto calls = calls_since(unit, 0);
    // The exact count makes index 2 valid and also rules out extra calls, such as one split off
    // from the odd name at its semicolon.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2], pm_uninstall(odd));
}

// A removal counts only when the unit says "Success": silence fails, and so does
// a package manager that never answers (after the removal's 15 seconds).
TEST_F(InstallE2eTest, RemovalWithoutSuccessFails) {
    // One way a removal can go wrong: the trait that causes it, the output expected after the
    // heading, and the shortest time the driver must have waited.
    struct Case {
        const char* trait;
        std::string verdict;
        std::chrono::seconds at_least;
    };
    const std::string package = "com.mapline.navigator";
    const Case cases[] = {
        {"pm_uninstall_silent", "❌ Ошибка удаления " + package + ":\nНеизвестная ошибка\n", std::chrono::seconds(0)},
        {"pm_uninstall_never_answers", "❌ Таймаут при удалении " + package + "\n", std::chrono::seconds(15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trait);
        // A new unit for each case, since traits are given when it is created. For the first case
        // the text becomes {"extends": "stock", "traits": {"pm_uninstall_silent": true}}.
        SimUnit unit(SimOptions{std::nullopt, R"({"extends": "stock", "traits": {")" + std::string(c.trait) + R"(": true}})"});
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = run_driver({"uninstall", package});
        const auto elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(outcome.out, "Удаление: " + package + "\n" + c.verdict);
        EXPECT_GE(elapsed, c.at_least);
        // Silence must therefore be reported within 30 seconds, and a missing answer between 15
        // and 45 seconds after the start.
        EXPECT_LT(elapsed, c.at_least + std::chrono::seconds(30));
        // One attempt and no retry, in both cases.
        EXPECT_EQ(changing_calls(calls_since(unit, 0)), (std::vector<Words>{pm_uninstall(package)}));
        EXPECT_TRUE(is_pkg_installed(unit_run::unit_session(), package));
    }
}

TEST_F(InstallE2eTest, YesNoAnswers) {
    // Letter case and surrounding blanks do not matter, a carriage return included, and "Y" counts
    // even without a newline. The whole word must match, so "yess" is a no, and so is the Russian
    // "д".
    const std::vector<std::pair<std::string, bool>> answers = {
        {"y\n", true}, {"yes\n", true}, {"  YeS \r\n", true}, {"Y", true}, {"\n", false},
        {"", false},   {"no\n", false}, {"yess\n", false},    {"д\n", false},
    };
    for (const auto& [input, yes] : answers) {
        const auto outcome = run_driver({"ask", "Go on? (y/N): "}, input);
        EXPECT_EQ(outcome.exit_status, yes ? 0 : 1) << input;
        // Only input that ends before any character makes the driver add a newline after the
        // question; "Y" without one does not.
        EXPECT_EQ(outcome.out, std::string("Go on? (y/N): ") + (input.empty() ? "\n" : "") +
                                   (yes ? "answer: yes\n" : "answer: no\n"))
            << input;
    }
}

}  // namespace
}  // namespace installer
