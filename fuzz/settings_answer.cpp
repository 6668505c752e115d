// The answer to "settings get secure NAME" read as a component list.
#include "fuzz/fuzz_input.h"
#include "installer/provisioning/settings_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    installer::parse_component_set(fuzz::as_command_result(fuzz::as_text(data, size)));
    return 0;
}
