/*
 * Gathers over adb what the suite needs on a unit, has judge_readiness weigh it, and renders the
 * outcome as console lines or as one JSON document. The data takes one path: read_unit_status
 * fills a UnitStatus, status_entry adds the reasons and the verdict, and status_lines or
 * status_document_json turn the entry into text. The single-unit run carries its entry out of the
 * action through a captured variable; the run on several units collects entries by serial under a
 * mutex and shows them afterwards in the order asked. A deployment ends through the same read and
 * verdict, so its ending and --status judge a unit alike. With JSON asked for, human text goes to
 * standard error until the document is written.
 */
#include "installer/inspect/unit_status.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "installer/console_io.h"
#include "installer/progress_line.h"
#include "installer/device/adb.h"
#include "installer/device/appop_mode.h"
#include "installer/device/package_dump.h"
#include "installer/device/transcript.h"
#include "installer/device/unit_choice.h"
#include "installer/inspect/answer_readers.h"
#include "installer/packages/apk_archive.h"
#include "installer/packages/apk_identity.h"
#include "installer/packages/kit_apks.h"
#include "installer/provisioning/settings_lists.h"
#include "installer/provisioning/suite_grants.h"
#include "installer/provisioning/wifi_policy.h"
#include "installer/text.h"
#include "installer/actions/run_report.h"
#include "installer/actions/several_units.h"
#include "installer/actions/unit_action.h"
#include "installer/changes/plan_mode.h"
#include "platform/console.h"
#include "platform/paths.h"

namespace installer {

namespace {

// The exit status of a status that was read, said to the technician.
constexpr const char* READ_BUT_NOT_READY =
    "ℹ️ Проверка только читает ГУ и ничего на нём не меняет: она завершается успешно (код 0), когда "
    "состояние прочитано, даже если ГУ не готово к работе.";
// Claims that the state of all units was read, so the caller prints it only after checking that;
// one unread unit makes the run fail and the text untrue.
constexpr const char* ALL_READ_SOME_NOT_READY =
    "ℹ️ Проверка только читает ГУ и ничего на них не меняет: она завершается успешно (код 0), когда "
    "состояние прочитано со всех устройств, даже если какое-то из них не готово к работе.";

// An app-op's mode as the unit answers it; an op this build does not know is noted in `unknown` once.
std::string appop_mode(UnitSession& session, const std::string& pkg, const std::string& op,
                       std::vector<std::string>* unknown = nullptr) {
    // Costs one adb command per package and op, which adds up in the loop over the user's
    // packages.
    const auto result = run_adb_command(session, {"shell", "appops", "get", pkg, op});
    // Checked before the exit status, because an answer that rejects the op may come with a
    // failing status, and the early return below would then lose the note.
    if (result && unknown && is_unknown_appop_answer(*result) &&
        std::find(unknown->begin(), unknown->end(), op) == unknown->end()) {
        unknown->push_back(op);
    }
    // A failed read gets its own marker instead of a guessed mode, so later code can tell it from
    // an answer of the unit.
    if (!result || result->exit_status != 0) return UNREAD_VALUE;
    return parse_appop_mode(combined_output(*result), op);
}

// Trimmed because callers compare the text exactly: an answer of "1" with a line break after it
// would not equal "1". A failed read gives UNREAD_VALUE, while an unset setting keeps the unit's
// own answer, "null".
std::string setting_value(UnitSession& session, const std::string& name_space, const std::string& name) {
    const auto result = read_setting(session, name_space, name);
    if (!result || result->exit_status != 0) return UNREAD_VALUE;
    return std::string(text::trim(result->stdout_text));
}

// Names the modes that close an op. Another mode, such as "allow" or "default", counts as open, so
// a package is called locked only on a clear answer.
bool is_locked(const std::string& mode) { return mode == "ignore" || mode == "deny" || mode == "errored"; }

// Two levels of null: the whole value when there is no version info, or one field when just that
// part is missing. Code 42 without a name gives {"version_code": 42, "version_name": null}, so a
// reader finds both keys whenever there is an object.
nlohmann::ordered_json version_json(const std::optional<VersionInfo>& info) {
    if (!info) return nullptr;
    return {{"version_code", info->version_code ? nlohmann::ordered_json(*info->version_code) : nlohmann::ordered_json()},
            {"version_name", info->version_name ? nlohmann::ordered_json(*info->version_name) : nlohmann::ordered_json()}};
}

nlohmann::ordered_json modes_json(const std::vector<std::pair<std::string, std::string>>& modes) {
    // Made an object at once: a default-constructed json value is null, and an empty list of modes
    // would otherwise be written as null instead of {}.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& [op, mode] : modes) json[op] = mode;
    return json;
}

// Joins the pairs in the order they were read, as "OP=words | OP=words"; the words come from
// mode_words, while the JSON document keeps the raw modes.
std::string modes_text(const std::vector<std::pair<std::string, std::string>>& modes) {
    std::vector<std::string> parts;
    parts.reserve(modes.size());
    for (const auto& [op, mode] : modes) {
        std::string part = op;
        part += '=';
        part += mode_words(mode);
        parts.push_back(std::move(part));
    }
    return text::join(parts, " | ");
}

std::string mark(bool ok) { return ok ? "✅ " : "❌ "; }

}  // namespace

// Past this connection check nothing ends the reading early: a value that cannot be read becomes
// UNREAD_VALUE or false in the status, and judging it is left to the callers. A returned status
// therefore does not mean that each value in it was read.
std::optional<UnitStatus> read_unit_status(UnitSession& session) {
    if (!check_device_connected(session)) {
        print_no_unit(session);
        return std::nullopt;
    }
    UnitStatus status;
    // The main app must stay first: the code after the loop takes suite.front() for it when it
    // decides whether to ask for its accessibility services.
    const std::vector<std::pair<std::string, const std::vector<std::vector<std::string>>*>> suite = {
        {CORVANE_MAIN_PKG, &CORVANE_APK_MAIN_CANDIDATES}, {CORVANE_LINK_PKG, &CORVANE_APK_LINK_CANDIDATES}};
    for (const auto& [package, candidates] : suite) {
        // The kit's version starts empty and stays so when no APK is found or the one found is
        // damaged; kit_damage tells these two cases apart.
        SuitePackageStatus entry{package, get_installed_version_info(session, package), std::nullopt};
        const KitApkSearch search = find_kit_apk(session.kit.APK_DIR, *candidates);
        // A damaged APK is no APK: the deployment stops before it reaches the unit.
        if (search.found) {
            if (auto damage = apk_file_problem(*search.found)) {
                entry.kit_damage = std::move(*damage);
            } else {
                entry.kit = get_apk_version_info(session, *search.found, package);
            }
        }
        // The file found (one whose version cannot be read is to be replaced), else a release kit's
        // place: the last of the candidates (the first ones are a source tree's).
        if (search.found) {
            entry.kit_place = platform::path_to_utf8(*search.found);
        } else if (!search.checked.empty()) {
            entry.kit_place = platform::path_to_utf8(search.checked.back());
        }
        status.suite.push_back(std::move(entry));
    }
    // The services are asked for only when the main app is installed; otherwise
    // overlay_service_declared keeps its default.
    if (status.suite.front().installed) {
        const auto declared = get_accessibility_services(session, CORVANE_MAIN_PKG);
        status.overlay_service_declared =
            std::any_of(declared.begin(), declared.end(), [](const std::string& service) {
                // Both sides go through _canonical_component, so two spellings it maps to one form
                // match, where comparing the raw strings would call them different.
                return _canonical_component(service) == _canonical_component(CORVANE_FLOATING_OVERLAY_ACCESSIBILITY);
            });
    }
    const auto services = read_component_set(session, ENABLED_ACCESSIBILITY_SERVICES);
    // A list that could not be read counts as one without the service, so the flag is true only on
    // a positive answer. The listener below follows the same rule.
    status.overlay_service_enabled = services && services->count(CORVANE_FLOATING_OVERLAY_ACCESSIBILITY) > 0;
    // Kept apart from the list above: Android has both a list of enabled services and this general
    // switch, and the service can be listed while the switch is off. The status row shows the two
    // values side by side.
    status.accessibility_enabled = setting_value(session, "secure", ACCESSIBILITY_ENABLED) == "1";
    const auto listeners = read_component_set(session, ENABLED_NOTIFICATION_LISTENERS);
    status.media_listener_enabled = listeners && listeners->count(CORVANE_NOTIFICATION_LISTENER) > 0;

    for (const auto& op : WIFI_LOCKDOWN_APPOPS) {
        // The same `unknown` list is passed here and for the other packages, so an op the build
        // does not know is noted once however many packages are asked about it.
        status.main_wifi_appops.emplace_back(op, appop_mode(session, CORVANE_MAIN_PKG, op, &status.wifi_appops_unknown));
    }
    for (const auto& pkg : get_user_packages(session)) {
        // Packages that may use Wi-Fi are skipped before any app-op is read, so they neither
        // appear as open nor cost adb commands.
        if (is_wifi_permission_allowed_package(pkg)) continue;
        for (const auto& op : WIFI_LOCKDOWN_APPOPS) {
            if (!is_locked(appop_mode(session, pkg, op, &status.wifi_appops_unknown))) {
                status.others_with_wifi.push_back(pkg);
                // One open op is enough to list the package. Stopping here keeps it from being
                // listed twice and saves the remaining adb commands: with three ops and the first
                // one open, two are not asked.
                break;
            }
        }
    }
    // No list for unknown ops is passed, so wifi_appops_unknown holds Wi-Fi ops alone.
    for (const auto& op : CORVANE_KEY_APPOPS) status.key_appops.emplace_back(op, appop_mode(session, CORVANE_MAIN_PKG, op));
    // Both flags stay as text, because a bool could not hold the difference between "0", "null"
    // and a failed read, which the console row and the JSON need.
    status.device_provisioned = setting_value(session, "global", "device_provisioned");
    status.geely_device_provisioned = setting_value(session, "global", "geely_device_provisioned");
    return status;
}

namespace {

// A setting that holds a flag: true for "1", false for "0", null when unset
// ("null") or unread.
nlohmann::ordered_json setting_flag(const std::string& value) {
    if (value == "1") return true;
    if (value == "0") return false;
    // Any other text ends here too: "2" is written as null, not as true.
    return nullptr;
}

// The machine-readable half of an entry, with raw modes and flags in place of the console's words.
// A damaged kit APK appears here as a null "kit", just like an absent one, because its version was
// not read.
nlohmann::ordered_json status_object(const UnitStatus& status) {
    nlohmann::ordered_json suite = nlohmann::ordered_json::object();
    for (const auto& entry : status.suite) {
        suite[entry.package] = {{"installed", version_json(entry.installed)}, {"kit", version_json(entry.kit)}};
    }
    nlohmann::ordered_json json;
    json["suite"] = suite;
    json["overlay_service_enabled"] = status.overlay_service_enabled;
    json["accessibility_enabled"] = status.accessibility_enabled;
    json["media_listener_enabled"] = status.media_listener_enabled;
    json["wifi"] = {{"main_app", modes_json(status.main_wifi_appops)}, {"others_not_locked", status.others_with_wifi}};
    json["key_appops"] = modes_json(status.key_appops);
    json["provisioned"] = {{"device_provisioned", setting_flag(status.device_provisioned)},
                           {"geely_device_provisioned", setting_flag(status.geely_device_provisioned)}};
    return json;
}

}  // namespace

// Uses the same two calls as status_entry, so a status gives the same reasons whichever way it is
// judged.
std::vector<UnitProblem> not_ready_reasons(const UnitStatus& status) {
    return verdict_problems(judge_readiness(status));
}

UnitStatusEntry status_entry(const AttachedDevice& unit, std::optional<UnitStatus> status) {
    // The status is moved into the entry, so the code below must use entry.status and no longer
    // the parameter. The verdict starts as not_ready, and the two branches for a unit that was not
    // read rely on that.
    UnitStatusEntry entry{unit.serial, unit.state, unit.model, std::move(status), {}, Readiness::not_ready};
    // A status that was read outweighs adb's state: the reasons then come from the verdict alone,
    // and `unit.state` is merely carried along.
    if (entry.status) {
        const ReadinessVerdict verdict = judge_readiness(*entry.status);
        entry.not_ready = verdict_problems(verdict);
        entry.readiness = verdict.readiness;
    } else if (auto problem = unusable_problem(unit)) {
        entry.not_ready.push_back(std::move(*problem));
    } else {
        // Reached when adb's state does not explain the failed read. A reason is still added,
        // because an empty list means "ready" to verdict_lines and to the JSON document.
        entry.not_ready.push_back({"состояние не прочитано", "смотрите журнал этого устройства и повторите --status"});
    }
    return entry;
}

std::vector<std::string> verdict_lines(Readiness readiness, const std::vector<UnitProblem>& reasons) {
    // The reasons decide whether the unit is shown as ready; `readiness` just picks the headline
    // when there are some. With needs_hand and two reasons the result is three lines: the ⚠️ head
    // and two bullets.
    if (reasons.empty()) return {"✅ готово к работе"};
    std::vector<std::string> lines = {readiness == Readiness::not_ready ? "❌ не готово:" : "⚠️ нужно вмешательство:"};
    for (const auto& reason : reasons) lines.push_back("   • " + problem_text(reason));
    return lines;
}

std::vector<std::string> status_lines(const UnitStatusEntry& entry) {
    std::vector<std::string> lines;
    // A unit that was not read gets no rows, just the verdict lines with the reason.
    if (entry.status) {
        const UnitStatus& status = *entry.status;
        lines.emplace_back("\n📋 Состояние Pellaro на устройстве:");
        for (const auto& package : status.suite) {
            // Damage is looked at before the version, since a damaged APK leaves `kit` empty and
            // kit_words would be given no version to describe. The mark comes from
            // package_problem, which sees the whole entry.
            lines.push_back("   " + mark(!package_problem(package)) + package.package + ": на устройстве " +
                            installed_words(package.installed) + "; в комплекте " +
                            (package.kit_damage.empty() ? kit_words(package.kit) : std::string("APK повреждён")));
        }
        lines.push_back("   " + mark(overlay_on(status)) + "служба оверлея: " +
                        (status.overlay_service_enabled ? "в списке" : "нет в списке") +
                        ", accessibility_enabled=" + (status.accessibility_enabled ? "1" : "0"));
        lines.push_back("   " + mark(status.media_listener_enabled) + "слушатель уведомлений CorvaneMediaSessionListener" +
                        (status.media_listener_enabled ? " включён" : " не включён"));
        // Shown without a ✅ or ❌, unlike the rows around it: the modes are given here as they are,
        // and the reasons further down carry the judgement.
        lines.push_back("   Wi-Fi у Corvane: " + modes_text(status.main_wifi_appops));
        lines.push_back("   " + mark(status.others_with_wifi.empty()) +
                        (status.others_with_wifi.empty()
                             ? std::string("Wi-Fi закрыт для других приложений")
                             : "Wi-Fi открыт для других приложений: " + text::join(status.others_with_wifi, ", ")));
        lines.push_back("   " + mark(key_appops_allowed(status)) + "ключевые app-ops Corvane: " + modes_text(status.key_appops));
        lines.push_back("   " + mark(provisioned(status)) + setting_words("device_provisioned", status.device_provisioned) +
                        ", " + setting_words("geely_device_provisioned", status.geely_device_provisioned));
    }
    for (auto& line : verdict_lines(entry.readiness, entry.not_ready)) lines.push_back(std::move(line));
    return lines;
}

std::string status_document_json(const std::vector<UnitStatusEntry>& units, const std::string& generated_at) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& unit : units) {
        nlohmann::ordered_json entry;
        entry["serial"] = unit.serial;
        // Empty text means "not known" in the entry, so it is written as null; a reader need not
        // treat "" as a special state.
        entry["adb_state"] = unit.adb_state.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(unit.adb_state);
        entry["model"] = unit.model.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(unit.model);
        entry["read"] = unit.status.has_value();
        std::vector<std::string> reasons;
        reasons.reserve(unit.not_ready.size());
        for (const auto& reason : unit.not_ready) reasons.push_back(problem_text(reason));
        // Taken from the reasons and not from `readiness`, so a unit that merely needs a hand is
        // "ready": false as well. A unit not read has a reason too and ends as "read": false,
        // "ready": false, "status": null.
        entry["ready"] = reasons.empty();
        entry["not_ready"] = reasons;
        entry["status"] = unit.status ? status_object(*unit.status) : nlohmann::ordered_json();
        list.push_back(std::move(entry));
    }
    const nlohmann::ordered_json document = {{"schema_version", REPORT_SCHEMA_VERSION},
                                             {"program_version", PELLARO_VERSION},
                                             {"action", "status"},
                                             {"generated_at", generated_at},
                                             {"units", list}};
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

void print_lines(const std::vector<std::string>& lines) {
    for (const auto& line : lines) print_line(line);
}

// A unit read and found not ready: it needs a hand, each reason a warning of the report.
void note_not_ready(ActionRecord& record, const std::vector<UnitProblem>& reasons) {
    for (const auto& reason : reasons) record.warnings.push_back(std::string(NOT_READY_WARNING) + problem_text(reason));
    // Assigned, not combined: an empty list clears a flag set earlier. end_with_readiness depends
    // on this order and sets its own value after the call.
    record.needs_hand = !reasons.empty();
}

// The status of the session's unit as the step "status", then shown with its
// verdict (in the transcript too: after the step, whose failure line is the
// reading's own); none when it was not read.
std::optional<UnitStatusEntry> read_and_show(UnitSession& unit, ActionRecord& record) {
    auto status = read_unit_status(unit);
    note_step(record, "status", status.has_value());
    if (!status) return std::nullopt;
    // "device" stands for the state of a unit that has just answered. run_status replaces it with
    // the state adb lists before it writes the document.
    auto entry = status_entry({unit.serial.value_or(""), "device", unit.model}, std::move(status));
    print_lines(status_lines(entry));
    return entry;
}

}  // namespace

bool run_status(UnitSession& session, bool json) {
    // Lives outside the action because the workflow returns just a bool; the exit result and the
    // JSON document below both need the entry itself.
    std::optional<UnitStatusEntry> read;
    const UnitAction action{.name = "status", .workflow = [&](UnitSession& unit, ActionRecord& record) {
                                read = read_and_show(unit, record);
                                if (read) note_not_ready(record, read->not_ready);
                                if (record.needs_hand) print_line(READ_BUT_NOT_READY);
                                return read.has_value();
                            },
                            .only_reads = true};
    // A status that was read succeeds, the unit ready or not (its report says which).
    const auto run = [&] {
        // From the unit's first reads on, which come before its rows.
        const ProgressLine reading("Чтение состояния устройства");
        // The second half turns a failure into success when the status was read and the unit is
        // not ready. If the action fails on a ready unit, the failure stands, and so it does when
        // nothing was read.
        return run_unit_action(session, action) || (read && !read->not_ready.empty());
    };
    if (!json) return run();
    bool ok = false;
    // Taken before the run, so the document carries the time the reading began, not the time it
    // was written.
    const std::string generated_at = iso_local_time(std::time(nullptr));
    {
        // Keeps human text off standard output, where a program expects the JSON document alone.
        // The inner block ends the scope before write_stdout is called.
        const ConsoleOnStderrScope human_text_aside;
        ok = run();
    }
    // Stays empty when no unit was chosen and adb's list cannot be read; the document is then
    // still written, with an empty "units" array.
    std::vector<UnitStatusEntry> units;
    if (session.serial) {
        // The state starts empty and is filled from a fresh adb list, so a unit that has dropped
        // off by now gets a null "adb_state". The session's model is preferred, and the list's is
        // used if the session has none.
        AttachedDevice unit{*session.serial, {}, session.model};
        if (const auto devices = list_attached_devices(session)) {
            for (const auto& device : *devices) {
                if (device.serial != unit.serial) continue;
                unit.state = device.state;
                if (unit.model.empty()) unit.model = device.model;
            }
        }
        if (read) {
            read->adb_state = unit.state;
            read->model = unit.model;
            units.push_back(std::move(*read));
        } else {
            // Passing the listed state lets status_entry name adb's reason for the failed read
            // when there is one.
            units.push_back(status_entry(unit, std::nullopt));
        }
    } else if (const auto devices = list_attached_devices(session)) {
        // No unit could be chosen: each one adb lists is in the document with its state and what to do.
        for (const auto& device : *devices) units.push_back(status_entry(device, std::nullopt));
    }
    platform::write_stdout(status_document_json(units, generated_at));
    return ok;
}

UnitAction status_action() {
    return {.name = "status",
            .workflow = [](UnitSession& unit, ActionRecord& record) {
                const auto entry = read_and_show(unit, record);
                if (entry) note_not_ready(record, entry->not_ready);
                // Success means that the unit was read. That it is not ready travels in the
                // record, as warnings and needs_hand.
                return entry.has_value();
            },
            .only_reads = true};
}

bool end_with_readiness(UnitSession& session, ActionRecord& record, const std::string& done) {
    if (planner_of(session)) {
        print_line("\n✅ " + done);
        return true;
    }
    auto status = read_unit_status(session);
    if (!status) return false;
    // Has to come before judge_readiness: the values that the run itself could not read are known
    // to the record alone, and the fresh status does not contain them.
    status->values_unread = unread_values(record);
    const ReadinessVerdict verdict = judge_readiness(*status);
    // A ready unit on which the run left something for a hand (the main app
    // not started, ...): each warning says what and what to do; the run is
    // not a bare success, as the boards and the day record show it.
    const std::vector<std::string> left = record.warnings;
    print_lines(verdict.readiness == Readiness::ready && !left.empty() ? left_for_a_hand_lines(left, done)
                                                                       : ending_lines(verdict, done));
    // Comes after `left` was copied, because it appends the verdict's reasons to the same
    // warnings; a later copy would mix them with what the run left behind.
    note_not_ready(record, verdict_problems(verdict));
    // Replaces the flag just set by note_not_ready. A not_ready verdict gives false here, since
    // the returned false already reports it; needs_hand gives true; ready gives true only if the
    // run left warnings.
    record.needs_hand = verdict.readiness == Readiness::needs_hand ||
                        (verdict.readiness == Readiness::ready && !left.empty());
    return verdict.readiness != Readiness::not_ready;
}

bool run_status_on_units(const UnitSession& base, const std::vector<AttachedDevice>& units, bool json) {
    // Guards `shown`, which the workflow fills for units handled at the same time.
    std::mutex mutex;
    std::map<std::string, UnitStatusEntry> shown;
    const UnitAction action{.name = "status", .workflow = [&](UnitSession& unit, ActionRecord& record) {
                                const std::string serial = unit.serial.value_or("");
                                const auto asked = std::find_if(units.begin(), units.end(), [&](const AttachedDevice& device) {
                                    return device.serial == serial;
                                });
                                // The listed device brings adb's state and model into the entry. A
                                // serial that is not in `units` gets an empty state, which the
                                // document writes as null.
                                const AttachedDevice device = asked == units.end() ? AttachedDevice{serial, "", unit.model} : *asked;
                                auto entry = status_entry(device, read_unit_status(unit));
                                // Saved now because the entry is moved into the map further down
                                // and cannot be asked afterwards.
                                const bool ok = note_step(record, "status", entry.status.has_value());
                                if (entry.status) note_not_ready(record, entry.not_ready);
                                // Into the unit's transcript: the status and its verdict, or why it was not read.
                                print_lines(status_lines(entry));
                                {
                                    // Held for the insertion alone; taken around the adb reads, it
                                    // would make the units wait for each other.
                                    const std::lock_guard lock(mutex);
                                    shown.insert_or_assign(serial, std::move(entry));
                                }
                                return ok;
                            },
                            .only_reads = true};
    const std::string generated_at = iso_local_time(std::time(nullptr));
    // Optional so that it exists only for JSON and can be ended by hand before the document is
    // written, while the summary lines in between still go to standard error.
    std::optional<ConsoleOnStderrScope> human_text_aside;
    if (json) human_text_aside.emplace();
    if (!units.empty()) run_on_units(base, units, action);
    std::vector<UnitStatusEntry> entries;
    entries.reserve(units.size());
    for (const auto& unit : units) {
        const auto found = shown.find(unit.serial);
        // A unit whose workflow left no entry still gets one, with a reason drawn from its listed
        // state, so the output has as many entries as units asked for. The found entry is copied,
        // so a serial given twice is shown twice.
        entries.push_back(found != shown.end() ? found->second : status_entry(unit, std::nullopt));
    }
    if (!json) {
        for (const auto& entry : entries) {
            print_line("\n📱 " + entry.serial);
            print_lines(status_lines(entry));
        }
    }
    // Units that were not read carry a reason and so are not counted. With four units, one unread
    // and one not ready, the line says 2 of 4.
    const auto ready = std::count_if(entries.begin(), entries.end(),
                                     [](const UnitStatusEntry& entry) { return entry.not_ready.empty(); });
    // True for an empty list as well, so a run without units returns true and prints no count.
    const bool all_read = std::all_of(entries.begin(), entries.end(),
                                      [](const UnitStatusEntry& entry) { return entry.status.has_value(); });
    if (!entries.empty()) {
        print_line("\n📋 Готовы к работе: " + std::to_string(ready) + " из " + std::to_string(entries.size()));
        if (all_read && static_cast<std::size_t>(ready) < entries.size()) print_line(ALL_READ_SOME_NOT_READY);
    }
    if (json) {
        // Must come before write_stdout: while the scope is alive, console output is directed to
        // standard error.
        human_text_aside.reset();
        platform::write_stdout(status_document_json(entries, generated_at));
    }
    return all_read;
}

}  // namespace installer
