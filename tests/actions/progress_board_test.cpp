#include "installer/actions/progress_board.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace installer {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using BoardClock = std::chrono::steady_clock;

struct BoardDueCase {
    const char* name;
    seconds since_start;     // the unit's time at work
    milliseconds since_line;  // its silence
    std::string doing;
    bool doing_shown;
    std::optional<std::string> line;
};

TEST(ProgressBoardLine, ShowsAChangeOnceAndASilentUnitEveryHeartbeat) {
    const BoardDueCase cases[] = {
        {"a new step is shown at once with the time so far", seconds(12), milliseconds(200),
         "[3/7] Выдача прав и настройка…", false,
         "   U1: … [3/7] Выдача прав и настройка… 12 с"},
        {"a step already shown is not repeated while the unit talks", seconds(14), milliseconds(2000),
         "[3/7] Выдача прав и настройка…", true, std::nullopt},
        {"just under the heartbeat stays quiet", seconds(16), milliseconds(4999),
         "[3/7] Выдача прав и настройка…", true, std::nullopt},
        {"a silent unit gets its step again with the time grown", seconds(17), milliseconds(5000),
         "[3/7] Выдача прав и настройка…", true,
         "   U1: … [3/7] Выдача прав и настройка… 17 с"},
        {"a unit that told nothing is at work", seconds(9), milliseconds(6000), "", true, "   U1: … работает 9 с"},
    };
    const auto now = BoardClock::now();
    for (const auto& c : cases) {
        const BoardUnit unit{now - c.since_start, now - c.since_line, c.doing, c.doing_shown};
        EXPECT_EQ(board_line_due("U1", unit, now), c.line) << c.name;
    }
}

}  // namespace
}  // namespace installer
