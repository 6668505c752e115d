// The readers of the activity manager's and monkey's answers to a start.
#pragma once

#include <optional>
#include <string>

#include "installer/common.h"

namespace installer {

// Whether `am start` started the activity: status 0 and none of the refusals
// am reports in its text with status 0 ("Error", "Exception", "does not
// exist", "Activity not started"); the warnings it prints when the activity
// already runs count as started.
bool _am_start_ok(const std::optional<CommandResult>& result);
// The monkey fallback ran and found an activity to start.
bool _monkey_start_ok(const std::optional<CommandResult>& result);

// Why a start did not take: the line of its answer that names the error
// ("java.lang.SecurityException: Permission Denial: ...", "Error: Activity
// class {...} does not exist."), else the first that names a refusal, else
// its exit status.
std::string start_refusal(const std::optional<CommandResult>& result);

}  // namespace installer
