// What a restart does to the simulated unit's state: each value the build
// resets goes back to its first-boot value, everything else stays.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/applets/boot_reset.h"

namespace {

using headunit_applets::Package;
using headunit_applets::UnitState;

UnitState first_boot() {
    UnitState state;
    state.settings["secure"]["enabled_accessibility_services"] = "stock/.Service";
    state.settings["global"]["wifi_on"] = "0";
    state.properties["persist.x"] = "first";
    state.deviceidle_whitelist = {"com.stock"};
    Package stock;
    stock.name = "com.stock";
    stock.appops["CAMERA"] = "ignore";
    stock.granted_permissions = {"android.permission.CAMERA"};
    state.packages["com.stock"] = stock;
    return state;
}

// The first boot's state after the run changed one value of each kind and installed an app.
UnitState after_the_run() {
    UnitState state = first_boot();
    state.settings["secure"]["enabled_accessibility_services"] = "stock/.Service:com.corvane.client/.Overlay";
    state.settings["global"]["wifi_on"] = "1";
    state.settings["system"]["added"] = "1";
    state.properties["persist.x"] = "run";
    state.deviceidle_whitelist = {"com.corvane.client"};
    state.packages["com.stock"].appops["CAMERA"] = "allow";
    state.packages["com.stock"].granted_permissions = {};
    Package suite;
    suite.name = "com.corvane.client";
    suite.appops["SYSTEM_ALERT_WINDOW"] = "allow";
    suite.granted_permissions = {"android.permission.RECORD_AUDIO"};
    state.packages["com.corvane.client"] = suite;
    state.started_activities = {{"com.corvane.client/.Main", 1.0}};
    return state;
}

TEST(BootReset, EachNamedValueGoesBackToItsFirstBootValue) {
    struct Case {
        std::string subject;
        std::string (*read)(const UnitState&);
        std::string first_boot;  // what the reset gives it
    };
    const Case cases[] = {
        {"secure enabled_accessibility_services",
         [](const UnitState& s) { return s.settings.at("secure").at("enabled_accessibility_services"); },
         "stock/.Service"},
        {"global wifi_on", [](const UnitState& s) { return s.settings.at("global").at("wifi_on"); }, "0"},
        // A value the first boot did not have is unset.
        {"system added",
         [](const UnitState& s) { return std::to_string(s.settings.at("system").count("added")); }, "0"},
        {"property persist.x", [](const UnitState& s) { return s.properties.at("persist.x"); }, "first"},
        {"deviceidle whitelist com.corvane.client",
         [](const UnitState& s) { return std::to_string(s.deviceidle_whitelist.size()); }, "0"},
        {"appops com.stock CAMERA", [](const UnitState& s) { return s.packages.at("com.stock").appops.at("CAMERA"); },
         "ignore"},
        {"appops com.corvane.client SYSTEM_ALERT_WINDOW (пользователь 0)",
         [](const UnitState& s) {
             return std::to_string(s.packages.at("com.corvane.client").appops.count("SYSTEM_ALERT_WINDOW"));
         },
         "0"},
        {"com.stock android.permission.CAMERA",
         [](const UnitState& s) { return std::to_string(s.packages.at("com.stock").granted_permissions.size()); }, "1"},
        {"com.corvane.client android.permission.RECORD_AUDIO",
         [](const UnitState& s) {
             return std::to_string(s.packages.at("com.corvane.client").granted_permissions.size());
         },
         "0"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(headunit_applets::is_boot_subject(c.subject)) << c.subject;
        const UnitState run = after_the_run();
        UnitState restarted = run;
        headunit_applets::restart_state(restarted, first_boot(), {c.subject});
        EXPECT_EQ(c.read(restarted), c.first_boot) << c.subject;
        EXPECT_NE(c.read(run), c.first_boot) << c.subject;
    }
}

TEST(BootReset, ARestartWithoutResetsKeepsEveryValueAndEndsWhatRan) {
    UnitState restarted = after_the_run();
    headunit_applets::restart_state(restarted, first_boot(), {});
    UnitState expected = after_the_run();
    expected.started_activities.clear();
    EXPECT_EQ(nlohmann::json(restarted), nlohmann::json(expected));
}

TEST(BootReset, OnlyTheFormsOfTheChangeRecordNameAValue) {
    for (const char* subject : {"secure", "appops com.x", "deviceidle com.x", "settings secure x", "", "x y"}) {
        EXPECT_FALSE(headunit_applets::is_boot_subject(subject)) << subject;
    }
}

}  // namespace
