// adb's device list ("adb devices -l").
#include "fuzz/fuzz_input.h"
#include "installer/device/adb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    installer::parse_device_serial(fuzz::as_text(data, size));
    return 0;
}
