// Shared by the two sides' handlers: which ending raised the interrupt.
#pragma once

#include "platform/interrupt.h"

namespace platform {

// Notes the ending that a handler is raising, by the rule of interrupt_kind().
// Async-signal-safe: lock-free atomic operations only.
void record_ending(EndingKind kind) noexcept;

}  // namespace platform
