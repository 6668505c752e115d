// A simulated unit's folder with its applet links, for tests that call the
// unit's shell commands directly (no adb), as the unit's shell calls them.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/process.h"

namespace pellaro_test {

class AppletFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (platform::temp_directory() / "sim-applets-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        std::filesystem::create_directories(dir / "fs" / "data" / "local" / "tmp");
        std::filesystem::create_directories(dir / "bin");
        for (const char* name : {"pm", "am", "appops", "cmd", "settings", "dumpsys", "svc", "setprop", "monkey", "rm"})
            std::filesystem::create_symlink(HEADUNIT_APPLET_PATH, dir / "bin" / name);
        use_profile(R"({"extends": "stock"})");
        ::setenv("HU_STATE", dir.c_str(), 1);
    }

    void TearDown() override {
        ::unsetenv("HU_STATE");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Takes effect on the first applet call (the unit's first boot); the
    // traits are read again on every call.
    void use_profile(const std::string& json) { std::ofstream(dir / "profile.json") << json; }

    // Forgets the unit's state: the next call boots it afresh from its profile.
    void reboot_fresh() { std::filesystem::remove(dir / "state.json"); }

    platform::ProcessOutcome run(const std::vector<std::string>& words) {
        const std::vector<std::string> args(words.begin() + 1, words.end());
        return platform::run_process({(dir / "bin" / words[0]).string(), args, std::nullopt, std::chrono::seconds(30)});
    }

    std::filesystem::path dir;
};

}  // namespace pellaro_test
