#include "tests/support/stand_in_adb_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace pellaro_test {

namespace {

// A client's connection, closed on every way out.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() { ::close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Reads exactly `size` bytes; false when the client went first.
    bool read_exactly(std::string& into, std::size_t size) const {
        into.clear();
        char buffer[256];
        while (into.size() < size) {
            const auto want = std::min(sizeof buffer, size - into.size());
            const auto got = ::recv(fd_, buffer, want, 0);
            if (got <= 0) return false;
            into.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    void send_all(const std::string& data) const {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const auto wrote = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) return;
            sent += static_cast<std::size_t>(wrote);
        }
    }

private:
    int fd_;
};

std::string hex4(std::size_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04zx", value);
    return text;
}

}  // namespace

StandInAdbServer::StandInAdbServer(std::uint16_t port, int version) : version_hex_(hex4(static_cast<std::size_t>(version))) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("stand-in adb server: no socket");
    const int reuse = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(listener_);
        throw std::runtime_error("stand-in adb server: port " + std::to_string(port) + " not taken");
    }
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

StandInAdbServer::~StandInAdbServer() {
    const char stop = 's';
    [[maybe_unused]] const auto wrote = ::write(wake_[1], &stop, 1);
    thread_.join();
    if (listener_ >= 0) ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::vector<std::string> StandInAdbServer::asked() {
    const std::lock_guard<std::mutex> hold(lock_);
    return asked_;
}

bool StandInAdbServer::killed(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, [this] { return killed_; });
}

void StandInAdbServer::serve() {
    for (;;) {
        pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waits[1].revents != 0) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const Connection connection(client);
        // A request: four hex digits of length, then the service's name.
        std::string length;
        std::string service;
        if (!connection.read_exactly(length, 4)) continue;
        const auto size = std::strtoul(length.c_str(), nullptr, 16);
        if (!connection.read_exactly(service, size)) continue;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            asked_.push_back(service);
        }
        if (service == "host:version") {
            connection.send_all("OKAY0004" + version_hex_);
        } else if (service == "host:kill") {
            connection.send_all("OKAY");
            // The server ends: the port is free for the client's own server.
            ::close(listener_);
            listener_ = -1;
            {
                const std::lock_guard<std::mutex> hold(lock_);
                killed_ = true;
            }
            changed_.notify_all();
            return;
        } else {
            const std::string refusal = "unknown host service";
            connection.send_all("FAIL" + hex4(refusal.size()) + refusal);
        }
    }
}

}  // namespace pellaro_test
