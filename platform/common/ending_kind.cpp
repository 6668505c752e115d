#include <atomic>

#include "platform/common/ending_record.h"
#include "platform/interrupt.h"

namespace platform {

namespace {

constexpr int NO_ENDING = -1;
std::atomic<int> recorded_ending{NO_ENDING};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void record_ending(EndingKind kind) noexcept {
    const int wanted = static_cast<int>(kind);
    int seen = recorded_ending.load();
    for (;;) {
        // A Ctrl+C never hides an ending that asks the program to go; of those
        // the first one stays.
        const bool replaces = seen == NO_ENDING ||
                              (seen == static_cast<int>(EndingKind::interrupt) && kind != EndingKind::interrupt);
        if (!replaces) return;
        if (recorded_ending.compare_exchange_weak(seen, wanted)) return;
    }
}

EndingKind interrupt_kind() noexcept {
    const int seen = recorded_ending.load();
    return seen == NO_ENDING ? EndingKind::interrupt : static_cast<EndingKind>(seen);
}

int ending_exit_code(EndingKind kind) noexcept {
    switch (kind) {
        case EndingKind::interrupt:
            return 130;
        case EndingKind::terminate:
        case EndingKind::logoff:
        case EndingKind::shutdown:
            return 143;
        case EndingKind::hang_up:
        case EndingKind::console_closed:
            return 129;
    }
    return 130;
}

std::string_view ending_name(EndingKind kind) noexcept {
    switch (kind) {
        case EndingKind::interrupt:
            return "interrupt";
        case EndingKind::terminate:
            return "terminate";
        case EndingKind::hang_up:
            return "hang-up";
        case EndingKind::console_closed:
            return "console closed";
        case EndingKind::logoff:
            return "logoff";
        case EndingKind::shutdown:
            return "shutdown";
    }
    return "interrupt";
}

}  // namespace platform
