// The part of a loopback question that is the same on every system: the
// request sent whole and the answer read to the service's end, through the
// system's own calls. `send(data, size)` and `receive(buffer, size)` give the
// bytes moved, 0 when the socket asks to wait, and -1 when the connection
// ended or failed; `wait(for_write)` waits until the socket is ready, false
// when the time is up.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::common {

template <typename Send, typename Receive, typename Wait>
std::optional<std::string> exchange(std::string_view request, std::size_t max_answer, Send send, Receive receive,
                                    Wait wait) {
    std::size_t sent = 0;
    while (sent < request.size()) {
        const long wrote = send(request.data() + sent, request.size() - sent);
        if (wrote < 0) return std::nullopt;
        if (wrote == 0 && !wait(true)) return std::nullopt;
        sent += static_cast<std::size_t>(wrote);
    }
    std::string answer;
    char buffer[512];
    while (answer.size() < max_answer && wait(false)) {
        const long got = receive(buffer, sizeof buffer);
        if (got < 0) break;  // closed by the service, or reset
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    if (answer.size() > max_answer) answer.resize(max_answer);
    if (answer.empty()) return std::nullopt;
    return answer;
}

}  // namespace platform::common
