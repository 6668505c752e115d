// Records appended to a shared log: the header made once, records whole,
// also with several programs and threads appending to one new file at once.
#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view LOG_HEADER = "# when;unit;step;result\n";
constexpr int WRITERS = 8;
constexpr int RECORDS_EACH = 200;

// A fresh folder of its own under the temporary folder, removed at the end.
struct LogFolder {
    fs::path path;
    LogFolder() {
        std::string name = (platform::temp_directory() / "pellaro-append-XXXXXX").string();
        if (::mkdtemp(name.data()) != nullptr) path = name;
    }
    LogFolder(const LogFolder&) = delete;
    LogFolder& operator=(const LogFolder&) = delete;
    ~LogFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), fs::directory_iterator()));
    }
};

std::string read_log(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Record `index` of writer `writer`: a line of 170 to 420 bytes whose filler
// letter and length tell a record cut short or run into another apart.
std::string record_line(int writer, int index) {
    char label[48];
    ::snprintf(label, sizeof label, "writer %d record %04d ", writer, index);
    const std::size_t filler = 150 + static_cast<std::size_t>(writer * 37 + index * 11) % 251;
    return label + std::string(filler, static_cast<char>('a' + (writer + index) % 26)) + "\n";
}

// The header once at the start, then every writer's records whole, each on
// its own line and each writer's in the order it appended them.
void expect_one_header_and_whole_records(const std::string& text) {
    ASSERT_TRUE(text.starts_with(LOG_HEADER)) << text.substr(0, 200);
    EXPECT_EQ(text.find(LOG_HEADER, 1), std::string::npos) << "a second header";
    std::vector<int> next(WRITERS, 0);
    int bad_lines = 0;
    std::string first_bad;
    std::size_t at = LOG_HEADER.size();
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        at = end == std::string::npos ? text.size() : end + 1;
        int writer = -1;
        int index = -1;
        const bool parsed = ::sscanf(line.c_str(), "writer %d record %d ", &writer, &index) == 2 && writer >= 0 &&
                            writer < WRITERS && index == next[static_cast<std::size_t>(writer)] &&
                            line == record_line(writer, index);
        if (parsed) {
            ++next[static_cast<std::size_t>(writer)];
        } else if (bad_lines++ == 0) {
            first_bad = line.substr(0, 120);
        }
    }
    EXPECT_EQ(bad_lines, 0) << "first: " << first_bad;
    for (int writer = 0; writer < WRITERS; ++writer) {
        EXPECT_EQ(next[static_cast<std::size_t>(writer)], RECORDS_EACH) << "writer " << writer;
    }
}

// Children this test started: whichever have not been waited for when the
// test ends (a failed assertion) are killed and reaped.
struct ChildProcesses {
    std::vector<pid_t> running;
    ChildProcesses() = default;
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;
    ~ChildProcesses() {
        for (const pid_t pid : running) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    // The child's exit status, or -1 when it did not exit normally.
    int wait(pid_t pid) {
        int status = 0;
        pid_t ended = -1;
        while ((ended = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        std::erase(running, pid);
        return ended == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Both ends of a pipe whose closing write end starts every child at once.
struct StartGate {
    int ends[2] = {-1, -1};
    StartGate() {
        if (::pipe(ends) != 0) ends[0] = ends[1] = -1;
    }
    StartGate(const StartGate&) = delete;
    StartGate& operator=(const StartGate&) = delete;
    ~StartGate() {
        close_end(0);
        close_end(1);
    }
    void close_end(int which) {
        if (ends[which] >= 0) ::close(ends[which]);
        ends[which] = -1;
    }
    // In a child: blocks until the parent closes its write end.
    void wait_open() {
        close_end(1);
        char byte = 0;
        while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }
};

// A barrier in memory shared with forked children: every child's wait()
// returns once all of them have called it.
struct SharedBarrier {
    pthread_barrier_t* barrier = nullptr;
    explicit SharedBarrier(unsigned count) {
        void* memory = ::mmap(nullptr, sizeof(pthread_barrier_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                              -1, 0);
        if (memory == MAP_FAILED) return;
        pthread_barrierattr_t shared;
        ::pthread_barrierattr_init(&shared);
        ::pthread_barrierattr_setpshared(&shared, PTHREAD_PROCESS_SHARED);
        barrier = static_cast<pthread_barrier_t*>(memory);
        if (::pthread_barrier_init(barrier, &shared, count) != 0) {
            ::munmap(memory, sizeof(pthread_barrier_t));
            barrier = nullptr;
        }
        ::pthread_barrierattr_destroy(&shared);
    }
    SharedBarrier(const SharedBarrier&) = delete;
    SharedBarrier& operator=(const SharedBarrier&) = delete;
    // Only once the children are gone (ChildProcesses is declared after it).
    ~SharedBarrier() {
        if (barrier == nullptr) return;
        ::pthread_barrier_destroy(barrier);
        ::munmap(barrier, sizeof(pthread_barrier_t));
    }
    bool ready() const { return barrier != nullptr; }
    void wait() { ::pthread_barrier_wait(barrier); }
};

TEST(AppendRecord, NewFileGetsTheHeaderThenTheRecord) {
    LogFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path log = folder.path / "Пелларо runs.log";
    EXPECT_TRUE(platform::append_record(log, LOG_HEADER, "first;STANDIN0001;install;ok\n"));
    EXPECT_EQ(read_log(log), std::string(LOG_HEADER) + "first;STANDIN0001;install;ok\n");
    EXPECT_TRUE(platform::append_record(log, LOG_HEADER, "second;STANDIN0002;install;failed\n"));
    EXPECT_EQ(read_log(log),
              std::string(LOG_HEADER) + "first;STANDIN0001;install;ok\nsecond;STANDIN0002;install;failed\n");
    EXPECT_EQ(folder.entries(), 1u) << "a temporary file was left behind";
}

TEST(AppendRecord, ExistingFileGetsOnlyTheRecord) {
    LogFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path log = folder.path / "runs.log";
    std::ofstream(log, std::ios::binary) << "kept as it was\n";
    EXPECT_TRUE(platform::append_record(log, LOG_HEADER, "one more\n"));
    EXPECT_EQ(read_log(log), "kept as it was\none more\n");

    // An empty file exists too: it gets no header either.
    const fs::path empty = folder.path / "empty.log";
    std::ofstream(empty, std::ios::binary).flush();
    EXPECT_TRUE(platform::append_record(empty, LOG_HEADER, "only this\n"));
    EXPECT_EQ(read_log(empty), "only this\n");
    EXPECT_EQ(folder.entries(), 2u);
}

TEST(AppendRecord, MissingFolderGivesFalseAndMakesNothing) {
    LogFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path missing = folder.path / "no such folder";
    EXPECT_FALSE(platform::append_record(missing / "runs.log", LOG_HEADER, "record\n"));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(folder.entries(), 0u);
}

TEST(AppendRecord, FolderInTheFilesPlaceGivesFalse) {
    LogFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path log = folder.path / "runs.log";
    fs::create_directory(log);
    EXPECT_FALSE(platform::append_record(log, LOG_HEADER, "record\n"));
    EXPECT_TRUE(fs::is_empty(log));
    EXPECT_EQ(folder.entries(), 1u) << "a temporary file was left behind";
}

TEST(AppendRecord, MadeFileHasThePermissionsOfAnyNewFile) {
    LogFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path log = folder.path / "runs.log";
    const mode_t previous = ::umask(022);
    const bool appended = platform::append_record(log, LOG_HEADER, "record\n");
    ::umask(previous);
    ASSERT_TRUE(appended);
    struct stat made {};
    ASSERT_EQ(::stat(log.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0644u);
}

TEST(AppendRecord, ConcurrentProgramsLeaveOneHeaderAndWholeRecords) {
    LogFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path log = folder.path / "runs.log";
    StartGate gate;
    ASSERT_GE(gate.ends[0], 0);
    ChildProcesses children;
    for (int writer = 0; writer < WRITERS; ++writer) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // A child that hangs is ended by the alarm, so the wait below ends too.
            ::alarm(120);
            gate.wait_open();
            bool all_appended = true;
            for (int index = 0; index < RECORDS_EACH; ++index) {
                all_appended = platform::append_record(log, LOG_HEADER, record_line(writer, index)) && all_appended;
            }
            ::_exit(all_appended ? 0 : 1);
        }
        ASSERT_GT(pid, 0) << "fork failed";
        children.running.push_back(pid);
    }
    // Every child is waiting on the gate: closing it lets all of them race to
    // make the file.
    gate.close_end(1);
    for (const pid_t pid : std::vector<pid_t>(children.running)) {
        EXPECT_EQ(children.wait(pid), 0) << "child " << pid;
    }
    expect_one_header_and_whole_records(read_log(log));
    EXPECT_EQ(folder.entries(), 1u) << "a temporary file was left behind";
}

// A file is made only once, so one file gives one race to make it: here the
// children race for many new files, meeting at a barrier before each so that
// all of them try to make it at the same moment.
TEST(AppendRecord, ProgramsRacingToMakeManyFilesLeaveOneHeaderInEach) {
    constexpr int FILES = 400;
    LogFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const auto log_number = [&](int number) { return folder.path / ("runs-" + std::to_string(number) + ".log"); };
    SharedBarrier barrier(WRITERS);
    ASSERT_TRUE(barrier.ready());
    ChildProcesses children;
    for (int writer = 0; writer < WRITERS; ++writer) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(120);
            bool all_appended = true;
            for (int number = 0; number < FILES; ++number) {
                barrier.wait();
                all_appended =
                    platform::append_record(log_number(number), LOG_HEADER, record_line(writer, 0)) && all_appended;
            }
            ::_exit(all_appended ? 0 : 1);
        }
        ASSERT_GT(pid, 0) << "fork failed";
        children.running.push_back(pid);
    }
    for (const pid_t pid : std::vector<pid_t>(children.running)) {
        EXPECT_EQ(children.wait(pid), 0) << "child " << pid;
    }
    std::size_t records_size = 0;
    for (int writer = 0; writer < WRITERS; ++writer) records_size += record_line(writer, 0).size();
    int bad_files = 0;
    for (int number = 0; number < FILES; ++number) {
        const std::string text = read_log(log_number(number));
        const bool one_header = text.starts_with(LOG_HEADER) && text.find(LOG_HEADER, 1) == std::string::npos;
        if ((!one_header || text.size() != LOG_HEADER.size() + records_size) && bad_files++ == 0) {
            ADD_FAILURE() << log_number(number) << ":\n" << text.substr(0, 300);
        }
    }
    EXPECT_EQ(bad_files, 0);
    EXPECT_EQ(folder.entries(), static_cast<std::size_t>(FILES)) << "a temporary file was left behind";
}

TEST(AppendRecord, ConcurrentThreadsLeaveOneHeaderAndWholeRecords) {
    LogFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path log = folder.path / "runs.log";
    std::latch start(WRITERS);
    std::vector<int> failures(WRITERS, 0);
    std::vector<std::thread> writers;
    for (int writer = 0; writer < WRITERS; ++writer) {
        writers.emplace_back([&, writer] {
            start.arrive_and_wait();
            for (int index = 0; index < RECORDS_EACH; ++index) {
                if (!platform::append_record(log, LOG_HEADER, record_line(writer, index))) {
                    ++failures[static_cast<std::size_t>(writer)];
                }
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(failures, std::vector<int>(WRITERS, 0));
    expect_one_header_and_whole_records(read_log(log));
    EXPECT_EQ(folder.entries(), 1u) << "a temporary file was left behind";
}

}  // namespace
