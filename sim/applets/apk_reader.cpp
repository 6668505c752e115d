/*
 * Builds a Package from an APK by running aapt and parsing the text it prints. The badging dump
 * comes first and is the one that must succeed, since it supplies the package name; the manifest
 * tree then adds declared permissions and components to the same object, and the file listing
 * yields the signer. The parsers take plain text and start no process, so they work on captured
 * output as well. Many helpers return views into that text, which has to outlive them.
 */
#include "sim/applets/apk_reader.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/process.h"
#include "sim/applets/android_tables.h"

namespace headunit_applets {

namespace {

constexpr const char* AAPT = "/usr/bin/aapt";

// A stable 64-bit fingerprint (FNV-1a) of the signing files' records. The
// signer only has to tell two signing keys apart between runs; a digest from a
// crypto library would cost every command of the unit the loading of that
// library.
std::string fingerprint(std::string_view text) {
    // XOR comes before the multiplication, and the arithmetic wraps at 64 bits by design. Changing
    // the constants or the order would change each fingerprint, so signers stored earlier would no
    // longer match.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        // Going through unsigned char keeps bytes above 0x7f from being sign-extended into the
        // upper bits of the hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    // Sixteen hex digits and the terminating null; the format pads with zeros, so the length is
    // fixed.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

// The results are views into text. A final newline does not produce an extra empty line, but empty
// lines in between are kept: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        const std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        // Trailing blanks leave i equal to start, and this test keeps them from adding an empty
        // word.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The value of KEY='VALUE' in a badging line.
std::optional<std::string> quoted_value(std::string_view line, std::string_view key) {
    const std::string pattern = std::string(key) + "='";
    std::size_t at = line.find(pattern);
    // A match counts only at the start of the line or after a space or colon. Searching for name
    // in a line with compileSdkVersionCodename='12' first hits the tail of that longer key, and
    // the loop moves on to the next occurrence.
    while (at != std::string_view::npos && at > 0 && line[at - 1] != ' ' && line[at - 1] != ':')
        at = line.find(pattern, at + 1);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + pattern.size();
    const std::size_t end = line.find('\'', start);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(start, end - start));
}

// Reads the number after the first quote: sdkVersion:'19' leaves "19'" and atoi stops at the
// closing quote, giving 19. A missing quote or a value that is not a number gives 0.
int sdk_value(std::string_view line) {
    const std::size_t quote = line.find('\'');
    return quote == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(quote + 1)).c_str());
}

// One element of the manifest tree.
struct Node {
    std::string tag;
    std::size_t indent = 0;
    std::vector<std::pair<std::string, std::string>> attributes;  // name -> value text
    // Indices into the vector parse_tree returns, not pointers, because that vector reallocates
    // while it grows.
    std::vector<std::size_t> children;
};

// A missing attribute and an empty one both come back as an empty string, and callers treat the
// two alike.
std::string attribute(const Node& node, std::string_view name) {
    for (const auto& [key, value] : node.attributes) {
        if (key == name) return value;
    }
    return {};
}

// Attribute values: "TEXT" (Raw: "TEXT") or (type 0x10)0x78.
std::string attribute_value(std::string_view text) {
    if (!text.empty() && text.front() == '"') {
        // For "abc" (Raw: "abc") the marker is found at 4, so the three characters after the
        // opening quote are taken. Without the marker the last quote ends the value, which keeps
        // quotes inside it.
        std::size_t end = text.find("\" (Raw: ");
        if (end == std::string_view::npos) end = text.rfind('"');
        return std::string(text.substr(1, end == 0 ? 0 : end - 1));
    }
    if (text.rfind("(type ", 0) == 0) {
        // The type is dropped and the number stays as text: (type 0x10)0x78 gives 0x78, which
        // numeric_value can read.
        const std::size_t close = text.find(')');
        if (close != std::string_view::npos) return std::string(text.substr(close + 1));
    }
    return std::string(text);
}

// Base 0 lets strtoul accept both 0x78 and 120. Empty text gives 0, so an absent flag reads as
// false.
unsigned long numeric_value(const std::string& value) { return std::strtoul(value.c_str(), nullptr, 0); }

// Rebuilds the element tree from indentation. Nodes are stored in document order, so the root is
// at index 0 and parents precede their children. Lines that start with neither E: nor A: are
// ignored.
std::vector<Node> parse_tree(std::string_view tree) {
    std::vector<Node> nodes;
    std::vector<std::size_t> open;  // indices of the enclosing elements
    for (std::string_view line : lines_of(tree)) {
        std::size_t indent = 0;
        while (indent < line.size() && line[indent] == ' ') ++indent;
        const std::string_view body = line.substr(indent);
        // Elements indented as deeply as the new one, or deeper, are closed first. With
        // application at 4 and an activity at 6, a second activity at 6 closes the first and
        // becomes another child of application.
        if (body.rfind("E: ", 0) == 0) {
            while (!open.empty() && nodes[open.back()].indent >= indent) open.pop_back();
            Node node;
            const std::string_view rest = body.substr(3);
            node.tag = std::string(rest.substr(0, rest.find(' ')));
            node.indent = indent;
            nodes.push_back(std::move(node));
            if (!open.empty()) nodes[open.back()].children.push_back(nodes.size() - 1);
            open.push_back(nodes.size() - 1);
        } else if (body.rfind("A: ", 0) == 0 && !open.empty()) {
            const std::string_view rest = body.substr(3);
            // The name ends at the resource id or at the equals sign, as in
            // android:name(0x01010003)="x" or package="x". The first = after it splits off the
            // value, so later ones stay part of the value.
            const std::size_t name_end = rest.find_first_of("(=");
            const std::size_t equals = rest.find('=', name_end == std::string_view::npos ? 0 : name_end);
            if (name_end == std::string_view::npos || equals == std::string_view::npos) continue;
            nodes[open.back()].attributes.emplace_back(std::string(rest.substr(0, name_end)),
                                                       attribute_value(rest.substr(equals + 1)));
        }
    }
    return nodes;
}

// Actions and categories of all intent filters are merged into two lists; which filter paired them
// is not kept. The full node list is needed because children are indices into it.
Component component_of(const std::vector<Node>& nodes, const Node& node) {
    Component component;
    component.name = attribute(node, "android:name");
    component.permission = attribute(node, "android:permission");
    for (std::size_t filter : node.children) {
        if (nodes[filter].tag != "intent-filter") continue;
        for (std::size_t item : nodes[filter].children) {
            const std::string name = attribute(nodes[item], "android:name");
            if (nodes[item].tag == "action") add_unique(component.actions, name);
            if (nodes[item].tag == "category") add_unique(component.categories, name);
        }
    }
    return component;
}

// Accepts META-INF/CERT.RSA in any case of the extension, but not META-INF/CERT.SF or a file in a
// subdirectory of META-INF.
bool is_signature_block(std::string_view name) {
    if (name.rfind("META-INF/", 0) != 0) return false;
    const std::string_view file = name.substr(9);
    if (file.find('/') != std::string_view::npos) return false;
    const std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string extension(file.substr(dot + 1));
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension == "RSA" || extension == "DSA" || extension == "EC";
}

}  // namespace

// Without a package: line that has a non-empty name the result is nullopt, whatever else was
// parsed. Other missing fields keep the defaults of Package.
std::optional<Package> parse_badging(std::string_view badging) {
    Package package;
    bool named = false;
    for (std::string_view line : lines_of(badging)) {
        if (line.rfind("package:", 0) == 0) {
            if (const auto name = quoted_value(line, "name")) {
                package.name = *name;
                named = !name->empty();
            }
            if (const auto code = quoted_value(line, "versionCode")) package.version_code = std::atoll(code->c_str());
            if (const auto version = quoted_value(line, "versionName")) package.version_name = *version;
        } else if (line.rfind("sdkVersion:", 0) == 0) {
            package.min_sdk = sdk_value(line);
        } else if (line.rfind("targetSdkVersion:", 0) == 0) {
            package.target_sdk = sdk_value(line);
        } else if (line.rfind("uses-permission:", 0) == 0 || line.rfind("uses-permission-sdk-23:", 0) == 0) {
            if (const auto name = quoted_value(line, "name")) add_unique(package.requested_permissions, *name);
        }
    }
    if (!named) return std::nullopt;
    return package;
}

// Appends to the lists of package and leaves the fields from badging alone, so it is meant to run
// once per package, after parse_badging. A tree whose root is not manifest changes nothing.
void parse_manifest_tree(std::string_view tree, Package& package) {
    const std::vector<Node> nodes = parse_tree(tree);
    if (nodes.empty() || nodes[0].tag != "manifest") return;
    for (std::size_t child : nodes[0].children) {
        const Node& node = nodes[child];
        if (node.tag == "permission") {
            // A permission declared without a protection level is treated as 0, which becomes
            // "normal".
            const std::string level = attribute(node, "android:protectionLevel");
            package.declared_permissions.push_back(
                {attribute(node, "android:name"), protection_to_string(level.empty() ? 0 : numeric_value(level))});
        } else if (node.tag == "application") {
            package.test_only = numeric_value(attribute(node, "android:testOnly")) != 0;
            for (std::size_t index : node.children) {
                const Node& item = nodes[index];
                if (item.tag == "activity" || item.tag == "activity-alias") {
                    package.activities.push_back(component_of(nodes, item));
                } else if (item.tag == "service") {
                    package.services.push_back(component_of(nodes, item));
                } else if (item.tag == "provider") {
                    package.providers.push_back(
                        {attribute(item, "android:name"), split_nonempty(attribute(item, "android:authorities"), ';')});
                }
            }
        }
    }
}

// Reduces each signature block to its name, CRC and length and hashes the records in listing
// order. With no such block the result is the word "unsigned" instead of a hash.
std::string signer_from_listing(std::string_view listing) {
    std::string blocks;
    for (std::string_view line : lines_of(listing)) {
        // The column header also splits into nine words, but its last word is no signature block,
        // so it is skipped with the ordinary files.
        const auto words = words_of(line);
        // Length Method Size Ratio Offset Date Time CRC-32 Name
        if (words.size() < 9 || !is_signature_block(words[8])) continue;
        std::string_view crc = words[7];
        // A CRC printed as ffffffff89abcdef is cut to 89abcdef, so the same file gives the same
        // fingerprint in either notation.
        if (crc.size() > 8) crc = crc.substr(crc.size() - 8);  // aapt sign-extends some CRCs
        blocks += std::string(words[8]) + " " + std::string(crc) + " " + std::string(words[0]) + "\n";
    }
    if (blocks.empty()) return "unsigned";
    return fingerprint(blocks);
}

// On failure the result holds no package and the first line of aapt's complaint. On success the
// message is empty.
ApkRead read_apk(const std::filesystem::path& apk) {
    const std::string path = apk.string();
    const auto badging = platform::run_process({AAPT, {"dump", "badging", path}, std::nullopt, std::nullopt});
    std::optional<Package> package;
    if (badging.exit_status == 0) package = parse_badging(badging.out);
    // Covers both a failing aapt and a clean exit whose output names no package. Standard error is
    // preferred for the message, with standard output as the fallback.
    if (!package) {
        const std::string complaint = badging.err.empty() ? badging.out : badging.err;
        return {std::nullopt, std::string(complaint.substr(0, complaint.find('\n')))};
    }
    const auto tree = platform::run_process(
        {AAPT, {"dump", "xmltree", path, "AndroidManifest.xml"}, std::nullopt, std::nullopt});
    // A failed tree dump does not reject the APK; the package then simply has no components or
    // declared permissions.
    if (tree.exit_status == 0) parse_manifest_tree(tree.out, *package);
    const auto listing = platform::run_process({AAPT, {"list", "-v", path}, std::nullopt, std::nullopt});
    package->signer = signer_from_listing(listing.out);
    return {package, {}};
}

}  // namespace headunit_applets
