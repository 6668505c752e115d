// Answers real devices, emulators and aapt printed, each through the reader
// the program gives its kind, against what a careful reading of the text
// gives. The answers live beside the project (shared/real-output, its
// index.json names each one's file, kind, source and device); without that
// folder the test is skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/changes/change_log.h"
#include "installer/device/adb.h"
#include "installer/device/appop_mode.h"
#include "installer/device/package_dump.h"
#include "installer/device/provider_owner.h"
#include "installer/device/start_answers.h"
#include "installer/device/unit_choice.h"
#include "installer/inspect/answer_readers.h"
#include "installer/inspect/capture.h"
#include "installer/packages/apk_identity.h"
#include "installer/packages/apk_manifest.h"
#include "installer/packages/install_rules.h"
#include "installer/provisioning/package_grants.h"
#include "installer/provisioning/settings_lists.h"
#include "installer/provisioning/suite_grants.h"
#include "installer/text.h"

namespace installer {
namespace {

using nlohmann::json;

const std::filesystem::path ANSWERS = PELLARO_REAL_ANSWERS_DIR;

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One answer as the adb runner hands it to the readers (line endings normalised).
struct Answer {
    json entry;
    CommandResult result;
    std::string raw_out;  // as published, for the readers of aapt's and a file's text
};

Answer load(const json& entry) {
    Answer answer{entry, {}, file_text(ANSWERS / entry.at("file").get<std::string>())};
    answer.result.exit_status = entry.at("status").get<int>();
    answer.result.stdout_text = text::normalise_line_endings(answer.raw_out);
    if (entry.at("stderr").is_string()) {
        answer.result.stderr_text =
            text::normalise_line_endings(file_text(ANSWERS / entry.at("stderr").get<std::string>()));
    }
    return answer;
}

std::vector<std::string> args_of(const json& entry) {
    return entry.contains("args") && entry["args"].is_array() ? entry["args"].get<std::vector<std::string>>()
                                                               : std::vector<std::string>{};
}

std::vector<std::string> words_of(const json& entry) {
    std::vector<std::string> words;
    if (!entry.contains("words") || !entry["words"].is_string()) return words;
    std::istringstream in(entry["words"].get<std::string>());
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

json identity_json(const std::optional<VersionInfo>& info) {
    if (!info) return nullptr;
    return {{"package", info->package ? json(*info->package) : json(nullptr)},
            {"version_code", info->version_code ? json(*info->version_code) : json(nullptr)},
            {"version_name", info->version_name ? json(*info->version_name) : json(nullptr)}};
}

json sorted(const std::set<std::string>& names) { return json(std::vector<std::string>(names.begin(), names.end())); }

json devices_read(const Answer& a) {
    const auto devices = parse_attached_devices(a.result.stdout_text);
    json listed = json::array();
    json first_usable = nullptr;
    for (const auto& device : devices) {
        listed.push_back({{"serial", device.serial}, {"state", device.state}, {"model", device.model}});
        // The unit chooser's rule: a device it may name with "-s".
        if (first_usable.is_null() && unit_is_ready(devices, device.serial)) first_usable = device.serial;
    }
    return {{"devices", listed}, {"first_usable", first_usable}};
}

json dumpsys_package_read(const Answer& a) {
    const auto args = args_of(a.entry);
    const std::string& package = args.at(0);
    const std::string& out = a.result.stdout_text;
    json read = {
        {"version", identity_json(parse_installed_version_info(
                        package, a.result.stdout_text + "\n" + a.result.stderr_text))},
        {"requested", sorted(parse_requested_permissions(out))},
        {"runtime", sorted(parse_runtime_permissions(out))},
        {"install_granted", sorted(parse_install_granted_permissions(out))},
        {"permission_records", parse_permission_records(out)},
        {"accessibility_services", parse_declared_services(package, out, ACCESSIBILITY_SERVICE_INTERFACE)},
        {"notification_listeners", parse_declared_services(package, out, NOTIFICATION_LISTENER_INTERFACE)},
    };
    if (args.size() > 1) {
        const ChangeSubject permission{SubjectKind::permission, "", args[1], package, ""};
        const auto value = value_from_answer(permission, a.result);
        read["value_from_answer"] = value ? json(*value) : json(nullptr);
    }
    return read;
}

json providers_read(const Answer& a) {
    json read = json::object();
    for (const auto& authority : args_of(a.entry)) {
        const auto owner = provider_owner_from_providers_dump(a.result.stdout_text, authority);
        read[authority] = owner ? json(*owner) : json(nullptr);
    }
    return read;
}

json permission_records_read(const Answer& a) {
    const auto records = parse_permission_records(a.result.stdout_text);
    json selected = json::object();
    for (const auto& name : args_of(a.entry)) {
        const auto found = records.find(name);
        selected[name] = found == records.end() ? json(nullptr) : json(found->second);
    }
    return {{"count", records.size()}, {"selected", selected}};
}

// Values of one kind of subject, each as the change log reads it back.
json subject_values(const Answer& a, SubjectKind kind) {
    const auto words = words_of(a.entry);
    json read = json::object();
    for (const auto& name : args_of(a.entry)) {
        ChangeSubject subject{kind, "", "", "", ""};
        if (kind == SubjectKind::setting) {
            subject.name_space = words.at(3);
            subject.name = name;
        } else {
            subject.package = name;
        }
        const auto value = value_from_answer(subject, a.result);
        read[name] = value ? json(*value) : json(nullptr);
    }
    return read;
}

json appops_get_read(const Answer& a) {
    const std::string op = args_of(a.entry).at(0);
    const std::string answer = combined_output(a.result);
    return {{"mode", parse_appop_mode(answer, op)}, {"state_line", appop_state_in_answer(answer, op)}};
}

json appops_pkg_read(const Answer& a) {
    json read = json::object();
    const std::string package = words_of(a.entry).back();
    for (const auto& op : args_of(a.entry)) {
        const auto value = value_from_answer({SubjectKind::appop, "", op, package, ""}, a.result);
        read[op] = value ? json(*value) : json(nullptr);
    }
    UnitCapture capture;
    capture.commands.push_back({words_of(a.entry), std::nullopt, a.result.exit_status, false, 0, a.raw_out, ""});
    json unread = json::array();
    for (const auto& row : unread_answers(capture)) unread.push_back(row.command + ": " + row.why);
    read["probe_unread"] = unread;
    return read;
}

json pm_grant_read(const Answer& a) {
    return {{"line", grant_failure_line(args_of(a.entry).at(0), std::optional(a.result))},
            {"expected_refusal", refusal_kind_of(a.result).has_value()}};
}

json pm_install_read(const Answer& a) {
    const std::string output = a.result.stdout_text + "\n" + a.result.stderr_text;
    return {{"version_or_signature_conflict", is_version_or_signature_conflict(output)},
            {"grant_flag_refused", is_grant_flag_refusal(output)}};
}

json am_start_read(const Answer& a) {
    const std::optional<CommandResult> result = a.result;
    json read = {{"started", _am_start_ok(result)}};
    if (!_am_start_ok(result)) read["refusal"] = start_refusal(result);
    return read;
}

json settings_get_read(const Answer& a) {
    const auto components = parse_component_set(std::optional(a.result));
    return {{"components", components ? sorted(*components) : json(nullptr)}};
}

json badging_read(const Answer& a) {
    return {{"identity", identity_json(badging_identity(a.result.exit_status, a.result.stdout_text))}};
}

json xmltree_read(const Answer& a) {
    const ApkManifest manifest = parse_manifest_tree(a.result.stdout_text);
    json subset = json::object();
    for (const auto& [name, level] : a.entry.at("expected").at("declared_subset").items()) {
        const auto found = manifest.declared_permissions.find(name);
        subset[name] = found == manifest.declared_permissions.end() ? json(nullptr) : json(found->second);
    }
    return {{"declared_subset", subset}};
}

json metadata_read(const Answer& a) {
    return {{"identity", identity_json(parse_apk_output_metadata(a.raw_out, args_of(a.entry).at(0)))}};
}

json read_answer(const Answer& a) {
    const std::string kind = a.entry.at("reader").get<std::string>();
    if (kind == "devices") return devices_read(a);
    if (kind == "dumpsys_package") return dumpsys_package_read(a);
    if (kind == "providers_dump") return providers_read(a);
    if (kind == "permission_records") return permission_records_read(a);
    if (kind == "idle_whitelist") return subject_values(a, SubjectKind::deviceidle);
    if (kind == "settings_list") return subject_values(a, SubjectKind::setting);
    if (kind == "appops_get") return appops_get_read(a);
    if (kind == "appops_pkg") return appops_pkg_read(a);
    if (kind == "pm_grant") return pm_grant_read(a);
    if (kind == "pm_install") return pm_install_read(a);
    if (kind == "am_start") return am_start_read(a);
    if (kind == "settings_get") return settings_get_read(a);
    if (kind == "pm_path") return {{"installed", path_answer_says_installed(a.result)}};
    if (kind == "badging") return badging_read(a);
    if (kind == "xmltree") return xmltree_read(a);
    if (kind == "metadata") return metadata_read(a);
    return nullptr;
}

// What the index says that the text does not: the reading the text gives, and why.
struct Correction {
    const char* id;
    const char* key;
    json value;
    const char* why;
};

const std::vector<Correction>& corrections() {
    static const std::vector<Correction> table = {
        {"dev-lg-noserial", "first_usable", nullptr,
         "adb lists the device without a serial: \"-s\" cannot name it, so it is no usable unit"},
    };
    return table;
}

// What the index expects that no pure reader of the program reads: the whole
// install's success (the install's own run decides it) and the caller's keeping.
const std::set<std::string> KEYS_NOT_READ = {"success", "conflicting_provider", "kept_by_caller"};
TEST(RealAnswers, EachReadsAsItsTextSays) {
    if (!std::filesystem::is_regular_file(ANSWERS / "index.json")) {
        GTEST_SKIP() << "no real answers at " << ANSWERS.string() << " (the shared folder beside the project)";
    }
    const json index = json::parse(file_text(ANSWERS / "index.json"));
    ASSERT_TRUE(index.is_array());
    int compared = 0;
    for (const auto& entry : index) {
        const std::string id = entry.at("id").get<std::string>();
        const std::string kind = entry.at("reader").get<std::string>();
        SCOPED_TRACE(id + " (" + kind + "), " + entry.value("device", "") + ", from " + entry.value("source", ""));
        const json read = read_answer(load(entry));
        ASSERT_FALSE(read.is_null()) << "no reader for the kind " << kind;
        for (const auto& [key, expected_value] : entry.at("expected").items()) {
            if (KEYS_NOT_READ.contains(key)) continue;
            json expected = expected_value;
            for (const auto& c : corrections()) {
                if (id == c.id && key == c.key) expected = c.value;
            }
            ASSERT_TRUE(read.contains(key)) << "the reader gives no " << key;
            EXPECT_EQ(read.at(key), expected) << key;
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
}

// A device adb lists without a serial is named with what to do, never chosen.
TEST(RealAnswers, DeviceWithoutSerialIsNamedAsUnusable) {
    const auto devices = parse_attached_devices(
        "List of devices attached\n(no serial number)     device usb:2-1.2.5 product:cm_w7 model:LG_D415 device:w7\n");
    ASSERT_EQ(devices.size(), 1U);
    EXPECT_TRUE(devices[0].no_serial);
    EXPECT_FALSE(unit_is_ready(devices, devices[0].serial));
    EXPECT_TRUE(text::contains(device_state_advice(devices[0]), "серийн"));
}

}  // namespace
}  // namespace installer
