#include <algorithm>

#include "platform/win32/write_whole.h"

namespace platform::win32 {

bool write_whole_record(HANDLE file, std::string_view bytes) {
    constexpr std::size_t LARGEST_WRITE = std::size_t{1} << 30;
    while (!bytes.empty()) {
        const DWORD size = static_cast<DWORD>(std::min(bytes.size(), LARGEST_WRITE));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), size, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace platform::win32
