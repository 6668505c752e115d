// output-metadata.json beside an APK; the first line names the APK file.
#include <exception>

#include "fuzz/fuzz_input.h"
#include "installer/packages/apk_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [apk_file_name, metadata] = fuzz::split_first_line(fuzz::as_text(data, size));
    try {
        installer::parse_apk_output_metadata(metadata, apk_file_name);
    } catch (const std::exception&) {
    }
    return 0;
}
