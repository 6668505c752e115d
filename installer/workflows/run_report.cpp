#include "installer/workflows/run_report.h"

#include <nlohmann/json.hpp>

namespace installer {

namespace {

nlohmann::json versions_json(const std::vector<std::pair<std::string, std::optional<VersionInfo>>>& versions) {
    nlohmann::json packages = nlohmann::json::object();
    for (const auto& [package, info] : versions) {
        if (!info) {
            packages[package] = nullptr;
            continue;
        }
        nlohmann::json entry = nlohmann::json::object();
        entry["version_code"] = info->version_code ? nlohmann::json(*info->version_code) : nlohmann::json();
        entry["version_name"] = info->version_name ? nlohmann::json(*info->version_name) : nlohmann::json();
        packages[package] = entry;
    }
    return packages;
}

nlohmann::json text_or_null(const std::string& text) { return text.empty() ? nlohmann::json() : nlohmann::json(text); }

}  // namespace

std::string report_json(const RunReport& report) {
    nlohmann::ordered_json steps = nlohmann::ordered_json::array();
    for (const auto& step : report.steps) steps.push_back({{"step", step.step}, {"ok", step.ok}});
    nlohmann::ordered_json json;
    json["action"] = report.action;
    json["unit"] = {{"serial", text_or_null(report.serial)},
                    {"model", text_or_null(report.model)},
                    {"android_release", text_or_null(report.android_release)},
                    {"sdk", text_or_null(report.sdk)}};
    json["started_at"] = report.started_at;
    json["duration_seconds"] = report.duration_seconds;
    json["suite_before"] = versions_json(report.suite_before);
    json["suite_after"] = versions_json(report.suite_after);
    json["steps"] = steps;
    json["grants"] = {{"done", report.grants_done}, {"failed", report.grants_failed}};
    json["result"] = report.result;
    json["transcript"] = text_or_null(report.transcript);
    // Text the unit returned may hold broken UTF-8; it is replaced, not fatal.
    return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace installer
