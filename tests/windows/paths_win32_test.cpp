#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths.h"
#include "platform/sha256.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WindowsPaths, Utf8PathsRoundTripThroughTheWideApi) {
    const std::string name = "Пелларо деплой ✅";
    const fs::path path = platform::path_from_utf8(name);
    EXPECT_EQ(path.native(), L"Пелларо деплой ✅");
    EXPECT_EQ(platform::path_to_utf8(path), name);
}

TEST(WindowsPaths, ExecutablePathIsTheRunningProgram) {
    const fs::path self = platform::executable_path();
    EXPECT_TRUE(self.is_absolute());
    EXPECT_EQ(self.filename(), "windows_platform_tests.exe");
    EXPECT_TRUE(fs::is_regular_file(self));
}

TEST(WindowsPaths, EnvironmentIsReadWide) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"PELLARO_TEST_VALUE", L"C:\\Users\\Тимофей\\AppData\\Local"));
    EXPECT_EQ(platform::get_environment("PELLARO_TEST_VALUE"), "C:\\Users\\Тимофей\\AppData\\Local");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"PELLARO_TEST_VALUE", nullptr));
    EXPECT_EQ(platform::get_environment("PELLARO_TEST_VALUE"), std::nullopt);
    EXPECT_TRUE(platform::get_environment("LOCALAPPDATA").has_value());
}

TEST(WindowsPaths, TemporaryFolderExists) { EXPECT_TRUE(fs::is_directory(platform::temp_directory())); }

TEST(WindowsPaths, ToolNamesCarryTheExeSuffix) {
    EXPECT_EQ(platform::tool_file_name("adb"), "adb.exe");
    EXPECT_EQ(platform::tool_file_name("aapt"), "aapt.exe");
}

TEST(WindowsPaths, AtomicReplaceSwapsInTheNewFile) {
    const fs::path folder = platform::temp_directory() / platform::path_from_utf8("пелларо-замена");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path target = folder / platform::path_from_utf8("инструмент.exe");
    const fs::path fresh = folder / platform::path_from_utf8("инструмент.exe.1234.tmp");
    std::ofstream(target, std::ios::binary) << "old";
    std::ofstream(fresh, std::ios::binary) << "new contents";
    platform::atomic_replace(fresh, target);
    EXPECT_EQ(read_all(target), "new contents");
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_THROW(platform::atomic_replace(fresh, target), fs::filesystem_error);
    platform::make_executable(target);
    fs::remove_all(folder);
}

TEST(WindowsPaths, AtomicReplaceOfAFileInUse) {
    const fs::path folder = platform::temp_directory() / platform::path_from_utf8("пелларо-занят");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path target = folder / "adb.exe";
    const fs::path fresh = folder / "adb.exe.5678.tmp";
    std::ofstream(target, std::ios::binary) << "tool bytes";
    // Held open as a running program holds its file: no delete sharing.
    const HANDLE in_use = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(in_use, INVALID_HANDLE_VALUE);

    // The same bytes: nothing to replace, and the new copy is gone.
    std::ofstream(fresh, std::ios::binary) << "tool bytes";
    EXPECT_NO_THROW(platform::atomic_replace(fresh, target));
    EXPECT_FALSE(fs::exists(fresh));
    // Other bytes: a failure, and both files stay as they were.
    std::ofstream(fresh, std::ios::binary) << "other bytes";
    EXPECT_THROW(platform::atomic_replace(fresh, target), fs::filesystem_error);
    EXPECT_EQ(read_all(fresh), "other bytes");

    ::CloseHandle(in_use);
    EXPECT_EQ(read_all(target), "tool bytes");
    fs::remove_all(folder);
}

TEST(WindowsPaths, Sha256ThroughCng) {
    EXPECT_EQ(platform::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(platform::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(platform::sha256_hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
