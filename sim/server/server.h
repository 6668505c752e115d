// The unit's end of the adb transport on 127.0.0.1: one event loop that serves
// every connection, stream and child process until SIGTERM or SIGINT.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/server/unit_directory.h"

namespace headunit_sim {

struct ServerSettings {
    UnitDirectory unit;
    std::uint16_t port = 0;  // 0: any free port
    ServerTraits traits;
};

// Listens, prints "headunit-sim listening on 127.0.0.1:PORT" to stdout and
// serves until stopped. Returns the process exit code.
int run_server(const ServerSettings& settings);

}  // namespace headunit_sim
