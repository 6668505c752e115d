#include "bench/support/adb_starts.h"

#include <fstream>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/sha256.h"

namespace bench_support {

namespace fs = std::filesystem;

void record_adb_starts(const fs::path& host_tools, const std::string& real_adb, const fs::path& log) {
    const std::string script = "#!/bin/bash\n"
                               "{ printf '%s' \"$EPOCHREALTIME\"; printf '\\t%s' \"$@\"; printf '\\n'; } >> '" +
                               log.string() + "'\n"
                               "exec '" + real_adb + "' \"$@\"\n";
    std::ofstream(host_tools / "adb", std::ios::binary | std::ios::trunc) << script;
    fs::permissions(host_tools / "adb", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
    std::ifstream in(host_tools / "manifest.json", std::ios::binary);
    auto manifest = nlohmann::ordered_json::parse(in);
    manifest["adb"] = platform::sha256_hex(script);
    std::ofstream(host_tools / "manifest.json", std::ios::binary | std::ios::trunc) << manifest.dump(2);
}

std::vector<AdbStart> read_adb_starts(const fs::path& log) {
    std::vector<AdbStart> starts;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const std::string_view text = line;
        const std::size_t time_end = text.find('\t');
        const std::string_view time = text.substr(0, time_end);
        // EPOCHREALTIME's separator follows the locale.
        const std::size_t separator = time.find_first_of(".,");
        if (separator == std::string_view::npos) continue;
        AdbStart start;
        start.time = std::stod(std::string(time.substr(0, separator))) +
                     std::stod("0." + std::string(time.substr(separator + 1)));
        for (std::size_t at = time_end; at != std::string_view::npos;) {
            const std::size_t next = text.find('\t', at + 1);
            start.words.emplace_back(text.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
            at = next;
        }
        starts.push_back(std::move(start));
    }
    return starts;
}

}  // namespace bench_support
