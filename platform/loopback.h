// A question to a service on this PC's loopback address: connect to
// 127.0.0.1:PORT, send the request, read the answer until the service closes
// the connection (or enough has come), all within a time limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The bytes the service answered, up to `max_answer` of them; none when
// nothing listens on the port, the connection failed, or the limit passed
// before the service answered anything.
std::optional<std::string> ask_loopback(std::uint16_t port, std::string_view request,
                                        std::chrono::milliseconds limit, std::size_t max_answer = 4096);

}  // namespace platform
