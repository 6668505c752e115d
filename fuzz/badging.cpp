// The APK tool's badging report.
#include "fuzz/fuzz_input.h"
#include "installer/packages/apk_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    installer::parse_apk_badging(fuzz::as_text(data, size));
    return 0;
}
