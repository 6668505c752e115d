// A framed shell session's two streams split back into one answer per command.
// The fixed marker stands for the random one; the status byte of the input is
// the number of commands.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "installer/device/command_frames.h"
#include "installer/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const installer::CommandResult session = fuzz::as_command_result(fuzz::as_text(data, size));
    const auto count = static_cast<std::size_t>(session.exit_status);
    const auto answers =
        installer::read_frames("0123456789abcdef0123456789abcdef", session.stdout_text, session.stderr_text, count);
    if (answers.size() > count) std::abort();
    // Each answer is text the streams held, never more (with its line endings
    // normalised, as a command run alone reads them).
    const std::string out = installer::text::normalise_line_endings(session.stdout_text);
    const std::string err = installer::text::normalise_line_endings(session.stderr_text);
    for (const auto& answer : answers) {
        if (!installer::text::contains(out, answer.out) || !installer::text::contains(err, answer.err)) {
            std::abort();
        }
    }
    return 0;
}
