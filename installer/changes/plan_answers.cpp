#include "installer/changes/plan_answers.h"

#include <algorithm>
#include <string_view>

#include "installer/device/adb.h"
#include "installer/device/unit_command.h"
#include "installer/text.h"

namespace installer {

using Words = std::vector<std::string>;

namespace {

// The protection of a permission: the app's own definition, else the platform's.
std::optional<std::string> protection_in(const ApkManifest& manifest,
                                         const std::map<std::string, std::string>& platform_protections,
                                         const std::string& permission) {
    if (const auto own = manifest.declared_permissions.find(permission); own != manifest.declared_permissions.end()) {
        return own->second;
    }
    if (const auto found = platform_protections.find(permission); found != platform_protections.end()) {
        return found->second;
    }
    return std::nullopt;
}

std::string dump_without_package(const std::string& package) {
    return "Dexopt state:\n  Unable to find package: " + package + "\n\nCompiler stats:\n  Unable to find package: " +
           package + "\n";
}

// A provider answer without the records of the removed apps: lines naming one
// of their components go, and an authority's block ("  [AUTHORITY]:" and the
// lines under it) whose provider is one of theirs.
std::string without_providers_of(const std::string& answer, const std::set<std::string>& removed) {
    const auto names_removed = [&](std::string_view line) {
        return std::any_of(removed.begin(), removed.end(), [&](const std::string& package) {
            return text::contains(line, package + "/") || text::trim(line) == package;
        });
    };
    const auto lines = text::split_lines(answer);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const auto trimmed = text::trim(line);
        if (trimmed.starts_with("[") && trimmed.ends_with("]:")) {
            const std::size_t indent = line.find_first_not_of(' ');
            std::size_t end = i + 1;
            bool theirs = false;
            while (end < lines.size() && !text::trim(lines[end]).empty() &&
                   lines[end].find_first_not_of(' ') > indent) {
                theirs = theirs || names_removed(lines[end]);
                ++end;
            }
            if (theirs) {
                i = end - 1;
                continue;
            }
        }
        if (names_removed(line)) continue;
        out.append(line).append("\n");
    }
    return out;
}

bool is_provider_read(const UnitCommandForm& form) {
    return (form.service == "package" &&
            (form.verb == "resolve-content-provider" || form.verb == "query-content-providers")) ||
           (form.tool == "dumpsys" && form.verb == "package" && form.args == Words{"providers"});
}

// The component of a service as Android lists it: the class written out in full.
std::string full_class(const std::string& package, const std::string& name) {
    if (name.starts_with(".")) return package + name;
    if (name.find('.') == std::string::npos) return package + "." + name;
    return name;
}
}  // namespace

bool changes_unit(const PlannedCommand& command) {
    if (!command.refused.empty()) return false;
    return !command.subject || !command.now || !command.target || *command.now != *command.target;
}

PlanCounts plan_counts(const ActionPlan& plan) {
    PlanCounts counts;
    std::map<ChangeSubject, std::pair<std::optional<std::string>, std::optional<std::string>>> ends;
    std::vector<ChangeSubject> order;
    for (const auto& command : plan.commands) {
        if (!command.refused.empty()) {
            if (command.subject) ++counts.refused;
            continue;
        }
        if (!command.subject) continue;
        if (!ends.contains(*command.subject)) {
            ends[*command.subject].first = command.now;
            order.push_back(*command.subject);
        }
        ends[*command.subject].second = command.target;
    }
    for (const auto& subject : order) {
        const auto& [first, last] = ends.at(subject);
        if (first && last && *first == *last) {
            ++counts.already;
        } else {
            ++counts.changes;
        }
    }
    counts.removals = static_cast<int>(plan.removals.size());
    return counts;
}

bool is_unit_read(const Words& words) { return only_reads(classify(words)); }

InstallGrants install_grants(const PlannedInstall& install, const std::map<std::string, std::string>& platform_protections) {
    InstallGrants grants;
    if (!install.manifest) return grants;
    for (const auto& permission : install.manifest->requested_permissions) {
        const auto level = protection_in(*install.manifest, platform_protections, permission);
        if (!level) continue;
        const std::string base = protection_base(*level);
        if (base == "dangerous") grants.runtime.push_back(permission);
        if (base == "normal") grants.at_install.push_back(permission);
    }
    return grants;
}

std::string planned_permission_value(const PlannedInstall& install,
                                     const std::map<std::string, std::string>& platform_protections,
                                     const std::string& permission) {
    const InstallGrants grants = install_grants(install, platform_protections);
    for (const auto* granted : {&grants.at_install, &grants.runtime}) {
        if (std::find(granted->begin(), granted->end(), permission) != granted->end()) return "granted";
    }
    return "revoked";
}

std::string planned_package_report(const PlannedInstall& install,
                                   const std::map<std::string, std::string>& platform_protections) {
    const std::string& p = install.package;
    const ApkManifest manifest = install.manifest.value_or(ApkManifest{});
    std::string out;
    // The services by intent action, as the resolver table lists them.
    std::map<std::string, std::vector<std::string>> by_action;
    for (const auto& service : manifest.services) {
        for (const auto& action : service.actions) by_action[action].push_back(full_class(p, service.name));
    }
    if (!by_action.empty()) {
        out += "Service Resolver Table:\n  Non-Data Actions:\n";
        for (const auto& [action, classes] : by_action) {
            out.append("      ").append(action).append(":\n");
            for (const auto& cls : classes) {
                out.append("        0 ").append(p).append("/").append(cls).append(" filter 0\n          Action: \"");
                out.append(action).append("\"\n");
            }
        }
        out += "\n";
    }
    // The permissions the app defines, as the permission service's records
    // of its source package (which the grants' lookup reads).
    if (!manifest.declared_permissions.empty()) {
        out += "Permissions:\n";
        for (const auto& [name, level] : manifest.declared_permissions) {
            out.append("  Permission [").append(name).append("] (0):\n    sourcePackage=").append(p).append("\n");
            out.append("    uid=0 gids=null type=0 prot=").append(level).append("\n");
        }
        out += "\n";
    }
    out += "Packages:\n  Package [" + p + "] (0):\n    userId=0\n    pkg=Package{0 " + p + "}\n";
    out += "    versionCode=" + (install.version_code ? std::to_string(*install.version_code) : std::string("0")) + "\n";
    out += "    versionName=" + install.version_name.value_or("") + "\n";
    if (!manifest.declared_permissions.empty()) {
        out += "    declared permissions:\n";
        for (const auto& [name, level] : manifest.declared_permissions) {
            out.append("      ").append(name).append(": prot=").append(level).append(", INSTALLED\n");
        }
    }
    const InstallGrants grants = install_grants(install, platform_protections);
    const std::vector<std::string>& at_install = grants.at_install;
    const std::vector<std::string>& runtime = grants.runtime;
    if (!manifest.requested_permissions.empty()) {
        out += "    requested permissions:\n";
        for (const auto& permission : manifest.requested_permissions) out += "      " + permission + "\n";
    }
    if (!at_install.empty()) {
        out += "    install permissions:\n";
        for (const auto& permission : at_install) out += "      " + permission + ": granted=true\n";
    }
    out += "    User 0: ceDataInode=0 installed=true hidden=false suspended=false stopped=false notLaunched=false "
           "enabled=0 instant=false virtual=false\n";
    if (!runtime.empty()) {
        // "pm install -g" grants every runtime permission the manifest asks for.
        out += "      runtime permissions:\n";
        for (const auto& permission : runtime) out += "        " + permission + ": granted=true\n";
    }
    return out;
}

CommandResult as_planned(const ActionPlan& plan, const Words& words, CommandResult answer) {
    const UnitCommandForm form = classify(words);
    if (!form.shell) return answer;
    const std::string& tool = form.tool;
    const auto planned_apk = [&](const std::string& package) -> const PlannedInstall* {
        const auto found = plan.apks.find(package);
        return found == plan.apks.end() ? nullptr : &found->second;
    };
    if (tool == "pm" && form.verb == "path" && words.size() == 4) {
        if (planned_apk(words[3])) return {0, "package:/data/app/" + words[3] + "/base.apk\n", ""};
        if (plan.removed.contains(words[3])) return {1, "", ""};
        return answer;
    }
    const bool system_only = std::find(words.begin(), words.end(), "-s") != words.end();
    if (tool == "pm" && form.verb == "list" && word_at(words, 3) == "packages" && !system_only &&
        answer.exit_status == 0) {
        std::string listed;
        const auto packages = parse_user_packages(answer.stdout_text);
        for (const auto& package : packages) {
            if (!plan.removed.contains(package)) listed += "package:" + package + "\n";
        }
        for (const auto& [package, install] : plan.apks) {
            if (std::find(packages.begin(), packages.end(), package) == packages.end()) {
                listed += "package:" + package + "\n";
            }
        }
        answer.stdout_text = listed;
        return answer;
    }
    if (tool == "dumpsys" && form.verb == "package" && words.size() == 4 && !is_provider_read(form)) {
        if (const PlannedInstall* install = planned_apk(words[3])) {
            return {0, planned_package_report(*install, plan.platform_permissions), ""};
        }
        if (plan.removed.contains(words[3])) return {0, dump_without_package(words[3]), ""};
        return answer;
    }
    if (is_provider_read(form) && !plan.removed.empty()) {
        answer.stdout_text = without_providers_of(answer.stdout_text, plan.removed);
        return answer;
    }
    if (tool == "appops" && form.verb == "get") {
        const std::string package = form.operands.empty() ? std::string() : form.operands.front();
        // The answer the app-op readers take for an app the unit does not have.
        if (plan.removed.contains(package)) return {255, "", "Error: No UID for " + package + " in user 0\n"};
        const PlannedInstall* install = planned_apk(package);
        // A new app has every op at its default mode; a unit whose appops does
        // not know "--user" refuses the read itself, whatever the app.
        if (install && !installs_over(install->decision) && answer.exit_status != 0 &&
            refusal_kind_of(answer) != RefusalReason::user_form_unknown) {
            answer = {0, "No operations.\n", ""};
        }
    }
    if (form.service == "deviceidle" && form.verb == "whitelist" && form.args.empty() && !plan.removed.empty()) {
        std::string listed;
        for (const auto line : text::split_lines(answer.stdout_text)) {
            const bool theirs = std::any_of(plan.removed.begin(), plan.removed.end(), [&](const std::string& package) {
                return text::contains(line, "," + package + ",");
            });
            if (!theirs && !line.empty()) listed.append(line).append("\n");
        }
        answer.stdout_text = listed;
    }
    return with_values(words, std::move(answer), plan.values);
}

std::string touched_install(const ActionPlan& plan, const Words& words) {
    for (const auto& package : plan.installing) {
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string& word = words[i];
            if (word == package || word == "+" + package || word == "-" + package ||
                text::contains(word, package + "/")) {
                return package;
            }
        }
    }
    return {};
}

}  // namespace installer
