// Traits of vendor builds a field probe tells apart: app-ops the build left
// out, the package report's service records, services the unit does not run.
// Each expected text is written from the AOSP source named beside it
// (frameworks/base unless said otherwise).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sim_applets/applet_fixture.h"

namespace {

class VendorTraitsTest : public pellaro_test::AppletFixture {};

// services/core/java/com/android/server/appop/AppOpsService.java (Shell.parseUserOpMode /
// strOpToOp: "Error: " + "Unknown operation string: " + op, on standard error, -1 -> 255).
TEST_F(VendorTraitsTest, MissingAppOpAnswersAsAnOpTheReleaseLacks) {
    // Android 10 lacks MANAGE_EXTERNAL_STORAGE (AppOpsManager.OP_MANAGE_EXTERNAL_STORAGE is from 11).
    use_profile(R"({"extends": "android10"})");
    const auto lacking = run({"appops", "set", "com.mapline.navigator", "MANAGE_EXTERNAL_STORAGE", "allow"});
    ASSERT_EQ(lacking.exit_status, 255);

    reboot_fresh();
    use_profile(R"({"extends": "android11", "traits": {"missing_app_ops": ["MANAGE_EXTERNAL_STORAGE",
                                                                           "android:query_all_packages"]},
                    "packages": {"com.mapline.navigator": {"appops": {"QUERY_ALL_PACKAGES": "allow",
                                                                      "CAMERA": "allow"}}}})");
    const auto set = run({"appops", "set", "com.mapline.navigator", "MANAGE_EXTERNAL_STORAGE", "allow"});
    EXPECT_EQ(set.exit_status, lacking.exit_status);
    EXPECT_EQ(set.out, lacking.out);
    EXPECT_EQ(set.err, lacking.err);
    EXPECT_EQ(set.err, "Error: Unknown operation string: MANAGE_EXTERNAL_STORAGE\n");

    struct OpCase {
        std::vector<std::string> words;
        int exit;
        const char* out;
        const char* err;
    };
    const std::vector<OpCase> cases = {
        {{"appops", "get", "com.mapline.navigator", "android:manage_external_storage"}, 255, "",
         "Error: Unknown operation string: android:manage_external_storage\n"},
        {{"appops", "get", "com.mapline.navigator", "QUERY_ALL_PACKAGES"}, 255, "",
         "Error: Unknown operation string: QUERY_ALL_PACKAGES\n"},
        {{"cmd", "appops", "set", "--user", "0", "com.mapline.navigator", "QUERY_ALL_PACKAGES", "ignore"}, 255, "",
         "Error: Unknown operation string: QUERY_ALL_PACKAGES\n"},
        // Ops the build kept answer as ever; the package's modes leave the missing op out.
        {{"appops", "get", "com.mapline.navigator", "WAKE_LOCK"}, 0, "No operations.\nDefault mode: allow\n", ""},
        {{"appops", "get", "com.mapline.navigator"}, 0, "CAMERA: allow\nSYSTEM_ALERT_WINDOW: allow\n", ""},
    };
    for (const auto& c : cases) {
        const auto answer = run(c.words);
        EXPECT_EQ(answer.exit_status, c.exit) << c.words[3];
        EXPECT_EQ(answer.out, c.out) << c.words[3];
        EXPECT_EQ(answer.err, c.err) << c.words[3];
    }
    use_profile(R"({"extends": "android11", "traits": {"missing_app_ops": "CAMERA"}})");
    EXPECT_NE(run({"appops", "get", "com.mapline.navigator"}).err.find("trait \"missing_app_ops\" must list"),
              std::string::npos);
}

// Android 9-12 print a service only as a filter line of the service resolver table
// (services/core/java/com/android/server/pm/ComponentResolver.java dumpServiceResolvers,
// IntentResolver.java dumpMap); older and some vendor builds print "Service [P/.Cls]:"
// records instead.
TEST_F(VendorTraitsTest, ServiceRecordsOnlyLeaveTheResolverTableOut) {
    const std::string record = "  Service [com.soundwave.player/.control.SteeringKeysService]:\n";
    const std::string filter = " com.soundwave.player/.control.SteeringKeysService filter ";
    struct RecordCase {
        const char* value;
        bool table;
        bool records;
    };
    for (const RecordCase& c : std::vector<RecordCase>{{"false", true, false}, {"true", true, true}, {"\"only\"", false, true}}) {
        use_profile(std::string(R"({"extends": "stock", "traits": {"service_records": )") + c.value + "}}");
        const auto answer = run({"dumpsys", "package", "com.soundwave.player"});
        ASSERT_EQ(answer.exit_status, 0) << c.value << answer.err;
        EXPECT_EQ(answer.out.find("Service Resolver Table:") != std::string::npos, c.table) << c.value;
        EXPECT_EQ(answer.out.find(filter) != std::string::npos, c.table) << c.value;
        EXPECT_EQ(answer.out.find(record) != std::string::npos, c.records) << c.value;
        // The activities keep their table.
        EXPECT_NE(answer.out.find("Activity Resolver Table:"), std::string::npos) << c.value;
        if (c.records) {
            EXPECT_NE(answer.out.find(record + "    packageName=com.soundwave.player\n"), std::string::npos);
            EXPECT_NE(answer.out.find("    Action: \"android.accessibilityservice.AccessibilityService\"\n"),
                      std::string::npos);
        }
    }
    use_profile(R"({"extends": "stock", "traits": {"service_records": "sometimes"}})");
    const auto refused = run({"dumpsys", "package", "com.soundwave.player"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.err.find("trait \"service_records\" must be true, false or \"only\""), std::string::npos);
}

// frameworks/native/cmds/cmd/cmd.cpp: "cmd -l" prints "Currently running services:" and each
// service the service manager lists (sorted) after two spaces, status 0; a service it cannot
// find: "cmd: Can't find service: " + name on standard error, status 20.
TEST_F(VendorTraitsTest, CmdListsItsServicesAndMissesTheMissingOnes) {
    const auto all = run({"cmd", "-l"});
    EXPECT_EQ(all.exit_status, 0);
    EXPECT_EQ(all.out,
              "Currently running services:\n  activity\n  appops\n  deviceidle\n  notification\n  package\n"
              "  power\n  settings\n  wifi\n");
    EXPECT_EQ(all.err, "");

    use_profile(R"({"extends": "stock", "traits": {"missing_services": ["deviceidle", "wifi"]}})");
    const auto listed = run({"cmd", "-l"});
    EXPECT_EQ(listed.exit_status, 0);
    EXPECT_EQ(listed.out,
              "Currently running services:\n  activity\n  appops\n  notification\n  package\n  power\n  settings\n");
    struct ServiceCase {
        std::vector<std::string> words;
        int exit;
        const char* out;
        const char* err;
    };
    const std::vector<ServiceCase> cases = {
        {{"cmd", "wifi", "status"}, 20, "", "cmd: Can't find service: wifi\n"},
        {{"cmd", "deviceidle", "whitelist", "+com.radiowave.fm"}, 20, "", "cmd: Can't find service: deviceidle\n"},
        {{"cmd", "vendorservice"}, 20, "", "cmd: Can't find service: vendorservice\n"},
        // Only "-l" alone lists; anything after it makes "-l" a service name.
        {{"cmd", "-l", "package"}, 20, "", "cmd: Can't find service: -l\n"},
        {{"cmd"}, 20, "", "cmd: No service specified; use -l to list all services\n"},
        {{"cmd", "package", "path", "com.radiowave.fm"}, 0, "package:/data/app/com.radiowave.fm-1/base.apk\n", ""},
    };
    for (const auto& c : cases) {
        const auto answer = run(c.words);
        const std::string words = c.words.size() > 1 ? c.words[1] : "";
        EXPECT_EQ(answer.exit_status, c.exit) << words;
        EXPECT_EQ(answer.out, c.out) << words;
        EXPECT_EQ(answer.err, c.err) << words;
    }

    // frameworks/native/cmds/dumpsys/dumpsys.cpp: "Can't find service: " + name on standard
    // error, and dumpsys still ends with 0.
    use_profile(R"({"extends": "stock", "traits": {"missing_services": ["package"]}})");
    const auto dump = run({"dumpsys", "package", "com.radiowave.fm"});
    EXPECT_EQ(dump.exit_status, 0);
    EXPECT_EQ(dump.out, "");
    EXPECT_EQ(dump.err, "Can't find service: package\n");
    EXPECT_EQ(run({"cmd", "package", "path", "com.radiowave.fm"}).err, "cmd: Can't find service: package\n");
}

}  // namespace
