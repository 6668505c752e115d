#include "installer/console_io.h"

#include <string>

#include "installer/text.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace installer {

void print_line(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    platform::write_stdout(line);
}

std::string prompt_line(std::string_view prompt) {
    platform::write_stdout(prompt);
    return platform::read_console_line();
}

bool prompt_yes_no(std::string_view message) {
    try {
        const std::string answer = text::ascii_lower(text::trim(prompt_line(message)));
        return answer == "y" || answer == "yes";
    } catch (const platform::Interrupted&) {
        platform::clear_interrupt();
    } catch (const platform::EndOfInput&) {
    }
    print_line("");  // the prompt left the cursor on its line
    return false;
}

}  // namespace installer
