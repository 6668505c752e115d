#include "installer/device/adb.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "installer/console_io.h"
#include "installer/text.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace installer {

namespace {

// The first and second blank-separated words of a line (empty when absent).
std::pair<std::string_view, std::string_view> first_two_words(std::string_view line) {
    std::string_view words[2];
    std::size_t i = 0;
    for (auto& word : words) {
        while (i < line.size() && text::is_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !text::is_space(line[i])) ++i;
        word = line.substr(start, i - start);
    }
    return {words[0], words[1]};
}

bool is_existing_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// A bare command name is looked up in the directories of PATH, as the
// process layer will do when it starts it.
std::optional<std::string> find_on_search_path(const std::string& name) {
    const auto search_path = platform::get_environment("PATH");
    if (!search_path) return std::nullopt;
    const char list_separator = std::filesystem::path::preferred_separator == '\\' ? ';' : ':';
    const std::string host_name = platform::tool_file_name(name);
    for (const auto directory : text::split(*search_path, list_separator)) {
        if (directory.empty()) continue;
        const auto folder = platform::path_from_utf8(directory);
        if (is_existing_file(folder / platform::path_from_utf8(name)) ||
            is_existing_file(folder / platform::path_from_utf8(host_name))) {
            return name;
        }
    }
    return std::nullopt;
}

}  // namespace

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

std::optional<std::string> find_adb_program() {
    const auto& adb = config().ADB_EXE;
    if (adb.empty()) return std::nullopt;
    if (is_existing_file(adb)) return platform::path_to_utf8(adb);
    if (!adb.has_parent_path()) return find_on_search_path(platform::path_to_utf8(adb));
    return std::nullopt;
}

std::optional<CommandResult> run_adb_command(const std::vector<std::string>& args) {
    try {
        const auto program = find_adb_program();
        if (!program) {
            print_line("Ошибка: adb не найден");
            return std::nullopt;
        }
        platform::ProcessSpec spec;
        spec.program = *program;
        spec.args.reserve(args.size());
        const bool quote_rest = !args.empty() && args.front() == "shell";
        for (std::size_t i = 0; i < args.size(); ++i) {
            spec.args.push_back(quote_rest && i > 0 ? quote_for_unit_shell(args[i]) : args[i]);
        }
        // spec.input stays unset: `adb shell WORDS` forwards its own standard
        // input to the unit and would swallow what the technician types ahead.
        const auto outcome = platform::run_process(spec);
        return CommandResult{outcome.exit_status, text::normalise_line_endings(outcome.out),
                             text::normalise_line_endings(outcome.err)};
    } catch (const platform::Interrupted&) {
        throw;
    } catch (const std::exception& failure) {
        print_line(std::string("Исключение: ") + failure.what());
    } catch (...) {
        print_line("Исключение: unknown error");
    }
    return std::nullopt;
}

std::optional<std::string> parse_device_serial(std::string_view devices_output) {
    for (const auto line : text::split_lines(devices_output)) {
        if (line.starts_with("List") || line.starts_with("*")) continue;
        // Only the state "device" is a usable unit: "offline", "unauthorized",
        // "recovery" and "no permissions (... device.html)" lines are not.
        const auto [serial, state] = first_two_words(line);
        if (!serial.empty() && state == "device") return std::string(serial);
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

std::optional<std::string> get_device_serial() {
    const auto result = run_adb_command({"devices", "-l"});
    if (!result || result->exit_status != 0) return std::nullopt;
    return parse_device_serial(result->stdout_text);
}

bool check_device_connected() { return get_device_serial().has_value(); }

std::vector<std::string> get_user_packages() {
    const auto result = run_adb_command({"shell", "pm", "list", "packages", "-3"});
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
std::optional<bool> query_pkg_installed(const std::string& pkg) {
    const auto result = run_adb_command({"shell", "pm", "path", pkg});
    if (!result || is_adb_client_failure(*result)) return std::nullopt;
    return result->exit_status == 0 && text::contains(result->stdout_text, "package:");
}

bool is_pkg_installed(const std::string& pkg) { return query_pkg_installed(pkg).value_or(false); }

}  // namespace installer
