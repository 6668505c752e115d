// Records appended to a shared log through the wide API: the header made
// once, records whole, several threads appending to one new file at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace {

constexpr std::string_view JOURNAL_HEADER = "# when;unit;step;result\r\n";
constexpr int JOURNAL_WRITERS = 8;
constexpr int JOURNAL_RECORDS_EACH = 200;

// A fresh folder under the temporary folder, named in Cyrillic, removed at the end.
struct JournalFolder {
    std::filesystem::path path;
    explicit JournalFolder(std::string_view test) {
        path = platform::temp_directory() / platform::path_from_utf8("пелларо-журнал-" +
                                                                     std::to_string(::GetCurrentProcessId()) + "-" +
                                                                     std::string(test));
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        std::filesystem::create_directories(path);
    }
    JournalFolder(const JournalFolder&) = delete;
    JournalFolder& operator=(const JournalFolder&) = delete;
    ~JournalFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(path), std::filesystem::directory_iterator()));
    }
};

std::string read_journal(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Record `index` of writer `writer`: a line of 170 to 420 bytes whose filler
// letter and length tell a record cut short or run into another apart.
std::string journal_line(int writer, int index) {
    char label[48];
    std::snprintf(label, sizeof label, "writer %d record %04d ", writer, index);
    const std::size_t filler = 150 + static_cast<std::size_t>(writer * 37 + index * 11) % 251;
    return label + std::string(filler, static_cast<char>('a' + (writer + index) % 26)) + "\r\n";
}

// Threads meet here again and again: wait() returns once all of them have
// called it. (Kept to a mutex and a condition: the MinGW standard library's
// std::latch and std::barrier wait through its own atomic wait, which hung
// under wine here.)
class Meeting {
public:
    explicit Meeting(int count) : count_(count) {}
    void wait() {
        std::unique_lock lock(mutex_);
        const unsigned round = round_;
        if (++arrived_ == count_) {
            arrived_ = 0;
            ++round_;
            everyone_.notify_all();
            return;
        }
        everyone_.wait(lock, [&] { return round_ != round; });
    }

private:
    std::mutex mutex_;
    std::condition_variable everyone_;
    const int count_;
    int arrived_ = 0;
    unsigned round_ = 0;
};

// Wine's ntdll exports its version; Windows' does not. Wine does an
// append-only write as a look at the file's size and a write at that offset,
// two steps another appender can come between, so that concurrent records
// overwrite each other there; Windows' file systems append in one step.
bool running_under_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(WindowsAppendRecord, NewFileGetsTheHeaderThenTheRecord) {
    JournalFolder folder("new");
    const auto journal = folder.path / platform::path_from_utf8("журнал установок.log");
    EXPECT_TRUE(platform::append_record(journal, JOURNAL_HEADER, "first;STANDIN0001;install;ok\r\n"));
    EXPECT_EQ(read_journal(journal), std::string(JOURNAL_HEADER) + "first;STANDIN0001;install;ok\r\n");
    EXPECT_TRUE(platform::append_record(journal, JOURNAL_HEADER, "second;STANDIN0002;install;failed\r\n"));
    EXPECT_EQ(read_journal(journal), std::string(JOURNAL_HEADER) +
                                         "first;STANDIN0001;install;ok\r\nsecond;STANDIN0002;install;failed\r\n");
    EXPECT_EQ(folder.entries(), 1u) << "a temporary file was left behind";
}

TEST(WindowsAppendRecord, ExistingFileGetsOnlyTheRecord) {
    JournalFolder folder("existing");
    const auto journal = folder.path / "runs.log";
    std::ofstream(journal, std::ios::binary) << "kept as it was\r\n";
    EXPECT_TRUE(platform::append_record(journal, JOURNAL_HEADER, "one more\r\n"));
    EXPECT_EQ(read_journal(journal), "kept as it was\r\none more\r\n");
    EXPECT_EQ(folder.entries(), 1u);
}

TEST(WindowsAppendRecord, MissingFolderGivesFalseAndMakesNothing) {
    JournalFolder folder("missing");
    const auto missing = folder.path / platform::path_from_utf8("нет такой папки");
    EXPECT_FALSE(platform::append_record(missing / "runs.log", JOURNAL_HEADER, "record\r\n"));
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(folder.entries(), 0u);
}

// A viewer that opened the log sharing it for writing does not stop appends;
// one that shares it for reading only does, and the append says so.
TEST(WindowsAppendRecord, FileHeldOpenByAnotherProgram) {
    JournalFolder folder("held");
    const auto journal = folder.path / "runs.log";
    ASSERT_TRUE(platform::append_record(journal, JOURNAL_HEADER, "first\r\n"));

    HANDLE viewer = ::CreateFileW(journal.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(platform::append_record(journal, JOURNAL_HEADER, "while viewed\r\n"));
    ::CloseHandle(viewer);

    HANDLE locker = ::CreateFileW(journal.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locker, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(platform::append_record(journal, JOURNAL_HEADER, "while locked\r\n"));
    ::CloseHandle(locker);

    EXPECT_EQ(read_journal(journal), std::string(JOURNAL_HEADER) + "first\r\nwhile viewed\r\n");
}

// A file is made only once, so one file gives one race to make it: here the
// threads race for many new files, meeting at a barrier before each so that
// all of them try to make it at the same moment.
TEST(WindowsAppendRecord, ThreadsRacingToMakeManyFilesLeaveOneHeaderInEach) {
    constexpr int FILES = 100;
    JournalFolder folder("race");
    const auto journal_number = [&](int number) {
        return folder.path / ("runs-" + std::to_string(number) + ".log");
    };
    Meeting meet(JOURNAL_WRITERS);
    std::vector<int> failures(JOURNAL_WRITERS, 0);
    std::vector<std::thread> writers;
    for (int writer = 0; writer < JOURNAL_WRITERS; ++writer) {
        writers.emplace_back([&, writer] {
            for (int number = 0; number < FILES; ++number) {
                meet.wait();
                if (!platform::append_record(journal_number(number), JOURNAL_HEADER, journal_line(writer, 0))) {
                    ++failures[static_cast<std::size_t>(writer)];
                }
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(failures, std::vector<int>(JOURNAL_WRITERS, 0));
    // Under wine records can overwrite each other: there only the header is checked.
    const bool whole_records = !running_under_wine();
    std::size_t records_size = 0;
    for (int writer = 0; writer < JOURNAL_WRITERS; ++writer) records_size += journal_line(writer, 0).size();
    int bad_files = 0;
    for (int number = 0; number < FILES; ++number) {
        const std::string text = read_journal(journal_number(number));
        const bool one_header =
            text.starts_with(JOURNAL_HEADER) && text.find(JOURNAL_HEADER, 1) == std::string::npos;
        const bool complete = !whole_records || text.size() == JOURNAL_HEADER.size() + records_size;
        if (!(one_header && complete) && bad_files++ == 0) {
            ADD_FAILURE() << journal_number(number) << ":\n" << text.substr(0, 300);
        }
    }
    EXPECT_EQ(bad_files, 0);
    EXPECT_EQ(folder.entries(), static_cast<std::size_t>(FILES)) << "a temporary file was left behind";
}

TEST(WindowsAppendRecord, ConcurrentThreadsLeaveOneHeaderAndWholeRecords) {
    if (running_under_wine()) GTEST_SKIP() << "wine's appends are not atomic; this runs on Windows";
    JournalFolder folder("threads");
    const auto journal = folder.path / "runs.log";
    Meeting start(JOURNAL_WRITERS);
    std::vector<int> failures(JOURNAL_WRITERS, 0);
    std::vector<std::thread> writers;
    for (int writer = 0; writer < JOURNAL_WRITERS; ++writer) {
        writers.emplace_back([&, writer] {
            start.wait();
            for (int index = 0; index < JOURNAL_RECORDS_EACH; ++index) {
                if (!platform::append_record(journal, JOURNAL_HEADER, journal_line(writer, index))) {
                    ++failures[static_cast<std::size_t>(writer)];
                }
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(failures, std::vector<int>(JOURNAL_WRITERS, 0));

    // The header once at the start, then every record whole on its own line,
    // each writer's in the order it appended them.
    const std::string text = read_journal(journal);
    ASSERT_TRUE(text.starts_with(JOURNAL_HEADER)) << text.substr(0, 200);
    EXPECT_EQ(text.find(JOURNAL_HEADER, 1), std::string::npos) << "a second header";
    std::vector<int> next(JOURNAL_WRITERS, 0);
    int bad_lines = 0;
    std::string first_bad;
    std::size_t at = JOURNAL_HEADER.size();
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        at = end == std::string::npos ? text.size() : end + 1;
        int writer = -1;
        int index = -1;
        const bool whole = std::sscanf(line.c_str(), "writer %d record %d ", &writer, &index) == 2 && writer >= 0 &&
                           writer < JOURNAL_WRITERS && index == next[static_cast<std::size_t>(writer)] &&
                           line == journal_line(writer, index);
        if (whole) {
            ++next[static_cast<std::size_t>(writer)];
        } else if (bad_lines++ == 0) {
            first_bad = line.substr(0, 120);
        }
    }
    EXPECT_EQ(bad_lines, 0) << "first: " << first_bad;
    EXPECT_EQ(next, std::vector<int>(JOURNAL_WRITERS, JOURNAL_RECORDS_EACH));
    EXPECT_EQ(folder.entries(), 1u) << "a temporary file was left behind";
}

}  // namespace
