// Files made only where none exists, unique names from a stem, and appends
// that reach the file before append() returns.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/append_file.h"
#include "platform/paths.h"
#include "tests/platform/scratch_folder.h"

namespace {

using platform_tests::read_text;
namespace fs = std::filesystem;

TEST(NewFile, IsMadeOnlyWhereNoneExists) {
    platform_tests::ScratchFolder folder;
    const fs::path file = folder.path / platform::path_from_utf8("отчёт.json");
    platform::NewFile made = platform::create_new_file(file);
    ASSERT_EQ(made.status, platform::NewFileStatus::created) << made.error;
    ASSERT_TRUE(made.file.is_open());
    EXPECT_EQ(made.file.path(), file);
    EXPECT_TRUE(made.file.append("first run\n"));

    const platform::NewFile second = platform::create_new_file(file);
    EXPECT_EQ(second.status, platform::NewFileStatus::existed);
    EXPECT_FALSE(second.file.is_open());
    made.file.close();
    EXPECT_EQ(read_text(file), "first run\n") << "the file that existed is left as it was";
}

TEST(NewFile, AMissingFolderIsAFailureWithTheReason) {
    platform_tests::ScratchFolder folder;
    const platform::NewFile made = platform::create_new_file(folder.path / "missing" / "x.log");
    EXPECT_EQ(made.status, platform::NewFileStatus::failed);
    EXPECT_FALSE(made.error.empty());
}

TEST(AppendFile, EachAppendIsInTheFileWhenItReturns) {
    platform_tests::ScratchFolder folder;
    platform::NewFile made = platform::create_new_file(folder.path / "record.jsonl");
    ASSERT_EQ(made.status, platform::NewFileStatus::created) << made.error;
    std::string expected;
    for (const std::string line : {"{\"write\":1}\n", "{\"write\":2}\n", "", "{\"outcome\":\"ok\"}\n"}) {
        ASSERT_TRUE(made.file.append(line));
        expected += line;
        // Read through another opening of the file while the writer still holds it.
        EXPECT_EQ(read_text(made.file.path()), expected);
    }
    EXPECT_TRUE(made.file.flush_to_disk());
    EXPECT_EQ(read_text(made.file.path()), expected);
}

TEST(AppendFile, AClosedOrMovedFromWriterWritesNothing) {
    platform_tests::ScratchFolder folder;
    platform::NewFile made = platform::create_new_file(folder.path / "record.jsonl");
    ASSERT_EQ(made.status, platform::NewFileStatus::created) << made.error;
    platform::AppendFile moved = std::move(made.file);
    EXPECT_FALSE(made.file.append("lost\n"));
    EXPECT_TRUE(moved.append("kept\n"));
    moved.close();
    EXPECT_FALSE(moved.append("after close\n"));
    EXPECT_FALSE(moved.flush_to_disk());
    EXPECT_EQ(read_text(folder.path / "record.jsonl"), "kept\n");
}

TEST(UniqueFile, TakesTheStemThenTheFirstFreeNumber) {
    platform_tests::ScratchFolder folder;
    std::ofstream(folder.path / "run_16-36-09.log").close();
    std::ofstream(folder.path / "run_16-36-09-2.log").close();
    std::ofstream(folder.path / "run_16-36-09-4.log").close();
    std::ofstream(folder.path / "run_16-36-09-3.json").close();  // another extension: not in the way
    for (const std::string expected : {"run_16-36-09-3", "run_16-36-09-5", "run_16-36-09-6"}) {
        platform::UniqueFile unique = platform::create_unique_file(folder.path, "run_16-36-09", ".log");
        ASSERT_EQ(unique.status, platform::NewFileStatus::created) << unique.error;
        EXPECT_EQ(unique.stem, expected);
        EXPECT_EQ(unique.file.path(), folder.path / (expected + ".log"));
    }
    platform::UniqueFile fresh = platform::create_unique_file(folder.path, "other", ".log");
    ASSERT_EQ(fresh.status, platform::NewFileStatus::created) << fresh.error;
    EXPECT_EQ(fresh.stem, "other");
}

TEST(UniqueFile, AMissingFolderIsAFailure) {
    platform_tests::ScratchFolder folder;
    const platform::UniqueFile unique = platform::create_unique_file(folder.path / "missing", "run", ".log");
    EXPECT_EQ(unique.status, platform::NewFileStatus::failed);
    EXPECT_FALSE(unique.error.empty());
}

// Runs started in one second race for one stem: every one gets a name of its own.
TEST(UniqueFile, RacingThreadsGetNamesOfTheirOwn) {
    constexpr int RUNS = 12;
    platform_tests::ScratchFolder folder;
    std::vector<platform::UniqueFile> taken(RUNS);
    std::latch start(RUNS);
    std::vector<std::thread> runs;
    for (int run = 0; run < RUNS; ++run) {
        runs.emplace_back([&, run] {
            start.arrive_and_wait();
            auto& mine = taken[static_cast<std::size_t>(run)];
            mine = platform::create_unique_file(folder.path, "deploy_16-36-09", ".json");
            mine.file.append("run " + std::to_string(run) + "\n");
        });
    }
    for (auto& run : runs) run.join();
    std::set<std::string> stems;
    for (int run = 0; run < RUNS; ++run) {
        const auto& mine = taken[static_cast<std::size_t>(run)];
        ASSERT_EQ(mine.status, platform::NewFileStatus::created) << mine.error;
        stems.insert(mine.stem);
        EXPECT_EQ(read_text(mine.file.path()), "run " + std::to_string(run) + "\n");
    }
    EXPECT_EQ(stems.size(), static_cast<std::size_t>(RUNS));
}

}  // namespace
