// The per-user tool cache filled by the built program.
#include <gtest/gtest.h>

#include "installer/text.h"

#include <chrono>
#include <optional>
#include <thread>

#include "platform/paths.h"
#include "platform/sha256.h"
#include "tests/launcher/launcher_fixture.h"

namespace launcher_test {
namespace {

using ToolCacheTest = LauncherTest;

using installer::text::contains;

TEST_F(ToolCacheTest, SecondRunWritesNothing) {
    install_probe_host_tools();
    ASSERT_EQ(run_program({"--self-check"}).exit_status, 0);
    const auto first = snapshot(cache_root());
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(run_program({"--self-check"}).exit_status, 0);
    EXPECT_EQ(snapshot(cache_root()), first);
}

TEST_F(ToolCacheTest, DamagedCopyIsRestoredFromHostTools) {
    install_probe_host_tools();
    ASSERT_EQ(run_program({"--self-check"}).exit_status, 0);
    const fs::path adb = tool_dir() / platform::tool_file_name("adb");
    const std::string original = read_bytes(adb);
    fs::resize_file(adb, original.size() / 2);
    const auto outcome = run_program({"--self-check"});
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(read_bytes(adb), original);
}

TEST_F(ToolCacheTest, ToolThatDoesNotMatchTheManifestIsRefused) {
    const std::string probe = read_bytes(PROCESS_PROBE);
    const std::string adb = platform::tool_file_name("adb");
    std::string upper_digest = platform::sha256_hex(probe);
    for (auto& c : upper_digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* what;
        std::string manifest;
        std::string bytes;
    };
    const Case cases[] = {
        {"uppercase digest", "{\"" + adb + "\": \"" + upper_digest + "\"}", probe},
        {"damaged tool", "{\"" + adb + "\": \"" + platform::sha256_hex(probe) + "\"}", probe + "x"},
    };
    for (const auto& c : cases) {
        install_host_tools({{adb, c.bytes}}, c.manifest);
        const auto outcome = run_program({"--self-check"});
        EXPECT_EQ(outcome.exit_status, 1) << c.what;
        EXPECT_TRUE(contains(outcome.err, "\nОшибка: Повреждён встроенный инструмент: " + adb + "\n"))
            << c.what << ": " << outcome.err;
        EXPECT_FALSE(fs::exists(tool_dir() / adb)) << c.what;
    }
}

TEST_F(ToolCacheTest, FailedRenameLeavesNoTemporaryFile) {
    install_probe_host_tools();
    // A folder where the copy belongs cannot be replaced by a file.
    write_bytes(tool_dir() / platform::tool_file_name("adb") / "blocker", "x");
    const auto outcome = run_program({"--self-check"});
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_TRUE(contains(outcome.err, "\nОшибка: ")) << outcome.err;
    for (const auto& entry : fs::directory_iterator(tool_dir())) {
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
}

// Temporary copies that a killed program left are removed by the next fill;
// a fresh one (another program may be writing it) and other files stay.
TEST_F(ToolCacheTest, StaleTemporaryCopiesAreRemovedWhenFilling) {
    install_probe_host_tools();
    ASSERT_EQ(run_program({"--self-check"}).exit_status, 0);
    const std::string adb = platform::tool_file_name("adb");
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const auto place = [this](const std::string& name, std::optional<fs::file_time_type> time) {
        write_bytes(tool_dir() / name, "partial copy");
        if (time) fs::last_write_time(tool_dir() / name, *time);
        return tool_dir() / name;
    };
    const fs::path stale = place(adb + ".0123456789abcdef.tmp", long_ago);
    const fs::path fresh = place(adb + ".fedcba9876543210.tmp", std::nullopt);
    const std::vector<fs::path> others = {
        place("notes.0123456789abcdef.tmp", long_ago),  // not a tool of the manifest
        place(adb + ".tmp", long_ago),                  // not the pattern
        place(adb + ".0123456789ABCDEE.tmp", long_ago),  // upper case: not the pattern
        place("keep.txt", long_ago),
    };
    const auto outcome = run_program({"--self-check"});
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    for (const fs::path& other : others) EXPECT_TRUE(fs::exists(other)) << other;
}

TEST_F(ToolCacheTest, BrokenManifestIsAFailure) {
    for (const std::string manifest : {"{not json", "[1, 2]", "{\"../adb\": \"00\"}"}) {
        install_host_tools({}, manifest);
        const auto outcome = run_program({"--self-check"});
        EXPECT_EQ(outcome.exit_status, 1) << manifest;
        EXPECT_TRUE(contains(outcome.err, "manifest.json")) << outcome.err;
    }
    fs::remove_all(deploy_dir() / "host_tools");
    EXPECT_EQ(run_program({"--self-check"}).exit_status, 1);
}

TEST_F(ToolCacheTest, WithoutLocalAppDataTheCacheLiesInTheTemporaryFolder) {
    install_probe_host_tools();
    const fs::path temporary = root() / "temporary";
    fs::create_directories(temporary);
    const std::string temporary_text = platform::path_to_utf8(temporary);
    ScopedEnvironment environment(
        {{"LOCALAPPDATA", std::nullopt}, {"TMPDIR", temporary_text}, {"TMP", temporary_text}, {"TEMP", temporary_text}});
    const auto outcome = run_program({"--self-check"});
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    const fs::path expected = temporary / "Pellaro" / "deploy-tools" /
                              platform::sha256_hex(manifest_bytes()).substr(0, 20) / platform::tool_file_name("adb");
    EXPECT_TRUE(fs::is_regular_file(expected));
    EXPECT_TRUE(contains(outcome.out, "temporary")) << outcome.out;
}

TEST_F(ToolCacheTest, TwoProgramsFillingTheCacheAtOnceBothSucceed) {
    install_probe_host_tools();
    for (int round = 0; round < 3; ++round) {
        fs::remove_all(cache_root());
        platform::ProcessOutcome first;
        platform::ProcessOutcome second;
        std::thread other([&] { second = run_program({"--self-check"}); });
        first = run_program({"--self-check"});
        other.join();
        EXPECT_EQ(first.exit_status, 0) << first.err;
        EXPECT_EQ(second.exit_status, 0) << second.err;
        EXPECT_EQ(snapshot(cache_root()).size(), 2u);  // the two tools, no temporary files left
    }
}

}  // namespace
}  // namespace launcher_test
