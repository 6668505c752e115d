/*
 * Turns the findings of a restart check into JSON whose members keep the order written here, with
 * absent readings as null. reboot_section_json walks the values once, filling the full list and
 * the short list of reset subjects together, and takes the verdict's wording from verdict_name.
 */
#include "installer/actions/reboot_section.h"

namespace installer {

namespace {

template <typename Value>
nlohmann::ordered_json or_null(const std::optional<Value>& value) {
    // Only an empty optional becomes null; a known 0 stays 0. Both branches are made JSON because
    // the conditional operator needs one type.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string_view verdict_name(RebootVerdict verdict) {
    switch (verdict) {
        case RebootVerdict::ready: return "ready";
        case RebootVerdict::needs_hand: return "needs attention";
        case RebootVerdict::not_ready: return "not ready";
    }
    // Reached only by a value outside the enumerators, which then reads as the least favourable
    // verdict.
    return "not ready";
}

nlohmann::ordered_json reboot_section_json(const RebootFindings& findings) {
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    nlohmann::ordered_json reset = nlohmann::ordered_json::array();
    for (const auto& value : findings.values) {
        values.push_back({{"subject", value.subject},
                          {"before_reboot", or_null(value.before_reboot)},
                          {"after_reboot", or_null(value.after_reboot)},
                          {"reset", value.reset}});
        if (value.reset) reset.push_back(value.subject);
    }
    return {{"restarted", findings.restarted},
            {"back_seconds", or_null(findings.back_seconds)},
            {"boot_seconds", or_null(findings.boot_seconds)},
            {"limit_seconds", findings.limit_seconds},
            {"values", values},
            {"reset", reset},
            {"verdict", verdict_name(findings.verdict)},
            {"reasons", findings.reasons}};
}

}  // namespace installer
