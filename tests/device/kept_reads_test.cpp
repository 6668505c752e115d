// Which reads an action keeps the answers of, and which kept answers an
// install or removal of a package, or a write that got no answer, drops.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/device/kept_reads.h"
#include "tests/support/fake_runner.h"

namespace {

using Words = std::vector<std::string>;

const Words SETTINGS_LIST = {"shell", "settings", "list", "secure"};
const Words SETTING_GET = {"shell", "settings", "get", "secure", "x"};
const Words GLOBAL_GET = {"shell", "settings", "get", "global", "y"};
const Words RELEASE = {"shell", "getprop", "ro.build.version.sdk"};
const Words SERVICES = {"shell", "cmd", "-l"};
const Words PATH_A = {"shell", "pm", "path", "com.a"};
const Words PATH_B = {"shell", "pm", "path", "com.b"};
const Words REPORT_A = {"shell", "dumpsys", "package", "com.a"};
const Words REPORT_B = {"shell", "dumpsys", "package", "com.b"};
const Words APPOPS_A = {"shell", "appops", "get", "com.a"};
const Words APPOPS_A_USER = {"shell", "appops", "get", "--user", "0", "com.a"};
const Words USER_PACKAGES = {"shell", "pm", "list", "packages", "-3"};
const Words PROVIDER = {"shell", "cmd", "package", "resolve-content-provider", "--brief", "a.b"};
const Words PROVIDERS = {"shell", "dumpsys", "package", "providers"};
const Words IDLE = {"shell", "cmd", "deviceidle", "whitelist"};

const std::vector<Words> KEPT = {SETTINGS_LIST, SETTING_GET, GLOBAL_GET,    RELEASE,  SERVICES,  PATH_A, PATH_B,
                                 REPORT_A,      REPORT_B,    APPOPS_A,      APPOPS_A_USER, USER_PACKAGES, PROVIDER,
                                 PROVIDERS,     IDLE};

installer::UnitSession with_every_answer_kept(pellaro_test::FakeRunner& runner) {
    installer::UnitSession session = pellaro_test::fake_session(runner);
    for (const auto& words : KEPT) installer::keep_answer(session, words, {0, "answer\n", ""});
    return session;
}

std::vector<Words> kept_of(const installer::UnitSession& session) {
    std::vector<Words> kept;
    for (const auto& words : KEPT) {
        if (installer::kept_answer(session, words) != nullptr) kept.push_back(words);
    }
    return kept;
}

TEST(KeptReads, OnlyTheReadsOnlyTheProgramChangesAreKept) {
    for (const auto& words : KEPT) EXPECT_TRUE(installer::is_kept_read(words)) << testing::PrintToString(words);
    for (const Words& words : std::vector<Words>{{"shell", "pm", "list", "packages"},
                                                 {"shell", "settings", "--user", "0", "list", "secure"},
                                                 {"shell", "appops", "get", "com.a", "WIFI_SCAN"},
                                                 {"shell", "getprop", "persist.sys.timezone"},
                                                 {"shell", "cmd", "deviceidle", "whitelist", "+com.a"},
                                                 {"shell", "settings", "put", "secure", "x", "1"},
                                                 {"devices", "-l"}}) {
        EXPECT_FALSE(installer::is_kept_read(words)) << testing::PrintToString(words);
    }
}

TEST(KeptReads, AnInstallOfAPackageDropsWhatIsSaidAboutItAndAboutAllPackages) {
    pellaro_test::FakeRunner runner;
    installer::UnitSession session = with_every_answer_kept(runner);
    installer::forget_package_answers(session, "com.a");
    EXPECT_EQ(kept_of(session), (std::vector<Words>{SETTINGS_LIST, SETTING_GET, GLOBAL_GET, RELEASE, SERVICES, PATH_B,
                                                     REPORT_B}));
    // Which package is not known: every answer about packages goes.
    installer::forget_package_answers(session);
    EXPECT_EQ(kept_of(session), (std::vector<Words>{SETTINGS_LIST, SETTING_GET, GLOBAL_GET, RELEASE, SERVICES}));
}

TEST(KeptReads, AnUnansweredWriteToANamespaceDropsItsListAndItsSettings) {
    pellaro_test::FakeRunner runner;
    installer::UnitSession session = with_every_answer_kept(runner);
    installer::forget_read_answer(session, SETTINGS_LIST);
    const auto kept = kept_of(session);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), SETTINGS_LIST), 0);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), SETTING_GET), 0);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), GLOBAL_GET), 1);
    EXPECT_EQ(kept.size(), KEPT.size() - 2);
    installer::forget_read_answer(session, APPOPS_A);
    EXPECT_EQ(installer::kept_answer(session, APPOPS_A), nullptr);
    EXPECT_NE(installer::kept_answer(session, APPOPS_A_USER), nullptr);
}

}  // namespace
