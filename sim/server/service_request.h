// What the host asks for when it opens a stream: the service string of OPEN.
#pragma once

#include <string>
#include <string_view>

namespace headunit_sim {

enum class ServiceKind {
    shell,    // "shell[,OPTIONS]:COMMAND"
    exec,     // "exec:COMMAND": raw output, no exit status
    sync,     // "sync:": file transfer
    reboot,   // "reboot:[TARGET]": the unit restarts
    unknown,  // refused with CLSE
};

struct ServiceRequest {
    ServiceKind kind = ServiceKind::unknown;
    bool shell_protocol = false;  // shell v2 packets (option "v2")
    std::string command;          // empty: a shell that reads its script from stdin
};

// Reads an OPEN payload (trailing NUL bytes allowed). The shell's options are a
// comma-separated list before the first ':' ("v2", "raw", "pty", "TERM=xterm"):
// only "v2" matters here; a pty is not simulated, so "pty" runs like "raw".
ServiceRequest parse_service_request(std::string_view payload);

// True for the services that count as one command of the unit.
bool is_command_service(ServiceKind kind);

}  // namespace headunit_sim
