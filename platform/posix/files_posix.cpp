#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/files.h"
#include "platform/posix/write_whole.h"

namespace platform {

namespace {

// One descriptor of a file being written, closed at the end of its scope
// unless closed before (where the result of close() is wanted).
struct RecordFd {
    int value = -1;
    explicit RecordFd(int fd) : value(fd) {}
    RecordFd(const RecordFd&) = delete;
    RecordFd& operator=(const RecordFd&) = delete;
    ~RecordFd() {
        if (value >= 0) ::close(value);
    }
    bool open() const { return value >= 0; }
    // Whether everything written reached the file (a network file system may
    // report a failed write only here). Not retried on EINTR: the descriptor
    // is gone either way.
    bool close() {
        const int fd = value;
        value = -1;
        return ::close(fd) == 0;
    }
};

// Makes `file` holding `header` unless some other program has just made it.
// The header is written whole under a name of this process's own and then
// linked to the file's name: link() never replaces, so the first program to
// get there wins and everyone else's header is thrown away unseen.
bool make_with_header(const std::filesystem::path& file, std::string_view header) {
    static std::atomic<unsigned> next_temporary{0};
    std::filesystem::path temporary;
    RecordFd out(-1);
    // A leftover of a process that had our id and was killed mid-way takes a
    // name; the next number is tried.
    for (int attempt = 0; attempt < 100 && !out.open(); ++attempt) {
        temporary = file;
        temporary += "." + std::to_string(::getpid()) + "-" + std::to_string(next_temporary.fetch_add(1)) + ".tmp";
        // 0666 less the umask: the log gets the permissions of any file made here.
        out.value = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (!out.open() && errno != EEXIST && errno != EINTR) return false;
    }
    if (!out.open()) return false;
    // Flushed before it gets the name: after a power cut the file holds its
    // header or is not there at all.
    const bool written = posix::write_whole_record(out.value, header) && ::fsync(out.value) == 0;
    const bool closed = out.close();
    const bool placed = written && closed && (::link(temporary.c_str(), file.c_str()) == 0 || errno == EEXIST);
    ::unlink(temporary.c_str());
    return placed;
}

}  // namespace

bool append_record(const std::filesystem::path& file, std::string_view header, std::string_view record) {
    // The file can vanish between being made and being opened (someone moved
    // the log away); it is then made again, a few times at most.
    for (int attempt = 0; attempt < 4; ++attempt) {
        RecordFd log(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        if (!log.open()) {
            if (errno == EINTR) continue;
            if (errno != ENOENT || !make_with_header(file, header)) return false;
            continue;
        }
        const bool written = posix::write_whole_record(log.value, record);
        return log.close() && written;
    }
    return false;
}

}  // namespace platform
