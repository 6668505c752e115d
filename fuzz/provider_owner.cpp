// Provider lookups: the content-provider query answer and the providers report
// ("dumpsys package providers"); the first line names the authority.
#include "fuzz/fuzz_input.h"
#include "installer/device/provider_owner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    installer::provider_owner_from_output(text);
    const auto [authority, dump] = fuzz::split_first_line(text);
    installer::provider_owner_from_providers_dump(dump, authority);
    return 0;
}
