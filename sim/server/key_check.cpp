#include "sim/server/key_check.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "sim/server/adb_message.h"

namespace headunit_sim {

KeyApproval watch_key_approval(const std::filesystem::path& state_dir) {
    KeyApproval approval;
    approval.file = state_dir / "authorized";
    approval.watch_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (approval.watch_fd >= 0 &&
        ::inotify_add_watch(approval.watch_fd, state_dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        ::close(approval.watch_fd);
        approval.watch_fd = -1;
    }
    return approval;
}

void stop_watching_key_approval(KeyApproval& approval) {
    if (approval.watch_fd >= 0) ::close(approval.watch_fd);
    approval.watch_fd = -1;
}

void take_approval_events(const KeyApproval& approval) {
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t read = ::read(approval.watch_fd, events, sizeof events);
        if (read < 0 && errno != EINTR) return;  // EAGAIN: nothing more pending
        if (read == 0) return;
    }
}

bool key_allowed(const KeyApproval& approval) {
    std::error_code ignored;
    return std::filesystem::exists(approval.file, ignored);
}

std::string new_auth_token() {
    std::random_device source;
    std::string token(AUTH_TOKEN_SIZE, '\0');
    for (char& byte : token) byte = char(source() & 0xFF);
    return token;
}

}  // namespace headunit_sim
