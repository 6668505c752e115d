// Console text: UTF-8 out, UTF-8 lines in, whatever the host console is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Console code pages to UTF-8 where the host has them, standard streams in
// binary mode; never fails (there is no console when output is redirected).
void configure_console_streams();

// Sets the console code page once more through the system command interpreter
// (Windows: "chcp 65001 > nul"); nothing on other systems.
void set_console_code_page_via_interpreter();

// Writes UTF-8 text to standard output / standard error and flushes it.
void write_stdout(std::string_view utf8);
void write_stderr(std::string_view utf8);

// Reads one line from standard input without its line ending. Throws
// EndOfInput at the end of input and Interrupted on an interrupt.
std::string read_console_line();

// What standard output is and how the program's UTF-8 text reaches it.
struct ConsoleOutput {
    bool terminal = false;                // a console or terminal (else a file or a pipe)
    std::optional<unsigned> code_page;    // the console's output code page (Windows consoles)
    std::string text_path;                // how the text gets there, in a few words
    bool utf8_shown = false;              // Cyrillic and emoji reach the reader as written
};
ConsoleOutput describe_console_output();

// True when standard input is an interactive terminal.
bool stdin_is_terminal();

}  // namespace platform
