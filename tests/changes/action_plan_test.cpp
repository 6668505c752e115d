// How a plan is shown: install decisions first, then each step with the
// values it would change (now → then) per package (the settings together),
// with the count of those already as wanted, its other commands and its
// pauses, and the sum.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/changes/action_plan.h"

namespace {

using installer::ChangeSubject;

TEST(ActionPlanLines, StepsShowChangesAlreadyDoneValuesCommandsAndPauses) {
    installer::ActionPlan plan;
    plan.installs.push_back({"app-release.apk", "com.x", "not installed", "versionCode=100", "install"});
    plan.installs.push_back({"old.apk", "com.y", "versionCode=9", "versionCode=3", "downgrade refused"});
    plan.installing.insert("com.x");
    const ChangeSubject scan{"appop", "", "WIFI_SCAN", "com.z", ""};
    const ChangeSubject camera{"permission", "", "android.permission.CAMERA", "com.x", ""};
    const ChangeSubject flag{"setting", "secure", "accessibility_enabled", "", ""};
    plan.commands = {
        {{"push", "/kit/app-release.apk", "/data/local/tmp/app-release.apk"}, 1, "suite_install", {}, {}, {}, "com.x"},
        {{"shell", "pm", "install", "/data/local/tmp/app-release.apk"}, 1, "suite_install", {}, {}, {}, "com.x"},
        {{"shell", "appops", "set", "com.z", "WIFI_SCAN", "ignore"}, 2, "provisioning", scan, "allow", "ignore", ""},
        {{"shell", "pm", "grant", "com.x", "android.permission.CAMERA"}, 2, "provisioning", camera, std::nullopt,
         "granted", "com.x"},
        {{"shell", "settings", "put", "secure", "accessibility_enabled", "1"}, 2, "provisioning", flag, "1", "1", ""},
        {{"shell", "svc", "wifi", "enable"}, 4, "wifi", {}, {}, {}, ""},
    };
    plan.pauses = {{4, "wifi", 500, "ждём Wi-Fi"}};
    const std::vector<std::string> expected = {
        "📦 Установка:",
        "   • app-release.apk (com.x): на устройстве нет, в комплекте versionCode=100 → установить",
        "   • old.apk (com.y): на устройстве versionCode=9, в комплекте versionCode=3 → на устройстве версия новее — "
        "оставить (понижение не выполняется)",
        "▸ Шаг «provisioning»:",
        "   com.z:",
        "     • appops WIFI_SCAN: allow → ignore",
        "   com.x:",
        "     • android.permission.CAMERA: ? → granted (после установки com.x; прогон решит по тому, что "
        "устройство сообщит о ней)",
        "   настройки:",
        "     ✓ уже как нужно: 1",
        "▸ Шаг «wifi»:",
        "   ▸ svc wifi enable",
        "   ⏳ пауза 0,5 с: ждём Wi-Fi",
        "Итог плана: изменений 5, уже как нужно 1. Ничего не изменено.",
    };
    EXPECT_EQ(installer::plan_lines(plan), expected);
}

TEST(ActionPlanLines, AnEmptyPlanSaysSo) {
    EXPECT_EQ(installer::plan_lines({}),
              std::vector<std::string>{"Итог плана: изменений 0, уже как нужно 0. Ничего не изменено."});
}

}  // namespace
