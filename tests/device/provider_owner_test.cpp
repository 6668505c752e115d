// Who holds a provider authority, read from captured command output, and the
// conflict report.
//
// Android 9-12 have no "cmd package resolve-content-provider" or
// "query-content-providers" (ShellCommand on 9 and 10, BasicShellCommandHandler
// from 11, answers "Unknown command: ..."); the first table holds what vendor builds that add them
// print. Every unit answers `dumpsys package providers` (ComponentResolver
// .dumpContentProviders, PackageManagerService.dump on 9): under
// "ContentProvider Authorities:", "  [AUTHORITY]:", then "    Provider{HASH
// P/.Cls}" and "      applicationInfo=ApplicationInfo{HASH P}".
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "installer/device/provider_owner.h"
#include "tests/support/case_name.h"

namespace installer {
namespace {

using pellaro_test::PrintTo;

struct OutputCase {
    const char* name;
    std::string output;
    std::optional<std::string> owner;
};

class ProviderOwnerFromOutputTest : public testing::TestWithParam<OutputCase> {};

TEST_P(ProviderOwnerFromOutputTest, ReadsTheLastUsefulLine) {
    EXPECT_EQ(provider_owner_from_output(GetParam().output), GetParam().owner);
}

INSTANTIATE_TEST_SUITE_P(
    CapturedOutput, ProviderOwnerFromOutputTest,
    testing::Values(
        OutputCase{"ComponentOnLastLine", "Resolved:\ncom.geely.appstore/.AppstoreProvider\n", "com.geely.appstore"},
        OutputCase{"PlainDottedName", "com.foreign.launcher\n", "com.foreign.launcher"},
        OutputCase{"LastLineWinsOverEarlier", "com.first/.P\n  com.second.pkg  \n\n", "com.second.pkg"},
        OutputCase{"LeftmostComponentOfALine", "  ContentProviderInfo a.b/c.D and x.y/.Z\n", "a.b"},
        OutputCase{"DollarClass", "pkg_1.a/Outer$Inner\n", "pkg_1.a"},
        OutputCase{"SlashWithoutClassIsNotAComponent", "path a/ only\n", std::nullopt},
        OutputCase{"SingleWordIsNotADottedName", "Error\nNo\n", std::nullopt},
        OutputCase{"DottedNameMustBeTheWholeLine", "No provider found for com.x.y\n", std::nullopt},
        OutputCase{"EmptyPartsAreNotADottedName", "com..x\n.com.x\ncom.x.\n", std::nullopt},
        OutputCase{"Nothing", "\n\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

const std::string AUTHORITY = "com.geely.appstore.AppstoreProvider";

struct DumpCase {
    const char* name;
    std::string dump;
    std::optional<std::string> owner;
};

class ProvidersDumpTest : public testing::TestWithParam<DumpCase> {};

TEST_P(ProvidersDumpTest, FindsTheRecordUnderTheMarker) {
    EXPECT_EQ(provider_owner_from_providers_dump(GetParam().dump, AUTHORITY), GetParam().owner);
}

INSTANTIATE_TEST_SUITE_P(
    CapturedDumps, ProvidersDumpTest,
    testing::Values(
        // The whole report as Android 9-12 print it: the holder is named under
        // its component first, then under the authority.
        DumpCase{"AsAndroidPrintsIt",
                 "Registered ContentProviders:\n"
                 "  com.foreign.launcher/.UserAppsProvider:\n"
                 "    Provider{9c3b0f2 com.foreign.launcher/.UserAppsProvider}\n"
                 "\n"
                 "ContentProvider Authorities:\n"
                 "  [com.android.contacts]:\n"
                 "    Provider{1f2e3d4 com.android.providers.contacts/.ContactsProvider2}\n"
                 "      applicationInfo=ApplicationInfo{2b7c9d1 com.android.providers.contacts}\n"
                 "  [com.geely.appstore.AppstoreProvider]:\n"
                 "    Provider{9c3b0f2 com.foreign.launcher/.UserAppsProvider}\n"
                 "      applicationInfo=ApplicationInfo{5a1e2f0 com.foreign.launcher}\n",
                 "com.foreign.launcher"},
        DumpCase{"RecordOnThirdLine",
                 "ContentProvider Authorities:\n  [com.android.contacts]:\n"
                 "    Provider{1f2e3d4 com.android.providers.contacts/.ContactsProvider2}\n"
                 "  [com.geely.appstore.AppstoreProvider]:\n    applicationInfo=ApplicationInfo{5a}\n"
                 "    authority=com.geely.appstore.AppstoreProvider\n"
                 "    Provider{9c3b0f2 com.foreign.launcher/.UserAppsProvider}\n",
                 "com.foreign.launcher"},
        DumpCase{"RecordBeyondFourLines",
                 "  [com.geely.appstore.AppstoreProvider]:\n    a\n    b\n    c\n    d\n"
                 "    Provider{9c3b0f2 com.too.far/.P}\n",
                 std::nullopt},
        DumpCase{"SecondMarkerHasTheRecord",
                 "  [com.geely.appstore.AppstoreProvider]:\n    nothing here\n\n"
                 "Registered ContentProviders:\n  [com.geely.appstore.AppstoreProvider]:\n"
                 "    Provider{77 com.second.holder/com.second.holder.Store$Impl}\n",
                 "com.second.holder"},
        DumpCase{"OtherAuthorityOnly",
                 "  [com.android.contacts]:\n    Provider{1 com.android.providers.contacts/.P}\n", std::nullopt},
        DumpCase{"LastComponentAfterABlank",
                 "[com.geely.appstore.AppstoreProvider]:\nProvider{ab a.b/.C  c.d/.E}\n", "c.d"},
        DumpCase{"NoBlankBeforeComponent", "[com.geely.appstore.AppstoreProvider]:\nProvider{a.b/.C}\n",
                 std::nullopt},
        DumpCase{"MarkerAtTheEnd", "  [com.geely.appstore.AppstoreProvider]:", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProviderConflictReport, NamesTheOwnerOrSaysUnknown) {
    const std::string rule(72, '=');
    const std::string body_start = "\n" + rule +
                                   "\nERROR: ContentProvider conflict. Pellaro was not installed.\n"
                                   "   authority:     com.geely.appstore.AppstoreProvider\n";
    const std::string body_end =
        "Pellaro contains this provider inside its main APK, so Android rejects\n"
        "the install with INSTALL_FAILED_CONFLICTING_PROVIDER.\n"
        "Remove the conflicting package, or use a Pellaro build without the\n"
        "Launcher user-app-list feature. Foreign packages are never removed automatically.\n" +
        rule + "\n\n";

    testing::internal::CaptureStdout();
    print_appstore_provider_conflict("com.foreign.launcher");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              body_start + "   owner package: com.foreign.launcher\n" + body_end);

    testing::internal::CaptureStdout();
    print_appstore_provider_conflict(std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              body_start + "   owner package: unknown (possibly a disabled provider)\n" + body_end);
}

}  // namespace
}  // namespace installer
