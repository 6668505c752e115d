// What adb itself says about its server, apart from the unit's answer: a
// server of another version found and killed, a server started anew, a server
// it could not start or could not reach. adb's client prints these lines
// before it does what it was asked; older clients print some of them on
// standard output, newer ones on standard error, so both are read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

enum class AdbServerKind {
    version_clash,     // a running server of another version; adb kills it and starts its own
    server_restarted,  // no server was running; adb started one
    could_not_start,   // adb could not start a server (the port is usually held by another one)
    could_not_reach,   // adb could not talk to the server on its port
};

struct AdbServerEvent {
    AdbServerKind kind = AdbServerKind::could_not_reach;
    // A version clash: the running server's version and the client's, as adb
    // prints them ("adb server version (39) doesn't match this client (41)");
    // none in the older form that names no versions.
    std::optional<int> server_version;
    std::optional<int> client_version;
    std::string line;  // adb's line, trimmed
};

// Pure: adb's lines about its server in one run's output, in order (standard
// output first, then standard error); a line that is the unit's own answer
// gives nothing.
std::vector<AdbServerEvent> read_adb_server_words(std::string_view out, std::string_view err);

// Pure: the client's server version from `adb version`'s first line ("Android
// Debug Bridge version 1.0.41" gives 41); none for any other text.
std::optional<int> client_server_version(std::string_view version_output);

// The request for the server's version on its port, in adb's smart-socket
// form: four hex digits of length, then "host:version".
inline constexpr std::string_view SERVER_VERSION_REQUEST = "000chost:version";

// Pure: the server's version from its reply to the request: "OKAY", four hex
// digits of length and the version in four hex digits ("OKAY00040029" is
// 41); none for a refusal ("FAIL...") or anything else.
std::optional<int> read_server_version_reply(std::string_view reply);

// Pure: the port of the adb server the kit's adb talks to, from the variable
// ANDROID_ADB_SERVER_PORT as adb reads it (a number from 1 to 65535); 5037
// without it; none for a value adb itself refuses.
std::optional<std::uint16_t> adb_server_port(const std::optional<std::string>& variable);

// Pure: what the technician is told about the event, in Russian: which
// versions met, whose adb it is and what to do.
std::string adb_server_advice(const AdbServerEvent& event);

// Pure: what a clash means for the probe and for a lost unit, and what to do
// (the advice's second half).
std::string other_adb_remedy();

}  // namespace installer
