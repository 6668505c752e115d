// Internal to the Win32 side: a write of bytes that goes on after a short one.
#pragma once

#include <windows.h>

#include <string_view>

namespace platform::win32 {

// Writes `bytes` in one WriteFile call; only a short write (a full disk), or
// a record beyond what one call takes, is followed by another for the rest.
// False when the system refused some (what it took stays written).
bool write_whole_record(HANDLE file, std::string_view bytes);

}  // namespace platform::win32
