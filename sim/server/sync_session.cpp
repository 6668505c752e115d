#include "sim/server/sync_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/server/adb_message.h"
#include "sim/server/device_path.h"

namespace headunit_sim {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MAX_PATH_LENGTH = 1024;
constexpr std::size_t MAX_DATA_CHUNK = 256 * 1024;

const std::uint32_t ID_STAT = command_code("STAT");
const std::uint32_t ID_STA2 = command_code("STA2");
const std::uint32_t ID_LST2 = command_code("LST2");
const std::uint32_t ID_SEND = command_code("SEND");
const std::uint32_t ID_DATA = command_code("DATA");
const std::uint32_t ID_DONE = command_code("DONE");
const std::uint32_t ID_OKAY = command_code("OKAY");
const std::uint32_t ID_FAIL = command_code("FAIL");
const std::uint32_t ID_QUIT = command_code("QUIT");

void append_fail(std::string& out, std::string_view message) {
    append_u32(out, ID_FAIL);
    append_u32(out, std::uint32_t(message.size()));
    out.append(message);
}

// stat() of a device path; false when it is missing or leads outside the root.
bool stat_device_path(const fs::path& root, std::string_view device_path, bool follow,
                      struct stat& st) {
    const MappedPath mapped = map_device_path(root, device_path);
    if (mapped.host_path.empty()) return false;
    fs::path host = mapped.host_path;
    if (follow) {
        std::error_code ec;
        host = fs::canonical(host, ec);
        if (ec || !is_inside_root(root, host)) return false;
    }
    return (follow ? ::stat(host.c_str(), &st) : ::lstat(host.c_str(), &st)) == 0;
}

void append_stat_v1(std::string& out, const fs::path& root, std::string_view path) {
    struct stat st {};
    const bool found = stat_device_path(root, path, false, st);
    append_u32(out, ID_STAT);
    append_u32(out, found ? std::uint32_t(st.st_mode) : 0);
    append_u32(out, found ? std::uint32_t(st.st_size) : 0);
    append_u32(out, found ? std::uint32_t(st.st_mtime) : 0);
}

void append_stat_v2(std::string& out, std::uint32_t id, const fs::path& root, std::string_view path) {
    struct stat st {};
    const bool found = stat_device_path(root, path, id == ID_STA2, st);
    if (!found) st = {};
    append_u32(out, id);
    append_u32(out, found ? 0 : ENOENT);
    append_u64(out, st.st_dev);
    append_u64(out, st.st_ino);
    append_u32(out, st.st_mode);
    append_u32(out, std::uint32_t(st.st_nlink));
    append_u32(out, st.st_uid);
    append_u32(out, st.st_gid);
    append_u64(out, std::uint64_t(st.st_size));
    append_u64(out, std::uint64_t(st.st_atime));
    append_u64(out, std::uint64_t(st.st_mtime));
    append_u64(out, std::uint64_t(st.st_ctime));
}

void close_temp(SyncSession& s) {
    if (s.temp_fd >= 0) ::close(s.temp_fd);
    s.temp_fd = -1;
}

// SEND's argument is "REMOTEPATH,MODE" with MODE the local file's st_mode in decimal.
void start_receiving(SyncSession& s, std::string_view argument) {
    s.receiving = true;
    s.refusal.clear();
    s.mode = 0644;
    const std::size_t comma = argument.rfind(',');
    std::string_view remote = argument;
    if (comma != std::string_view::npos) {
        remote = argument.substr(0, comma);
        unsigned mode = 0;
        for (char c : argument.substr(comma + 1)) {
            if (c < '0' || c > '9') break;
            mode = mode * 10 + unsigned(c - '0');
        }
        s.mode = (mode & 0777) != 0 ? (mode & 0777) : 0644;
    }
    const MappedPath mapped = map_device_path_for_writing(s.root, remote);
    if (mapped.host_path.empty()) {
        s.refusal = mapped.error;
        return;
    }
    s.target = mapped.host_path;
    std::string pattern = (s.target.parent_path() / ".push-XXXXXX").native();
    s.temp_fd = ::mkstemp(pattern.data());
    if (s.temp_fd < 0) {
        s.refusal = "cannot create file: " + std::string(std::strerror(errno));
        return;
    }
    ::fcntl(s.temp_fd, F_SETFD, FD_CLOEXEC);
    s.temp = pattern;
}

void receive_data(SyncSession& s, std::string_view data) {
    if (!s.refusal.empty()) return;
    while (!data.empty()) {
        const ssize_t written = ::write(s.temp_fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            s.refusal = "write failed: " + std::string(std::strerror(errno));
            return;
        }
        data.remove_prefix(std::size_t(written));
    }
}

void finish_receiving(SyncSession& s, std::uint32_t mtime, std::string& out) {
    s.receiving = false;
    if (s.refusal.empty()) {
        const struct timespec times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
        ::fchmod(s.temp_fd, s.mode);
        ::futimens(s.temp_fd, times);
        close_temp(s);
        std::error_code ec;
        fs::rename(s.temp, s.target, ec);
        if (ec) s.refusal = "cannot write " + s.target.filename().string() + ": " + ec.message();
    }
    if (!s.refusal.empty()) {
        sync_abort(s);
        append_fail(out, s.refusal);
        s.refusal.clear();
        return;
    }
    s.temp.clear();
    append_u32(out, ID_OKAY);
    append_u32(out, 0);
}

}  // namespace

std::string sync_feed(SyncSession& s, std::string_view bytes) {
    std::string out;
    s.input.append(bytes);
    while (!s.quit && s.input.size() >= 8) {
        const std::uint32_t id = read_u32(s.input, 0);
        const std::uint32_t length = read_u32(s.input, 4);
        if (id == ID_DONE && s.receiving) {
            s.input.erase(0, 8);
            finish_receiving(s, length, out);
            continue;
        }
        if (id == ID_QUIT) {
            s.input.clear();
            s.quit = true;
            break;
        }
        const bool is_data = id == ID_DATA && s.receiving;
        const bool takes_path = !s.receiving && (id == ID_STAT || id == ID_STA2 || id == ID_LST2 ||
                                                 id == ID_SEND);
        if (!is_data && !takes_path) {
            append_fail(out, "unsupported sync request");
            s.quit = true;
            break;
        }
        if (length > (is_data ? MAX_DATA_CHUNK : MAX_PATH_LENGTH)) {
            append_fail(out, is_data ? "data chunk too large" : "path too long");
            s.quit = true;
            break;
        }
        if (s.input.size() < 8 + length) break;
        const std::string argument = s.input.substr(8, length);
        s.input.erase(0, 8 + length);
        if (is_data) {
            receive_data(s, argument);
        } else if (id == ID_STAT) {
            append_stat_v1(out, s.root, argument);
        } else if (id == ID_SEND) {
            start_receiving(s, argument);
        } else {
            append_stat_v2(out, id, s.root, argument);
        }
    }
    if (s.quit) sync_abort(s);
    return out;
}

void sync_abort(SyncSession& s) {
    close_temp(s);
    if (!s.temp.empty()) {
        std::error_code ec;
        fs::remove(s.temp, ec);
        s.temp.clear();
    }
    s.receiving = false;
}

}  // namespace headunit_sim
