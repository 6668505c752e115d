// The Win32 endings that wine cannot send (a closed console window, logoff,
// shutdown): the console handler's decision for each event, and its wait for
// the program to finish, driven by calling the handler's work directly. A
// test program of its own: the ending noted stays for the rest of the process.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/interrupt.h"
#include "platform/win32/interrupt_win32.h"

namespace {

using namespace std::chrono_literals;
using platform::EndingKind;

TEST(ConsoleEvent, EachEventStandsForItsEnding) {
    struct Row {
        DWORD event;
        std::optional<EndingKind> ending;
        bool ends_process_on_return;
    };
    for (const Row& row : {Row{CTRL_C_EVENT, EndingKind::interrupt, false},
                           Row{CTRL_BREAK_EVENT, EndingKind::interrupt, false},
                           Row{CTRL_CLOSE_EVENT, EndingKind::console_closed, true},
                           Row{CTRL_LOGOFF_EVENT, EndingKind::logoff, true},
                           Row{CTRL_SHUTDOWN_EVENT, EndingKind::shutdown, true}, Row{3, std::nullopt, false},
                           Row{7, std::nullopt, false}}) {
        EXPECT_EQ(platform::win32::ending_of_console_event(row.event), row.ending) << row.event;
        if (row.ending) {
            EXPECT_EQ(platform::win32::ending_ends_process_on_return(*row.ending), row.ends_process_on_return)
                << row.event;
        }
    }
}

// In one test, in this order: what a wait that nobody ends does, then the
// wait that the program's end ends (ending_finished is for good).
TEST(ConsoleEvent, TheHandlerHoldsTheProcessUntilTheProgramHasFinished) {
    // An event left to the system: no interrupt.
    EXPECT_FALSE(platform::win32::answer_console_event(3, 10min, 0ms));
    EXPECT_FALSE(platform::interrupt_requested());

    // Nobody says "finished": the handler gives up when its time is over.
    EXPECT_TRUE(platform::win32::answer_console_event(CTRL_LOGOFF_EVENT, 0ms, 0ms));
    EXPECT_TRUE(platform::interrupt_requested());
    EXPECT_EQ(platform::interrupt_kind(), EndingKind::logoff);
    platform::clear_interrupt();

    std::atomic<bool> answered{false};
    std::atomic<bool> handled{false};
    std::thread handler([&] {
        handled = platform::win32::answer_console_event(CTRL_CLOSE_EVENT, 10min, 0ms);
        answered = true;
    });
    for (int i = 0; i < 6000 && !platform::interrupt_requested(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(platform::interrupt_requested());
    EXPECT_THROW(platform::throw_if_interrupted(), platform::Interrupted);
    EXPECT_FALSE(answered) << "the handler returned before the program had finished";
    platform::ending_finished();
    handler.join();
    EXPECT_TRUE(handled);
    // The first ending that asks the program to go stays; a Ctrl+C after it changes nothing.
    EXPECT_EQ(platform::interrupt_kind(), EndingKind::logoff);
    EXPECT_TRUE(platform::win32::answer_console_event(CTRL_C_EVENT, 10min, 0ms));
    EXPECT_EQ(platform::interrupt_kind(), EndingKind::logoff);
    EXPECT_EQ(platform::ending_exit_code(platform::interrupt_kind()), 143);
    platform::clear_interrupt();
}

}  // namespace
