// The captive-portal summary line names the host the build writes to the unit.
#include <gtest/gtest.h>

#include "installer/provisioning/captive_portal.h"

namespace installer {
namespace {

TEST(CaptivePortalLine, NamesTheConfiguredHost) {
    EXPECT_EQ(captive_portal_line("api.browser.yandex.ru"), "   • captive portal → Yandex (РФ)");
    EXPECT_EQ(captive_portal_line("connectivitycheck.gstatic.com"), "   • captive portal → connectivitycheck.gstatic.com");
    EXPECT_EQ(captive_portal_line("probe.example.org"), "   • captive portal → probe.example.org");
}

}  // namespace
}  // namespace installer
