// Temporary deploy folders with the built program, and runs of it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "tests/launcher/environment.h"

namespace launcher_test {

namespace fs = std::filesystem;

struct ToolFile {
    std::string name;
    std::string bytes;
};

// Every test gets its own root folder, with a tool cache (LOCALAPPDATA) and a
// deploy folder whose path holds Cyrillic letters and a blank.
class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The deploy folder: the program copied alone into it.
    fs::path deploy_dir() const { return deploy_dir_; }
    fs::path program() const;
    fs::path cache_root() const { return root_ / "cache"; }
    fs::path root() const { return root_; }

    // host_tools with the build's own tools and manifest.
    void install_real_host_tools() const;
    // host_tools with the given files; the manifest lists their digests unless
    // one is given.
    void install_host_tools(const std::vector<ToolFile>& files,
                            const std::optional<std::string>& manifest = std::nullopt) const;
    // host_tools whose adb and aapt are the probe program.
    void install_probe_host_tools() const;
    std::string manifest_bytes() const;
    // Where the program keeps the copies for the manifest now in host_tools.
    fs::path tool_dir() const;

    platform::ProcessOutcome run_program(const std::vector<std::string>& args,
                                         std::optional<std::string> input = std::nullopt) const;

private:
    fs::path root_;
    fs::path deploy_dir_;
    std::unique_ptr<ScopedEnvironment> environment_;
};

std::string read_bytes(const fs::path& file);
void write_bytes(const fs::path& file, const std::string& bytes);

// The regular files below a folder, relative, with their last write times.
std::vector<std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& folder);

}  // namespace launcher_test
