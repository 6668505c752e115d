// A claim on something this program works on (a unit): an exclusive lock on a
// file in a folder the caller chooses, which the system lets go when the
// process ends in any way (a crash and SIGKILL included), so a claim is never
// left behind. The file says who holds it; a program refused the claim reads
// that without waiting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

struct ClaimResult;

// Who holds a claim, as the holder wrote it into the claim file.
struct ClaimHolder {
    std::int64_t pid = 0;  // the holder's process id
    std::string since;     // when it took the claim: ISO 8601 local time with its offset
    std::string program;   // the holder's program name
    std::string what;      // what the holder does, in the caller's words
};

// A held claim; the claim goes when the object dies (or on release()). The
// claim file stays in place, emptied: removing it could let two programs
// claim two files of one name.
class ExclusiveClaim {
public:
    ExclusiveClaim() = default;
    ExclusiveClaim(const ExclusiveClaim&) = delete;
    ExclusiveClaim& operator=(const ExclusiveClaim&) = delete;
    ExclusiveClaim(ExclusiveClaim&& other) noexcept;
    ExclusiveClaim& operator=(ExclusiveClaim&& other) noexcept;
    ~ExclusiveClaim();

    bool held() const noexcept { return native_ != NONE; }
    const std::filesystem::path& file() const noexcept { return file_; }
    void release() noexcept;

private:
    friend ClaimResult claim_file(const std::filesystem::path& file, std::string_view program, std::string_view what);
    ExclusiveClaim(std::intptr_t native, std::filesystem::path file) noexcept : native_(native), file_(std::move(file)) {}
    static constexpr std::intptr_t NONE = -1;
    std::intptr_t native_ = NONE;  // the descriptor (POSIX) or handle (Windows) holding the lock
    std::filesystem::path file_;
};

enum class ClaimStatus {
    claimed,         // this process holds it now
    held_elsewhere,  // another program (or another claim of this process) holds it
    failed,          // the claim file could not be opened or locked
};

struct ClaimResult {
    ClaimStatus status = ClaimStatus::failed;
    ExclusiveClaim claim;               // held when claimed
    std::optional<ClaimHolder> holder;  // held_elsewhere: who; none when the holder has not said yet
    std::string error;                  // failed: the system's reason, for the technician
};

// Takes the claim of `file` at once or says who holds it; never waits for
// the holder. The folder is the caller's choice and must exist (the file is
// made when missing; a file left by a holder that ended is simply taken
// over). `program` and `what` are written into the file with this process's
// id and the time.
ClaimResult claim_file(const std::filesystem::path& file, std::string_view program, std::string_view what);

// The claim file's text for a holder, and the holder read back from such a
// text; none when the text is not a whole one (being written, or empty).
// Line breaks in the fields become blanks.
std::string claim_text(const ClaimHolder& holder);
std::optional<ClaimHolder> read_claim_text(std::string_view text);

// This moment as ISO 8601 local time with the zone's offset, "2027-01-03T20:42:11+03:00".
std::string iso_local_time_now();

}  // namespace platform
