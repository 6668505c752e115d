#include "sim/server/write_confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace headunit_sim {

namespace {

// Access rights by Landlock ABI version; the system headers may predate some.
constexpr std::uint64_t FS_WRITE_FILE = 1ULL << 1;
constexpr std::uint64_t FS_REMOVE_DIR = 1ULL << 4;
constexpr std::uint64_t FS_REMOVE_FILE = 1ULL << 5;
constexpr std::uint64_t FS_MAKE_CHAR = 1ULL << 6;
constexpr std::uint64_t FS_MAKE_DIR = 1ULL << 7;
constexpr std::uint64_t FS_MAKE_REG = 1ULL << 8;
constexpr std::uint64_t FS_MAKE_SOCK = 1ULL << 9;
constexpr std::uint64_t FS_MAKE_FIFO = 1ULL << 10;
constexpr std::uint64_t FS_MAKE_BLOCK = 1ULL << 11;
constexpr std::uint64_t FS_MAKE_SYM = 1ULL << 12;
constexpr std::uint64_t FS_REFER = 1ULL << 13;     // ABI 2
constexpr std::uint64_t FS_TRUNCATE = 1ULL << 14;  // ABI 3

std::string errno_text(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool allow_beneath(int ruleset, const char* path, std::uint64_t access, std::string& reason) {
    const int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) {
        reason = errno_text(path);
        return false;
    }
    landlock_path_beneath_attr rule{};
    rule.allowed_access = access;
    rule.parent_fd = fd;
    const long added = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    if (added != 0) reason = errno_text("landlock_add_rule");
    ::close(fd);
    return added == 0;
}

}  // namespace

bool confine_writes_to(const std::filesystem::path& unit_dir, std::string& reason) {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        reason = "the kernel offers no Landlock";
        return false;
    }
    std::uint64_t writes = FS_WRITE_FILE | FS_REMOVE_DIR | FS_REMOVE_FILE | FS_MAKE_CHAR | FS_MAKE_DIR |
                           FS_MAKE_REG | FS_MAKE_SOCK | FS_MAKE_FIFO | FS_MAKE_BLOCK | FS_MAKE_SYM;
    if (abi >= 2) writes |= FS_REFER;
    if (abi >= 3) writes |= FS_TRUNCATE;
    landlock_ruleset_attr attributes{};
    attributes.handled_access_fs = writes;
    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (ruleset < 0) {
        reason = errno_text("landlock_create_ruleset");
        return false;
    }
    const bool confined =
        allow_beneath(ruleset, unit_dir.c_str(), writes, reason) &&
        allow_beneath(ruleset, "/dev/null", writes & (FS_WRITE_FILE | FS_TRUNCATE), reason) &&
        (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 || (reason = errno_text("no_new_privs"), false)) &&
        (::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0 ||
         (reason = errno_text("landlock_restrict_self"), false));
    ::close(ruleset);
    return confined;
}

}  // namespace headunit_sim
