// The main app's grant tables, in one place: the explicit grants with the line
// printed after each, the extra app-ops, the privileged permission list, the
// maximal app-op set and the key app-ops shown after it.
#pragma once

#include <string>
#include <vector>

namespace installer {

// A permission, and the line printed after it (none when empty).
struct ExplicitGrant {
    std::string permission;
    std::string line_after;
};

struct MainAppOp {
    std::string op;
    bool for_user0;
};

extern const std::vector<ExplicitGrant> CORVANE_EXPLICIT_PM_GRANTS;
extern const std::vector<MainAppOp> CORVANE_EXTRA_APPOPS;
extern const std::vector<std::string> CORVANE_PRIVILEGED_PM_GRANTS;  // 43
extern const std::vector<std::string> CORVANE_APPOPS_ALLOW_MAX;      // 18
extern const std::vector<std::string> CORVANE_KEY_APPOPS;            // 3

}  // namespace installer
