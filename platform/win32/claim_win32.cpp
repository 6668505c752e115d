#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "platform/claim.h"
#include "platform/process.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/write_whole.h"

namespace platform {

namespace {

// A refused claim whose holder has not written its name yet (it has just
// taken the lock) is looked at again this many times, this far apart.
constexpr int HOLDER_LOOKS = 40;
constexpr std::chrono::milliseconds HOLDER_LOOK_INTERVAL{5};

// The lock covers one byte far beyond the text: a locked range cannot be
// read by anyone else on Windows, and the text must stay readable.
constexpr DWORD LOCK_OFFSET_HIGH = 0x40000000;

OVERLAPPED claim_lock_range() {
    OVERLAPPED range{};
    range.Offset = 0;
    range.OffsetHigh = LOCK_OFFSET_HIGH;
    return range;
}

bool rewind_claim_file(HANDLE file) {
    LARGE_INTEGER start{};
    return ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != 0;
}

std::string read_claim_file(HANDLE file) {
    std::string text;
    if (!rewind_claim_file(file)) return text;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
}

bool replace_claim_text(HANDLE file, std::string_view bytes) {
    return rewind_claim_file(file) && ::SetEndOfFile(file) && win32::write_whole_record(file, bytes);
}

}  // namespace

void ExclusiveClaim::release() noexcept {
    if (native_ == NONE) return;
    const HANDLE file = reinterpret_cast<HANDLE>(native_);
    native_ = NONE;
    // Emptied while still locked: nobody can be writing a name into it now.
    if (rewind_claim_file(file)) ::SetEndOfFile(file);
    OVERLAPPED range = claim_lock_range();
    ::UnlockFileEx(file, 0, 1, 0, &range);
    ::CloseHandle(file);
}

ClaimResult claim_file(const std::filesystem::path& file, std::string_view program, std::string_view what) {
    ClaimResult result;
    for (int look = 0; look < HOLDER_LOOKS; ++look) {
        // No delete sharing: the file cannot be removed or renamed while anyone has it open.
        win32::Handle handle(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle.open()) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_SHARING_VIOLATION) {
                std::this_thread::sleep_for(HOLDER_LOOK_INTERVAL);
                continue;
            }
            result.status = ClaimStatus::failed;
            result.error = win32::error_text(error);
            return result;
        }
        OVERLAPPED range = claim_lock_range();
        if (::LockFileEx(handle.value, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
            const ClaimHolder me{current_process_id(), iso_local_time_now(),
                                 std::string(program), std::string(what)};
            if (!replace_claim_text(handle.value, claim_text(me))) {
                result.status = ClaimStatus::failed;
                result.error = win32::error_text(::GetLastError());
                return result;
            }
            result.status = ClaimStatus::claimed;
            result.claim = ExclusiveClaim(reinterpret_cast<std::intptr_t>(std::exchange(handle.value, nullptr)), file);
            return result;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_LOCK_VIOLATION) {
            result.status = ClaimStatus::failed;
            result.error = win32::error_text(error);
            return result;
        }
        result.status = ClaimStatus::held_elsewhere;
        result.holder = read_claim_text(read_claim_file(handle.value));
        if (result.holder) return result;
        std::this_thread::sleep_for(HOLDER_LOOK_INTERVAL);
    }
    if (result.status == ClaimStatus::failed) result.error = "the claim file was busy at every attempt";
    return result;
}

}  // namespace platform
