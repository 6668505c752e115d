// Each side of the platform layer supplies the one blocking primitive that the
// shared interrupt code needs.
#pragma once

#include <chrono>

namespace platform {

// Returns after the timeout, or earlier when an interrupt may have arrived
// (callers check the flag again).
void wait_for_interrupt_signal(std::chrono::milliseconds timeout);

}  // namespace platform
