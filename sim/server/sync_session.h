// The file-transfer service ("sync:") as `adb push` uses it: STAT/STA2/LST2,
// then SEND, DATA..., DONE answered by OKAY or FAIL, and QUIT. Requests start
// and end anywhere inside the stream's data, so this reads a byte stream.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace headunit_sim {

struct SyncSession {
    std::filesystem::path root;  // DIR/fs, absolute and canonical
    std::string input;           // bytes not yet consumed
    bool quit = false;           // QUIT (or a request that ends the session) seen

    // The file being received, between SEND and DONE.
    bool receiving = false;
    std::string refusal;         // set: drain the data, then answer FAIL with it
    std::filesystem::path target;
    std::filesystem::path temp;
    int temp_fd = -1;
    unsigned mode = 0644;
};

// Consumes request bytes and returns the reply bytes to send back.
std::string sync_feed(SyncSession& session, std::string_view bytes);

// Drops a half-received file (the stream was closed before DONE).
void sync_abort(SyncSession& session);

}  // namespace headunit_sim
