// Internal to the POSIX side: the read end of the self-pipe that the interrupt
// handler writes to, so that poll() loops wake up on an interrupt.
#pragma once

namespace platform::posix {

// Read end of the wake-up pipe (readable while an interrupt is pending), or -1
// before the handler is installed.
int interrupt_wake_fd() noexcept;

// Ignores SIGPIPE for this process once, so that writing to a pipe whose reader
// has gone reports EPIPE instead of ending the program.
void ignore_broken_pipes() noexcept;

}  // namespace platform::posix
