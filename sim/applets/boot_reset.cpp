#include "sim/applets/boot_reset.h"

#include <optional>

namespace headunit_applets {

namespace {

struct BootSubject {
    enum class Kind { setting, appop, permission, deviceidle, property } kind;
    std::string first;   // the namespace, the package or the property
    std::string second;  // the key, the op or the permission; empty for the others
};

std::optional<BootSubject> read_subject(std::string subject) {
    if (const auto user = subject.find(" ("); user != std::string::npos && subject.ends_with(")")) subject.resize(user);
    const std::vector<std::string> words = split_nonempty(subject, ' ');
    using Kind = BootSubject::Kind;
    if (words.size() == 2 && (words[0] == "secure" || words[0] == "global" || words[0] == "system"))
        return BootSubject{Kind::setting, words[0], words[1]};
    if (words.size() == 2 && words[0] == "property") return BootSubject{Kind::property, words[1], {}};
    if (words.size() == 3 && words[0] == "appops") return BootSubject{Kind::appop, words[1], words[2]};
    if (words.size() == 3 && words[0] == "deviceidle" && words[1] == "whitelist")
        return BootSubject{Kind::deviceidle, words[2], {}};
    if (words.size() == 2 && words[0].find('.') != std::string::npos) return BootSubject{Kind::permission, words[0], words[1]};
    return std::nullopt;
}

template <typename Map>
void put_back(Map& now, const Map& first, const typename Map::key_type& key) {
    if (const auto found = first.find(key); found != first.end()) {
        now[key] = found->second;
    } else {
        now.erase(key);
    }
}

void put_back_membership(std::vector<std::string>& now, const std::vector<std::string>& first, const std::string& value) {
    if (contains(first, value)) {
        add_unique(now, value);
    } else {
        remove_value(now, value);
    }
}

void reset(UnitState& state, const UnitState& first_boot, const BootSubject& subject) {
    using Kind = BootSubject::Kind;
    switch (subject.kind) {
        case Kind::setting:
            put_back(state.settings[subject.first], first_boot.settings.count(subject.first)
                                                        ? first_boot.settings.at(subject.first)
                                                        : std::map<std::string, std::string>{},
                     subject.second);
            return;
        case Kind::property:
            put_back(state.properties, first_boot.properties, subject.first);
            return;
        case Kind::deviceidle:
            put_back_membership(state.deviceidle_whitelist, first_boot.deviceidle_whitelist, subject.first);
            return;
        case Kind::appop:
        case Kind::permission:
            break;
    }
    Package* package = find_package(state, subject.first);
    if (package == nullptr) return;
    const auto original = first_boot.packages.find(subject.first);
    const Package empty;
    const Package& first = original == first_boot.packages.end() ? empty : original->second;
    if (subject.kind == Kind::appop) {
        put_back(package->appops, first.appops, subject.second);
    } else {
        put_back_membership(package->granted_permissions, first.granted_permissions, subject.second);
    }
}

}  // namespace

bool is_boot_subject(const std::string& subject) { return read_subject(subject).has_value(); }

void restart_state(UnitState& state, const UnitState& first_boot, const std::vector<std::string>& resets_on_boot) {
    for (const auto& text : resets_on_boot) {
        if (const auto subject = read_subject(text)) reset(state, first_boot, *subject);
    }
    state.started_activities.clear();
    state.killed.clear();
}

}  // namespace headunit_applets
