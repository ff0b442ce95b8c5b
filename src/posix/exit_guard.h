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
// SIGIO, SIGPWR and SIGSTKFLT) runs every registered cleanup, then the
// signal report, and ends the process with the exit code set_signal_exit
// chose. The signals that tell of a fault in the program itself (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS), the CPU limit (SIGXCPU)
// and the real-time signals run the cleanups and the report as well, then
// end the process by the same signal with its default action, a core dump
// included. SIGPIPE is ignored, so a write to a closed connection fails
// with EPIPE instead of killing the process; SIGXFSZ is ignored, so a write
// past the file-size limit fails with EFBIG as any other failed write does.
void install_exit_signal_handlers() noexcept;
// The same handlers in two steps, for a visit, whose first page should not
// wait for some fifty calls to the kernel: first the faults' handlers, every
// other of those signals held off (blocked) meanwhile; then, once the page
// is out, the rest of the handlers, and the held signals let through, one
// that came meanwhile acting then. The second step does nothing unless the
// first was taken and it has not run since.
void install_fault_handlers_holding_the_rest() noexcept;
void install_held_signal_handlers() noexcept;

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

// A visit's SIGHUP is the player's hang-up, whatever the line: a BBS drops
// its caller that way, and a terminal line's own hang-up raises it. From
// now on SIGHUP ends no program; it makes hang_up_signalled() true and
// hang_up_descriptor() readable, and the visit ends as a quit.
void leave_hang_up_to_the_line() noexcept;
// SIGHUP ends the program again, as the other ending signals do: once the
// visit is over, nothing is left to end as a quit.
void end_program_on_hang_up() noexcept;
// True once SIGHUP came after leave_hang_up_to_the_line(). Async-signal-safe.
bool hang_up_signalled() noexcept;
// Readable once SIGHUP came, for a wait to wake on; -1 before
// leave_hang_up_to_the_line() or when no pipe could be made. The pipe is
// made at the first call after leave_hang_up_to_the_line().
int hang_up_descriptor() noexcept;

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
