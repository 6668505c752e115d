// Which files of the side-load folder are APKs, and in which order they install.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "installer/common.h"
#include "installer/packages/kit_apks.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

class SideLoadSearch : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("pellaro-side-load-" + std::to_string(std::random_device{}()));
        fs::remove_all(root_);
        folder_ = root_ / "other_apks";
    }
    void TearDown() override { fs::remove_all(root_); }

    void touch(const std::string& relative) {
        const fs::path file = folder_ / platform::path_from_utf8(relative);
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "apk";
    }

    // Paths relative to the folder, compared part by part (any separator).
    std::vector<fs::path> found() const {
        std::vector<fs::path> relative;
        for (const fs::path& apk : installer::search_other_apks(folder_).apks) {
            relative.push_back(apk.lexically_relative(folder_));
        }
        return relative;
    }

    static std::vector<fs::path> paths(const std::vector<std::string>& utf8) {
        std::vector<fs::path> out;
        for (const auto& text : utf8) out.push_back(platform::path_from_utf8(text));
        return out;
    }

    fs::path root_;
    fs::path folder_;  // the kit's OTHER_APKS_PATH
};

TEST_F(SideLoadSearch, NoFolderGivesNothing) { EXPECT_TRUE(installer::search_other_apks(folder_).apks.empty()); }

TEST_F(SideLoadSearch, AnyDepthInLowerCasedPathOrderWithoutHiddenNames) {
    // Raw byte order would put "Bravo" before "alpha" and "Я" before "ж".
    for (const char* name : {"charlie.apk", "Bravo/Яхта/two.apk", "Bravo/жук.apk", "alpha/one.apk",
                             ".hidden/skipped.apk", "alpha/.partial.apk", "alpha/notes.txt", "alpha/apk",
                             "Bravo/.cache/deep/skipped.apk"}) {
        touch(name);
    }
    fs::create_directories(folder_ / "empty.apk");  // a folder, not an APK
    EXPECT_EQ(found(), paths({"alpha/one.apk", "Bravo/жук.apk", "Bravo/Яхта/two.apk", "charlie.apk"}));
}

TEST_F(SideLoadSearch, SuffixLetterCaseFollowsTheHostFileSystem) {
    touch("upper.APK");
    touch("lower.apk");
    EXPECT_EQ(found(), platform::file_names_case_insensitive() ? paths({"lower.apk", "upper.APK"})
                                                               : paths({"lower.apk"}));
}

}  // namespace
