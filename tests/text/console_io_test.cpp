// The yes/no question of the console helpers.
#include <gtest/gtest.h>

#include <csignal>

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

}  // namespace
}  // namespace installer
