// The package manager's answers that the install reacts to. The texts are the
// forms of AOSP's PackageManagerShellCommand ("Failure [CODE: message]") and
// of its option parser ("Unknown option" / "Error: Unknown option: ...").
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/packages/install_rules.h"

namespace installer {
namespace {

// Checks two predicates that sort pm's output, using a table that pairs each text with the verdict
// expected from both. One decides whether the installer option was refused, the other whether the
// version or signature conflicts, and no row expects both.
struct Answer {
    std::string output;
    bool installer_rejection;
    bool conflict;
};

TEST(InstallRules, RejectionsAndConflictsAreToldApart) {
    // A refusal counts with or without a failure code in the brackets, and "do not match" is found
    // in either letter case. The provider conflict matches neither predicate although its code
    // contains the word CONFLICTING, and neither do success and empty output.
    const std::vector<Answer> answers = {
        {"Success\n", false, false},
        {"Error: Unknown option: -i\n", true, false},
        {"Failure [INSTALL_FAILED_INVALID_INSTALLER: Installer com.android.packageinstaller not found]\n", true, false},
        {"Failure [Invalid installer package name]\n", true, false},
        {"Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected: Update version code 2 is older than current 7]\n",
         false, true},
        {"Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package com.example.sig signatures do not match previously "
         "installed version; ignoring!]\n",
         false, true},
        {"Failure [INSTALL_PARSE_FAILED_NO_CERTIFICATES: Package signatures DO NOT MATCH]\n", false, true},
        {"Failure [INSTALL_FAILED_CONFLICTING_PROVIDER: Scanning Failed.: Can't install because provider name "
         "com.geely.appstore.AppstoreProvider (in package com.corvane.client) is already used by com.foreign.launcher]\n",
         false, false},
        {"", false, false},
    };
    // Both predicates run on every row, so a text that one accepts also shows that the other
    // rejects it.
    for (const Answer& answer : answers) {
        EXPECT_EQ(is_installer_rejection(answer.output), answer.installer_rejection) << answer.output;
        EXPECT_EQ(is_version_or_signature_conflict(answer.output), answer.conflict) << answer.output;
    }
}

// Of the conflicts, only the signer's keeps the installed app on a run that
// has nobody to ask: a downgrade is never sent to the unit by such a run.
TEST(InstallRules, SignatureConflictIsTheSignersAlone) {
    const std::pair<const char*, bool> answers[] = {
        {"Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package com.example.sig signatures do not match previously "
         "installed version; ignoring!]\n",
         true},
        {"Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: Existing package com.example.sig signatures do not match]\n", true},
        {"Failure [INSTALL_PARSE_FAILED_NO_CERTIFICATES: Package signatures DO NOT MATCH]\n", true},
        {"Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected: Update version code 2 is older than current 7]\n",
         false},
        {"Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\n", false},
        {"", false},
    };
    for (const auto& [output, conflict] : answers) EXPECT_EQ(is_signature_conflict(output), conflict) << output;
}

// What an install does about the installed version: the one rule the install
// and the probe both follow.
TEST(InstallRules, InstalledVersionDecidesTheInstall) {
    const auto apk = [](std::optional<std::int64_t> code) { return VersionInfo{"com.example.app", code, "1.0"}; };
    const std::optional<bool> no_one_to_ask = false;
    const std::optional<bool> ask_the_technician = std::nullopt;
    struct Case {
        const char* what;
        VersionInfo local;
        std::optional<VersionInfo> installed;
        bool force;
        std::optional<bool> standing_answer;
        InstallDecision decision;
    };
    const std::vector<Case> cases = {
        {"not installed", apk(5), std::nullopt, false, no_one_to_ask, InstallDecision::install},
        {"not installed, forced", apk(5), std::nullopt, true, no_one_to_ask, InstallDecision::install},
        {"older installed", apk(5), apk(4), false, no_one_to_ask, InstallDecision::update},
        {"APK without versionCode", apk(std::nullopt), apk(4), false, no_one_to_ask,
         InstallDecision::update_unverified},
        {"installed without versionCode", apk(5), apk(std::nullopt), true, no_one_to_ask,
         InstallDecision::update_unverified},
        {"same, no menu", apk(5), apk(5), false, no_one_to_ask, InstallDecision::same_version_kept},
        {"newer, no menu", apk(5), apk(6), false, no_one_to_ask, InstallDecision::newer_installed_kept},
        {"same, forced", apk(5), apk(5), true, no_one_to_ask, InstallDecision::reinstall},
        {"newer, --reinstall", apk(5), apk(6), false, true, InstallDecision::ask},
        {"same, menu", apk(5), apk(5), false, ask_the_technician, InstallDecision::ask},
        {"versionCode 0 counts", apk(0), apk(0), false, no_one_to_ask, InstallDecision::same_version_kept},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_install(c.local, c.installed, c.force, c.standing_answer), c.decision) << c.what;
    }
}

}  // namespace
}  // namespace installer

namespace {

// What an install over the app granted (-g): the runtime permissions its
// report says are granted after and were not before (not listed, or
// granted=false); install permissions and ones granted already are not.
TEST(InstallRules, AnInstallOverTheAppGaveTheRuntimeGrantsItsReportGainedOnly) {
    const std::string before =
        "Packages:\n  Package [com.a] (1):\n    install permissions:\n      android.permission.INTERNET: granted=true\n"
        "    User 0: ceDataInode=1 installed=true\n      runtime permissions:\n"
        "        android.permission.CAMERA: granted=true, flags=[ USER_SET ]\n"
        "        android.permission.RECORD_AUDIO: granted=false, flags=[ USER_SET ]\n";
    const std::string after =
        "Packages:\n  Package [com.a] (1):\n    install permissions:\n      android.permission.INTERNET: granted=true\n"
        "      android.permission.WAKE_LOCK: granted=true\n"
        "    User 0: ceDataInode=1 installed=true\n      runtime permissions:\n"
        "        android.permission.ACCESS_COARSE_LOCATION: granted=true, flags=[ ]\n"
        "        android.permission.CAMERA: granted=true, flags=[ USER_SET ]\n"
        "        android.permission.READ_CONTACTS: granted=false, flags=[ ]\n"
        "        android.permission.RECORD_AUDIO: granted=true, flags=[ USER_SET ]\n";
    EXPECT_EQ(installer::grants_given(before, after),
              (std::vector<std::string>{"android.permission.ACCESS_COARSE_LOCATION", "android.permission.RECORD_AUDIO"}));
    EXPECT_TRUE(installer::grants_given(after, after).empty());
}

}  // namespace
