#include "installer/changes/refusal_rules.h"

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
    case RefusalReason::no_appops_service: return "на устройстве нет службы appops для cmd";
    case RefusalReason::user_form_unknown: return "appops на этом устройстве не знает параметра --user";
    case RefusalReason::op_unknown: return "операции " + d + " нет в этой версии Android";
    case RefusalReason::mode_unknown: return "неизвестный режим " + d;
    case RefusalReason::no_service: return "на устройстве нет службы " + d;
    case RefusalReason::listener_not_component: return "служба уведомлений ждёт имя компонента первым";
    case RefusalReason::user_not_number: return "номер пользователя не число";
    case RefusalReason::command_unknown: return "на устройстве нет команды cmd " + d;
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
