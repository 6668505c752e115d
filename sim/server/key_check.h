// The unit's check of the PC's key, for a unit that asks for it (profile trait
// "require_authorization"). A real unit shows the technician a prompt with the
// PC's key; here the file DIR/authorized is the tap on "Allow": once it exists
// every key is allowed (signatures are not verified). A watch on DIR wakes the
// server when the file appears, so a link waiting for the answer goes online
// at once.
#pragma once

#include <filesystem>
#include <string>

namespace headunit_sim {

struct KeyApproval {
    std::filesystem::path file;  // DIR/authorized
    int watch_fd = -1;           // inotify on DIR; -1 when the kernel gave none
};

// Without a watch the server looks for the file again this often.
constexpr int APPROVAL_RECHECK_MS = 100;

// Starts watching DIR for the file appearing (created or renamed into place).
KeyApproval watch_key_approval(const std::filesystem::path& state_dir);

void stop_watching_key_approval(KeyApproval& approval);

// Reads the watch's pending events, so that poll waits for the next ones.
void take_approval_events(const KeyApproval& approval);

// Whether the technician allowed the PC's key: the file exists.
bool key_allowed(const KeyApproval& approval);

// A fresh token for the host to sign, AUTH_TOKEN_SIZE random bytes; adbd makes
// a new one for every signature it refuses (AOSP adb/daemon/auth.cpp,
// send_auth_request).
std::string new_auth_token();

}  // namespace headunit_sim
