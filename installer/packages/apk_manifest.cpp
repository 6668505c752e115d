#include "installer/packages/apk_manifest.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "installer/device/adb_run.h"
#include "installer/text.h"
#include "platform/paths.h"

namespace installer {

namespace {

struct TreeLine {
    std::size_t depth = 0;
    char kind = 0;       // 'E' element, 'A' attribute
    std::string name;    // element or attribute name ("android:name")
    std::string value;   // an attribute's text, or its number as written ("0x42")
};

std::optional<TreeLine> tree_line(std::string_view raw) {
    const std::size_t depth = raw.find_first_not_of(' ');
    if (depth == std::string_view::npos || depth + 3 > raw.size() || raw[depth + 1] != ':' || raw[depth + 2] != ' ') {
        return std::nullopt;
    }
    TreeLine line;
    line.depth = depth;
    line.kind = raw[depth];
    const std::string_view rest = raw.substr(depth + 3);
    if (line.kind == 'E') {
        line.name = std::string(rest.substr(0, rest.find(' ')));
        return line;
    }
    if (line.kind != 'A') return std::nullopt;
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = rest.substr(0, equals);
    line.name = std::string(name.substr(0, name.find('(')));
    const std::string_view value = rest.substr(equals + 1);
    if (value.starts_with("\"")) {
        const std::size_t close = value.find('"', 1);
        line.value = std::string(value.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    } else if (value.starts_with("(type ")) {
        const std::size_t close = value.find(')');
        line.value = close == std::string_view::npos ? std::string() : std::string(value.substr(close + 1));
    } else {
        line.value = std::string(value);
    }
    return line;
}

unsigned long number_of(const std::string& text) {
    try {
        return std::stoul(text, nullptr, 0);
    } catch (...) {
        return 0;
    }
}

}  // namespace

std::string protection_level_text(unsigned long value) {
    // PermissionInfo's base levels (its low four bits) and flags, by the names
    // its protectionToString gives them.
    static const char* const BASE[] = {"normal", "dangerous", "signature", "signatureOrSystem", "internal"};
    static const std::pair<unsigned long, const char*> FLAGS[] = {
        {0x10, "privileged"},         {0x20, "development"},           {0x40, "appop"},
        {0x80, "pre23"},              {0x100, "installer"},            {0x200, "verifier"},
        {0x400, "preinstalled"},      {0x800, "setup"},                {0x1000, "instant"},
        {0x2000, "runtime"},          {0x4000, "oem"},                 {0x8000, "vendorPrivileged"},
        {0x10000, "textClassifier"},  {0x20000, "wellbeing"},          {0x40000, "documenter"},
        {0x80000, "configurator"},    {0x100000, "incidentReportApprover"}, {0x200000, "appPredictor"},
        {0x400000, "module"},         {0x800000, "companion"},         {0x1000000, "retailDemo"},
        {0x2000000, "recents"},       {0x4000000, "role"},             {0x8000000, "knownSigner"},
    };
    const unsigned long base = value & 0xf;
    std::string text = base < std::size(BASE) ? BASE[base] : "normal";
    for (const auto& [bit, flag] : FLAGS) {
        if (value & bit) text += std::string("|") + flag;
    }
    return text;
}

ApkManifest parse_manifest_tree(std::string_view tree) {
    ApkManifest manifest;
    // The open elements, innermost last, each with its depth.
    std::vector<std::pair<std::size_t, std::string>> open;
    std::string permission_name;  // of the <permission> being read
    std::string level;
    const auto close_permission = [&] {
        if (!permission_name.empty()) manifest.declared_permissions[permission_name] = level.empty() ? "normal" : level;
        permission_name.clear();
        level.clear();
    };
    for (const auto raw : text::split_lines(tree)) {
        const auto line = tree_line(raw);
        if (!line) continue;
        if (line->kind == 'E') {
            while (!open.empty() && open.back().first >= line->depth) {
                if (open.back().second == "permission") close_permission();
                open.pop_back();
            }
            open.emplace_back(line->depth, line->name);
            if (line->name == "service") manifest.services.push_back({});
            continue;
        }
        if (open.empty()) continue;
        const std::string& element = open.back().second;
        const bool is_name = line->name == "android:name";
        if (element == "uses-permission" && is_name) {
            manifest.requested_permissions.push_back(line->value);
        } else if (element == "permission" && is_name) {
            permission_name = line->value;
        } else if (element == "permission" && line->name == "android:protectionLevel") {
            level = protection_level_text(number_of(line->value));
        } else if (element == "service" && !manifest.services.empty()) {
            if (is_name) manifest.services.back().name = line->value;
            if (line->name == "android:permission") manifest.services.back().permission = line->value;
        } else if (element == "action" && is_name && !manifest.services.empty() &&
                   std::any_of(open.begin(), open.end(), [](const auto& entry) { return entry.second == "service"; })) {
            manifest.services.back().actions.push_back(line->value);
        }
    }
    close_permission();
    return manifest;
}

std::optional<ApkManifest> read_apk_manifest(UnitSession& session, const std::filesystem::path& apk_path) {
    const ToolOutcome done =
        run_apk_tool(session, {"dump", "xmltree", platform::path_to_utf8(apk_path), "AndroidManifest.xml"});
    if (!done.outcome || done.outcome->timed_out || done.outcome->exit_status != 0) return std::nullopt;
    return parse_manifest_tree(text::normalise_line_endings(done.outcome->out));
}

}  // namespace installer
