// The JSON summary of one action on one unit, written beside its transcript:
// the unit, the suite's versions before and after, each step with its result,
// the grants done and failed, the duration and the overall result.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/common.h"
#include "installer/device/unit_session.h"

namespace installer {

struct RunReport {
    std::string action;                 // "deploy", "sideload", "provision", "status"
    std::string serial;
    std::string model;
    std::string android_release;
    std::string sdk;
    std::string started_at;             // local time, "2026-12-16 03:41:07"
    double duration_seconds = 0;
    // (package, installed version or none) of the suite's packages
    std::vector<std::pair<std::string, std::optional<VersionInfo>>> suite_before;
    std::vector<std::pair<std::string, std::optional<VersionInfo>>> suite_after;
    std::vector<StepOutcome> steps;
    int grants_done = 0;
    int grants_failed = 0;
    std::string result;                 // "success", "failure", "unit lost", "interrupted"
    std::string transcript;             // path of the transcript, empty when none was written
};

// The report as indented JSON text (UTF-8, non-ASCII written as itself).
std::string report_json(const RunReport& report);

}  // namespace installer
