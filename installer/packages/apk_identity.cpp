#include "installer/packages/apk_identity.h"

#include <cmath>
#include <exception>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "installer/console_io.h"
#include "installer/device/adb_run.h"
#include "installer/device/adb.h"
#include "installer/text.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace installer {

namespace {

using nlohmann::json;

// First "KEY" + one or more characters other than "'" + "'" in the text.
std::optional<std::string_view> quoted_value_after(std::string_view text, std::string_view key) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(key, from);
        if (at == std::string_view::npos) return std::nullopt;
        const std::size_t start = at + key.size();
        const std::size_t close = text.find('\'', start);
        // With no closing quote left after this key, a later key could not have one either, so the
        // search ends.
        if (close == std::string_view::npos) return std::nullopt;
        if (close > start) return text.substr(start, close - start);
        // An empty value is passed over: in "versionName='' versionName='1.2'" the first key
        // closes at once, the search resumes after its quote, and 1.2 is returned.
        from = close + 1;
    }
}

// First "versionCode='" + digits + "'" in the text.
std::optional<std::int64_t> quoted_code_after(std::string_view text, std::string_view key) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(key, from);
        if (at == std::string_view::npos) return std::nullopt;
        std::size_t i = at + key.size();
        const auto value = text::read_digits(text, i);
        // The digits must run right up to the closing quote, so "12a'" is not taken as 12; the
        // search goes on from where the digits stopped.
        if (value && i < text.size() && text[i] == '\'') return value;
        from = i;
    }
}

// A versionCode written other than as a whole number: a fraction is cut to its
// whole part, text counts only when it spells a whole number.
std::optional<std::int64_t> version_code_from_json(const json& value) {
    if (value.is_number_integer()) {
        // The JSON library stores non-negative integers as unsigned, so 9223372036854775808
        // arrives intact here and would turn negative in the signed conversion below.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double whole = std::trunc(value.get<double>());
        // The bound lies just under 2^63 (about 9.223e18), because casting a double outside the
        // target range is undefined. Within it 12.9 gives 12 and -3.7 gives -3.
        if (!std::isfinite(whole) || std::fabs(whole) >= 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(whole);
    }
    if (value.is_string()) {
        const auto spelled = text::trim(value.get_ref<const std::string&>());
        std::size_t i = 0;
        const bool negative = !spelled.empty() && spelled[0] == '-';
        // The sign is stepped over by hand and applied at the end: "-5" gives -5 and "+7" gives 7,
        // while "1.5" fails because the digits stop before the end of the text.
        if (!spelled.empty() && (spelled[0] == '-' || spelled[0] == '+')) ++i;
        const auto number = text::read_digits(spelled, i);
        if (!number || i != spelled.size()) return std::nullopt;
        return negative ? -*number : *number;
    }
    return std::nullopt;
}

// A member that must be text when present; null counts as absent.
std::optional<std::string> optional_text(const json& object, const char* member) {
    const auto found = object.find(member);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw std::runtime_error(std::string("\"") + member + "\" is not a string");
    return found->get<std::string>();
}

// The metadata identity, and the selected element's versionCode as written
// (none when absent or null). A written value keeps its place even when it does
// not convert to a whole number: the badging report then does not replace it.
struct MetadataIdentity {
    VersionInfo identity;
    std::optional<json> written_code;
};

MetadataIdentity identity_from_metadata(const json& metadata, const std::string& apk_file_name) {
    if (!metadata.is_object()) throw std::runtime_error("файл — не объект JSON");
    MetadataIdentity read;
    VersionInfo& identity = read.identity;
    if (auto application_id = optional_text(metadata, "applicationId"); application_id && !application_id->empty()) {
        identity.package = std::move(application_id);
    }

    const auto elements = metadata.find("elements");
    const json* selected = nullptr;
    if (elements != metadata.end() && !elements->is_null()) {
        if (!elements->is_array()) throw std::runtime_error("«elements» — не массив");
        for (const auto& element : *elements) {
            if (!element.is_object()) throw std::runtime_error("элемент «elements» — не объект");
        }
        for (const auto& element : *elements) {
            if (optional_text(element, "outputFile") == apk_file_name) {
                selected = &element;
                break;
            }
        }
        if (selected == nullptr && !elements->empty()) selected = &elements->front();
    }
    if (selected != nullptr) {
        if (const auto code = selected->find("versionCode"); code != selected->end() && !code->is_null()) {
            read.written_code = *code;
            identity.version_code = version_code_from_json(*code);
        }
        if (auto name = optional_text(*selected, "versionName"); name && !name->empty()) {
            identity.version_name = std::move(name);
        }
    }
    return read;
}

bool has_text(const std::optional<std::string>& value) { return value && !value->empty(); }

MetadataIdentity read_metadata_identity(const std::filesystem::path& apk_path) {
    const auto metadata_path = apk_path.parent_path() / "output-metadata.json";
    std::error_code error;
    if (!std::filesystem::is_regular_file(metadata_path, error)) return {};
    try {
        std::ifstream file(metadata_path, std::ios::binary);
        if (!file) throw std::runtime_error("файл не открывается");
        std::ostringstream content;
        content << file.rdbuf();
        if (file.bad()) throw std::runtime_error("файл не читается");
        return identity_from_metadata(json::parse(content.str()),
                                      platform::path_to_utf8(apk_path.filename()));
    } catch (const std::exception& failure) {
        print_line("WARNING: cannot read APK metadata " + platform::path_to_utf8(metadata_path) + ": " +
                   failure.what());
    }
    return {};
}

}  // namespace

VersionInfo parse_apk_badging(std::string_view badging) {
    VersionInfo identity;
    if (const auto name = quoted_value_after(badging, "package: name='")) identity.package = std::string(*name);
    identity.version_code = quoted_code_after(badging, "versionCode='");
    if (const auto name = quoted_value_after(badging, "versionName='")) identity.version_name = std::string(*name);
    return identity;
}

VersionInfo parse_apk_output_metadata(std::string_view metadata_text, const std::string& apk_file_name) {
    // Parse and form errors reach the caller here, whereas the file-reading path turns them into a
    // warning.
    return identity_from_metadata(json::parse(metadata_text), apk_file_name).identity;
}

VersionInfo read_apk_output_metadata(const std::filesystem::path& apk_path) {
    return read_metadata_identity(apk_path).identity;
}

VersionInfo badging_identity(int exit_status, std::string_view badging) {
    if (exit_status == 0) return parse_apk_badging(badging);
    // aapt prints the "package:" line first and may stop later (on an icon it
    // cannot read) with status 1: the identity it printed holds.
    for (const auto line : text::split_lines(badging)) {
        if (line.starts_with("package:")) return parse_apk_badging(line);
    }
    return {};
}

VersionInfo read_apk_badging(UnitSession& session, const std::filesystem::path& apk_path) {
    const ToolOutcome done = run_apk_tool(session, {"dump", "badging", platform::path_to_utf8(apk_path)});
    if (!done.outcome) {
        print_line("APK read error: " + done.failure);
        return {};
    }
    if (done.outcome->timed_out) return {};
    return badging_identity(done.outcome->exit_status, text::normalise_line_endings(done.outcome->out));
}

VersionInfo get_apk_version_info(UnitSession& session, const std::filesystem::path& apk_path,
                                 const std::optional<std::string>& package_hint) {
    const MetadataIdentity metadata = read_metadata_identity(apk_path);
    VersionInfo identity = metadata.identity;
    const auto& written_code = metadata.written_code;
    // An absent versionCode asks for the badging report; its code then fills one
    // that is absent or written as empty text. Any other written value stays,
    // and is left out when it is no whole number.
    const bool code_gap =
        !written_code || (written_code->is_string() && written_code->get_ref<const std::string&>().empty());
    // The test is on the written code, not the converted one. With package and name known, a code
    // written as "" does not start the tool and stays absent; if the name is missing too, the tool
    // runs and its code fills the gap.
    if (!has_text(identity.package) || !written_code || !has_text(identity.version_name)) {
        const VersionInfo badging = read_apk_badging(session, apk_path);
        if (!has_text(identity.package) && has_text(badging.package)) identity.package = badging.package;
        if (code_gap && badging.version_code) identity.version_code = badging.version_code;
        if (!has_text(identity.version_name) && has_text(badging.version_name)) {
            identity.version_name = badging.version_name;
        }
    }
    // The hint supplies only the package name, and only after both sources gave none.
    if (!has_text(identity.package) && has_text(package_hint)) identity.package = package_hint;
    return identity;
}

}  // namespace installer
