// What must be undone however the program ends, signals included: terminal
// modes, serial port settings, a temporary file half written.
//
// Cleanups run in reverse order of registration, from a signal handler, so a
// cleanup may only make async-signal-safe calls (tcsetattr, ioctl, unlink,
// close, write).
#pragma once

namespace vantorix {

using CleanupFunction = void (*)(void* context) noexcept;

// Returns a handle for unregister_cleanup, or -1 when the table is full.
int register_cleanup(CleanupFunction function, void* context) noexcept;
void unregister_cleanup(int handle) noexcept;

// SIGINT, SIGTERM, SIGHUP and SIGQUIT run every registered cleanup and end the
// process with exit code 0; SIGPIPE is ignored, so a write to a closed
// connection fails with EPIPE instead of killing the process.
void install_exit_signal_handlers() noexcept;

// The player's connection is the controlling terminal: its hang-up raises
// SIGHUP, which must then end the visit as the line's hang-up does (a quit),
// not end the program. From now on SIGHUP is ignored.
void leave_hang_up_to_the_line() noexcept;

// Runs every registered cleanup now (used by tests and by the handler).
void run_cleanups() noexcept;

}  // namespace vantorix
