#include "sim/server/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>
#include <thread>

#include "sim/server/adb_message.h"
#include "sim/server/boot_mark.h"
#include "sim/server/key_check.h"
#include "sim/server/service_request.h"
#include "sim/server/shell_packet.h"
#include "sim/server/shell_process.h"
#include "sim/server/sync_session.h"

namespace headunit_sim {

namespace {

constexpr std::uint32_t PROTOCOL_VERSION = 0x01000001;
// The largest payload the unit accepts; the host fills its WRTEs up to it.
constexpr std::uint32_t DEVICE_MAX_PAYLOAD = 256 * 1024;
constexpr std::size_t READ_CHUNK = 64 * 1024;
constexpr char BANNER[] =
    "device::ro.product.name=pellaro_hu;ro.product.model=Pellaro_Head_Unit;"
    "ro.product.device=pellaro_hu;features=shell_v2,cmd";

struct Stream {
    std::uint32_t local_id = 0;
    std::uint32_t remote_id = 0;
    ServiceRequest request;
    std::string outgoing;        // bytes for the host not yet sent in a WRTE
    bool write_pending = false;  // a WRTE waits for the host's OKAY (one at a time)
    bool finished = false;       // nothing more will join `outgoing`; CLSE once it is sent

    // Shell and exec.
    ShellProcess process;
    bool exited = false;
    int exit_status = 0;
    std::string packets;      // shell v2 input not yet a whole packet
    std::string child_input;  // stdin bytes not yet taken by the child
    bool close_child_input = false;
    bool ack_owed = false;  // the host's WRTE is acknowledged once the child took its bytes

    // Sync.
    SyncSession sync;
};

// Where a link stands in adb's handshake. The host speaks first with CNXN; a
// unit that checks keys answers AUTH TOKEN and refuses each SIGNATURE with a
// new TOKEN until its key is allowed, and after the host's RSAPUBLICKEY waits
// for the technician's answer; then it sends its own CNXN (AOSP adb/adb.cpp
// handle_new_connection and handle_packet, adb/daemon/auth.cpp).
enum class LinkState { new_link, checking_key, awaiting_approval, online };

struct Connection {
    int fd = -1;
    std::string incoming;
    std::string outgoing;
    LinkState state = LinkState::new_link;
    bool closing = false;  // closed at the end of this turn of the loop
    std::size_t max_payload = 4096;
    std::map<std::uint32_t, Stream> streams;  // by the unit's stream id
};

struct Server {
    const ServerSettings* settings = nullptr;
    std::vector<std::string> environment;
    int listen_fd = -1;
    int signal_fd = -1;
    std::map<int, Connection> connections;  // by socket
    std::vector<ShellProcess> dying;        // killed, waiting to be reaped
    KeyApproval approval;                   // watched only on a unit that checks keys
    std::uint32_t next_local_id = 1;
    std::uint64_t commands_served = 0;
    bool drop_requested = false;
    bool dropped = false;  // off the bus: every new connection is closed at once
    bool reboot_requested = false;
    // Restarting: off the bus until this time, then back with its boot under way.
    std::optional<std::chrono::steady_clock::time_point> rebooting_until;
    bool stopping = false;
};

void send_message(Connection& conn, std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1,
                  std::string_view payload = {}) {
    conn.outgoing += encode_message(command, arg0, arg1, payload);
}

void flush(Connection& conn) {
    while (!conn.outgoing.empty() && !conn.closing) {
        const ssize_t sent = ::send(conn.fd, conn.outgoing.data(), conn.outgoing.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) conn.closing = true;
            return;
        }
        conn.outgoing.erase(0, std::size_t(sent));
    }
}

bool drop_trait_reached(const Server& server) {
    const auto& limit = server.settings->traits.drop_after_commands;
    return limit && server.commands_served >= *limit;
}

std::size_t open_streams(const Server& server) {
    std::size_t count = 0;
    for (const auto& [fd, conn] : server.connections) count += conn.streams.size();
    return count;
}

// The host is gone or closed the stream first: stop the command with
// everything it started and reap it later.
void abandon_stream(Server& server, Stream& stream) {
    sync_abort(stream.sync);
    close_pipes(stream.process);
    if (stream.process.pid > 0 && !stream.exited) {
        ::kill(-stream.process.pid, SIGKILL);
        server.dying.push_back(stream.process);
    } else {
        close_fd(stream.process.pidfd);
    }
    stream.process = {};
}

void release_stream(Server& server, Connection& conn, std::uint32_t local_id) {
    auto found = conn.streams.find(local_id);
    if (found == conn.streams.end()) return;
    abandon_stream(server, found->second);
    conn.streams.erase(found);
    if (drop_trait_reached(server) && open_streams(server) == 0) server.drop_requested = true;
}

// Sends what the stream has for the host, one WRTE at a time; closes it once
// everything went out. The stream may be gone afterwards.
void pump(Server& server, Connection& conn, Stream& stream) {
    if (stream.write_pending) return;
    if (!stream.outgoing.empty()) {
        const std::size_t size = std::min(stream.outgoing.size(), conn.max_payload);
        send_message(conn, A_WRTE, stream.local_id, stream.remote_id,
                     std::string_view(stream.outgoing).substr(0, size));
        stream.outgoing.erase(0, size);
        stream.write_pending = true;
    } else if (stream.finished) {
        send_message(conn, A_CLSE, stream.local_id, stream.remote_id);
        release_stream(server, conn, stream.local_id);
    }
}

void finish_shell_if_done(Stream& stream) {
    if (stream.finished || !stream.exited || stream.process.stdout_fd >= 0 || stream.process.stderr_fd >= 0)
        return;
    if (stream.request.shell_protocol)
        append_shell_packet(stream.outgoing, SHELL_EXIT, std::string(1, char(stream.exit_status & 0xFF)));
    stream.finished = true;
}

// Hands pending stdin bytes to the child; acknowledges the host's WRTE once
// they are all taken, so the host never runs ahead of the command.
void feed_child(Connection& conn, Stream& stream) {
    ShellProcess& process = stream.process;
    while (!stream.child_input.empty() && process.stdin_fd >= 0) {
        const ssize_t written = ::write(process.stdin_fd, stream.child_input.data(), stream.child_input.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            close_fd(process.stdin_fd);  // the command stopped reading: the rest is dropped
            break;
        }
        stream.child_input.erase(0, std::size_t(written));
    }
    if (process.stdin_fd < 0) stream.child_input.clear();
    if (stream.child_input.empty()) {
        if (stream.close_child_input) close_fd(process.stdin_fd);
        if (stream.ack_owed) {
            send_message(conn, A_OKAY, stream.local_id, stream.remote_id);
            stream.ack_owed = false;
        }
    }
}

void start_command(Server& server, Stream& stream) {
    if (stream.request.kind == ServiceKind::sync) {
        stream.sync.root = server.settings->unit.fs_root;
        return;
    }
    ShellLaunch launch;
    launch.command = stream.request.command;
    launch.merge_stderr = !stream.request.shell_protocol ||
                          (launch.command.empty() && server.settings->traits.script_shell_one_stream);
    launch.environment = server.environment;
    launch.working_dir = server.settings->unit.fs_root;
    try {
        stream.process = start_shell(launch);
    } catch (const std::system_error& error) {
        std::cerr << "headunit-sim: cannot start a shell: " << error.what() << std::endl;
        const std::string message = std::string("headunit-sim: ") + error.what() + "\n";
        if (stream.request.shell_protocol) {
            append_shell_packet(stream.outgoing, SHELL_STDERR, message);
            append_shell_packet(stream.outgoing, SHELL_EXIT, std::string(1, char(127)));
        } else {
            stream.outgoing += message;
        }
        stream.finished = true;
    }
}

void handle_open(Server& server, Connection& conn, const AdbMessage& message) {
    const ServiceRequest request = parse_service_request(message.payload);
    if (request.kind == ServiceKind::reboot && message.arg0 != 0) {
        // adbd accepts the service and goes down: the client reads to the
        // stream's end and returns, then the link closes.
        const std::uint32_t local_id = server.next_local_id++;
        if (server.next_local_id == 0) server.next_local_id = 1;
        send_message(conn, A_OKAY, local_id, message.arg0);
        send_message(conn, A_CLSE, local_id, message.arg0);
        server.reboot_requested = true;
        return;
    }
    if (!is_command_service(request.kind) || message.arg0 == 0) {
        send_message(conn, A_CLSE, 0, message.arg0);
        return;
    }
    if (drop_trait_reached(server)) {
        server.drop_requested = true;
        return;
    }
    ++server.commands_served;
    // The unit is one serial link: the delay holds every other connection too.
    if (const auto delay = server.settings->traits.connection_ms; delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const std::uint32_t local_id = server.next_local_id++;
    if (server.next_local_id == 0) server.next_local_id = 1;
    Stream& stream = conn.streams[local_id];
    stream.local_id = local_id;
    stream.remote_id = message.arg0;
    stream.request = request;
    send_message(conn, A_OKAY, local_id, message.arg0);
    start_command(server, stream);
    pump(server, conn, stream);
}

void handle_write(Server& server, Connection& conn, Stream& stream, const std::string& data) {
    if (stream.request.kind == ServiceKind::sync) {
        stream.outgoing += sync_feed(stream.sync, data);
        if (stream.sync.quit) stream.finished = true;
        send_message(conn, A_OKAY, stream.local_id, stream.remote_id);
        pump(server, conn, stream);
        return;
    }
    if (stream.request.shell_protocol) {
        stream.packets += data;
        while (auto packet = take_shell_packet(stream.packets)) {
            if (packet->id == SHELL_STDIN) stream.child_input += packet->data;
            if (packet->id == SHELL_CLOSE_STDIN) stream.close_child_input = true;
        }
    } else {
        stream.child_input += data;
    }
    stream.ack_owed = true;
    feed_child(conn, stream);
}

void go_online(Connection& conn) {
    conn.state = LinkState::online;
    send_message(conn, A_CNXN, PROTOCOL_VERSION, DEVICE_MAX_PAYLOAD, BANNER);
}

void send_auth_token(Connection& conn) {
    conn.state = LinkState::checking_key;
    send_message(conn, A_AUTH, ADB_AUTH_TOKEN, 0, new_auth_token());
}

// The host's CNXN starts the handshake afresh, also on a link already online.
void handle_connect(Server& server, Connection& conn, const AdbMessage& message) {
    for (auto& [id, stream] : conn.streams) abandon_stream(server, stream);
    conn.streams.clear();
    conn.max_payload = std::clamp<std::size_t>(message.arg1, 256, DEVICE_MAX_PAYLOAD);
    if (server.settings->traits.require_authorization) {
        send_auth_token(conn);
    } else {
        go_online(conn);
    }
}

// The host signs each token with each of its keys in turn; once it has no key
// left it lists the unit "unauthorized" and sends its public key for the
// unit's prompt (AOSP adb/client/auth.cpp, send_auth_response).
void handle_auth(Server& server, Connection& conn, const AdbMessage& message) {
    if (conn.state != LinkState::checking_key) return;
    const bool allowed = key_allowed(server.approval);
    if (message.arg0 == ADB_AUTH_SIGNATURE) {
        if (allowed) {
            go_online(conn);
        } else {
            send_auth_token(conn);
        }
    } else if (message.arg0 == ADB_AUTH_RSAPUBLICKEY) {
        if (allowed) {
            go_online(conn);
            return;
        }
        conn.state = LinkState::awaiting_approval;
        std::cerr << "headunit-sim: the PC's key waits to be allowed (create "
                  << server.approval.file.string() << ")" << std::endl;
    }
}

void handle_message(Server& server, Connection& conn, const AdbMessage& message) {
    if (message.command == A_CNXN) {
        handle_connect(server, conn, message);
        return;
    }
    if (message.command == A_AUTH) {
        handle_auth(server, conn, message);
        return;
    }
    if (conn.state != LinkState::online) return;
    if (message.command == A_OPEN) {
        handle_open(server, conn, message);
        return;
    }
    // OKAY, WRTE and CLSE name the unit's stream in arg1; the host's answering
    // CLSE for a stream the unit already closed finds nothing and is ignored.
    auto found = conn.streams.find(message.arg1);
    if (found == conn.streams.end()) return;
    Stream& stream = found->second;
    if (message.command == A_OKAY) {
        stream.write_pending = false;
        pump(server, conn, stream);
    } else if (message.command == A_WRTE) {
        handle_write(server, conn, stream, message.payload);
    } else if (message.command == A_CLSE) {
        release_stream(server, conn, stream.local_id);
    }
}

void read_connection(Server& server, Connection& conn) {
    char buffer[READ_CHUNK];
    const ssize_t received = ::recv(conn.fd, buffer, sizeof buffer, 0);
    if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR)) {
        conn.closing = true;
        return;
    }
    if (received < 0) return;
    conn.incoming.append(buffer, std::size_t(received));
    while (!conn.closing) {
        TakeResult taken = take_message(conn.incoming, std::max<std::size_t>(DEVICE_MAX_PAYLOAD, 1024 * 1024));
        if (taken.status == TakeStatus::need_more) break;
        if (taken.status == TakeStatus::malformed) {
            std::cerr << "headunit-sim: malformed message, closing the connection" << std::endl;
            conn.closing = true;
            break;
        }
        handle_message(server, conn, taken.message);
    }
}

void read_child_output(Server& server, Connection& conn, Stream& stream, bool from_stderr) {
    int& fd = from_stderr ? stream.process.stderr_fd : stream.process.stdout_fd;
    char buffer[READ_CHUNK];
    const ssize_t received = ::read(fd, buffer, sizeof buffer);
    if (received < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (received <= 0) {
        close_fd(fd);
    } else if (stream.request.shell_protocol) {
        append_shell_packet(stream.outgoing, from_stderr ? SHELL_STDERR : SHELL_STDOUT,
                            std::string_view(buffer, std::size_t(received)));
    } else {
        stream.outgoing.append(buffer, std::size_t(received));
    }
    finish_shell_if_done(stream);
    pump(server, conn, stream);
}

void reap_child(Server& server, Connection& conn, Stream& stream) {
    int status = 0;
    const pid_t reaped = ::waitpid(stream.process.pid, &status, WNOHANG);
    if (reaped == 0) return;
    stream.exited = true;
    stream.exit_status = reaped > 0 ? exit_status_of(status) : 255;
    close_fd(stream.process.pidfd);
    // Input that the command did not take before it ended is dropped.
    close_fd(stream.process.stdin_fd);
    feed_child(conn, stream);
    finish_shell_if_done(stream);
    pump(server, conn, stream);
}

bool off_the_bus(Server& server) {
    if (server.dropped) return true;
    if (!server.rebooting_until) return false;
    if (std::chrono::steady_clock::now() < *server.rebooting_until) return true;
    server.rebooting_until.reset();
    std::cerr << "headunit-sim: back on the bus, booting" << std::endl;
    return false;
}

void accept_connection(Server& server) {
    const int fd = ::accept4(server.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (off_the_bus(server)) {
        ::close(fd);
        return;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    server.connections[fd].fd = fd;
}

void close_connection(Server& server, Connection& conn) {
    for (auto& [id, stream] : conn.streams) abandon_stream(server, stream);
    conn.streams.clear();
    close_fd(conn.fd);
}

void drop_off_bus(Server& server) {
    server.drop_requested = false;
    if (server.dropped) return;
    server.dropped = true;
    std::cerr << "headunit-sim: dropped off the bus after " << server.commands_served << " commands"
              << std::endl;
    for (auto& [fd, conn] : server.connections) {
        flush(conn);  // the last command's CLSE still goes out
        close_connection(server, conn);
    }
    server.connections.clear();
}

// `adb reboot`: every link closes with the commands still running, the unit
// stays off the bus for a while and its boot completes some time after it is
// back (the applets read the mark).
void restart_unit(Server& server) {
    server.reboot_requested = false;
    const ServerTraits& traits = server.settings->traits;
    for (auto& [fd, conn] : server.connections) {
        flush(conn);  // the reboot's CLSE still goes out
        close_connection(server, conn);
    }
    server.connections.clear();
    using namespace std::chrono;
    server.rebooting_until = steady_clock::now() + milliseconds(traits.reboot_off_bus_ms);
    const double now = duration<double>(system_clock::now().time_since_epoch()).count();
    const auto last = read_boot_mark(server.settings->unit.state);
    const BootMark mark{last ? last->boot + 1 : 1,
                        now + double(traits.reboot_off_bus_ms + traits.boot_ms) / 1000.0};
    try {
        write_boot_mark(server.settings->unit.state, mark);
    } catch (const std::exception& error) {
        std::cerr << "headunit-sim: " << error.what() << std::endl;
    }
    std::cerr << "headunit-sim: restarting (boot " << mark.boot << "), off the bus for " << traits.reboot_off_bus_ms
              << " ms" << std::endl;
}

void reap_dying(Server& server) {
    std::erase_if(server.dying, [](ShellProcess& process) {
        if (::waitpid(process.pid, nullptr, WNOHANG) == 0) return false;
        close_fd(process.pidfd);
        return true;
    });
}

// What one entry of the poll set stands for.
enum class Source { listener, signals, approval, connection, child_stdout, child_stderr, child_stdin, child_exit, dying };

struct Watch {
    Source source;
    int connection_fd = -1;
    std::uint32_t stream_id = 0;
};

void watch(std::vector<pollfd>& fds, std::vector<Watch>& watches, int fd, short events, Watch what) {
    fds.push_back(pollfd{fd, events, 0});
    watches.push_back(what);
}

void build_poll_set(const Server& server, std::vector<pollfd>& fds, std::vector<Watch>& watches) {
    fds.clear();
    watches.clear();
    watch(fds, watches, server.listen_fd, POLLIN, {Source::listener});
    watch(fds, watches, server.signal_fd, POLLIN, {Source::signals});
    if (server.approval.watch_fd >= 0) watch(fds, watches, server.approval.watch_fd, POLLIN, {Source::approval});
    for (const auto& process : server.dying) watch(fds, watches, process.pidfd, POLLIN, {Source::dying});
    for (const auto& [fd, conn] : server.connections) {
        watch(fds, watches, fd, short(POLLIN | (conn.outgoing.empty() ? 0 : POLLOUT)), {Source::connection, fd});
        for (const auto& [id, stream] : conn.streams) {
            const ShellProcess& process = stream.process;
            // Output is read only while little of it waits for the host.
            const bool room = stream.outgoing.size() < 2 * conn.max_payload;
            if (room && process.stdout_fd >= 0)
                watch(fds, watches, process.stdout_fd, POLLIN, {Source::child_stdout, fd, id});
            if (room && process.stderr_fd >= 0)
                watch(fds, watches, process.stderr_fd, POLLIN, {Source::child_stderr, fd, id});
            if (!stream.child_input.empty() && process.stdin_fd >= 0)
                watch(fds, watches, process.stdin_fd, POLLOUT, {Source::child_stdin, fd, id});
            if (process.pidfd >= 0) watch(fds, watches, process.pidfd, POLLIN, {Source::child_exit, fd, id});
        }
    }
}

void dispatch(Server& server, const pollfd& ready, const Watch& what) {
    switch (what.source) {
    case Source::listener:
        accept_connection(server);
        return;
    case Source::signals: {
        signalfd_siginfo info{};
        if (::read(server.signal_fd, &info, sizeof info) > 0) server.stopping = true;
        return;
    }
    case Source::dying:
        reap_dying(server);
        return;
    case Source::approval:
        take_approval_events(server.approval);  // end_turn looks for the file
        return;
    default:
        break;
    }
    auto conn_it = server.connections.find(what.connection_fd);
    if (conn_it == server.connections.end() || conn_it->second.closing) return;
    Connection& conn = conn_it->second;
    if (what.source == Source::connection) {
        if (ready.revents & (POLLIN | POLLHUP | POLLERR)) read_connection(server, conn);
        if (ready.revents & POLLOUT) flush(conn);
        return;
    }
    auto stream_it = conn.streams.find(what.stream_id);
    if (stream_it == conn.streams.end()) return;
    Stream& stream = stream_it->second;
    // The descriptor may have been closed and reused during this turn.
    const ShellProcess& process = stream.process;
    switch (what.source) {
    case Source::child_stdout:
        if (process.stdout_fd == ready.fd) read_child_output(server, conn, stream, false);
        break;
    case Source::child_stderr:
        if (process.stderr_fd == ready.fd) read_child_output(server, conn, stream, true);
        break;
    case Source::child_stdin:
        if (process.stdin_fd == ready.fd) feed_child(conn, stream);
        break;
    case Source::child_exit:
        if (process.pidfd == ready.fd) reap_child(server, conn, stream);
        break;
    default:
        break;
    }
}

bool awaiting_approval(const Server& server) {
    return std::any_of(server.connections.begin(), server.connections.end(),
                       [](const auto& entry) { return entry.second.state == LinkState::awaiting_approval; });
}

// Links waiting for the technician go online once the key is allowed, as adbd
// answers the prompt's "Allow" with its CNXN (AOSP adb/daemon/auth.cpp,
// adbd_auth_verified).
void admit_allowed_links(Server& server) {
    if (!awaiting_approval(server) || !key_allowed(server.approval)) return;
    for (auto& [fd, conn] : server.connections) {
        if (conn.state == LinkState::awaiting_approval && !conn.closing) go_online(conn);
    }
}

// How long poll may wait: for ever, unless a link waits for the technician and
// no watch tells when the file appears.
int poll_timeout_ms(const Server& server) {
    return server.approval.watch_fd < 0 && awaiting_approval(server) ? APPROVAL_RECHECK_MS : -1;
}

// Closes what this turn marked, then sends what it queued.
void end_turn(Server& server) {
    if (server.drop_requested) drop_off_bus(server);
    if (server.reboot_requested) restart_unit(server);
    admit_allowed_links(server);
    for (auto it = server.connections.begin(); it != server.connections.end();) {
        Connection& conn = it->second;
        if (!conn.closing) flush(conn);
        if (conn.closing) {
            close_connection(server, conn);
            it = server.connections.erase(it);
        } else {
            ++it;
        }
    }
}

int open_listener(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(),
                                "cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    return fd;
}

std::uint16_t bound_port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

void shut_down(Server& server) {
    for (auto& [fd, conn] : server.connections) close_connection(server, conn);
    server.connections.clear();
    for (auto& process : server.dying) {
        ::waitpid(process.pid, nullptr, 0);
        close_fd(process.pidfd);
    }
    server.dying.clear();
    close_fd(server.listen_fd);
    close_fd(server.signal_fd);
    stop_watching_key_approval(server.approval);
}

}  // namespace

int run_server(const ServerSettings& settings) {
    Server server;
    server.settings = &settings;
    server.environment = shell_environment(settings.unit);

    // Termination arrives on a descriptor, so the loop ends between two turns.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stop_signals, signal);
    ::sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    server.signal_fd = ::signalfd(-1, &stop_signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (server.signal_fd < 0) {
        std::perror("headunit-sim: signalfd");
        return 1;
    }

    // Watched before the first link, so that no appearance of the file is missed.
    if (settings.traits.require_authorization) server.approval = watch_key_approval(settings.unit.state);

    try {
        server.listen_fd = open_listener(settings.port);
    } catch (const std::system_error& error) {
        std::cerr << "headunit-sim: " << error.what() << std::endl;
        close_fd(server.signal_fd);
        stop_watching_key_approval(server.approval);
        return 1;
    }
    std::cout << "headunit-sim listening on 127.0.0.1:" << bound_port(server.listen_fd) << std::endl;

    std::vector<pollfd> fds;
    std::vector<Watch> watches;
    while (!server.stopping) {
        build_poll_set(server, fds, watches);
        const int ready = ::poll(fds.data(), fds.size(), poll_timeout_ms(server));
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::perror("headunit-sim: poll");
            break;
        }
        for (std::size_t i = 0; i < fds.size() && !server.stopping; ++i) {
            if (fds[i].revents != 0) dispatch(server, fds[i], watches[i]);
        }
        end_turn(server);
    }
    shut_down(server);
    return 0;
}

}  // namespace headunit_sim
