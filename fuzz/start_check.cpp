// The start check of "am start -n P/Cls".
#include "fuzz/fuzz_input.h"
#include "installer/workflows/post_install.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    installer::_am_start_ok(fuzz::as_command_result(fuzz::as_text(data, size)));
    return 0;
}
