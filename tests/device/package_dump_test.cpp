// Readers of `dumpsys package PKG` on captured report text.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "installer/device/package_dump.h"
#include "tests/support/case_name.h"

namespace installer {
namespace {

using pellaro_test::PrintTo;

// Checks the readers of a package report: version, requested permissions, permissions granted at
// install, and the services declared for an interface. Three of them run over tables of cases,
// where a small fixture class ties a case type to one test body; the table then pairs report text
// with the expected result. One captured report serves several tables, so an edit to it can change
// the expected values of all those readers, while the short made-up reports each isolate one rule.
// The package name is shared because the readers need it to write short class names out.
const std::string PKG = "com.corvane.client";

// A report as an Android 9-12 unit prints it ("dumpsys package P": the
// resolver tables of IntentResolver.dumpMap with ComponentResolver's filter
// lines, then Settings.dumpPackageLPr), cut to the parts the readers look at.
// Services appear only in the resolver table; a class inside the package is
// printed short (ComponentName.printShortString).
const std::string CAPTURED_REPORT = R"(Activity Resolver Table:
  Non-Data Actions:
      android.intent.action.MAIN:
        5b1c7a9 com.corvane.client/.MainActivity filter 3e8a0e2
          Action: "android.intent.action.MAIN"

Service Resolver Table:
  Non-Data Actions:
      android.accessibilityservice.AccessibilityService:
        4c2a1f0 com.corvane.client/.hu.service.FloatingOverlayAccessibilityService filter 9e13b2d permission android.permission.BIND_ACCESSIBILITY_SERVICE
          Action: "android.accessibilityservice.AccessibilityService"
      android.service.notification.NotificationListenerService:
        77d05a3 com.corvane.client/com.corvane.hu.media.CorvaneMediaSessionListener filter 1b8e6c4 permission android.permission.BIND_NOTIFICATION_LISTENER_SERVICE
          Action: "android.service.notification.NotificationListenerService"

Packages:
  Package [com.corvane.client] (3c5e9e1):
    userId=10087
    pkg=Package{1a2b3c4 com.corvane.client}
    codePath=/data/app/com.corvane.client-1
    versionCode=120 minSdk=26 targetSdk=29
    versionName=2.4.1
    splits=[base]
    requested permissions:
      android.permission.INTERNET
      android.permission.READ_SMS: restricted=true
      geely.oneos.permission.SERVICE
    install permissions:
      android.permission.INTERNET: granted=true
    User 0: ceDataInode=4096 installed=true hidden=false stopped=false enabled=0
      runtime permissions:
        android.permission.READ_SMS: granted=true
)";

// One report text and what both the parser and the formatter must make of it. The parsed fields
// and the formatted line are listed separately because they differ on purpose: an empty name is
// kept in the result but left out of the line.
struct VersionCase {
    // Becomes part of the test's name through the generator at the end of the table, so it must be
    // unique within the table and hold only letters and digits, as googletest demands.
    const char* name;
    std::string combined;
    // Empty when no occurrence of versionCode carries a usable number, which is not the same as a
    // code of 0.
    std::optional<std::int64_t> code;
    // An empty optional means that no versionName line was seen, and an empty string that the line
    // was there without a value. The second still counts as installed.
    std::optional<std::string> version_name;
    // False expects no result at all; code and version_name are then not compared, because there
    // is nothing to compare them with.
    bool found;
    std::string formatted;
};

class InstalledVersionTest : public testing::TestWithParam<VersionCase> {};

TEST_P(InstalledVersionTest, ReadsVersionLines) {
    const auto& c = GetParam();
    const auto info = parse_installed_version_info(PKG, c.combined);
    // Fatal, so a wrong verdict on whether the package is installed ends the case before its
    // fields are looked at.
    ASSERT_EQ(info.has_value(), c.found);
    if (info) {
        EXPECT_EQ(info->package, PKG);
        EXPECT_EQ(info->version_code, c.code);
        EXPECT_EQ(info->version_name, c.version_name);
    }
    // Also runs when nothing was found, since the formatter takes the empty optional itself and
    // must answer "not installed".
    EXPECT_EQ(format_version_info(info), c.formatted);
}

// The first usable value wins. For the code that is the first occurrence followed by a number that
// fits 64 bits: abc is passed over for 7, 99999999999999999999 for 12, and a bare versionCode= for
// the 15 later on its line. For the name it is the first line even if blank, so 9.9 after an empty
// versionName is ignored. A report with neither line means not installed, even if it has a Package
// heading. The name keeps inner blanks and loses outer ones, a carriage return included.
INSTANTIATE_TEST_SUITE_P(
    CapturedReports, InstalledVersionTest,
    testing::Values(
        VersionCase{"FullReport", CAPTURED_REPORT + "\n", 120, "2.4.1", true,
                    "versionCode=120, versionName=2.4.1"},
        VersionCase{"EmptyVersionName", "  Package [x]:\n    versionName=\n\n", std::nullopt, "", true,
                    "installed, version unknown"},
        VersionCase{"UnknownPackage", "\nUnable to find package: com.corvane.client", std::nullopt,
                    std::nullopt, false, "not installed"},
        VersionCase{"NotFoundAnyCase", "Package com.corvane.client NOT FOUND\n", std::nullopt, std::nullopt,
                    false, "not installed"},
        VersionCase{"NoVersionLines", "Packages:\n  Package [com.corvane.client]\n\n", std::nullopt,
                    std::nullopt, false, "not installed"},
        VersionCase{"CodeWithoutDigitsDoesNotCount", "versionCode=abc\nversionCode=7 minSdk=21\n", 7,
                    std::nullopt, true, "versionCode=7"},
        VersionCase{"LaterOccurrenceOnTheSameLine", "x versionCode= versionCode=15\n", 15, std::nullopt,
                    true, "versionCode=15"},
        VersionCase{"FirstOfTwoBlocksWins",
                    "versionCode=300 minSdk=28\nversionName=3.0\nversionCode=100\nversionName=1.0\n", 300,
                    "3.0", true, "versionCode=300, versionName=3.0"},
        VersionCase{"FirstNameSettlesEvenEmpty", "versionName=  \nversionName=9.9\nversionCode=4\n", 4, "",
                    true, "versionCode=4"},
        VersionCase{"NameKeepsInnerBlanks", "    versionName= 1.0 beta (build 7) \n", std::nullopt,
                    "1.0 beta (build 7)", true, "versionName=1.0 beta (build 7)"},
        VersionCase{"NumberTooLargeDoesNotCount", "versionCode=99999999999999999999\nversionCode=12\n", 12,
                    std::nullopt, true, "versionCode=12"},
        VersionCase{"CarriageReturnLines", "versionCode=5 targetSdk=28\r\nversionName=5.0\r\n", 5, "5.0", true,
                    "versionCode=5, versionName=5.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatVersionInfo, EmptyInfoIsNotInstalled) {
    EXPECT_EQ(format_version_info(std::nullopt), "not installed");
    // A default-made info has neither package nor version and reads like no info; with a package
    // alone, as on the next line, it reads as installed.
    EXPECT_EQ(format_version_info(VersionInfo{}), "not installed");
    EXPECT_EQ(format_version_info(VersionInfo{"p", std::nullopt, std::nullopt}), "installed, version unknown");
    // A code of 0 is a value and gets printed, and a known version is shown even without a package
    // name.
    EXPECT_EQ(format_version_info(VersionInfo{std::nullopt, 0, "1"}), "versionCode=0, versionName=1");
}

// One report and the names its requested section must yield. The expected names are a set, so
// neither their order nor a repeat in the report matters.
struct PermissionCase {
    const char* name;
    std::string dump;
    std::set<std::string> permissions;
};

class RequestedPermissionsTest : public testing::TestWithParam<PermissionCase> {};

TEST_P(RequestedPermissionsTest, ReadsTheRequestedSection) {
    // The reader takes no package name: it goes by the section's heading alone, so the text should
    // be the report of one package.
    EXPECT_EQ(parse_requested_permissions(GetParam().dump), GetParam().permissions);
}

// The section starts after its heading line and runs on over blank lines, a repeated heading and
// words without a dot, such as NOTE. It ends at the install, granted or User 0 heading, and a
// second requested section after that is not read, hence no later.ignored.P. Text on the heading
// line itself is not a permission, so "requested permissions: a.b.C" yields only d.e.F from the
// line below. In the captured report the ": restricted=true" after READ_SMS is cut off and only
// the name is kept.
INSTANTIATE_TEST_SUITE_P(
    CapturedReports, RequestedPermissionsTest,
    testing::Values(
        PermissionCase{"FullReport", CAPTURED_REPORT,
                       {"android.permission.INTERNET", "android.permission.READ_SMS",
                        "geely.oneos.permission.SERVICE"}},
        PermissionCase{"NoSection", "Packages:\n  versionCode=1\n", {}},
        PermissionCase{"EndsAtUserZero",
                       "requested permissions:\n  a.b.C\n\n  User 0: installed=true\n  x.y.Z\n",
                       {"a.b.C"}},
        PermissionCase{"EndsAtGrantedPermissions",
                       "requested permissions:\n  a.b.C\n  granted permissions:\n  x.y.Z\n", {"a.b.C"}},
        PermissionCase{"SkipsOtherLinesAndRepeatedHeader",
                       "requested permissions:\n  NOTE\n  requested permissions:\n\n  a.b.C\n"
                       "install permissions:\nrequested permissions:\n  later.ignored.P\n",
                       {"a.b.C"}},
        PermissionCase{"HeaderLineIsNotAPermission", "  requested permissions: a.b.C\n  d.e.F\n", {"d.e.F"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One report, the interface asked for, and the components expected for it in the form
// package/full.class.Name.
struct ServiceCase {
    const char* name;
    std::string dump;
    // A view owns no text, so a case must name something that lives for the whole run, such as the
    // interface constants, and not a temporary string.
    std::string_view interface_name;
    // A vector and not a set, because the order in which the services are found and the absence of
    // repeats are both part of the result.
    std::vector<std::string> components;
};

class DeclaredServicesTest : public testing::TestWithParam<ServiceCase> {};

TEST_P(DeclaredServicesTest, FindsOwnComponentsForTheInterface) {
    const auto& c = GetParam();
    // PKG decides which components count as the package's own and fills in the class names printed
    // short, such as .A.
    EXPECT_EQ(parse_declared_services(PKG, c.dump, c.interface_name), c.components);
}

// Two report forms are read. In the service table, a line counts if it has an id, the package's
// component, a class and a filter, and stands under the interface's key or is followed by an
// Action naming it; tables of other kinds are ignored. In the record form, "Service [NAME]:" owns
// the lines up to a blank line or the next record, and yields one component however often the
// interface occurs. Both forms give full class names, so .A and com.corvane.client.A are listed
// once. A record name without a slash is trimmed and put behind the package unexpanded.
INSTANTIATE_TEST_SUITE_P(
    CapturedReports, DeclaredServicesTest,
    testing::Values(
        ServiceCase{"Accessibility",
                    CAPTURED_REPORT,
                    ACCESSIBILITY_SERVICE_INTERFACE,
                    {"com.corvane.client/com.corvane.client.hu.service.FloatingOverlayAccessibilityService"}},
        ServiceCase{"NotificationListener",
                    CAPTURED_REPORT,
                    NOTIFICATION_LISTENER_INTERFACE,
                    {"com.corvane.client/com.corvane.hu.media.CorvaneMediaSessionListener"}},
        ServiceCase{"ListedUnderOtherKeyButFilterNamesTheAction",
                    "Service Resolver Table:\n  Schemes:\n      content:\n"
                    "        1 com.corvane.client/.A filter 2\n"
                    "          Action: \"android.accessibilityservice.AccessibilityService\"\n"
                    "          Scheme: \"content\"\n",
                    ACCESSIBILITY_SERVICE_INTERFACE,
                    {"com.corvane.client/com.corvane.client.A"}},
        ServiceCase{"TableOfOtherKindsAndOtherPackagesLeftOut",
                    "Receiver Resolver Table:\n  Non-Data Actions:\n"
                    "      android.accessibilityservice.AccessibilityService:\n"
                    "        1 com.corvane.client/.R filter 2\n\n"
                    "Service Resolver Table:\n  Non-Data Actions:\n"
                    "      android.accessibilityservice.AccessibilityService:\n"
                    "        3 com.foreign/.Spy filter 4\n"
                    "        5 com.corvane.client/.A filter 6\n"
                    "        7 com.corvane.client/com.corvane.client.A filter 8\n"
                    "      android.service.notification.NotificationListenerService:\n"
                    "        9 com.corvane.client/.L filter a\n\n"
                    "  Full MIME Types:\n      text/plain:\n        b com.corvane.client/.T filter c\n\n"
                    "Permissions:\n      android.accessibilityservice.AccessibilityService:\n"
                    "        d com.corvane.client/.P filter e\n",
                    ACCESSIBILITY_SERVICE_INTERFACE,
                    {"com.corvane.client/com.corvane.client.A"}},
        ServiceCase{"NotAFilterLine",
                    "Service Resolver Table:\n  Non-Data Actions:\n"
                    "      android.accessibilityservice.AccessibilityService:\n"
                    "        1 com.corvane.client/.A\n        2 /.B filter 3\n"
                    "        4 com.corvane.client/ filter 5\n        com.corvane.client/.C filter\n",
                    ACCESSIBILITY_SERVICE_INTERFACE,
                    {}},
        // Older units (and some vendor builds) print one record per service.
        ServiceCase{"RecordForm",
                    "Service [com.corvane.client/.hu.service.FloatingOverlayAccessibilityService]:\n"
                    "    Action: \"android.accessibilityservice.AccessibilityService\"\n"
                    "    meta-data: android.accessibilityservice\n\n"
                    "Service [com.corvane.client/com.corvane.hu.media.CorvaneMediaSessionListener]:\n"
                    "    Action: \"android.service.notification.NotificationListenerService\"\n",
                    ACCESSIBILITY_SERVICE_INTERFACE,
                    {"com.corvane.client/com.corvane.client.hu.service.FloatingOverlayAccessibilityService"}},
        ServiceCase{"WithoutSlashTakenAsItStands",
                    "Service [.Plain]:\n  android.accessibilityservice.AccessibilityService\n"
                    "Service [ Other ]:\n  android.accessibilityservice.AccessibilityService\n",
                    ACCESSIBILITY_SERVICE_INTERFACE,
                    {"com.corvane.client/.Plain", "com.corvane.client/Other"}},
        ServiceCase{"OtherPackageAndDuplicatesLeftOut",
                    "Service [com.foreign/.Spy]:\n  android.accessibilityservice.AccessibilityService\n"
                    "Service [com.corvane.client/.A]:\n  android.accessibilityservice.AccessibilityService\n"
                    "Service [com.corvane.client/com.corvane.client.A]:\n"
                    "  android.accessibilityservice.AccessibilityService\n",
                    ACCESSIBILITY_SERVICE_INTERFACE,
                    {"com.corvane.client/com.corvane.client.A"}},
        ServiceCase{"BlankLineEndsTheRecord",
                    "Service [com.corvane.client/.A]:\n   \n  android.accessibilityservice.AccessibilityService\n",
                    ACCESSIBILITY_SERVICE_INTERFACE,
                    {}},
        ServiceCase{"InterfaceUsedOncePerRecord",
                    "Service [com.corvane.client/.A]:\n  android.accessibilityservice.AccessibilityService\n"
                    "  android.accessibilityservice.AccessibilityService\n"
                    "Service [com.corvane.client/.B]:\n  meta\n"
                    "  android.accessibilityservice.AccessibilityService\n",
                    ACCESSIBILITY_SERVICE_INTERFACE,
                    {"com.corvane.client/com.corvane.client.A", "com.corvane.client/com.corvane.client.B"}},
        ServiceCase{"NotARecord",
                    "Service []:\n  android.accessibilityservice.AccessibilityService\n"
                    "Service [com.corvane.client/.A] x\n  android.accessibilityservice.AccessibilityService\n"
                    "Service [com.corvane.client/.B\n  android.accessibilityservice.AccessibilityService\n",
                    ACCESSIBILITY_SERVICE_INTERFACE,
                    {}},
        // The record form under the table's heading (a vendor build printing
        // the old records in the new section) is read as records are anywhere.
        ServiceCase{"RecordFormUnderTheTableHeading",
                    "Service Resolver Table:\n"
                    "  Service [com.corvane.client/.hu.service.FloatingOverlayAccessibilityService]:\n"
                    "    Action: \"android.accessibilityservice.AccessibilityService\"\n\n"
                    "  Service [com.corvane.client/com.corvane.hu.media.CorvaneMediaSessionListener]:\n"
                    "    Action: \"android.service.notification.NotificationListenerService\"\n",
                    ACCESSIBILITY_SERVICE_INTERFACE,
                    {"com.corvane.client/com.corvane.client.hu.service.FloatingOverlayAccessibilityService"}},
        ServiceCase{"ListenerRecordUnderTheTableHeading",
                    "Service Resolver Table:\n  Non-Data Actions:\n"
                    "  Service [com.corvane.client/com.corvane.hu.media.CorvaneMediaSessionListener]:\n"
                    "    android.service.notification.NotificationListenerService\n",
                    NOTIFICATION_LISTENER_INTERFACE,
                    {"com.corvane.client/com.corvane.hu.media.CorvaneMediaSessionListener"}},
        // Both forms in one report, each naming a service of its own, in the order found.
        ServiceCase{"BothFormsInOneReport",
                    "Service [com.corvane.client/.Old]:\n"
                    "    Action: \"android.accessibilityservice.AccessibilityService\"\n\n" +
                        std::string(CAPTURED_REPORT),
                    ACCESSIBILITY_SERVICE_INTERFACE,
                    {"com.corvane.client/com.corvane.client.Old",
                     "com.corvane.client/com.corvane.client.hu.service.FloatingOverlayAccessibilityService"}},
        // One component in both forms (short and full class) is listed once.
        ServiceCase{"OneComponentInBothFormsListedOnce",
                    "Service Resolver Table:\n  Non-Data Actions:\n"
                    "      android.accessibilityservice.AccessibilityService:\n"
                    "        1 com.corvane.client/.A filter 2\n"
                    "          Action: \"android.accessibilityservice.AccessibilityService\"\n"
                    "  Service [com.corvane.client/com.corvane.client.A]:\n"
                    "    Action: \"android.accessibilityservice.AccessibilityService\"\n",
                    ACCESSIBILITY_SERVICE_INTERFACE,
                    {"com.corvane.client/com.corvane.client.A"}},
        ServiceCase{"DollarInClassName",
                    "  Service [com.corvane.client/.Outer$Inner]:\n"
                    "    android.accessibilityservice.AccessibilityService\n",
                    ACCESSIBILITY_SERVICE_INTERFACE,
                    {"com.corvane.client/com.corvane.client.Outer$Inner"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the install section counts. In the captured report INTERNET is granted there, while
// READ_SMS is granted under runtime permissions for user 0 and stays out. The value must be
// exactly true, so a.b.E with trueish is not granted. In the last case a.b.C lacks the colon after
// its name, which ends the section, and so the well-formed a.b.D below it is not read either.
TEST(InstallGrantedPermissions, ReadsGrantedLinesOfTheInstallSection) {
    // Settings.dumpPackageLPr / dumpInstallPermissionsLPr: "NAME: granted=BOOL",
    // with ", flags=[ ... ]" when the permission has flags.
    const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
        {CAPTURED_REPORT, {"android.permission.INTERNET"}},
        {"    install permissions:\n      a.b.C: granted=true, flags=[ SYSTEM_FIXED ]\n"
         "      a.b.D: granted=false\n      a.b.E: granted=trueish\n"
         "    User 0: ceDataInode=1\n      runtime permissions:\n        a.b.F: granted=true\n",
         {"a.b.C"}},
        {"requested permissions:\n  a.b.C: granted=true\n", {}},
        {"install permissions:\n  a.b.C granted=true\n  a.b.D: granted=true\n", {}},
    };
    // The dump is added to the message because a loop over plain pairs has no case name that would
    // tell which entry failed.
    for (const auto& [dump, granted] : cases) EXPECT_EQ(parse_install_granted_permissions(dump), granted) << dump;
}

TEST(RuntimePermissions, ReadsEveryLineOfTheUsersRuntimeSection) {
    // Settings.dumpRuntimePermissionsLPr under "User N:": "NAME: granted=BOOL"
    // (Android 9), with ", flags=[ ... ]" from Android 10; granted or not, the
    // permission is a runtime one of the app.
    const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
        {"    User 0: ceDataInode=1 installed=true\n      runtime permissions:\n"
         "        android.permission.CAMERA: granted=false, flags=[ USER_SENSITIVE_WHEN_GRANTED|USER_SENSITIVE_WHEN_DENIED ]\n"
         "        android.permission.RECORD_AUDIO: granted=true\n"
         "      enabledComponents:\n        com.a.B\n",
         {"android.permission.CAMERA", "android.permission.RECORD_AUDIO"}},
        // The install section is not the runtime one.
        {"    install permissions:\n      android.permission.INTERNET: granted=true\n", {}},
        {"", {}},
    };
    for (const auto& [dump, runtime] : cases) EXPECT_EQ(parse_runtime_permissions(dump), runtime) << dump;
}

TEST(PermissionRecords, ReadsEachRecordsProtection) {
    // "dumpsys package android": the permission service's records of the
    // permissions whose source package was asked for (BasePermission's
    // dumpPermissionsLPr: "Permission [NAME] (HASH):", then "sourcePackage=",
    // then "uid=U gids=... type=T prot=LEVEL" with PermissionInfo's
    // protectionToString), one record after another.
    const std::string records = "Permissions:\n"
                                "  Permission [android.permission.REBOOT] (3c2a1f0):\n"
                                "    sourcePackage=android\n"
                                "    uid=1000 gids=null type=0 prot=signature|privileged\n"
                                "    perm=Permission{8d0e5b2 android.permission.REBOOT}\n"
                                "    packageSetting=PackageSetting{41f9c7e android/1000}\n"
                                "  Permission [android.permission.CAMERA] (b71e0d4):\n"
                                "    sourcePackage=android\n"
                                "    uid=1000 gids=null type=0 prot=dangerous|instant\n"
                                "  Permission [android.permission.BROKEN] (1a2b3c4):\n"
                                "    sourcePackage=android\n"
                                "\n"
                                "Packages:\n"
                                "  Package [android] (9f3e2d1):\n"
                                "    userId=1000\n";
    const std::map<std::string, std::string> expected = {{"android.permission.REBOOT", "signature|privileged"},
                                                         {"android.permission.CAMERA", "dangerous|instant"}};
    EXPECT_EQ(parse_permission_records(records), expected);
    EXPECT_TRUE(parse_permission_records("").empty());
}

TEST(ServiceList, ReadsTheRunningServicesOfCmdList) {
    // cmds/cmd/cmd.cpp, "cmd -l": "Currently running services:", then "  NAME" a line.
    EXPECT_EQ(parse_service_list("Currently running services:\n  activity\n  appops\n  deviceidle\n"),
              (std::set<std::string>{"activity", "appops", "deviceidle"}));
    EXPECT_TRUE(parse_service_list("").empty());
}

TEST(CanonicalComponent, WritesShortClassNamesOut) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"com.x", "com.x"},
        {".Svc", ".Svc"},
        {"com.x/.Svc", "com.x/com.x.Svc"},
        {"com.x/com.y.Svc", "com.x/com.y.Svc"},
        {"com.x/.a/b", "com.x/com.x.a/b"},
        {"com.x/", "com.x/"},
    };
    for (const auto& [value, canonical] : cases) EXPECT_EQ(_canonical_component(value), canonical) << value;
}

}  // namespace
}  // namespace installer
