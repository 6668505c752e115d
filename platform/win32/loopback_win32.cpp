#include "platform/loopback.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/common/loopback_exchange.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Winsock for the length of one question.
class WinsockUse {
public:
    WinsockUse() {
        WSADATA data;
        ready_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockUse() {
        if (ready_) ::WSACleanup();
    }
    WinsockUse(const WinsockUse&) = delete;
    WinsockUse& operator=(const WinsockUse&) = delete;
    bool ready() const { return ready_; }

private:
    bool ready_ = false;
};

// The socket, closed on every way out.
class Socket {
public:
    Socket() : socket_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
    ~Socket() {
        if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    SOCKET get() const { return socket_; }

private:
    SOCKET socket_;
};

// Waits until the socket can be written (`write`) or read, or the deadline passes.
bool wait_for(SOCKET socket, bool write, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(socket, &ready);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(socket, &failed);
    timeval wait{static_cast<long>(left.count() / 1000), static_cast<long>(left.count() % 1000 * 1000)};
    const int count = ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &wait);
    return count > 0 && FD_ISSET(socket, &ready) && !FD_ISSET(socket, &failed);
}

}  // namespace

std::optional<std::string> ask_loopback(std::uint16_t port, std::string_view request, std::chrono::milliseconds limit,
                                        std::size_t max_answer) {
    const auto deadline = Clock::now() + limit;
    const WinsockUse winsock;
    if (!winsock.ready()) return std::nullopt;
    const Socket socket;
    if (socket.get() == INVALID_SOCKET) return std::nullopt;
    u_long non_blocking = 1;
    if (::ioctlsocket(socket.get(), FIONBIO, &non_blocking) != 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (::WSAGetLastError() != WSAEWOULDBLOCK || !wait_for(socket.get(), true, deadline)) return std::nullopt;
    }
    const SOCKET handle = socket.get();
    return common::exchange(
        request, max_answer,
        [handle](const char* data, std::size_t size) -> long {
            const int wrote = ::send(handle, data, static_cast<int>(size), 0);
            if (wrote > 0) return wrote;
            return wrote == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
        },
        [handle](char* buffer, std::size_t size) -> long {
            const int got = ::recv(handle, buffer, static_cast<int>(size), 0);
            if (got > 0) return got;
            return got == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
        },
        [handle, deadline](bool for_write) { return wait_for(handle, for_write, deadline); });
}

}  // namespace platform
