// Plan mode: an action runs its own decision code as it would on the unit,
// every read reaches the unit, and every command that would change the unit
// is held back and written down instead, answered as the unit would answer
// it. The answers come from what the unit said before anything changed: a
// write the unit would refuse (a permission that is not a runtime permission
// of the app, an app-op its release lacks, a form of a command it does not
// know) is answered with the unit's refusal and planned as refused; what the
// held-back commands would change reads back as changed (a setting, an app
// the plan installs, as its APK in the kit says, an app the plan removes,
// gone), so the steps after them decide as on the changed unit. What no read
// and no file can tell (whether the unit accepts an APK, whether an activity
// starts) is said on the command.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/action.h"
#include "installer/changes/plan_answers.h"
#include "installer/common.h"
#include "installer/device/command_gate.h"

namespace installer {

struct UnitSession;
struct UnitFacts;

// The plan mode's gate: reads reach the unit and answer as the plan's
// held-back commands would leave it; every other command is written into the
// plan with the value it would change and answered as the unit would answer
// it. Pauses are noted, not waited.
class Planner final : public CommandGate {
public:
    // `record` is the action's: each planned command belongs to the step it is in.
    explicit Planner(const ActionRecord& record);
    ~Planner() override;
    Planner(Planner&&) noexcept;
    Planner& operator=(Planner&&) = delete;
    Planner(const Planner&) = delete;
    Planner& operator=(const Planner&) = delete;

    ActionMode mode() const override { return ActionMode::plan; }
    bool takes(const UnitCommand& /*words*/) const override { return true; }
    CommandResults run(UnitSession& session, const std::vector<UnitCommand>& commands) override;
    bool takes_pause(std::chrono::milliseconds pause, std::string_view why) override;
    CommandResult seen(const UnitCommand& read, CommandResult answer) const override;

    // The install step's decision for an APK (its manifest read from the kit).
    void note_install(const PlannedInstall& install) override;

    ActionPlan plan;

private:
    // What the unit said that the plan's answers come from.
    CommandResult hold_back(UnitSession& session, const UnitCommand& words);
    std::optional<CommandResult> read(UnitSession& session, const UnitCommand& words);

    const ActionRecord& record_;
    std::unique_ptr<UnitFacts> facts_;
    std::string installing_now_;  // the package of the last install decision, for its "pm install"
};

// The session's planner; none when the session does not plan.
Planner* planner_of(UnitSession& session);
const Planner* planner_of(const UnitSession& session);

}  // namespace installer
