// Several unit commands in one shell session: the script that frames each
// command's output, and the pure reader that splits the session's answer back
// into one answer per command.
//
// Each command is framed on both standard output and standard error: a begin
// line "MARKER B INDEX" before it, and after it a line break and an end line
// "MARKER E INDEX STATUS". The marker is random for every session and appears
// in the script only in those framing lines, so neither a command's words nor
// the unit's answers can forge a frame. The script uses only `echo` and `$?`,
// which every Android shell (mksh, toybox) and any POSIX shell has.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

// A new marker: 128 bits from the system's random source, as 32 hex digits.
std::string new_frame_marker();

// The script for the command lines (each already quoted for the unit's
// shell). Every command reads its standard input from the null device, as a
// command run alone does, so that none can read the rest of the script.
std::string framed_script(std::string_view marker, const std::vector<std::string>& command_lines);

struct FramedAnswer {
    int exit_status = 0;
    std::string out;
    std::string err;
    bool operator==(const FramedAnswer&) const = default;
};

// The answers of the leading commands whose frames are whole on both streams,
// in order; fewer than `count` when the session broke off (or the shell could
// not run the framing), none when not even the first frame came back. The
// streams are taken as the unit sent them (framing lines end in "\n", or in
// "\r\n" from a shell behind a terminal); what a command printed before its end
// frame comes back with its line endings normalised, exactly as the same
// command's answer alone (a lone "\r" at its end included), and the line break
// the end frame adds is taken off again.
std::vector<FramedAnswer> read_frames(std::string_view marker, std::string_view out, std::string_view err,
                                      std::size_t count);

}  // namespace installer
