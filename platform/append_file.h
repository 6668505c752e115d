// Files of one run that never collide with another run's and keep what was
// written when the program is killed: a file made only where none exists
// (also under a name picked from a stem when two runs start in one second),
// written through an append-only writer that keeps no buffer of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

struct NewFile;

// An open file that every append() hands to the system before it returns:
// what was appended is in the file even when the process is killed the next
// moment (SIGKILL, a crash). flush_to_disk() also gets it past a power cut.
// The file is closed when the object dies.
class AppendFile {
public:
    AppendFile() = default;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    ~AppendFile();

    bool is_open() const noexcept { return native_ != NONE; }
    const std::filesystem::path& path() const noexcept { return path_; }

    // Writes every byte of `text` at the end of the file; false when the
    // system refused some (a full disk: what it took stays written).
    bool append(std::string_view text);

    // Waits until what was appended is on the storage device (and, the first
    // time, the file's name in its folder); false when the system says it failed.
    bool flush_to_disk();

    void close() noexcept;

private:
    friend NewFile create_new_file(const std::filesystem::path& path);
    AppendFile(std::intptr_t native, std::filesystem::path path) noexcept : native_(native), path_(std::move(path)) {}
    static constexpr std::intptr_t NONE = -1;
    std::intptr_t native_ = NONE;  // the descriptor (POSIX) or handle (Windows)
    std::filesystem::path path_;
    bool name_flushed_ = false;
};

enum class NewFileStatus {
    created,  // the file did not exist and is now this program's, open for appending
    existed,  // a file of that name was there already; it is left as it was
    failed,   // the file could not be made (no folder, no permission, ...)
};

struct NewFile {
    NewFileStatus status = NewFileStatus::failed;
    AppendFile file;    // open when created
    std::string error;  // failed: the system's reason
};

// Makes `path` only if no file of that name exists, in one step of the file
// system (two programs making one name: one gets it, the other hears "existed").
NewFile create_new_file(const std::filesystem::path& path);

struct UniqueFile {
    NewFileStatus status = NewFileStatus::failed;  // created or failed
    std::string stem;                              // the stem taken: "STEM", "STEM-2", ...
    AppendFile file;                               // open when created
    std::string error;                             // failed: the system's reason
};

// Makes a new file in `folder` named STEM + EXTENSION, or when that exists
// STEM-2 + EXTENSION, STEM-3 + EXTENSION, ...: the first name nobody holds,
// taken in one step each, so that runs starting at once all get names of
// their own. The stem taken names the run's other files too. `extension`
// includes its dot (".log").
UniqueFile create_unique_file(const std::filesystem::path& folder, std::string_view stem, std::string_view extension);

}  // namespace platform
