#include "installer/device/install_plan.h"

#include <array>
#include <utility>

#include "installer/device/command_gate.h"
#include "installer/device/unit_session.h"

namespace installer {

namespace {

constexpr std::array<std::pair<InstallDecision, std::string_view>, 7> DECISION_NAMES = {{
    {InstallDecision::install, "install"},
    {InstallDecision::update, "update"},
    {InstallDecision::update_unverified, "update"},
    {InstallDecision::reinstall, "reinstall (deletes data)"},
    {InstallDecision::same_version_kept, "same version kept"},
    {InstallDecision::newer_installed_kept, "downgrade refused"},
    {InstallDecision::ask, "ask"},
}};

}  // namespace

std::string_view json_name(InstallDecision decision) {
    for (const auto& [each, name] : DECISION_NAMES) {
        if (each == decision) return name;
    }
    return {};
}

void note_planned_install(UnitSession& session, const PlannedInstall& install) {
    if (session.gate) session.gate->note_install(install);
}

}  // namespace installer
