// App-op answers: the names in a package report, the state line and the mode
// of "appops get P OP" (the first line names the op) and the grant refusal
// text.
#include "fuzz/fuzz_input.h"
#include "installer/provisioning/package_grants.h"
#include "installer/provisioning/suite_grants.h"
#include "installer/text.h"
#include "installer/inspect/unit_status.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    installer::parse_appop_names(text);
    const auto [op, answer] = fuzz::split_first_line(text);
    installer::appop_state_in_answer(answer, op);
    installer::parse_appop_mode(answer, op);
    installer::grant_failure_line("android.permission.CAMERA", installer::text::ascii_lower(installer::text::trim(text)));
    return 0;
}
