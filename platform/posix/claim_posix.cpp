#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "platform/claim.h"
#include "platform/posix/write_whole.h"
#include "platform/process.h"

namespace platform {

namespace {

// A refused claim whose holder has not written its name yet (it has just
// taken the lock) is looked at again this many times, this far apart.
constexpr int HOLDER_LOOKS = 40;
constexpr std::chrono::milliseconds HOLDER_LOOK_INTERVAL{5};

std::string claim_errno_text(int error) { return std::string(::strerror(error)); }

struct ClaimFd {
    int value = -1;
    explicit ClaimFd(int fd) : value(fd) {}
    ClaimFd(const ClaimFd&) = delete;
    ClaimFd& operator=(const ClaimFd&) = delete;
    ~ClaimFd() {
        if (value >= 0) ::close(value);
    }
    int take() { return std::exchange(value, -1); }
};

std::string read_claim_file(int fd) {
    std::string text;
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
}

// Whether the locked descriptor is still the file of that name (nobody
// removed or replaced the file between our open and our lock).
bool claim_still_named(int fd, const std::filesystem::path& file) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(file.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

}  // namespace

void ExclusiveClaim::release() noexcept {
    if (native_ == NONE) return;
    const int fd = static_cast<int>(native_);
    native_ = NONE;
    // Emptied while still locked: nobody can be writing a name into it now.
    [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);
    ::close(fd);  // the lock goes with the last descriptor of the open file
}

ClaimResult claim_file(const std::filesystem::path& file, std::string_view program, std::string_view what) {
    ClaimResult result;
    for (int look = 0; look < HOLDER_LOOKS; ++look) {
        // flock(), not fcntl(): its lock belongs to this open file, so a second
        // claim in this process is refused too, and closing some other
        // descriptor of the file does not let the claim go.
        ClaimFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (fd.value < 0) {
            if (errno == EINTR) continue;
            result.status = ClaimStatus::failed;
            result.error = claim_errno_text(errno);
            return result;
        }
        if (::flock(fd.value, LOCK_EX | LOCK_NB) == 0) {
            if (!claim_still_named(fd.value, file)) continue;
            const ClaimHolder me{current_process_id(), iso_local_time_now(), std::string(program),
                                 std::string(what)};
            if (::ftruncate(fd.value, 0) != 0 || !posix::write_whole_record(fd.value, claim_text(me))) {
                result.status = ClaimStatus::failed;
                result.error = claim_errno_text(errno);
                return result;
            }
            result.status = ClaimStatus::claimed;
            result.claim = ExclusiveClaim(fd.take(), file);
            return result;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            result.status = ClaimStatus::failed;
            result.error = claim_errno_text(errno);
            return result;
        }
        result.status = ClaimStatus::held_elsewhere;
        result.holder = read_claim_text(read_claim_file(fd.value));
        if (result.holder) return result;
        std::this_thread::sleep_for(HOLDER_LOOK_INTERVAL);
    }
    if (result.status == ClaimStatus::failed) result.error = "the claim file was replaced at every attempt";
    return result;
}

}  // namespace platform
