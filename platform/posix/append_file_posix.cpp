#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/append_file.h"
#include "platform/posix/write_whole.h"

namespace platform {

namespace {

bool fsync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace

bool AppendFile::append(std::string_view text) {
    return native_ != NONE && posix::write_whole_record(static_cast<int>(native_), text);
}

bool AppendFile::flush_to_disk() {
    if (native_ == NONE) return false;
    if (::fsync(static_cast<int>(native_)) != 0) return false;
    // A new file's name lives in its folder: without the folder's flush a
    // power cut can leave the written file without a name.
    if (!name_flushed_) name_flushed_ = fsync_folder(path_.parent_path());
    return name_flushed_;
}

void AppendFile::close() noexcept {
    if (native_ == NONE) return;
    ::close(static_cast<int>(native_));
    native_ = NONE;
}

NewFile create_new_file(const std::filesystem::path& path) {
    NewFile made;
    for (;;) {
        // 0666 less the umask, as any file the program makes.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            made.status = NewFileStatus::created;
            made.file = AppendFile(fd, path);
            return made;
        }
        if (errno == EINTR) continue;
        made.status = errno == EEXIST ? NewFileStatus::existed : NewFileStatus::failed;
        if (made.status == NewFileStatus::failed) made.error = ::strerror(errno);
        return made;
    }
}

}  // namespace platform
