#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/utf8.h"
#include "platform/win32/interrupt_win32.h"
#include "platform/win32/wide_text.h"

namespace platform {

namespace {

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// A console shows UTF-16 through WriteConsoleW whatever its code page;
// anything else (a pipe, a file) gets the UTF-8 bytes unchanged.
void write_text(DWORD which, std::string_view utf8) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || utf8.empty()) return;
    if (is_console(handle)) {
        const std::wstring wide = win32::widen(utf8);
        std::wstring_view left = wide;
        while (!left.empty()) {
            DWORD piece = static_cast<DWORD>(std::min<std::size_t>(left.size(), 8192));
            // A character outside the BMP (an emoji) is a surrogate pair: never split it.
            if (piece < left.size() && left[piece - 1] >= 0xD800 && left[piece - 1] <= 0xDBFF) --piece;
            DWORD written = 0;
            if (!::WriteConsoleW(handle, left.data(), piece, &written, nullptr) || written == 0) return;
            left.remove_prefix(written);
        }
        return;
    }
    while (!utf8.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(utf8.size(), 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(handle, utf8.data(), piece, &written, nullptr) || written == 0) return;
        utf8.remove_prefix(written);
    }
}

std::string without_line_ending(std::string line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Waits for the interrupt event for a short while: the console delivers Ctrl+C
// to the handler on a thread of its own, possibly a moment after ReadConsoleW
// has returned.
void throw_if_interrupt_arrives() {
    ::WaitForSingleObject(win32::interrupt_event(), 200);
    throw_if_interrupted();
}

std::string read_console_input_line(HANDLE input) {
    std::wstring line;
    for (;;) {
        throw_if_interrupted();
        wchar_t buffer[1024];
        DWORD got = 0;
        const BOOL ok = ::ReadConsoleW(input, buffer, static_cast<DWORD>(std::size(buffer)), &got, nullptr);
        if (!ok) {
            if (::GetLastError() == ERROR_OPERATION_ABORTED) {
                throw_if_interrupt_arrives();
                continue;
            }
            throw EndOfInput{};
        }
        if (got == 0) {
            // Ctrl+C ends a read with nothing in it.
            throw_if_interrupt_arrives();
            continue;
        }
        line.append(buffer, got);
        if (line.back() == L'\n') break;
    }
    // Ctrl+Z at the start of a line is the console's end of input.
    if (!line.empty() && line.front() == L'\x1A') throw EndOfInput{};
    return without_line_ending(win32::narrow(line));
}

// Standard input that is not a console (a pipe, a file, the null device) is
// read by a thread of its own, so that a wait for the next line can end at an
// interrupt: a blocking ReadFile on a pipe cannot be woken otherwise.
struct PipedInput {
    std::mutex lock;
    std::string buffer;
    bool ended = false;
    HANDLE data_ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

    void start(HANDLE handle) {
        std::thread([this, handle] {
            char chunk[4096];
            for (;;) {
                DWORD got = 0;
                const BOOL ok = ::ReadFile(handle, chunk, sizeof chunk, &got, nullptr);
                std::lock_guard<std::mutex> hold(lock);
                if (!ok || got == 0) {
                    ended = true;
                    ::SetEvent(data_ready);
                    return;
                }
                buffer.append(chunk, got);
                ::SetEvent(data_ready);
            }
        }).detach();
    }
};

PipedInput& piped_input() {
    // Never destroyed: the reading thread may still be blocked in ReadFile at exit.
    static PipedInput* input = [] {
        auto* created = new PipedInput;
        created->start(::GetStdHandle(STD_INPUT_HANDLE));
        return created;
    }();
    return *input;
}

std::string read_piped_line() {
    PipedInput& input = piped_input();
    for (;;) {
        throw_if_interrupted();
        {
            std::lock_guard<std::mutex> hold(input.lock);
            const std::size_t newline_at = input.buffer.find('\n');
            if (newline_at != std::string::npos) {
                std::string line = input.buffer.substr(0, newline_at + 1);
                input.buffer.erase(0, newline_at + 1);
                return decode_utf8_lossy(without_line_ending(std::move(line)));
            }
            if (input.ended) {
                if (input.buffer.empty()) throw EndOfInput{};
                std::string last = std::move(input.buffer);
                input.buffer.clear();
                return decode_utf8_lossy(without_line_ending(std::move(last)));
            }
            ::ResetEvent(input.data_ready);
        }
        const HANDLE events[] = {input.data_ready, win32::interrupt_event()};
        if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            win32::forget_stale_interrupt_event();
        }
    }
}

}  // namespace

void configure_console_streams() {
    // Both fail when there is no console (output redirected): that is fine.
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
    // Whatever still goes through the C runtime keeps its bytes: no "\r\n" for "\n".
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

void set_console_code_page_via_interpreter() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::fflush(nullptr);
        [[maybe_unused]] const int status = ::_wsystem(L"chcp 65001 > nul");
    });
}

void write_stdout(std::string_view utf8) {
    std::fflush(stdout);
    write_text(STD_OUTPUT_HANDLE, utf8);
}

void write_stderr(std::string_view utf8) {
    std::fflush(stderr);
    write_text(STD_ERROR_HANDLE, utf8);
}

std::string read_console_line() {
    throw_if_interrupted();
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) throw EndOfInput{};
    if (is_console(input)) return read_console_input_line(input);
    return read_piped_line();
}

bool stdin_is_terminal() { return is_console(::GetStdHandle(STD_INPUT_HANDLE)); }

ConsoleOutput describe_console_output() {
    ConsoleOutput output;
    const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    output.terminal = is_console(handle);
    if (const UINT page = ::GetConsoleOutputCP(); page != 0) output.code_page = page;
    if (output.terminal) {
        // WriteConsoleW shows UTF-16 whatever the code page; the page matters to
        // programs the technician runs beside this one.
        output.text_path = "UTF-16 через WriteConsoleW";
        output.utf8_shown = true;
    } else {
        output.text_path = "UTF-8 в файл или канал";
        output.utf8_shown = true;
    }
    return output;
}

}  // namespace platform
