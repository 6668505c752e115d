// Console text: UTF-8 out, UTF-8 lines in, whatever the host console is.
#pragma once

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

// True when standard input is an interactive terminal.
bool stdin_is_terminal();

}  // namespace platform
