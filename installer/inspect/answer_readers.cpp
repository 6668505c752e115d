/*
 * Judges captured answers of a unit by matching a command's words to a check for the format its
 * parser needs; an empty string means the answer reads right, other text is the reason it does
 * not. A table pairs a test on the words with a check, and the first test that accepts the words
 * decides, so the order of the entries is part of the logic. unread_answers runs a whole capture
 * through the table and collects failures and commands without a reader, while unread_reason
 * judges a single answer. The checks change nothing in the capture, but the check of a package
 * report also looks up other answers in it.
 */
#include "installer/inspect/answer_readers.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "installer/device/adb.h"
#include "installer/device/appop_mode.h"
#include "installer/device/package_dump.h"
#include "installer/device/start_answers.h"
#include "installer/device/unit_choice.h"
#include "installer/device/unit_command.h"
#include "installer/inspect/probe_commands.h"
#include "installer/text.h"

namespace installer {

namespace {

using Words = std::vector<std::string>;

std::string joined(const Words& words) { return text::join(words, " "); }

// The short form of an answer for a reason line: its first line, or its status.
std::string answer_summary(const CapturedCommand& command) {
    // Tested first, so that a command cut off by the time limit is not described by a status and
    // text it may never have finished.
    if (command.timed_out) return "не ответила вовремя";
    const auto result = as_result(command);
    std::string line = text::first_line(result.stdout_text);
    // The error text is used only when the normal output gives no first line, so a reason quotes
    // one stream, never a mixture.
    if (line.empty()) line = text::first_line(result.stderr_text);
    // The limit counts bytes: a line of 120 stays whole, one of 121 becomes its first 117 plus
    // three dots, 120 again.
    if (line.size() > 120) line = line.substr(0, 117) + "...";
    return "статус " + std::to_string(command.exit_status) + (line.empty() ? ", без вывода" : ": «" + line + "»");
}

// Empty text is not a number here, so a missing value fails the same way as a wrong one. The
// explicit range keeps the test independent of the locale, and a sign or a blank inside the text
// fails it.
bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- one reader per kind of command: empty when it recognises the answer, else why not

using Check = std::function<std::string(const UnitCapture&, const CapturedCommand&)>;

// A check runs only after takes has accepted the words, so it may rely on their shape, such as the
// last word being the package or the op. The name ends up in the report of unread answers.
struct Reader {
    std::string name;
    std::function<bool(const Words&)> takes;
    Check check;
};

std::string check_device_list(const UnitCapture& capture, const CapturedCommand& command) {
    if (command.exit_status != 0) return "adb ended with " + answer_summary(command);
    const CommandResult result = as_result(command);  // the list is read from it, not from a temporary
    for (const auto& device : parse_attached_devices(result.stdout_text)) {
        // With no serial in the capture one listed device is enough; otherwise the serial must
        // match exactly. An empty list fails in both cases.
        if (capture.serial.empty() || device.serial == capture.serial) return {};
    }
    return "the unit " + capture.serial + " is not in the list";
}

// Only the SDK level has a format to hold to. Another property may be empty and still read right,
// since getprop prints an empty line for a property that is not set.
std::string check_property(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status != 0) return answer_summary(command);
    // The last word is the property's name because the reader takes getprop with exactly one
    // operand. An answer of "30" and a line end is trimmed to "30" and passes; an empty one fails.
    if (command.words.back() == "ro.build.version.sdk" && !all_digits(text::trim(result.stdout_text))) {
        return "the SDK level is not a number: " + answer_summary(command);
    }
    return {};
}

std::string check_package_list(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status != 0) return answer_summary(command);
    for (const auto line : text::split_lines(result.stdout_text)) {
        if (!text::trim(line).empty() && !text::trim(line).starts_with("package:")) {
            return "a line that is not \"package:NAME\": " + std::string(text::trim(line));
        }
    }
    // "-3" limits the list to third-party packages, where "android" does not belong. A list
    // without that filter must name it, so its absence shows a list that is cut short or was not
    // parsed, even when its lines look right.
    const bool third_party = std::find(command.words.begin(), command.words.end(), "-3") != command.words.end();
    const auto packages = parse_user_packages(result.stdout_text);
    if (!third_party && std::find(packages.begin(), packages.end(), "android") == packages.end()) {
        return "the platform package \"android\" is not listed";
    }
    return {};
}

// Accepts two consistent outcomes: status 0 with a "package:" line, or a failure with no output.
// Status 0 with empty output, or a failure that prints something, fits neither and is reported.
std::string check_package_path(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status == 0 && text::contains(result.stdout_text, "package:")) return {};
    // Not installed: the package manager prints nothing and ends with a status of its own.
    if (result.exit_status != 0 && text::trim(result.stdout_text).empty()) return {};
    return "neither \"package:PATH\" nor a package manager's refusal: " + answer_summary(command);
}

// Uses the rest of the capture to decide how much the report must hold. The two parsers are tried
// on the text itself, so a changed layout of the report shows up here as a reason and not later as
// a missing version.
std::string check_package_report(const UnitCapture& capture, const CapturedCommand& command) {
    const auto result = as_result(command);
    const std::string& package = command.words.back();
    if (result.exit_status != 0) return answer_summary(command);
    // For a package not shown as installed there is no version to demand, so whatever the report
    // says with status 0 is accepted.
    if (!capture_shows_installed(capture, package)) return {};
    const auto version = parse_installed_version_info(package, combined_output(result));
    if (!version || !version->version_code) return "no versionCode line for the installed package " + package;
    // A report without this section passes, as a package need not request permissions. Only a
    // heading from which the parser gets no permission at all counts as unread.
    if (text::contains(result.stdout_text, "requested permissions:") &&
        parse_requested_permissions(result.stdout_text).empty()) {
        return "a \"requested permissions:\" section the permission reader reads nothing from";
    }
    return {};
}

std::string check_providers_report(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status != 0) return answer_summary(command);
    // Either of the two headings has_provider_tables knows is enough.
    if (!has_provider_tables(result.stdout_text)) return "no \"ContentProvider Authorities:\" table";
    return {};
}

std::string check_provider_command(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    // A build without this package command refuses it with a non-zero status, and that refusal is
    // a valid answer. Other failures are reported.
    if (result.exit_status == 0 || is_unknown_command_answer(result)) return {};
    return answer_summary(command);
}

std::string check_appop(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    // Must come before the status test: this refusal always has a non-zero status, so in the other
    // order a unit that merely lacks the op would be reported as unread.
    if (is_unknown_appop_answer(result)) return {};
    if (result.exit_status != 0) return answer_summary(command);
    // The last word is the op, because the reader takes "get" only with two arguments, the package
    // and the op. The parser's "unknown" is its sign that it found no mode for that op.
    if (parse_appop_mode(combined_output(result), command.words.back()) == "unknown") {
        return "no mode in " + answer_summary(command);
    }
    return {};
}

std::string check_setting(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status != 0) return answer_summary(command);
    // The value itself is not judged. An unset name passes too, since settings prints "null" for
    // it, which is one line.
    if (text::split_lines(result.stdout_text).size() != 1) return "not one line: " + answer_summary(command);
    return {};
}

std::string check_service_list(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status != 0) return answer_summary(command);
    if (!text::starts_with(text::trim(result.stdout_text), "Currently running services:")) {
        return "no \"Currently running services:\" heading";
    }
    return {};
}

// The status and the output must agree: success with a path or name, or failure with nothing
// printed. A mixed answer, such as status 0 and no output, is reported.
std::string check_command_lookup(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status == 0 && !text::trim(result.stdout_text).empty()) return {};
    if (result.exit_status != 0 && text::trim(result.stdout_text).empty()) return {};  // not there
    return answer_summary(command);
}

// An app-op name as AppOpsManager spells it: upper-case letters, digits, "_".
bool is_appop_name(std::string_view name) {
    // Lower-case letters and blanks fail, which is what keeps a message such as "Error: no
    // package" from passing as an op line.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// A vendor's op as its build prints it, "MIUIOP(10008)": the name before its
// number in brackets; any other name as it is.
std::string_view vendor_op_name(std::string_view op) {
    // In "MIUIOP(10008)" the bracket is at 6 of 13 characters, so the number is the 13 - 6 - 2 = 5
    // characters from 7 on, "10008", and "MIUIOP" is returned.
    const std::size_t open = op.find('(');
    // A name that starts with the bracket would leave nothing in front of it. Such text is
    // returned whole and then fails is_appop_name because of its brackets.
    if (open == std::string_view::npos || open == 0 || !op.ends_with(')')) return op;
    const std::string_view number = op.substr(open + 1, op.size() - open - 2);
    const bool digits = !number.empty() && std::all_of(number.begin(), number.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    // Empty brackets or anything but digits in them leave the op uncut, so "ABC(x)" is later
    // refused as a name.
    return digits ? op.substr(0, open) : op;
}

// `appops get [--user U] PKG`: each line one op ("OP: MODE; time=...", after
// "Uid mode: " for the uid's), each read by the same reader as one op's
// answer; "No operations." when the package has none set.
std::string check_package_appops(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status != 0) return answer_summary(command);
    for (const auto raw : text::split_lines(result.stdout_text)) {
        std::string_view line = text::trim(raw);
        if (line.empty() || line == "No operations.") continue;
        // The prefix is 10 characters long. "Uid mode: CAMERA: ignore" becomes "CAMERA: ignore";
        // left in place, the text before the first colon would be "Uid mode", which is no op name.
        if (line.starts_with("Uid mode: ")) line = text::trim(line.substr(10));
        // Without a colon the whole line is taken as the op, and a sentence then fails on its
        // blanks or lower-case letters.
        const std::string_view op = line.substr(0, line.find(':'));
        // Only the name test uses the shortened form. The parser is given the op with its number,
        // as it stands in the line.
        if (!is_appop_name(vendor_op_name(op)) || parse_appop_mode(line, op) == "unknown") {
            return "a line that is not \"OP: MODE\": " + std::string(line);
        }
    }
    return {};
}

// `settings list NS`: "NAME=VALUE" a line (a value may run over several lines).
std::string check_settings_list(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status != 0) return answer_summary(command);
    // Later lines are not checked, because a line without "=" there may be the continuation of a
    // value.
    const std::string first = text::first_line(result.stdout_text);
    // A namespace with no settings prints nothing, which reads right.
    if (first.empty() && text::trim(result.stdout_text).empty()) return {};
    // The search for "=" comes first and also catches an empty first line, on which front() would
    // be undefined. A leading "=" means that the name is missing.
    if (first.find('=') == std::string::npos || first.front() == '=') {
        return "the first line is not \"NAME=VALUE\": " + answer_summary(command);
    }
    return {};
}

// `cmd deviceidle whitelist`: "system-excidle,P,UID", "system,P,UID" and
// "user,P,UID" lines.
std::string check_idle_whitelist(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    if (result.exit_status != 0) return answer_summary(command);
    for (const auto raw : text::split_lines(result.stdout_text)) {
        const std::string_view line = text::trim(raw);
        if (line.empty()) continue;
        // "user,com.example,10123" has its commas at 4 and 16, which gives the kind "user", the
        // package between them and the digits "10123". A line without a comma is taken whole as
        // the kind and fails for want of a second comma.
        const std::size_t first = line.find(',');
        const std::size_t second = first == std::string_view::npos ? first : line.find(',', first + 1);
        const std::string_view kind = line.substr(0, first);
        const bool listed_kind = kind == "system-excidle" || kind == "system" || kind == "user";
        // Two commas side by side mean an empty package name. The UID is all that follows the
        // second comma, so a fourth field would fail the digits test.
        if (!listed_kind || second == std::string_view::npos || second == first + 1 ||
            !all_digits(line.substr(second + 1))) {
            return "a line that is not \"KIND,PACKAGE,UID\": " + std::string(line);
        }
    }
    return {};
}

// `am start`: a start the reader takes as started begins with "Starting:
// Intent { ... }"; a refusal is read as one whatever its words.
std::string check_activity_start(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    // An answer not taken as a start passes here, for the program then treats it as a refusal. The
    // check looks only for starts that were believed without the line that proves them.
    if (!_am_start_ok(result)) return {};
    if (text::starts_with(text::trim(result.stdout_text), "Starting: Intent {")) return {};
    return "taken as started without \"Starting: Intent {\": " + answer_summary(command);
}

// `monkey -p P ... 1`: a start ends with "Events injected: N".
std::string check_monkey_start(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    // As with am start, only an answer taken as a start needs its proof, here the line with the
    // count of events.
    if (!_monkey_start_ok(result)) return {};
    for (const auto line : text::split_lines(result.stdout_text)) {
        if (text::trim(line).starts_with("Events injected: ")) return {};
    }
    return "taken as started without \"Events injected:\": " + answer_summary(command);
}

// A write or an adb command the program judges by its exit status alone (0:
// done, anything else: the unit's refusal). An answer that ends with 0 and
// still says it failed would be counted as done.
std::string check_exit_status(const UnitCapture&, const CapturedCommand& command) {
    const auto result = as_result(command);
    // A non-zero status already tells the program that the command was refused, so its text does
    // not matter.
    if (result.exit_status != 0) return {};
    const std::string said = combined_output(result);
    for (const auto line : text::split_lines(said)) {
        const std::string_view trimmed = text::trim(line);
        // "Error" counts only at the start of a line, after its indentation. "Exception" counts
        // anywhere, because Java class names such as "java.lang.SecurityException" carry it at
        // their end.
        if (trimmed.starts_with("Error") || text::contains(trimmed, "Exception")) {
            return "status 0 with a refusal in its text: " + std::string(trimmed);
        }
    }
    return {};
}

// `appops get PKG` and `appops get --user U PKG`: every op of a package.
bool is_package_appops_read(const Words& w) {
    // The table also has an entry for "get" with a package and one op. It stands earlier, so that
    // form is settled before this test is asked.
    const UnitCommandForm f = classify(w);
    return f.tool == "appops" && f.effect == CommandEffect::kept_read;
}

// The commands the program sends whose answers it reads by their exit status.
bool is_judged_by_status(const Words& w) {
    const UnitCommandForm form = classify(w);
    // Without "shell" the words are adb's own command. "devices" is missing here because its list
    // is parsed by a reader of its own.
    if (!form.shell) return form.tool == "push" || form.tool == "start-server" || form.tool == "version";
    // The writes (a listener's allowing and "+P"/"-P" of the device-idle list
    // among them; the list itself is read below), a property, a copy removed,
    // an app stopped, Wi-Fi switched and the power whitelist.
    if (form.effect == CommandEffect::write) return form.verb != "disallow_listener";
    if (form.tool == "setprop" || form.tool == "rm" || (form.tool == "svc" && form.verb == "wifi")) return true;
    // "am start" is not judged by its status; the entry for it stands earlier in the table and
    // looks at the text.
    if (form.tool == "am") return form.verb == "force-stop" || form.verb == "kill";
    return form.service == "wifi" || (form.service == "power" && form.verb == "whitelist-add");
}

// Built once, on the first call, and never changed afterwards, so pointers to its entries stay
// valid. A new entry goes before any wider one that would also take its words; the exit status
// reader is last because its test covers the most kinds of command.
const std::vector<Reader>& readers() {
    static const std::vector<Reader> table = {
        {"parse_attached_devices", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return !f.shell && f.tool == "devices";
         }, check_device_list},
        {"getprop", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.shell && f.tool == "getprop" && f.operands.size() == 1;
         },
         check_property},
        {"parse_user_packages", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.tool == "pm" && f.verb == "list" && word_at(f.args, 0) == "packages";
         },
         check_package_list},
        {"query_pkg_installed", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.tool == "pm" && f.verb == "path" && f.args.size() == 1;
         },
         check_package_path},
        {"provider_owner_from_providers_dump",
         [](const Words& w) { return w == Words{"shell", "dumpsys", "package", "providers"}; }, check_providers_report},
        {"parse_installed_version_info, parse_requested_permissions",
         [](const Words& w) {
             // "dumpsys package providers" has the same shape as a report on one package. Its
             // exact match has to stay above this entry, or "providers" would be taken for a
             // package name.
             const UnitCommandForm f = classify(w);
             return f.tool == "dumpsys" && f.verb == "package" && f.args.size() == 1;
         },
         check_package_report},
        {"provider_owner_from_output",
         [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.service == "package" && (f.verb == "resolve-content-provider" || f.verb == "query-content-providers");
         },
         check_provider_command},
        {"parse_appop_mode", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             // Two arguments are a package and an op. A read with the package alone is left to the
             // entry for every op of a package.
             return f.tool == "appops" && f.verb == "get" && f.args.size() == 2;
         },
         check_appop},
        {"settings get", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             // A read that names a user is not taken here, so the check covers just the plain
             // form.
             return f.tool == "settings" && f.verb == "get" && f.user.empty() && f.args.size() == 2;
         },
         check_setting},
        {"cmd -l", [](const Words& w) { return w == Words{"shell", "cmd", "-l"}; }, check_service_list},
        {"command -v", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.tool == "command" && f.verb == "-v" && f.args.size() == 1;
         },
         check_command_lookup},
        {"parse_appop_mode (every op of the package)", is_package_appops_read, check_package_appops},
        {"settings list", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.tool == "settings" && f.verb == "list" && f.user.empty() && f.args.size() == 1;
         },
         check_settings_list},
        {"cmd deviceidle whitelist",
         [](const Words& w) { return w == Words{"shell", "cmd", "deviceidle", "whitelist"}; }, check_idle_whitelist},
        {"_am_start_ok", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.tool == "am" && f.verb == "start";
         }, check_activity_start},
        {"_monkey_start_ok", [](const Words& w) {
             const UnitCommandForm f = classify(w);
             return f.shell && f.tool == "monkey";
         }, check_monkey_start},
        {"succeeded (exit status)", is_judged_by_status, check_exit_status},
    };
    return table;
}

// Returns the first entry that takes the words, or null when none does. The pointer leads into the
// static table, so the caller must not free it.
const Reader* reader_for(const Words& words) {
    for (const auto& reader : readers()) {
        if (reader.takes(words)) return &reader;
    }
    return nullptr;
}

}  // namespace

bool answer_usable(const CapturedCommand* command) {
    // The null test must stay first, since the other two read the command. A non-zero status alone
    // does not make an answer unusable: a refusal by the unit is an answer, a failure of the adb
    // client is not.
    return command != nullptr && !command->timed_out && !is_adb_client_failure(as_result(*command));
}

bool is_unknown_appop_answer(const CommandResult& result) {
    // Both conditions are needed: the phrase in the output of a command that succeeded is not a
    // refusal.
    return result.exit_status != 0 && text::contains(combined_output(result), "Unknown operation string");
}

bool is_unknown_command_answer(const CommandResult& result) {
    return result.exit_status != 0 && text::contains(combined_output(result), "Unknown command");
}

bool has_provider_tables(std::string_view dump) {
    return text::contains(dump, "ContentProvider Authorities:") || text::contains(dump, "Registered ContentProviders:");
}

// Whether the capture shows the package installed ("pm path" answered "package:").
bool capture_shows_installed(const UnitCapture& capture, const std::string& package) {
    // When "pm path" was asked, its answer decides alone, even when it says no. The package list
    // is consulted only when the path was not asked.
    const auto* path = find_answer(capture, package_path_read(package));
    if (path != nullptr) return path->exit_status == 0 && text::contains(path->out, "package:");
    const auto* list = find_answer(capture, package_list_read());
    // With neither read in the capture the package counts as not installed, so
    // check_package_report demands no version from its report.
    if (list == nullptr) return false;
    const auto packages = parse_user_packages(as_result(*list).stdout_text);
    return std::find(packages.begin(), packages.end(), package) != packages.end();
}

// Why a captured read is unusable, or empty.
std::string unread_reason(const UnitCapture& capture, const CapturedCommand* command, const Words& words) {
    if (command == nullptr) return "не спрошено (" + joined(words) + ")";
    if (!answer_usable(command)) return joined(words) + ": " + answer_summary(*command);
    // The reader is chosen by the words passed in, but its check reads the words stored in the
    // command. Callers must therefore pass the words the answer was found by.
    const Reader* reader = reader_for(words);
    // Here a command without a reader gives no reason and counts as usable, whereas unread_answers
    // lists it.
    if (reader == nullptr) return {};
    const std::string why = reader->check(capture, *command);
    return why.empty() ? std::string() : joined(words) + ": " + why;
}

std::vector<UnreadAnswer> unread_answers(const UnitCapture& capture) {
    std::vector<UnreadAnswer> unread_list;
    for (const auto& command : capture.commands) {
        if (command.input) continue;  // a framed session: judged as a capability, its commands stand alone too
        const Reader* reader = reader_for(command.words);
        if (reader == nullptr) {
            unread_list.push_back({joined(command.words), "no reader", "the program has no reader for this command"});
            continue;
        }
        // Has to precede the check, which judges by status and text. check_exit_status, for one,
        // accepts any non-zero status and would let a command that timed out with one pass.
        if (command.timed_out) {
            unread_list.push_back({joined(command.words), reader->name, "the unit did not answer in time"});
            continue;
        }
        if (auto why = reader->check(capture, command); !why.empty()) {
            unread_list.push_back({joined(command.words), reader->name, std::move(why)});
        }
    }
    return unread_list;
}

// Goes through the same lookup as the checks, so the name given is that of the reader that would
// judge the answer.
std::string reader_for_command(const std::vector<std::string>& words) {
    const Reader* reader = reader_for(words);
    return reader == nullptr ? std::string() : reader->name;
}

}  // namespace installer
