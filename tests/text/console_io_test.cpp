// The yes/no question of the console helpers.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "installer/console_io.h"
#include "platform/interrupt.h"

namespace installer {
namespace {

// An interrupt at the question answers no and is forgotten: the program goes on.
TEST(YesNoQuestion, InterruptAnswersNo) {
    platform::install_interrupt_handler();
    std::raise(SIGINT);
    ASSERT_TRUE(platform::interrupt_requested());
    testing::internal::CaptureStdout();
    const bool answer = prompt_yes_no("Delete? (y/N): ");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Delete? (y/N): \n");
    EXPECT_FALSE(answer);
    EXPECT_FALSE(platform::interrupt_requested());
}

// Another ending at the question tells the program to go: it passes on, kept.
class YesNoQuestionEnding : public testing::TestWithParam<int> {};

TEST_P(YesNoQuestionEnding, PassesOn) {
    platform::install_interrupt_handler();
    std::raise(GetParam());
    testing::internal::CaptureStdout();
    EXPECT_THROW(prompt_yes_no("Delete? (y/N): "), platform::Interrupted);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(platform::interrupt_requested());
    EXPECT_NE(platform::interrupt_kind(), platform::EndingKind::interrupt);
}

INSTANTIATE_TEST_SUITE_P(Signals, YesNoQuestionEnding, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Terminate" : "HangUp");
                         });

}  // namespace
}  // namespace installer
