// How a plan is shown in full (--verbose): install decisions first (with what an install
// changes besides and what only the run can tell), the removals, then each
// step with the values it would change (now → then) per package (the settings
// together), the count of those already as wanted and the writes the unit
// would refuse, its other commands and its pauses, and the sums.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/changes/action_plan.h"

namespace {

using installer::ChangeSubject;

// The plan is filled in by hand, with no unit involved, and rendered once. The whole list of lines
// is compared, so an extra line, a missing one or a changed order fails the test as surely as
// wrong wording.
TEST(ActionPlanLines, StepsShowChangesAlreadyDoneRefusalsCommandsAndPauses) {
    installer::ActionPlan plan;
    plan.installs.push_back({"app-release.apk", "com.x", "not installed", "versionCode=100", installer::InstallDecision::install});
    plan.installs.push_back({"old.apk", "com.y", "versionCode=9", "versionCode=3", installer::InstallDecision::newer_installed_kept});
    plan.installs.front().manifest = installer::ApkManifest{};
    plan.installing.insert("com.x");
    plan.removals.push_back({"com.old", 1, "suite_install"});
    // A setting carries a namespace and no package, so its lines are expected under «настройки»;
    // the app-op and the permissions carry a package and are grouped under it.
    const ChangeSubject scan{installer::SubjectKind::appop, "", "WIFI_SCAN", "com.z", ""};
    const ChangeSubject camera{installer::SubjectKind::permission, "", "android.permission.CAMERA", "com.x", ""};
    const ChangeSubject dump{installer::SubjectKind::permission, "", "android.permission.DUMP", "com.x", ""};
    const ChangeSubject flag{installer::SubjectKind::setting, "secure", "accessibility_enabled", "", ""};
    installer::PlannedCommand install{{"shell", "pm", "install", "/data/local/tmp/app-release.apk"}, 1, "suite_install",
                                      {}, {}, {}, "com.x"};
    // This text is expected as the ℹ️ line under the app's install decision, not among the step
    // lines.
    install.undecided = "примет ли ГУ APK";
    // The value before is empty because the app is not installed yet. The grant is shown with the
    // install decision and adds nothing to the count of changes.
    install.effects = {{camera, std::nullopt, "granted"}};
    // It has a current value but no target: a refused write is expected as a ✗ line with its
    // reason and counted apart from the changes.
    installer::PlannedCommand refused{{"shell", "pm", "grant", "com.x", "android.permission.DUMP"}, 2, "provisioning",
                                      dump, "revoked", {}, "com.x"};
    refused.refused = "не runtime-разрешение (signature)";
    // Each command holds the value as the earlier ones would leave it: the first put takes
    // accessibility_enabled from 0 to 1, so the repeated put finds 1 and is shown as already done.
    plan.commands = {
        {{"shell", "pm", "uninstall", "--user", "0", "com.old"}, 1, "suite_install", {}, {}, {}, ""},
        {{"push", "/kit/app-release.apk", "/data/local/tmp/app-release.apk"}, 1, "suite_install", {}, {}, {}, "com.x"},
        install,
        {{"shell", "appops", "set", "com.z", "WIFI_SCAN", "ignore"}, 2, "provisioning", scan, "allow", "ignore", ""},
        {{"shell", "pm", "grant", "com.x", "android.permission.CAMERA"}, 2, "provisioning", camera, "granted",
         "granted", "com.x"},
        refused,
        {{"shell", "settings", "put", "secure", "accessibility_enabled", "1"}, 2, "provisioning", flag, "0", "1", ""},
        {{"shell", "settings", "put", "secure", "accessibility_enabled", "1"}, 2, "provisioning", flag, "1", "1", ""},
        {{"shell", "am", "force-stop", "com.android.launcher3"}, 4, "launcher", {}, {}, {}, ""},
    };
    plan.pauses = {{4, "launcher", 500, "ждём остановки лаунчера"}};
    // The suite_install commands get no step heading, since the install and removal sections
    // already tell of them. In the provisioning step com.z stands before com.x, as in the
    // commands, not by the alphabet.
    const std::vector<std::string> expected = {
        "📦 Установка:",
        "   • app-release.apk (com.x): на ГУ нет, в комплекте versionCode=100 → установить",
        "     ↳ при установке (-g) выдаст runtime-разрешения: android.permission.CAMERA",
        "     ℹ️ примет ли ГУ APK",
        "   • old.apk (com.y): на ГУ versionCode=9, в комплекте versionCode=3 → на ГУ версия новее — "
        "оставить (понижение не выполняется)",
        "🗑 Удаление:",
        "   • com.old: удалит приложение и его данные (шаг «Установка приложений Pellaro»)",
        "▸ Шаг «Выдача прав и настройка»:",
        "   com.z:",
        "     • appops WIFI_SCAN: allow → ignore",
        "   com.x:",
        "     ✓ уже как нужно: 1",
        "     ✗ android.permission.DUMP: отказ ГУ — не runtime-разрешение (signature)",
        "   настройки:",
        "     • secure accessibility_enabled: 0 → 1",
        "     ✓ уже как нужно: 1",
        "▸ Шаг «Перезапуск лаунчера»:",
        "   ▸ am force-stop com.android.launcher3",
        "   ⏳ пауза 0,5 с: ждём остановки лаунчера",
        // Each value once: accessibility_enabled changes once though written twice.
        "Итог плана: изменений 2, уже как нужно 1, отказов ГУ 1, удалений приложений 1. Ничего не изменено.",
    };
    EXPECT_EQ(installer::plan_lines(plan), expected);
    const installer::PlanCounts counts = installer::plan_counts(plan);
    // The two are WIFI_SCAN (allow → ignore) and accessibility_enabled (0 → 1); installs and the
    // force-stop are not counted.
    EXPECT_EQ(counts.changes, 2);
    // Only CAMERA counts here. The step lines show two already done, but the repeated put belongs
    // to a value already counted as changed.
    EXPECT_EQ(counts.already, 1);
    EXPECT_EQ(counts.refused, 1);
    EXPECT_EQ(counts.removals, 1);
}

// With nothing planned no section heading is printed, only the line of sums with its zeros.
TEST(ActionPlanLines, AnEmptyPlanSaysSo) {
    EXPECT_EQ(installer::plan_lines({}),
              std::vector<std::string>{"Итог плана: изменений 0, уже как нужно 0, отказов ГУ 0, удалений "
                                       "приложений 0. Ничего не изменено."});
}

}  // namespace
