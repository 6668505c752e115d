/*
 * Fills in ApkSpec values for the suite's main and link apps; the caller varies only the version
 * code. Package names and the provider authority come from the installer's own constants, so they
 * stay in step with it, while component class names are spelled out here.
 */
#include "tests/support/suite_apks.h"

#include <string>

#include "installer/common.h"

namespace pellaro_test {

ApkSpec corvane_main_spec(long long version_code) {
    ApkSpec spec;
    spec.package = installer::CORVANE_MAIN_PKG;
    spec.version_code = version_code;
    // Derived from the code, so the default 100 gives "2.100" and two builds with different codes
    // differ in name too.
    spec.version_name = "2." + std::to_string(version_code);
    spec.uses_permissions = {"android.permission.ACCESS_FINE_LOCATION", "android.permission.RECORD_AUDIO"};
    spec.activities = {launcher_activity("com.corvane.hu.ui.MainActivity")};
    spec.services = {accessibility_service("com.corvane.hu.service.FloatingOverlayAccessibilityService"),
                     notification_listener("com.corvane.hu.media.CorvaneMediaSessionListener")};
    spec.providers = {{"com.corvane.hu.store.AppstoreProvider", {installer::CORVANE_APPSTORE_AUTHORITY}}};
    return spec;
}

ApkSpec corvane_link_spec(long long version_code) {
    ApkSpec spec;
    spec.package = installer::CORVANE_LINK_PKG;
    spec.version_code = version_code;
    spec.version_name = "2." + std::to_string(version_code);
    spec.uses_permissions = {"android.permission.ACCESS_FINE_LOCATION"};
    spec.activities = {launcher_activity("com.corvane.link.MainActivity")};
    return spec;
}

}  // namespace pellaro_test
