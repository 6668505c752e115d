#include "platform/common/interrupt_wait.h"
#include "platform/interrupt.h"

namespace platform {

void throw_if_interrupted() {
    if (interrupt_requested()) throw Interrupted{};
}

void sleep_interruptible(std::chrono::milliseconds duration) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + duration;
    for (;;) {
        throw_if_interrupted();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) return;
        // One millisecond more, so that a wait cut short by rounding ends past the deadline.
        wait_for_interrupt_signal(left + std::chrono::milliseconds(1));
    }
}

}  // namespace platform
