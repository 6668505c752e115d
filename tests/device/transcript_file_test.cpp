// The transcript's file: what was written before the unit was chosen stays
// when the file takes the unit's name, the writing goes on where it ended,
// and a transcript of an action that did nothing leaves no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "installer/device/transcript.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class TranscriptFile : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("pellaro-transcript-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

TEST_F(TranscriptFile, RenamedFileKeepsWhatWasWrittenAndGoesOnFromThere) {
    installer::Transcript transcript;
    transcript.console_text("before the file\n");
    ASSERT_TRUE(transcript.open_file({folder_ / "x_no-unit_deploy.log"}));
    transcript.console_text("chosen: ");
    // On disk as it is written, before anything else happens.
    EXPECT_EQ(read_file(folder_ / "x_no-unit_deploy.log"), "before the file\nchosen: ");

    EXPECT_TRUE(transcript.rename_file(folder_ / "x_SERIAL_deploy.log"));
    EXPECT_FALSE(fs::exists(folder_ / "x_no-unit_deploy.log"));
    EXPECT_EQ(transcript.file(), folder_ / "x_SERIAL_deploy.log");
    transcript.note("a note");
    transcript.console_text("after\n");
    transcript.close();
    EXPECT_EQ(read_file(folder_ / "x_SERIAL_deploy.log"), "before the file\nchosen: \n[a note]\nafter\n");
    // The same name again is no rename.
    EXPECT_FALSE(transcript.rename_file(folder_ / "x_SERIAL_deploy.log"));
}

TEST_F(TranscriptFile, DiscardedTranscriptLeavesNoFile) {
    installer::Transcript transcript;
    ASSERT_TRUE(transcript.open_file({folder_ / "t.log"}));
    transcript.console_text("text\n");
    transcript.discard();
    EXPECT_FALSE(fs::exists(folder_ / "t.log"));
    EXPECT_FALSE(transcript.file().has_value());
}

}  // namespace
