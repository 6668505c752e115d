#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/utf8.h"
#include "platform/win32/command_line_win32.h"
#include "platform/win32/interrupt_win32.h"
#include "platform/win32/wide_text.h"

namespace platform {

using win32::Handle;

namespace {

using Clock = std::chrono::steady_clock;

// How long output is still collected after the child has ended. adb starting
// its server leaves a process behind that may hold our pipes open for as long
// as it lives; waiting for the end of the pipe would hang the program.
constexpr std::chrono::milliseconds EXITED_CHILD_DRAIN_GRACE{250};

// Exit status given to a child that is stopped at its time limit or at an
// interrupt: the status a killed child reports on POSIX.
constexpr UINT KILLED_EXIT_STATUS = 137;

constexpr DWORD PIPE_BUFFER_BYTES = 64 * 1024;

std::string last_error_text() { return win32::error_text(::GetLastError()); }

// One end of a pipe for us (overlapped, not inheritable) and one for the child
// (inheritable, ordinary blocking I/O as every program expects).
struct PipeEnds {
    Handle ours;
    Handle childs;
};

// Anonymous pipes cannot do overlapped I/O, so each pipe is a named pipe with a
// name nobody else can guess in time and exactly one instance.
PipeEnds make_pipe(bool child_reads) {
    static std::atomic<unsigned long> serial{0};
    const std::wstring name = L"\\\\.\\pipe\\pellaro-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(serial.fetch_add(1)) + L"-" + std::to_wstring(::GetTickCount64());
    PipeEnds ends;
    const DWORD direction = child_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
    ends.ours = Handle(::CreateNamedPipeW(name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                          1, PIPE_BUFFER_BYTES, PIPE_BUFFER_BYTES, 0, nullptr));
    if (!ends.ours.open()) throw ProcessError("cannot create a pipe: " + last_error_text());

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const DWORD access = child_reads ? (GENERIC_READ | FILE_WRITE_ATTRIBUTES) : (GENERIC_WRITE | FILE_READ_ATTRIBUTES);
    ends.childs = Handle(::CreateFileW(name.c_str(), access, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                       nullptr));
    if (!ends.childs.open()) throw ProcessError("cannot open a pipe: " + last_error_text());
    return ends;
}

Handle open_null_input() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle null_device(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!null_device.open()) throw ProcessError("cannot open the null device: " + last_error_text());
    return null_device;
}

// Our end of one of the child's standard streams, with its one outstanding
// overlapped read or write.
struct Stream {
    Handle pipe;
    Handle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED overlapped{};
    bool pending = false;
    std::vector<char> buffer;

    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { close(); }

    bool open() const { return pipe.open(); }

    // Cancels what is outstanding and waits until the system no longer uses
    // our buffer, then closes the pipe.
    void close() {
        if (pending) {
            ::CancelIoEx(pipe.value, &overlapped);
            DWORD ignored = 0;
            ::GetOverlappedResult(pipe.value, &overlapped, &ignored, TRUE);
            pending = false;
        }
        pipe.reset();
    }

    void begin() {
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event.value;
        pending = true;
    }

    // After a ReadFile/WriteFile call: pending (also when it completed at
    // once, the event is signalled then) or closed on failure.
    void settle(BOOL started) {
        if (!started && ::GetLastError() != ERROR_IO_PENDING) {
            pending = false;
            close();
        }
    }

    // Result of the outstanding operation once its event is signalled;
    // closes the pipe at its end (the other side closed it) or on failure.
    std::optional<DWORD> complete() {
        DWORD transferred = 0;
        if (::GetOverlappedResult(pipe.value, &overlapped, &transferred, FALSE)) {
            pending = false;
            return transferred;
        }
        if (::GetLastError() == ERROR_IO_INCOMPLETE) return std::nullopt;
        pending = false;
        close();
        return std::nullopt;
    }
};

void start_read(Stream& stream) {
    if (!stream.open() || stream.pending) return;
    if (stream.buffer.empty()) stream.buffer.resize(PIPE_BUFFER_BYTES);
    stream.begin();
    stream.settle(::ReadFile(stream.pipe.value, stream.buffer.data(), static_cast<DWORD>(stream.buffer.size()),
                             nullptr, &stream.overlapped));
}

void start_write(Stream& stream, const std::string& input, std::size_t written) {
    if (!stream.open() || stream.pending) return;
    if (written >= input.size()) {
        stream.close();  // everything is written: the child sees the end of its input
        return;
    }
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(input.size() - written, PIPE_BUFFER_BYTES));
    stream.begin();
    stream.settle(::WriteFile(stream.pipe.value, input.data() + written, piece, nullptr, &stream.overlapped));
}

struct AttributeList {
    std::vector<unsigned char> storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;

    explicit AttributeList(std::vector<HANDLE>& inherited) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.resize(size);
        list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            list = nullptr;
            throw ProcessError("cannot prepare the child's handles: " + last_error_text());
        }
        // Only the child's three standard handles are inherited, whatever else
        // in this process happens to be inheritable.
        if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                         inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
            throw ProcessError("cannot prepare the child's handles: " + last_error_text());
        }
    }
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    ~AttributeList() {
        if (list != nullptr) ::DeleteProcThreadAttributeList(list);
    }
};

// A job that holds the child and whatever it starts, so that a kill ends them
// all. It does not kill on close: adb's server, started through adb, keeps
// running after a normal end. A child may still leave the job on purpose
// (CREATE_BREAKAWAY_FROM_JOB).
Handle make_job() {
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job.open()) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // A child that crashes ends at once instead of waiting for a crash dialog.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    ::SetInformationJobObject(job.value, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

struct Child {
    Handle process;
    Handle job;  // empty when the child could not be placed in a job
    Stream input;
    Stream output;
    Stream error;
};

void start_child(const ProcessSpec& spec, Child& child) {
    const std::wstring program = win32::widen(spec.program);
    if (program.empty() || program.find(L'"') != std::wstring::npos) {
        throw ProcessError("cannot start \"" + spec.program + "\": not a program name");
    }
    std::vector<std::wstring> arguments;
    arguments.reserve(spec.args.size());
    for (const auto& arg : spec.args) arguments.push_back(win32::widen(arg));
    std::wstring command_line = win32::build_command_line(program, arguments);

    Handle child_input;
    if (spec.input) {
        PipeEnds ends = make_pipe(true);
        child.input.pipe = std::move(ends.ours);
        child_input = std::move(ends.childs);
    } else {
        child_input = open_null_input();
    }
    PipeEnds output = make_pipe(false);
    PipeEnds error = make_pipe(false);
    child.output.pipe = std::move(output.ours);
    child.error.pipe = std::move(error.ours);

    std::vector<HANDLE> inherited{child_input.value, output.childs.value, error.childs.value};
    AttributeList attributes(inherited);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_input.value;
    startup.StartupInfo.hStdOutput = output.childs.value;
    startup.StartupInfo.hStdError = error.childs.value;
    startup.lpAttributeList = attributes.list;

    PROCESS_INFORMATION started{};
    // Started suspended, so that it is in the job before it can start anything.
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                          CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                          nullptr, &startup.StartupInfo, &started)) {
        throw ProcessError("cannot start " + spec.program + ": " + last_error_text());
    }
    Handle thread(started.hThread);
    child.process = Handle(started.hProcess);
    if (!child.process.open()) {
        // Wine starts a program of the host system detached and gives no handle.
        throw ProcessError("cannot start " + spec.program + ": not a Windows program");
    }
    child.job = make_job();
    if (child.job.open() && !::AssignProcessToJobObject(child.job.value, child.process.value)) child.job.reset();
    ::ResumeThread(thread.value);
}

void kill(Child& child) {
    if (child.job.open()) ::TerminateJobObject(child.job.value, KILLED_EXIT_STATUS);
    ::TerminateProcess(child.process.value, KILLED_EXIT_STATUS);
    ::WaitForSingleObject(child.process.value, 30000);
}

int exit_status_of(const Child& child) {
    DWORD code = 0;
    if (!::GetExitCodeProcess(child.process.value, &code)) return -1;
    return static_cast<int>(code);
}

DWORD milliseconds_until(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<DWORD>(std::clamp<long long>(left + 1, 0, 0x7FFFFFFF));
}

}  // namespace

ProcessOutcome run_process(const ProcessSpec& spec) {
    throw_if_interrupted();
    Child child;
    start_child(spec, child);

    ProcessOutcome outcome;
    std::string raw_out;
    std::string raw_err;
    std::size_t input_written = 0;
    bool exited = false;
    Clock::time_point drain_until{};
    const bool limited = spec.timeout.has_value();
    const Clock::time_point deadline = limited ? Clock::now() + *spec.timeout : Clock::time_point::max();

    const auto note_exit = [&] {
        outcome.exit_status = exit_status_of(child);
        exited = true;
        drain_until = Clock::now() + EXITED_CHILD_DRAIN_GRACE;
        child.input.close();  // nobody reads it any more
    };

    try {
        for (;;) {
            if (interrupt_requested()) {
                if (!exited) kill(child);
                throw Interrupted{};
            }
            if (spec.input) start_write(child.input, *spec.input, input_written);
            start_read(child.output);
            start_read(child.error);
            const bool streams_open = child.output.open() || child.error.open();
            if (exited && (!streams_open || Clock::now() >= drain_until)) break;

            HANDLE waits[5];
            DWORD count = 0;
            waits[count++] = win32::interrupt_event();
            const DWORD process_at = exited ? MAXDWORD : count;
            if (!exited) waits[count++] = child.process.value;
            const auto watch = [&](Stream& stream) -> DWORD {
                if (!stream.pending) return MAXDWORD;
                waits[count] = stream.event.value;
                return count++;
            };
            const DWORD input_at = watch(child.input);
            const DWORD output_at = watch(child.output);
            const DWORD error_at = watch(child.error);

            DWORD wait_ms = INFINITE;
            if (exited) wait_ms = milliseconds_until(drain_until);
            else if (limited) wait_ms = milliseconds_until(deadline);

            const DWORD woke = ::WaitForMultipleObjects(count, waits, FALSE, wait_ms);
            if (woke == WAIT_FAILED) throw ProcessError("cannot wait for " + spec.program + ": " + last_error_text());
            if (woke == WAIT_OBJECT_0) win32::forget_stale_interrupt_event();
            const DWORD index = woke == WAIT_TIMEOUT ? MAXDWORD : woke - WAIT_OBJECT_0;
            if (index == input_at) {
                if (const auto put = child.input.complete()) input_written += *put;
            } else if (index == output_at) {
                if (const auto got = child.output.complete()) raw_out.append(child.output.buffer.data(), *got);
            } else if (index == error_at) {
                if (const auto got = child.error.complete()) raw_err.append(child.error.buffer.data(), *got);
            } else if (index == process_at) {
                note_exit();
            }
            if (!exited && limited && Clock::now() >= deadline) {
                kill(child);
                outcome.timed_out = true;
                note_exit();
            }
        }
    } catch (...) {
        if (!exited) kill(child);
        throw;
    }

    outcome.out = decode_utf8_lossy(raw_out);
    outcome.err = decode_utf8_lossy(raw_err);
    return outcome;
}

std::int64_t current_process_id() noexcept { return static_cast<std::int64_t>(::GetCurrentProcessId()); }

}  // namespace platform
