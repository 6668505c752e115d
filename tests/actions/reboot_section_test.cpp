// The report's "reboot" section: the values reset named from the values
// read, times and values not known as null, the verdict's name.
#include <gtest/gtest.h>

#include "installer/actions/reboot_section.h"

namespace {

TEST(RebootSection, NamesTheValuesResetWithTheirValuesAndTheVerdict) {
    installer::RebootFindings findings;
    findings.restarted = true;
    findings.back_seconds = 1.5;
    findings.limit_seconds = 180;
    findings.values = {{"global wifi_on", "1", "1", false},
                       {"secure enabled_accessibility_services", "a:b", "b", true},
                       {"appops com.x CAMERA", "allow", std::nullopt, false}};
    findings.verdict = installer::RebootVerdict::not_ready;
    findings.reasons = {"служба оверлея не включена — запустите --deploy"};
    const auto json = installer::reboot_section_json(findings);
    EXPECT_EQ(json["reset"], nlohmann::ordered_json::array({"secure enabled_accessibility_services"}));
    EXPECT_EQ(json["back_seconds"], 1.5);
    EXPECT_TRUE(json["boot_seconds"].is_null());
    EXPECT_EQ(json["verdict"], "not ready");
    ASSERT_EQ(json["values"].size(), 3u);
    EXPECT_EQ(json["values"][1]["before_reboot"], "a:b");
    EXPECT_EQ(json["values"][1]["after_reboot"], "b");
    EXPECT_TRUE(json["values"][2]["after_reboot"].is_null());
    EXPECT_EQ(json["reasons"].size(), 1u);
    EXPECT_EQ(installer::verdict_name(installer::RebootVerdict::needs_hand), "needs attention");
    EXPECT_EQ(installer::verdict_name(installer::RebootVerdict::ready), "ready");
}

}  // namespace
