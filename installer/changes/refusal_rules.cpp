#include "installer/changes/refusal_rules.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "installer/text.h"

namespace installer {

namespace {

bool has_flag(std::string_view protection, std::string_view flag) {
    for (const auto part : text::split(protection, '|')) {
        if (part == flag) return true;
    }
    return false;
}

}  // namespace

std::string protection_base(std::string_view protection) {
    return std::string(protection.substr(0, protection.find('|')));
}

std::string refusal_words(const Refusal& refusal) {
    const std::string& d = refusal.detail;
    switch (refusal.reason) {
    case RefusalReason::grant_incomplete: return "команда без пакета или разрешения";
    case RefusalReason::appop_incomplete: return "команда без пакета, операции или режима";
    case RefusalReason::not_installed: return "приложение " + d + " не установлено";
    case RefusalReason::permission_undefined: return "разрешение не определено в этой версии Android";
    case RefusalReason::not_requested: return "приложение его не запрашивает";
    case RefusalReason::not_changeable:
        return "не runtime-разрешение (" + d + "): даётся при установке или системным приложениям";
    case RefusalReason::no_appops_service: return "на ГУ нет службы appops для cmd";
    case RefusalReason::user_form_unknown: return "appops на этом ГУ не знает параметра --user";
    case RefusalReason::op_unknown: return "операции " + d + " нет в этой версии Android";
    case RefusalReason::mode_unknown: return "неизвестный режим " + d;
    case RefusalReason::no_service: return "на ГУ нет службы " + d;
    case RefusalReason::listener_not_component: return "служба уведомлений ждёт имя компонента первым";
    case RefusalReason::user_not_number: return "номер пользователя не число";
    case RefusalReason::command_unknown: return "на ГУ нет команды cmd " + d;
    }
    return {};
}

bool is_expected(RefusalReason reason) {
    switch (reason) {
    case RefusalReason::permission_undefined:
    case RefusalReason::not_requested:
    case RefusalReason::not_changeable:
    case RefusalReason::user_form_unknown:
    case RefusalReason::op_unknown:
    case RefusalReason::listener_not_component:
    case RefusalReason::command_unknown: return true;
    default: return false;
    }
}

namespace {

// The API level that added each app-op the provisioning sets, under the name
// in AppOpsManager's sOpNames (the names `appops set` takes), read in AOSP's
// frameworks/base core/java/android/app/AppOpsManager.java:
// - Android 7.0, API 24 (aosp-mirror/platform_frameworks_base 004bf6ad): ops
//   0-63, WIFI_SCAN (10) to RUN_IN_BACKGROUND (63); op 61 is named TURN_ON_SCREEN;
// - Android 10, API 29 (2a5ee6ec): ops 0-90; Android 8 added
//   REQUEST_INSTALL_PACKAGES (66), Android 9 RUN_ANY_IN_BACKGROUND (70),
//   CHANGE_WIFI_STATE (71) and START_FOREGROUND (76), Android 10
//   ACTIVITY_RECOGNITION (79) and LEGACY_STORAGE (87);
// - Android 11, API 30: QUERY_ALL_PACKAGES (91), MANAGE_EXTERNAL_STORAGE (92);
// - Android 12, API 31: SCHEDULE_EXACT_ALARM (107), MANAGE_MEDIA (110);
// - Android 13, API 33, names op 61 TURN_SCREEN_ON; Android 14, API 34, adds
//   USE_FULL_SCREEN_INTENT.
// The ops before API 21 date from the app-ops' first release with `appops`.
const std::map<std::string, int, std::less<>> APPOP_FIRST_LEVEL = {
    {"WIFI_SCAN", 19},
    {"POST_NOTIFICATION", 19},
    {"WRITE_SETTINGS", 19},
    {"SYSTEM_ALERT_WINDOW", 19},
    {"WAKE_LOCK", 19},
    {"GET_USAGE_STATS", 21},
    {"ACTIVATE_VPN", 21},
    {"TURN_ON_SCREEN", 23},
    {"RUN_IN_BACKGROUND", 24},
    {"REQUEST_INSTALL_PACKAGES", 26},
    {"RUN_ANY_IN_BACKGROUND", 28},
    {"CHANGE_WIFI_STATE", 28},
    {"START_FOREGROUND", 28},
    {"ACTIVITY_RECOGNITION", 29},
    {"LEGACY_STORAGE", 29},
    {"QUERY_ALL_PACKAGES", 30},
    {"MANAGE_EXTERNAL_STORAGE", 30},
    {"SCHEDULE_EXACT_ALARM", 31},
    {"MANAGE_MEDIA", 31},
    {"TURN_SCREEN_ON", 33},
    {"USE_FULL_SCREEN_INTENT", 34},
};

// Services of every release that the program asks through "cmd SERVICE".
const std::set<std::string, std::less<>> PLATFORM_SERVICES = {"notification"};

// The app-ops whose modes close Wi-Fi to the apps other than the main one.
const std::set<std::string, std::less<>> WIFI_APPOP_NAMES = {"WIFI_SCAN", "CHANGE_WIFI_STATE"};

}  // namespace

std::optional<int> appop_first_level(std::string_view op) {
    const auto found = APPOP_FIRST_LEVEL.find(op);
    if (found == APPOP_FIRST_LEVEL.end()) return std::nullopt;
    return found->second;
}

RefusalClass refusal_class(const Refusal& refusal, std::optional<int> sdk) {
    if (sdk && refusal.reason == RefusalReason::op_unknown) {
        const auto first = appop_first_level(refusal.detail);
        if (first && *first <= *sdk) return RefusalClass::build_lacks;
    }
    if (sdk && refusal.reason == RefusalReason::no_service && PLATFORM_SERVICES.contains(refusal.detail)) {
        return RefusalClass::build_lacks;
    }
    return is_expected(refusal.reason) ? RefusalClass::expected : RefusalClass::unexpected;
}

Refusal refusal_of_write(RefusalReason reason, const std::vector<std::string>& words) {
    Refusal refusal{reason};
    const auto cmd = std::find(words.begin(), words.end(), "cmd");
    if (reason == RefusalReason::op_unknown && words.size() >= 2) {
        // "appops set [--user N] PACKAGE OP MODE"
        refusal.detail = words[words.size() - 2];
    } else if ((reason == RefusalReason::no_service || reason == RefusalReason::command_unknown) &&
               cmd != words.end() && cmd + 1 != words.end()) {
        refusal.detail = *(cmd + 1);
    }
    return refusal;
}

std::string lacking_words(const Refusal& refusal) {
    if (refusal.reason == RefusalReason::op_unknown) {
        return "сборка не знает app-op " + refusal.detail + ", хотя эта версия Android его знает";
    }
    return "на сборке нет службы " + refusal.detail + ", которая есть в этой версии Android";
}

std::string lacking_cost(const Refusal& refusal) {
    if (refusal.reason == RefusalReason::op_unknown && WIFI_APPOP_NAMES.contains(refusal.detail)) {
        return "права на Wi‑Fi не закрыть для других приложений";
    }
    if (refusal.reason == RefusalReason::op_unknown) return "режим app-op " + refusal.detail + " не задать";
    if (refusal.reason == RefusalReason::no_service && refusal.detail == "notification") {
        return "слушатель уведомлений не разрешить через cmd (только списком в settings)";
    }
    return "команды cmd " + refusal.detail + " не выполнить";
}

std::optional<int> sdk_level(std::string_view printed) {
    const std::string_view trimmed = text::trim(printed);
    std::size_t end = 0;
    const auto number = text::read_digits(trimmed, end);
    if (!number || end != trimmed.size() || *number > 1000) return std::nullopt;
    return static_cast<int>(*number);
}

std::optional<Refusal> grant_refusal(const GrantFacts& facts) {
    if (!facts.operands) return Refusal{RefusalReason::grant_incomplete};
    if (!facts.installed) return Refusal{RefusalReason::not_installed, facts.package};
    if (!facts.protection && !facts.runtime_listed) return Refusal{RefusalReason::permission_undefined};
    if (!facts.requested) return Refusal{RefusalReason::not_requested};
    // Only a runtime permission (or a development one) changes after the install.
    const bool changeable = facts.runtime_listed ||
                            (facts.protection && (protection_base(*facts.protection) == "dangerous" ||
                                                  has_flag(*facts.protection, "development")));
    if (!changeable) return Refusal{RefusalReason::not_changeable, facts.protection.value_or("?")};
    return std::nullopt;
}

std::optional<Refusal> appop_refusal(const AppopFacts& facts) {
    if (facts.through_cmd && !facts.service_runs) return Refusal{RefusalReason::no_appops_service};
    if (!facts.operands) return Refusal{RefusalReason::appop_incomplete};
    if (facts.names_user && !facts.user_form_known) return Refusal{RefusalReason::user_form_unknown};
    if (!facts.op_known) return Refusal{RefusalReason::op_unknown, facts.op};
    if (!facts.installed) return Refusal{RefusalReason::not_installed, facts.package};
    static const std::set<std::string> MODES = {"allow", "ignore", "deny", "default", "foreground"};
    if (!MODES.contains(facts.mode)) return Refusal{RefusalReason::mode_unknown, facts.mode};
    return std::nullopt;
}

std::optional<Refusal> listener_refusal(const ListenerFacts& facts) {
    if (!facts.service_runs) return Refusal{RefusalReason::no_service, "notification"};
    // The component comes first ("--user 0" in its place is no component).
    const std::string& component = facts.component;
    if (component.find('/') == std::string::npos || component.front() == '/' || component.back() == '/') {
        return Refusal{RefusalReason::listener_not_component};
    }
    if (!facts.user.empty() && facts.user.find_first_not_of("0123456789") != std::string::npos) {
        return Refusal{RefusalReason::user_not_number};
    }
    return std::nullopt;
}

std::optional<Refusal> service_refusal(const std::string& service, bool runs) {
    if (!runs) return Refusal{RefusalReason::no_service, service};
    return std::nullopt;
}

}  // namespace installer
