#include <gtest/gtest.h>

#include <set>
#include <string>

#include "installer/common.h"
#include "installer/provisioning/suite_grants.h"
#include "installer/provisioning/wifi_policy.h"

namespace installer {
namespace {

const std::set<std::string> REQUESTED = {
    "android.permission.INTERNET",
    "android.permission.ACCESS_WIFI_STATE",
    "android.permission.CHANGE_WIFI_STATE",
    "android.permission.NEARBY_WIFI_DEVICES",
    "android.permission.ACCESS_FINE_LOCATION",
    "geely.oneos.permission.SERVICE",
};

TEST(WifiFilters, OtherPackagesLoseOnlyWifiPermissions) {
    EXPECT_EQ(filter_wifi_pm_permissions("com.example.nav", REQUESTED),
              (std::set<std::string>{"android.permission.ACCESS_FINE_LOCATION",
                                     "android.permission.INTERNET",
                                     "geely.oneos.permission.SERVICE"}));
    EXPECT_EQ(filter_wifi_pm_permissions(CORVANE_MAIN_PKG, REQUESTED), REQUESTED);
    EXPECT_EQ(filter_wifi_pm_permissions(CORVANE_LINK_PKG, {}), std::set<std::string>{});
}

TEST(WifiFilters, AppOpsInBothSpellingsAreKeptForTheMainAppOnly) {
    const std::set<std::string> ops = {"WIFI_SCAN", "android:wifi_scan", "CHANGE_WIFI_STATE",
                                       "android:change_wifi_state", "RUN_IN_BACKGROUND",
                                       "android:coarse_location"};
    EXPECT_EQ(filter_wifi_appops("com.example.nav", ops),
              (std::set<std::string>{"RUN_IN_BACKGROUND", "android:coarse_location"}));
    EXPECT_EQ(filter_wifi_appops(CORVANE_MAIN_PKG, ops), ops);
}

TEST(WifiFilters, OnlyTheMainAppMayHoldWifiRights) {
    EXPECT_TRUE(is_wifi_permission_allowed_package(CORVANE_MAIN_PKG));
    for (const auto& pkg : {CORVANE_LINK_PKG, std::string("com.corvane.relay"),
                            std::string("com.corvane.client.debug"), std::string()}) {
        EXPECT_FALSE(is_wifi_permission_allowed_package(pkg)) << pkg;
    }
}

TEST(WifiFilters, LockdownRevokesEveryWifiPermissionButTheStateReader) {
    EXPECT_EQ(WIFI_PM_PERMISSIONS.size(), 9u);
    EXPECT_EQ(WIFI_LOCKDOWN_PM_REVOKE_PERMISSIONS.size(), 8u);
    for (const auto& permission : WIFI_LOCKDOWN_PM_REVOKE_PERMISSIONS) {
        EXPECT_TRUE(WIFI_PM_PERMISSIONS.contains(permission)) << permission;
    }
    EXPECT_TRUE(WIFI_PM_PERMISSIONS.contains("android.permission.ACCESS_WIFI_STATE"));
}

TEST(SuiteTables, SatelliteSetLacksTheTwoWifiAppOps) {
    EXPECT_EQ(CORVANE_PRIVILEGED_PM_GRANTS.size(), 43u);
    EXPECT_EQ(std::set<std::string>(CORVANE_PRIVILEGED_PM_GRANTS.begin(),
                                    CORVANE_PRIVILEGED_PM_GRANTS.end())
                  .size(),
              43u);
    const std::set<std::string> max(CORVANE_APPOPS_ALLOW_MAX.begin(), CORVANE_APPOPS_ALLOW_MAX.end());
    EXPECT_EQ(filter_wifi_appops(CORVANE_MAIN_PKG, max).size(), 18u);
    EXPECT_EQ(filter_wifi_appops(CORVANE_LINK_PKG, max).size(), 16u);
}

}  // namespace
}  // namespace installer
