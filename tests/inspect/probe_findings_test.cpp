// What the probes of several units found, after their table: each unit's ⚠️
// and ❌ rows under its serial, the PC's rows once, nothing for ✅.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/inspect/unit_probe.h"

namespace {

using installer::CapabilityCheck;
using installer::CapabilityMark;
using installer::UnitOutcome;

UnitOutcome probed(const std::string& serial, std::vector<CapabilityCheck> rows) {
    UnitOutcome outcome;
    outcome.serial = serial;
    outcome.report.capabilities = std::move(rows);
    return outcome;
}

TEST(ProbeFindings, EachUnitsWarningsAndFailuresUnderItsSerialAndThePcsOnce) {
    const CapabilityCheck pc_ok{"pc_console", "Консоль ПК", CapabilityMark::ok, "UTF-8", ""};
    const CapabilityCheck pc_warning{"pc_devices", "Устройства в adb", CapabilityMark::warning, "не готовы: R9",
                                     "примите ключ на экране ГУ"};
    const CapabilityCheck services{"services", "Службы приложений", CapabilityMark::warning, "только записи служб",
                                   "службы читаются по записям"};
    const CapabilityCheck appops{"appops", "App-ops", CapabilityMark::failure, "нет CHANGE_WIFI_STATE", ""};
    const CapabilityCheck versions{"package_versions", "Версии пакетов", CapabilityMark::ok, "читаются", ""};
    const std::vector<UnitOutcome> outcomes = {probed("R1", {pc_ok, pc_warning, versions, services}),
                                               probed("R2", {pc_ok, pc_warning, appops}),
                                               probed("R3", {pc_ok, pc_warning, versions})};
    const std::vector<std::string> expected = {
        "\n🔎 Что проверки нашли, кроме ✅:",
        "   ⚠️ ПК: Устройства в adb — не готовы: R9",
        "        → примите ключ на экране ГУ",
        "   ⚠️ R1: Службы приложений — только записи служб",
        "        → службы читаются по записям",
        "   ❌ R2: App-ops — нет CHANGE_WIFI_STATE",
    };
    EXPECT_EQ(installer::probe_findings(outcomes), expected);
}

TEST(ProbeFindings, NothingWhenEveryRowIsFine) {
    const CapabilityCheck ok{"package_versions", "Версии пакетов", CapabilityMark::ok, "читаются", ""};
    EXPECT_TRUE(installer::probe_findings({probed("R1", {ok}), probed("R2", {ok}), probed("R3", {})}).empty());
}

}  // namespace
