#include "installer/changes/action_plan.h"

#include <map>
#include <optional>

#include "installer/changes/plan_summary.h"
#include "installer/console_io.h"
#include "installer/device/unit_session.h"
#include "installer/text.h"

namespace installer {

namespace {

std::string decision_text(InstallDecision decision) {
    switch (decision) {
    case InstallDecision::install: return "установить";
    case InstallDecision::update:
    case InstallDecision::update_unverified: return "обновить поверх установленного (данные сохраняются)";
    case InstallDecision::reinstall: return "удалить и установить заново — данные приложения будут удалены";
    case InstallDecision::same_version_kept: return "та же версия уже установлена — оставить как есть";
    case InstallDecision::newer_installed_kept: return "на ГУ версия новее — оставить (понижение не выполняется)";
    case InstallDecision::ask: break;
    }
    return std::string(json_name(decision));
}

std::string value_text(const std::optional<std::string>& value) { return value ? *value : "?"; }

// Sends the session's commands one by one while it lives; the session's own
// choice comes back on every exit, a thrown one included.
class PipeliningOff {
public:
    explicit PipeliningOff(UnitSession& session) : session_(session), kept_(session.pipelining) {
        session.pipelining = false;
    }
    ~PipeliningOff() { session_.pipelining = kept_; }
    PipeliningOff(const PipeliningOff&) = delete;
    PipeliningOff& operator=(const PipeliningOff&) = delete;

private:
    UnitSession& session_;
    bool kept_;
};

// One package's values in a step (the settings' under an empty name).
struct PackageLines {
    std::vector<std::string> lines;
    int already = 0;
    std::vector<std::string> refused;
};

struct StepLines {
    std::vector<std::string> packages;          // in the order first met
    std::map<std::string, PackageLines> values;  // by package
    std::vector<std::string> commands;           // the other commands and the pauses
};

// The value without its package (the group says it).
std::string value_name(const ChangeSubject& subject) {
    const std::string user = subject.user.empty() ? "" : " (пользователь " + subject.user + ")";
    if (subject.kind == SubjectKind::setting) return subject.name_space + " " + subject.name;
    if (subject.kind == SubjectKind::appop) return "appops " + subject.name + user;
    if (subject.kind == SubjectKind::deviceidle) return "deviceidle whitelist";
    return subject.name + user;
}

}  // namespace

bool said_by_install(const PlannedCommand& command) {
    const UnitCommandForm form = classify(command.words);
    if (!form.shell) return form.tool == "push";
    return form.effect == CommandEffect::install || form.effect == CommandEffect::removal ||
           (form.tool == "rm" && command.words.size() >= 3);
}

std::string planned_command_line(const PlannedCommand& command) {
    const std::vector<std::string>& words = command.words;
    // The command as the technician would type it after "adb shell" (or "adb").
    const std::string shown = !words.empty() && words[0] == "shell" ? text::join({words.begin() + 1, words.end()}, " ")
                                                                    : text::join(words, " ");
    if (!command.refused.empty()) return shown + " — ✗ отказ ГУ: " + command.refused;
    return command.undecided.empty() ? shown : shown + " (" + command.undecided + ")";
}

std::string plan_step_title(const std::string& step_name) {
    return step_name.empty() ? "завершение" : step_title(step_name);
}

std::string pause_seconds(long long milliseconds) {
    const long long tenths = (milliseconds + 50) / 100;
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}

std::vector<std::string> plan_install_lines(const ActionPlan& plan) {
    std::vector<std::string> lines;
    // The install commands themselves, with what they change besides.
    std::vector<const PlannedCommand*> install_commands;
    for (const auto& command : plan.commands) {
        if (classify(command.words).effect == CommandEffect::install) {
            install_commands.push_back(&command);
        }
    }
    if (!plan.installs.empty()) {
        lines.emplace_back("📦 Установка:");
        std::size_t next_install = 0;
        for (const auto& install : plan.installs) {
            const std::string installed = install.installed == NOT_INSTALLED ? "нет" : install.installed;
            lines.push_back("   • " + install.file + " (" + install.package + "): на ГУ " + installed +
                            ", в комплекте " + install.apk + " → " + decision_text(install.decision));
            const bool installs = install.decision == InstallDecision::install || installs_over(install.decision) ||
                                  install.decision == InstallDecision::reinstall;
            if (!installs) continue;
            if (!install.manifest) lines.push_back("     ⚠️ манифест APK не прочитан (aapt dump xmltree не ответил): права и службы "
                                "приложения план не знает — проверьте комплект (install.exe --self-check) и файл APK");
            if (next_install < install_commands.size()) {
                const PlannedCommand& command = *install_commands[next_install++];
                std::vector<std::string> granted;
                for (const auto& effect : command.effects) {
                    if (effect.now != effect.target) granted.push_back(effect.subject.name);
                }
                if (!granted.empty()) {
                    lines.push_back("     ↳ при установке (-g) выдаст runtime-разрешения: " + text::join(granted, ", "));
                }
                if (!command.undecided.empty()) lines.push_back("     ℹ️ " + command.undecided);
            }
        }
    }
    if (!plan.removals.empty()) {
        lines.emplace_back("🗑 Удаление:");
        for (const auto& removal : plan.removals) {
            lines.push_back("   • " + removal.package + ": удалит приложение и его данные" +
                            (removal.step_name.empty() ? std::string() : " (шаг «" + step_title(removal.step_name) + "»)"));
        }
    }
    return lines;
}

std::string plan_headline(const ActionPlan& plan) {
    const PlanCounts counts = plan_counts(plan);
    return "Итог плана: изменений " + std::to_string(counts.changes) + ", уже как нужно " +
           std::to_string(counts.already) + ", отказов ГУ " + std::to_string(counts.refused) +
           ", удалений приложений " + std::to_string(counts.removals) + ". Ничего не изменено.";
}

std::vector<std::string> plan_lines(const ActionPlan& plan) {
    std::vector<std::string> lines = plan_install_lines(plan);
    StepsInOrder<StepLines> steps;
    for (const auto& command : plan.commands) {
        if (said_by_install(command)) continue;
        StepLines& step = steps.of(command.step_name);
        if (!command.subject) {
            step.commands.push_back("   ▸ " + planned_command_line(command));
            continue;
        }
        const std::string& package = command.subject->package;
        if (!step.values.contains(package)) step.packages.push_back(package);
        PackageLines& values = step.values[package];
        if (!command.refused.empty()) {
            values.refused.push_back("     ✗ " + value_name(*command.subject) + ": отказ ГУ — " + command.refused);
            continue;
        }
        if (!changes_unit(command)) {
            ++values.already;
            continue;
        }
        values.lines.push_back("     • " + value_name(*command.subject) + ": " + value_text(command.now) + " → " +
                               value_text(command.target));
    }
    for (const auto& pause : plan.pauses) {
        steps.of(pause.step_name).commands.push_back("   ⏳ пауза " + pause_seconds(pause.milliseconds) + " с: " + pause.why);
    }
    for (const auto& name : steps.titles) {
        const StepLines& step = steps.parts.at(name);
        lines.push_back("▸ Шаг «" + name + "»:");
        for (const auto& package : step.packages) {
            const PackageLines& values = step.values.at(package);
            lines.push_back("   " + (package.empty() ? std::string("настройки") : package) + ":");
            lines.insert(lines.end(), values.lines.begin(), values.lines.end());
            if (values.already > 0) lines.push_back("     ✓ уже как нужно: " + std::to_string(values.already));
            lines.insert(lines.end(), values.refused.begin(), values.refused.end());
        }
        lines.insert(lines.end(), step.commands.begin(), step.commands.end());
    }
    lines.push_back(plan_headline(plan));
    return lines;
}

std::vector<std::string> plan_console_lines(const ActionPlan& plan, PlanDetail detail) {
    std::vector<std::string> every_value = plan_lines(plan);
    if (detail == PlanDetail::every_value) return every_value;
    std::vector<std::string> summary = plan_summary_lines(plan);
    if (summary != every_value) summary.emplace_back(EVERY_VALUE_HINT);
    return summary;
}

UnitAction plan_action(const UnitAction& action, PlanDetail detail) {
    return {action.name + "-plan",
            [workflow = action.workflow, name = action.name, detail](UnitSession& session, ActionRecord& record) {
                print_line("\n🔎 План действия «" + name + "» — читаю ГУ, ничего не меняю...");
                // The action runs in plan mode: its planner holds back every write.
                Planner* planner = planner_of(session);
                if (planner == nullptr) return false;
                // The plan's own reads run one by one (nothing gains from a session
                // of reads), and nothing is written, so there is nothing to record.
                bool ok = false;
                {
                    const PipeliningOff one_by_one(session);
                    const ConsoleOffScope off;
                    ok = workflow(session, record);
                }
                ActionPlan& plan = planner->plan;
                const auto step_name = [&](std::size_t step) {
                    return step < record.steps.size() ? record.steps[step].step : std::string();
                };
                for (auto& command : plan.commands) command.step_name = step_name(command.step);
                for (auto& pause : plan.pauses) pause.step_name = step_name(pause.step);
                for (auto& removal : plan.removals) removal.step_name = step_name(removal.step);
                for (const auto& line : plan_console_lines(plan, detail)) print_line(line);
                // A step that failed before the first held-back command failed on
                // the unit (or kit) as it is: no unit, no APK; the plan fails with
                // it. A later step's check reads the unit without the changes the
                // plan holds back (a service the plan would enable is not enabled
                // yet): its failure says what the check saw, not what the run will see.
                const std::size_t first_held = plan.commands.empty() ? record.steps.size() : plan.commands.front().step;
                bool made = true;
                for (std::size_t i = 0; i < record.steps.size(); ++i) {
                    const StepOutcome& step = record.steps[i];
                    if (step.ok) continue;
                    if (i < first_held) {
                        made = false;
                        print_line("❌ Шаг «" + step_title(step.step) + "» не проходит на ГУ как оно есть: " + step.error);
                    } else {
                        print_line("ℹ️ Шаг «" + step_title(step.step) + "» в плане не проверить (изменения не сделаны): " +
                                   step.error);
                    }
                }
                if (!ok && made) {
                    print_line("⚠️ Действие по одним чтениям ГУ завершилось бы неудачей — см. журнал плана.");
                }
                return made;
            },
            action.reads_suite, false, ActionMode::plan};
}

}  // namespace installer
