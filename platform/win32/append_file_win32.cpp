#include <windows.h>

#include <string>

#include "platform/append_file.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/write_whole.h"

namespace platform {

bool AppendFile::append(std::string_view text) {
    return native_ != NONE && win32::write_whole_record(reinterpret_cast<HANDLE>(native_), text);
}

// The folder entry goes to the device with the file on NTFS: one flush does both.
bool AppendFile::flush_to_disk() {
    if (native_ == NONE) return false;
    return ::FlushFileBuffers(reinterpret_cast<HANDLE>(native_)) != 0;
}

void AppendFile::close() noexcept {
    if (native_ == NONE) return;
    ::CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = NONE;
}

NewFile create_new_file(const std::filesystem::path& path) {
    NewFile made;
    // Only this handle writes (no write sharing), so every write lands at the
    // end; others may read the file, or move it away, while it is written.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        made.status = NewFileStatus::created;
        made.file = AppendFile(reinterpret_cast<std::intptr_t>(file), path);
        return made;
    }
    const DWORD error = ::GetLastError();
    const bool existed = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    made.status = existed ? NewFileStatus::existed : NewFileStatus::failed;
    if (!existed) made.error = win32::error_text(error);
    return made;
}

}  // namespace platform
