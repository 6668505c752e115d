#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/files.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/write_whole.h"

namespace platform {

namespace {

// Makes `file` holding `header` unless some other program has just made it.
// The header is written whole under a name of this process's own and then
// moved to the file's name without replacing: the first program to get there
// wins and everyone else's header is thrown away unseen.
bool make_with_header(const std::filesystem::path& file, std::string_view header) {
    static std::atomic<unsigned> next_temporary{0};
    std::filesystem::path temporary;
    win32::Handle out;
    // A leftover of a process that had our id and was ended mid-way takes a
    // name; the next number is tried.
    for (int attempt = 0; attempt < 100 && !out.open(); ++attempt) {
        temporary = file;
        temporary += L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                     std::to_wstring(next_temporary.fetch_add(1)) + L".tmp";
        out = win32::Handle(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        if (out.open()) break;
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
    }
    if (!out.open()) return false;
    // Flushed before it gets the name: after a power cut the file holds its
    // header or is not there at all.
    const bool written = win32::write_whole_record(out.value, header) && ::FlushFileBuffers(out.value);
    out.reset();
    bool moved = false;
    bool placed = false;
    if (written) {
        moved = ::MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH);
        const DWORD error = moved ? ERROR_SUCCESS : ::GetLastError();
        placed = moved || error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    }
    if (!moved) ::DeleteFileW(temporary.c_str());
    return placed;
}

}  // namespace

bool append_record(const std::filesystem::path& file, std::string_view header, std::string_view record) {
    // The file can vanish between being made and being opened (someone moved
    // the log away); it is then made again, a few times at most.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Append access only: the system puts every write at the end of the
        // file as one piece. SYNCHRONIZE lets WriteFile wait on the handle.
        win32::Handle log(::CreateFileW(file.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!log.open()) {
            if (::GetLastError() != ERROR_FILE_NOT_FOUND || !make_with_header(file, header)) return false;
            continue;
        }
        return win32::write_whole_record(log.value, record);
    }
    return false;
}

}  // namespace platform
