// What the check after a restart of the unit found: how long the unit took to
// come back and to boot, each value the run set as it stood before the
// restart and after it, and the verdict on the unit it left. The action keeps
// it (installer/action.h); the report writes it as its "reboot" section.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace installer {

// One value the run set, read before the restart and after it.
struct RebootValue {
    std::string subject;                       // "secure enabled_accessibility_services"
    std::optional<std::string> before_reboot;  // none: not read
    std::optional<std::string> after_reboot;   // none: not read
    // Both were read and differ: the build did not keep the run's value.
    bool reset = false;
};

// The unit after the restart, by the readiness rules.
enum class RebootVerdict { ready, needs_hand, not_ready };

struct RebootFindings {
    bool restarted = false;              // adb took the restart and the unit left the bus
    std::optional<double> back_seconds;  // from the restart until adb lists it again; none: not within the bound
    std::optional<double> boot_seconds;  // from the restart until its boot completed; none: not within the bound
    double limit_seconds = 0;            // the bound of the whole wait
    std::vector<RebootValue> values;     // in the order the run first wrote them
    RebootVerdict verdict = RebootVerdict::not_ready;
    std::vector<std::string> reasons;    // why the unit is not ready, as the console shows them
};

}  // namespace installer
