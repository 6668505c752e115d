#include "platform/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/common/loopback_exchange.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The socket, closed on every way out.
class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Waits until the socket is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace

std::optional<std::string> ask_loopback(std::uint16_t port, std::string_view request, std::chrono::milliseconds limit,
                                        std::size_t max_answer) {
    const auto deadline = Clock::now() + limit;
    const Socket socket;
    if (socket.fd() < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS || !wait_for(socket.fd(), POLLOUT, deadline)) return std::nullopt;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return std::nullopt;
    }
    const int fd = socket.fd();
    return common::exchange(
        request, max_answer,
        [fd](const char* data, std::size_t size) -> long {
            const auto wrote = ::send(fd, data, size, MSG_NOSIGNAL);
            if (wrote > 0) return wrote;
            return errno == EAGAIN || errno == EINTR ? 0 : -1;
        },
        [fd](char* buffer, std::size_t size) -> long {
            const auto got = ::recv(fd, buffer, size, 0);
            if (got > 0) return got;
            return got < 0 && (errno == EAGAIN || errno == EINTR) ? 0 : -1;
        },
        [fd, deadline](bool for_write) { return wait_for(fd, for_write ? POLLOUT : POLLIN, deadline); });
}

}  // namespace platform
