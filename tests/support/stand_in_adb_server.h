// Another program's adb server on the PC, for the tests: a loopback TCP server
// on a given port that speaks adb's smart-socket protocol just enough for a
// client to meet it: `host:version` answers OKAY and the stand-in's version,
// `host:kill` answers OKAY and ends the server (it stops listening, so a
// client can start its own server on the port), anything else is refused
// with FAIL "unknown host service". It runs on its own thread, which ends
// with the object.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellaro_test {

class StandInAdbServer {
public:
    // Listens on 127.0.0.1:PORT, a free port for 0 (throws when the port
    // cannot be taken).
    StandInAdbServer(std::uint16_t port, int version);
    ~StandInAdbServer();
    StandInAdbServer(const StandInAdbServer&) = delete;
    StandInAdbServer& operator=(const StandInAdbServer&) = delete;

    std::uint16_t port() const { return port_; }
    // The services the clients asked for, in order.
    std::vector<std::string> asked();
    // Whether a client ended it with host:kill; waits up to `limit` for it.
    bool killed(std::chrono::milliseconds limit);

private:
    void serve();

    int listener_ = -1;
    std::uint16_t port_ = 0;
    int wake_[2] = {-1, -1};  // written to on destruction: the thread stops waiting
    std::string version_hex_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> asked_;
    bool killed_ = false;
    std::thread thread_;
};

}  // namespace pellaro_test
