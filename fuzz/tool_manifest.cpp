// The tool cache's manifest.json.
#include "fuzz/fuzz_input.h"
#include "launcher/launcher_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        launcher::parse_tool_manifest(std::string(fuzz::as_text(data, size)));
    } catch (const launcher::LauncherError&) {
    }
    return 0;
}
