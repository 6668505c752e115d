#include "installer/device/provider_owner.h"

#include <vector>

#include "installer/common.h"
#include "installer/console_io.h"
#include "installer/device/adb.h"
#include "installer/device/kept_reads.h"
#include "installer/text.h"

namespace installer {

namespace {

// Characters of the package part of a component name, and of its class part.
bool is_package_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_';
}
// "$" occurs in the names of nested classes, but not in package names.
bool is_class_char(char c) { return is_package_char(c) || c == '$'; }
bool is_word_char(char c) { return is_package_char(c) && c != '.'; }

// A run of package characters that ends at position `end` is a component's
// package part when "/" and at least one class character follow.
bool is_component_package_end(std::string_view line, std::size_t end) {
    // The length test covers both accesses that follow it, so `end` may equal the line's length.
    return end + 1 < line.size() && line[end] == '/' && is_class_char(line[end + 1]);
}

// The package part of the leftmost "package/Class" in the line.
std::optional<std::string_view> first_component_package(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        if (!is_package_char(line[i])) {
            ++i;
            continue;
        }
        // Takes the whole run before judging it. In "name=com.a/.P" the run "name" ends at "=" and
        // is passed over, then "com.a" ends at "/" with "." after it and is returned.
        const std::size_t start = i;
        while (i < line.size() && is_package_char(line[i])) ++i;
        if (is_component_package_end(line, i)) return line.substr(start, i - start);
    }
    return std::nullopt;
}

// The whole line is a dotted name of at least two parts ("com.example.app").
bool is_dotted_name(std::string_view line) {
    // Keeps messages from passing as names: "No provider found." splits into two parts, but the
    // second is empty.
    const auto parts = text::split(line, '.');
    if (parts.size() < 2) return false;
    for (const auto part : parts) {
        if (part.empty()) return false;
        for (const char c : part) {
            if (!is_word_char(c)) return false;
        }
    }
    return true;
}

// In a provider record line ("Provider{9c3b0f2 com.example/.StoreProvider}"),
// the package of the last component name that follows white space after
// "Provider{".
std::optional<std::string_view> provider_record_package(std::string_view line) {
    const std::size_t at = line.find("Provider{");
    if (at == std::string_view::npos) return std::nullopt;
    std::optional<std::string_view> found;
    // Skips the nine characters of "Provider{". The identifier right after the brace follows no
    // white space, so it is never taken as a candidate.
    std::size_t i = at + 9;
    while (i < line.size()) {
        if (!text::is_space(line[i])) {
            ++i;
            continue;
        }
        ++i;
        const std::size_t start = i;
        while (i < line.size() && is_package_char(line[i])) ++i;
        // A run without a component after it, such as a user mark "u0", leaves `found` alone, and
        // a later match replaces an earlier one.
        if (i > start && is_component_package_end(line, i)) found = line.substr(start, i - start);
    }
    return found;
}

std::optional<std::string> owner_from_command(UnitSession& session, const std::vector<std::string>& args) {
    const auto result = read_kept(session, args);
    if (!result || result->exit_status != 0) return std::nullopt;
    return provider_owner_from_output(combined_output(*result));
}

}  // namespace

std::optional<std::string> provider_owner_from_output(std::string_view output) {
    const auto lines = text::split_lines(output);
    // Reads from the last line upwards, so a result printed after other details is met first.
    // Within a line a component is preferred to a bare package name.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const auto line = text::trim(*it);
        if (const auto package = first_component_package(line)) return std::string(*package);
        if (is_dotted_name(line)) return std::string(line);
    }
    return std::nullopt;
}

std::optional<std::string> provider_owner_from_providers_dump(std::string_view dump,
                                                              std::string_view authority) {
    const std::string marker = "[" + std::string(authority) + "]:";
    const auto lines = text::split_lines(dump);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The whole trimmed line must equal the marker, so an authority that is only part of a
        // longer one does not match.
        if (text::trim(lines[i]) != marker) continue;
        // The record is looked for in at most four lines after the marker. If none is there, the
        // outer loop goes on to a later marker with the same authority.
        for (std::size_t k = i + 1; k < lines.size() && k <= i + 4; ++k) {
            if (const auto package = provider_record_package(lines[k])) return std::string(*package);
        }
    }
    return std::nullopt;
}

// The order matters: resolve_content_provider_owner reads the last entry with the dump parser and
// those before it with the plain one.
std::vector<std::vector<std::string>> provider_owner_commands(const std::string& authority) {
    return {
        {"shell", "cmd", "package", "resolve-content-provider", "--brief", authority},
        // 0x200 asks for disabled components too.
        {"shell", "cmd", "package", "query-content-providers", "--brief", "--components",
         "--query-flags", "0x200", "--authority", authority},
        {"shell", "dumpsys", "package", "providers"},
    };
}

std::optional<std::string> resolve_content_provider_owner(UnitSession& session, const std::string& authority) {
    const auto commands = provider_owner_commands(authority);
    for (std::size_t i = 0; i + 1 < commands.size(); ++i) {
        if (auto owner = owner_from_command(session, commands[i])) return owner;
    }
    const auto dump = read_kept(session, commands.back());
    if (!dump || dump->exit_status != 0) return std::nullopt;
    return provider_owner_from_providers_dump(combined_output(*dump), authority);
}

void print_appstore_provider_conflict(const std::optional<std::string>& owner, ActionRecord* record) {
    const std::string rule(72, '=');
    print_line("");
    print_line(rule);
    show_failure(record, {FailureKind::provider_conflict, "ERROR: ContentProvider conflict. Pellaro was not installed."});
    print_line("   authority:     " + CORVANE_APPSTORE_AUTHORITY);
    print_line("   owner package: " + owner.value_or("unknown (possibly a disabled provider)"));
    print_line("Pellaro contains this provider inside its main APK, so Android rejects");
    print_line("the install with INSTALL_FAILED_CONFLICTING_PROVIDER.");
    print_line("Remove the conflicting package, or use a Pellaro build without the");
    print_line("Launcher user-app-list feature. Foreign packages are never removed automatically.");
    print_line(rule);
    print_line("");
}

}  // namespace installer
