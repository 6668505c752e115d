// Internal to the POSIX side: a write of bytes that goes on after a short one.
#pragma once

#include <string_view>

namespace platform::posix {

// Writes `bytes` in one write() call; only a short write (a full disk, a signal
// in the middle of a large write) is followed by another for the rest. False
// when the system refused some (what it took stays written).
bool write_whole_record(int fd, std::string_view bytes);

}  // namespace platform::posix
