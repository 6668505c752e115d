#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/posix/interrupt_posix.h"
#include "platform/utf8.h"

namespace platform {

namespace {

// Bytes read from standard input beyond the line last returned.
std::string& pending_input() {
    static std::string buffer;
    return buffer;
}
bool input_ended = false;

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put > 0) {
            text.remove_prefix(static_cast<std::size_t>(put));
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait_writable{fd, POLLOUT, 0};
            ::poll(&wait_writable, 1, -1);
            continue;
        }
        return;  // the reader is gone: nothing left to tell anyone
    }
}

std::string take_line(std::string& buffer, std::size_t newline_at) {
    std::string line = buffer.substr(0, newline_at);
    buffer.erase(0, newline_at + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return decode_utf8_lossy(line);
}

}  // namespace

void configure_console_streams() {
    // The standard descriptors carry bytes as they are; nothing to switch here.
    posix::ignore_broken_pipes();
}

void set_console_code_page_via_interpreter() {}

void write_stdout(std::string_view utf8) { write_all(STDOUT_FILENO, utf8); }

void write_stderr(std::string_view utf8) { write_all(STDERR_FILENO, utf8); }

std::string read_console_line() {
    std::string& buffer = pending_input();
    for (;;) {
        throw_if_interrupted();
        const std::size_t newline_at = buffer.find('\n');
        if (newline_at != std::string::npos) return take_line(buffer, newline_at);
        if (input_ended) {
            if (buffer.empty()) throw EndOfInput{};
            std::string last = std::move(buffer);
            buffer.clear();
            if (!last.empty() && last.back() == '\r') last.pop_back();
            return decode_utf8_lossy(last);
        }

        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {posix::interrupt_wake_fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            input_ended = true;
            continue;
        }
        if (fds[1].revents & POLLIN) throw_if_interrupted();
        if (fds[0].revents == 0) continue;
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got > 0) {
            buffer.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            input_ended = true;
        }
    }
}

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

ConsoleOutput describe_console_output() {
    ConsoleOutput output;
    output.terminal = ::isatty(STDOUT_FILENO) == 1;
    if (!output.terminal) {
        output.text_path = "UTF-8 в файл или канал";
        output.utf8_shown = true;
        return output;
    }
    // The terminal decodes what the locale names (LC_ALL, then LC_CTYPE, then LANG).
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            locale = value;
            break;
        }
    }
    std::string lower;
    for (const char c : locale) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    output.utf8_shown = lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
    output.text_path = "UTF-8 в терминал (локаль " + (locale.empty() ? std::string("не задана") : locale) + ")";
    return output;
}

}  // namespace platform
