// The unit's package list ("pm list packages -3").
#include "fuzz/fuzz_input.h"
#include "installer/device/adb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    installer::parse_user_packages(fuzz::as_text(data, size));
    return 0;
}
