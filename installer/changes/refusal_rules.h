// How Android refuses the program's writes, as rules over what was read of
// the unit: whether the app is installed, a permission's protection and
// whether the app asks for it, whether the release knows an app-op and the
// "--user" form, which services run, the form of a listener's component. The
// plan decides by these rules what the unit would refuse; the record of a
// real run reads the same kinds out of the unit's own answers (see
// refusal_kind_of in change_log.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

enum class RefusalReason {
    grant_incomplete,      // a grant or revoke without its package or permission
    appop_incomplete,      // an app-op without its package, op or mode
    not_installed,         // the app is not on the unit
    permission_undefined,  // the release defines no such permission
    not_requested,         // the app does not ask for the permission
    not_changeable,        // not a runtime permission of the app (given at install or to system apps)
    no_appops_service,     // "cmd appops" on a unit without the appops service for cmd
    user_form_unknown,     // appops of this release does not know "--user"
    op_unknown,            // the release has no such app-op
    mode_unknown,          // an app-op mode Android does not know
    no_service,            // "cmd SERVICE" on a unit without the service
    listener_not_component,  // the notification service wants the component first
    user_not_number,       // a listener's user is not a number
    command_unknown,       // the service of this build has no such command
};

struct Refusal {
    RefusalReason reason;
    std::string detail = {};  // the package, op, mode, protection or service the words name
};

// Pure: the words the plan shows for the refusal ("приложение P не установлено").
std::string refusal_words(const Refusal& refusal);

// Pure: whether the unit is expected to refuse so (what it was asked for does
// not exist or cannot be changed on this build); the others should not happen.
bool is_expected(RefusalReason reason);

// How a refusal counts, once the unit's release is known.
enum class RefusalClass {
    expected,     // what was asked for does not exist on this release or cannot be changed
    build_lacks,  // the release has it, this vendor build lacks it: what depends on it is not done
    unexpected,   // a refusal that should not happen
};

// Pure: the first API level whose AppOpsManager has the app-op under the name
// `appops set` takes; none: no release names it so.
std::optional<int> appop_first_level(std::string_view op);

// Pure: the class of a refusal on a unit of the given API level (none: not
// read). An app-op the release has (op_unknown, the op in `detail`) and the
// notification service every release runs (no_service) are what the build
// lacks; without the level the refusal keeps the class its reason gives.
RefusalClass refusal_class(const Refusal& refusal, std::optional<int> sdk);

// Pure: the refusal as a value from its kind and the refused write's words
// (the op of an "appops set", the service of a "cmd SERVICE").
Refusal refusal_of_write(RefusalReason reason, const std::vector<std::string>& words);

// Pure: the words for a refusal of what the build lacks ("сборка не знает
// app-op WIFI_SCAN, хотя эта версия Android его знает").
std::string lacking_words(const Refusal& refusal);

// Pure: what a refusal of the build costs ("права на Wi‑Fi не закрыть для других приложений").
std::string lacking_cost(const Refusal& refusal);

// Pure: the API level in what `getprop ro.build.version.sdk` printed; none when it is no number.
std::optional<int> sdk_level(std::string_view printed);

// What was read for a grant or a revoke of a permission.
struct GrantFacts {
    bool operands = true;  // the command names a package and a permission
    std::string package;
    bool installed = false;
    std::optional<std::string> protection;  // as the platform or the app defines it; none: not defined
    bool runtime_listed = false;            // the app's report lists it among its runtime permissions
    bool requested = false;                 // the app asks for it
};

// Pure: how the unit refuses the grant; none when it goes through.
std::optional<Refusal> grant_refusal(const GrantFacts& facts);

// What was read for an "appops set" (or "cmd appops set").
struct AppopFacts {
    bool through_cmd = false;
    bool service_runs = true;       // the appops service, for cmd
    bool operands = true;           // a package, an op and a mode
    std::string package;
    std::string op;
    std::string mode;
    bool names_user = false;        // the command says "--user N"
    bool user_form_known = true;
    bool op_known = true;
    bool installed = false;
};

std::optional<Refusal> appop_refusal(const AppopFacts& facts);

// What was read for "cmd notification allow_listener COMPONENT [USER]".
struct ListenerFacts {
    bool service_runs = true;
    std::string component;  // the word after the verb
    std::string user;       // the word after it; empty when none
};

std::optional<Refusal> listener_refusal(const ListenerFacts& facts);

// Pure: a protection's base level ("signature" of "signature|privileged").
std::string protection_base(std::string_view protection);

// Pure: "cmd SERVICE ..." on a unit whose services are read: refused when it lacks the service.
std::optional<Refusal> service_refusal(const std::string& service, bool runs);

}  // namespace installer
