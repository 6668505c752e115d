// Console probe for the Windows console tests:
//   echo          reads lines until the end of input, prints each as "[line]",
//                 then "end of input" and ends with 130
//   chcp TEXT     sets the code page through the command interpreter, then prints TEXT
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/entry.h"
#include "platform/interrupt.h"

int program_main(const std::vector<std::string>& args) {
    platform::configure_console_streams();
    platform::install_interrupt_handler();
    const std::string mode = args.size() > 1 ? args[1] : "";
    if (mode == "echo") {
        try {
            for (;;) {
                std::string shown = "[";
                shown += platform::read_console_line();
                shown += "]\n";
                platform::write_stdout(shown);
            }
        } catch (const platform::EndOfInput&) {
            platform::write_stdout("end of input\n");
            return 130;
        }
    }
    if (mode == "chcp" && args.size() > 2) {
        platform::set_console_code_page_via_interpreter();
        platform::set_console_code_page_via_interpreter();
        platform::write_stdout(args[2] + '\n');
        platform::write_stderr(std::string("stderr: ").append(args[2]).append("\n"));
        return 0;
    }
    platform::write_stderr("unknown mode\n");
    return 64;
}
