// The package manager's answers that the install reacts to. The texts are the
// forms of AOSP's PackageManagerShellCommand ("Failure [CODE: message]") and
// of its option parser ("Unknown option" / "Error: Unknown option: ...").
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace installer
