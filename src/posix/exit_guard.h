// What must be undone however the program ends, signals included: terminal
// modes, serial port settings, a temporary file half written.
//
// Cleanups run in reverse order of registration, from a signal handler, so a
// cleanup may only make async-signal-safe calls (tcsetattr, ioctl, unlink,
// close, write).
#pragma once

#include <signal.h>

#include <cstddef>

namespace vantorix {

using CleanupFunction = void (*)(void* context) noexcept;

// Returns a handle for unregister_cleanup, or -1 when the table is full.
int register_cleanup(CleanupFunction function, void* context) noexcept;
void unregister_cleanup(int handle) noexcept;

// Every signal that would otherwise end the process at once (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
// SIGIO, SIGPWR and SIGSTKFLT; not the real-time signals) runs every registered
// cleanup, then the signal report, and ends the process with the exit code
// set_signal_exit chose. SIGPIPE is ignored, so a write to a closed
// connection fails with EPIPE instead of killing the process; SIGXFSZ is
// ignored, so a write past the file-size limit fails with EFBIG as any
// other failed write does. Signals that tell of a fault in the program
// itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS) keep
// their own action.
void install_exit_signal_handlers() noexcept;

// The exit code of an end by signal: 0, as every way out of a visit and of
// the instructions screen, or 128 plus the signal's number, as a script
// expects of a command that was interrupted. 0 until told otherwise.
enum class SignalExit { zero, signal_number };
void set_signal_exit(SignalExit way) noexcept;
int exit_code_on_signal(int signal_number) noexcept;

// Called by the handler after every cleanup has run, with the signal's
// number: how the log tells of the end. The same async-signal-safe rules as
// for a cleanup; one report at a time, a null function removes it.
using SignalReport = void (*)(int signal_number, void* context) noexcept;
void set_signal_report(SignalReport report, void* context) noexcept;

// The signal's name, "SIGTERM", "SIGRTMIN+3", into `out` (no terminating
// NUL); its length, at most `room`. Async-signal-safe.
std::size_t signal_name(int signal_number, char* out, std::size_t room) noexcept;

// The player's connection is the controlling terminal: its hang-up raises
// SIGHUP, which must then end the visit as the line's hang-up does (a quit),
// not end the program. From now on SIGHUP is ignored.
void leave_hang_up_to_the_line() noexcept;

// Runs every registered cleanup now (used by tests and by the handler).
void run_cleanups() noexcept;

// Holds off, for as long as it lives, the signals that end the program
// through the handler above: one that comes meanwhile waits and ends the
// program as soon as it is let go. For two changes that must be made both
// or neither, and for a file made and its removal armed as one step.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() noexcept;
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace vantorix
