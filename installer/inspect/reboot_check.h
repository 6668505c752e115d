// The check after a restart (--reboot-check): once the run did its work the
// unit is restarted, the program waits for it to come back and finish its
// boot, reads again every value the run set and judges the unit again with
// the readiness rules. A build that puts a value back on every boot passes the
// workshop otherwise and loses it at the customer's next ignition.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "installer/actions/unit_action.h"
#include "installer/changes/change_log.h"
#include "installer/device/unit_session.h"
#include "installer/inspect/readiness.h"
#include "installer/reboot_findings.h"

namespace installer {

// How long the check waits for the unit: the whole wait from the restart to
// the end of the boot, the pause between two looks, and the longest silence
// of the console while it waits.
struct RebootWaitLimits {
    std::chrono::milliseconds total{180'000};
    std::chrono::milliseconds poll{500};
    std::chrono::milliseconds progress{5'000};
};

// The limits, with the whole wait from the variable PELLARO_REBOOT_LIMIT_MS
// (a whole number of milliseconds above 0; tests of a unit that does not come
// back in time shorten it).
RebootWaitLimits reboot_wait_limits();

// Pure: each value the run set, as it was read before the restart and after
// it (matched by subject, in the order of `before`; a value every write to
// which was refused is left out); a value read both times with another value
// after is reset.
std::vector<RebootValue> values_across_reboot(const std::vector<ChangedValue>& before,
                                              const std::vector<ChangedValue>& after);

// Pure: what to do about a value the build puts back on every boot.
std::string reset_remedy(const std::string& subject);

// Pure: the verdict on the unit after the restart. `after` is the readiness
// judgement of the unit read after it; each value reset is a reason of its
// own, as heavy as the heaviest reason the restart brought (one `after` has
// and `before` has not), and at least one that needs a hand.
ReadinessVerdict verdict_after_reboot(const ReadinessVerdict& before, const ReadinessVerdict& after,
                                      const std::vector<RebootValue>& values);

// Pure: the reason of a unit that did not restart, come back or finish its
// boot within the wait (none: it did all three), with what to do.
std::optional<UnitProblem> wait_problem(const RebootFindings& findings);

// The check on the session's unit, after the run: the restart, the wait, the
// values read again, the verdict shown ("✅ ..." or why not and what to do),
// its reasons noted as the report's warnings and the findings kept in
// record.reboot. False when the unit is not ready after the restart.
bool check_after_reboot(UnitSession& session, ActionRecord& record);

// The action with the check after its workflow, when the workflow did its work.
UnitAction with_reboot_check(UnitAction action);

}  // namespace installer
