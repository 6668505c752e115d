#include "installer/device/adb.h"

#include "installer/console_io.h"
#include "installer/device/adb_run.h"
#include "installer/device/command_gate.h"
#include "installer/device/kept_reads.h"
#include "installer/device/unit_choice.h"
#include "installer/text.h"

namespace installer {

std::string quote_for_unit_shell(std::string_view word) {
    std::string quoted;
    quoted.reserve(word.size() + 2);
    quoted.push_back('\'');
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

std::string combined_output(const CommandResult& result) {
    return result.stdout_text + "\n" + result.stderr_text;
}

bool unit_command_too_long(const std::vector<std::string>& args) {
    if (args.size() < 2 || args.front() != "shell") return false;
    std::size_t length = args.size() - 2;  // the blanks between the words
    for (std::size_t i = 1; i < args.size(); ++i) length += quote_for_unit_shell(args[i]).size();
    return length > MAX_UNIT_COMMAND_LINE;
}

std::optional<CommandResult> run_adb_command(UnitSession& session, const std::vector<std::string>& args) {
    if (gate_takes(session, args)) return session.gate->run(session, {args}).front();
    if (unit_command_too_long(args)) {
        // Cut for the console: such a line may hold tens of thousands of bytes.
        std::string shown = text::join(args, " ");
        if (shown.size() > 200) {
            std::size_t cut = 200;
            while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
            shown = shown.substr(0, cut) + "…";
        }
        show_failure(session, {FailureKind::command_too_long,
                               "❌ Команда длиннее, чем adb передаёт ГУ (больше " +
                                   std::to_string(MAX_UNIT_COMMAND_LINE) + " байт), не отправлена: adb " + shown +
                                   ". Остальные шаги продолжены; пришлите журнал разработчикам."});
        return std::nullopt;
    }
    ToolRun run;
    run.words.reserve(args.size());
    const bool quote_rest = !args.empty() && args.front() == "shell";
    for (std::size_t i = 0; i < args.size(); ++i) {
        run.words.push_back(quote_rest && i > 0 ? quote_for_unit_shell(args[i]) : args[i]);
    }
    // The transcript shows the words as the unit's command receives them.
    run.shown = text::join(args, " ");
    run.for_unit = args.empty() || (args.front() != "devices" && args.front() != "version");
    // run.input stays unset: `adb shell WORDS` forwards its own standard
    // input to the unit and would swallow what the technician types ahead.
    const ToolOutcome done = run_adb_tool(session, run);
    if (!done.outcome) {
        print_line(done.failure == "adb не найден" ? "Ошибка: adb не найден" : "Исключение: " + done.failure);
        return std::nullopt;
    }
    if (done.outcome->timed_out) return std::nullopt;
    CommandResult result{done.outcome->exit_status, text::normalise_line_endings(done.outcome->out),
                         text::normalise_line_endings(done.outcome->err)};
    return result;
}

std::optional<std::string> parse_device_serial(std::string_view devices_output) {
    // Only the state "device" is a usable unit: "offline", "unauthorized",
    // "recovery" and "no permissions (... device.html)" lines are not.
    for (const auto& device : parse_attached_devices(devices_output)) {
        if (device.state == "device") return device.serial;
    }
    return std::nullopt;
}

std::vector<std::string> parse_user_packages(std::string_view list_output) {
    std::vector<std::string> packages;
    for (const auto line : text::split_lines(list_output)) {
        if (!line.starts_with("package:")) continue;
        const auto name = text::trim(line.substr(8));
        if (!name.empty()) packages.emplace_back(name);
    }
    return packages;
}

std::optional<std::string> get_device_serial(UnitSession& session) {
    if (session.unit_ready_in_action && session.serial && !session.unit_lost) return session.serial;
    const auto devices = list_attached_devices(session);
    if (!devices) return std::nullopt;
    return choose_unit(session, *devices);
}

bool check_device_connected(UnitSession& session) { return get_device_serial(session).has_value(); }

std::vector<std::string> get_user_packages(UnitSession& session) {
    const auto result = read_kept(session, {"shell", "pm", "list", "packages", "-3"});
    if (!result || result->exit_status != 0) return {};
    return parse_user_packages(result->stdout_text);
}

bool is_adb_client_failure(const CommandResult& result) {
    if (result.exit_status == 0) return false;
    const std::string_view err = text::trim(result.stderr_text);
    return err.starts_with("error: ") || err.starts_with("adb: ");
}

// The package manager answers a missing package with nothing and a non-zero
// status of its own; only "package:" lines say it is there.
std::optional<bool> query_pkg_installed(UnitSession& session, const std::string& pkg) {
    const auto result = read_kept(session, {"shell", "pm", "path", pkg});
    if (!result || is_adb_client_failure(*result)) return std::nullopt;
    return path_answer_says_installed(*result);
}

bool path_answer_says_installed(const CommandResult& answer) {
    return answer.exit_status == 0 && text::contains(answer.stdout_text, "package:");
}

bool is_pkg_installed(UnitSession& session, const std::string& pkg) { return query_pkg_installed(session, pkg).value_or(false); }

}  // namespace installer
