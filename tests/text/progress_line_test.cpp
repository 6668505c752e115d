// When a long step's progress line is due and what it says, on a clock the
// test sets.
#include "installer/progress_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace installer {
namespace {

using std::chrono::milliseconds;
using LineClock = std::chrono::steady_clock;

struct ProgressLineCase {
    const char* name;
    ProgressShow show;
    const char* label;
    std::size_t done;
    std::optional<std::size_t> planned;
    milliseconds since_start;
    milliseconds since_shown;
    std::optional<std::string> line;
};

TEST(ProgressLineDue, InPlaceEverySecondPlainEveryFiveAndSaysStepWritesAndSeconds) {
    const ProgressLineCase cases[] = {
        {"at a terminal a second after the last", ProgressShow::in_place, "[3/7] Выдача прав и настройка…", 120, 330,
         milliseconds(12400), milliseconds(1000), "⏳ [3/7] Выдача прав и настройка — записи 120/330, 12 с"},
        {"at a terminal not yet a second", ProgressShow::in_place, "[3/7] Выдача прав и настройка…", 120, 330,
         milliseconds(12400), milliseconds(999), std::nullopt},
        {"in a pipe a second is too soon", ProgressShow::plain, "[3/7] Выдача прав и настройка…", 120, 330,
         milliseconds(12400), milliseconds(1000), std::nullopt},
        {"in a pipe just under five seconds", ProgressShow::plain, "[5/7] Wi-Fi…", 0, std::nullopt,
         milliseconds(4999), milliseconds(4999), std::nullopt},
        {"in a pipe after five seconds, no writes yet", ProgressShow::plain, "[5/7] Wi-Fi…", 0, std::nullopt,
         milliseconds(5000), milliseconds(5000), "⏳ [5/7] Wi-Fi, 5 с"},
        {"writes done without a plan", ProgressShow::plain, "[2/7] Установка приложений Pellaro…", 4, std::nullopt,
         milliseconds(31000), milliseconds(6000), "⏳ [2/7] Установка приложений Pellaro — записи 4, 31 с"},
        {"a pause keeps one hourglass", ProgressShow::in_place, "⏳ 7 с: ждём лаунчер", 0, std::nullopt,
         milliseconds(2000), milliseconds(1500), "⏳ 7 с: ждём лаунчер, 2 с"},
        {"nothing where nothing is shown", ProgressShow::none, "[3/7] Выдача прав и настройка…", 1, 2,
         milliseconds(60000), milliseconds(60000), std::nullopt},
    };
    const auto now = LineClock::now();
    for (const auto& c : cases) {
        const ProgressReading reading{c.show, c.label, c.done, c.planned, now - c.since_start, now - c.since_shown};
        EXPECT_EQ(progress_line_due(reading, now), c.line) << c.name;
    }
}

}  // namespace
}  // namespace installer
