#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <string_view>

#include "posix/exit_guard.h"

namespace vantorix {

namespace {

// A freed slot is taken again by the next registration, so the slot's place
// says nothing of when it was registered: its number in the order of
// registration does.
struct Cleanup {
  std::atomic<CleanupFunction> function{nullptr};
  std::atomic<void*> context{nullptr};
  std::atomic<unsigned long long> registered{0};
};

// budget: memory (with kErrnoKinds of system_calls.cpp, a page of bss): a run holds at most a
// handful at once (the console's two, the line's guard, the launch batch, a lock, two writers).
constexpr int kSlots = 16;
std::array<Cleanup, kSlots> cleanups;
std::atomic<unsigned long long> registrations{0};

std::atomic<SignalExit> signal_exit{SignalExit::zero};
// SIGHUP taken as the player's hang-up: the flag, and a pipe whose read end
// becomes readable, so that a wait already asleep wakes for it.
std::atomic<bool> hang_up_seen{false};
// SIGHUP's one handler asks this which it is, so that a visit turns it into
// the hang-up and back without changing the signal's action each time.
std::atomic<bool> hang_up_to_line{false};
// Whether SIGHUP's action is already that handler.
std::atomic<bool> hang_up_handler_set{false};
// The pipe's ends; the handler reads only the write end.
int hang_up_read_end = -1;
std::atomic<int> hang_up_write_end{-1};
bool hang_up_pipe_tried = false;
std::atomic<SignalReport> signal_report{nullptr};
std::atomic<void*> signal_report_context{nullptr};

struct NamedSignal {
  int number;
  std::string_view name;
  // Sent by the kernel at a faulting instruction: blocked then, it would end
  // the process at once by its default action, so its handler is never put off.
  bool fault = false;
};

// The signals whose default action ends the process without a fault of its
// own: a sysop's kill, a timer or limit of the shell, a job control tool.
constexpr NamedSignal kEndingSignals[] = {
    {SIGINT, "SIGINT"},       {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
    {SIGALRM, "SIGALRM"},     {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"},     {SIGIO, "SIGIO"},     {SIGPWR, "SIGPWR"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
};

// The signals that end the process by their default action after the
// terminals are put back: a fault of the program itself, the CPU limit, and
// (below) the real-time signals. Their end is the signal's own, so that a
// core dump stays possible and the parent sees which signal it was.
constexpr NamedSignal kDefaultEndSignals[] = {
    {SIGSEGV, "SIGSEGV", true}, {SIGBUS, "SIGBUS", true},   {SIGILL, "SIGILL", true},
    {SIGFPE, "SIGFPE", true},   {SIGABRT, "SIGABRT", true}, {SIGTRAP, "SIGTRAP", true},
    {SIGSYS, "SIGSYS", true},   {SIGXCPU, "SIGXCPU"},
};

constexpr NamedSignal kOtherNames[] = {
    {SIGPIPE, "SIGPIPE"},
    {SIGXFSZ, "SIGXFSZ"},
};

std::size_t put(std::string_view text, char* out, std::size_t room) noexcept {
  const std::size_t length = text.size() < room ? text.size() : room;
  for (std::size_t i = 0; i < length; ++i) out[i] = text[i];
  return length;
}

std::size_t put_number(unsigned number, char* out, std::size_t room) noexcept {
  char digits[12];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  std::size_t length = 0;
  while (count > 0 && length < room) out[length++] = digits[--count];
  return length;
}

void end_on_signal(int signal_number) {
  run_cleanups();
  if (const SignalReport report = signal_report.load()) {
    report(signal_number, signal_report_context.load());
  }
  _exit(exit_code_on_signal(signal_number));
}

void end_by_default_action(int signal_number) {
  run_cleanups();
  if (const SignalReport report = signal_report.load()) {
    report(signal_number, signal_report_context.load());
  }
  // The same signal again, now with its default action and let through: the
  // process ends by it (a fault sent by the kernel would also come back
  // once the handler returned to the instruction that raised it).
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  raise(signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  // Not reached: every one of these signals ends the process by default.
  _exit(128 + signal_number);
}

void take_hang_up(int) {
  const int saved_errno = errno;
  hang_up_seen.store(true);
  if (const int write_end = hang_up_write_end.load(); write_end >= 0) {
    ssize_t ignored = write(write_end, "h", 1);
    (void)ignored;
  }
  errno = saved_errno;
}

void take_hang_up_or_end(int signal_number) {
  if (hang_up_to_line.load()) {
    take_hang_up(signal_number);
  } else {
    end_on_signal(signal_number);
  }
}

void set_action(int signal_number, void (*handler)(int)) noexcept {
  struct sigaction action{};
  action.sa_handler = handler;
  // A second signal waits until the first has put everything back, and then
  // never comes: the handler ends the process. Nothing the handler does
  // waits on a terminal, so the mask cannot keep the process alive.
  sigfillset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// While a visit's start holds the signals other than the faults: what was
// blocked before.
std::atomic<bool> others_held{false};
sigset_t mask_before_holding;

// While the signals are held, SIGHUP's handler goes in with the rest of them.
void set_hang_up_handler() noexcept {
  if (hang_up_handler_set.load() || others_held.load()) return;
  set_action(SIGHUP, take_hang_up_or_end);
  hang_up_handler_set.store(true);
}

void install_fault_handlers() noexcept {
  for (const NamedSignal& ending : kDefaultEndSignals) {
    if (ending.fault) set_action(ending.number, end_by_default_action);
  }
}

// Every handled signal but the faults, with its action. A real-time signal
// a library of the C runtime keeps for itself is below SIGRTMIN, so every
// one from there up is free to take.
template <typename Take>
void for_each_other_signal(Take take) noexcept {
  for (const NamedSignal& ending : kEndingSignals) take(ending.number, end_on_signal);
  for (const NamedSignal& ending : kDefaultEndSignals) {
    if (!ending.fault) take(ending.number, end_by_default_action);
  }
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) take(number, end_by_default_action);
  take(SIGPIPE, SIG_IGN);
  take(SIGXFSZ, SIG_IGN);
}

void install_other_handlers() noexcept {
  for_each_other_signal([](int number, void (*handler)(int)) {
    // SIGHUP's one handler also takes the player's hang-up.
    if (number == SIGHUP) {
      set_hang_up_handler();
    } else {
      set_action(number, handler);
    }
  });
}

}  // namespace

int register_cleanup(CleanupFunction function, void* context) noexcept {
  for (int slot = 0; slot < kSlots; ++slot) {
    CleanupFunction expected = nullptr;
    if (cleanups[slot].function.load() == nullptr) {
      cleanups[slot].context.store(context);
      cleanups[slot].registered.store(++registrations);
      if (cleanups[slot].function.compare_exchange_strong(expected, function)) return slot;
    }
  }
  return -1;
}

void unregister_cleanup(int handle) noexcept {
  if (handle < 0 || handle >= kSlots) return;
  cleanups[handle].function.store(nullptr);
  cleanups[handle].context.store(nullptr);
}

void run_cleanups() noexcept {
  // Newest registration first: each round takes the latest one still there.
  for (;;) {
    int newest = -1;
    unsigned long long newest_registered = 0;
    for (int slot = 0; slot < kSlots; ++slot) {
      const unsigned long long registered = cleanups[slot].registered.load();
      if (cleanups[slot].function.load() != nullptr && registered >= newest_registered) {
        newest = slot;
        newest_registered = registered;
      }
    }
    if (newest < 0) return;
    CleanupFunction function = cleanups[newest].function.exchange(nullptr);
    if (function != nullptr) function(cleanups[newest].context.load());
  }
}

void install_exit_signal_handlers() noexcept {
  hang_up_handler_set.store(false);
  install_fault_handlers();
  install_other_handlers();
}

void install_fault_handlers_holding_the_rest() noexcept {
  sigset_t held;
  sigemptyset(&held);
  for_each_other_signal([&held](int number, void (*)(int)) { sigaddset(&held, number); });
  sigprocmask(SIG_BLOCK, &held, &mask_before_holding);
  others_held.store(true);
  hang_up_handler_set.store(false);
  install_fault_handlers();
}

void install_held_signal_handlers() noexcept {
  if (!others_held.exchange(false)) return;
  install_other_handlers();
  // A signal that came meanwhile acts now, its handler in place.
  sigprocmask(SIG_SETMASK, &mask_before_holding, nullptr);
}

void set_signal_exit(SignalExit way) noexcept {
  signal_exit.store(way);
}

int exit_code_on_signal(int signal_number) noexcept {
  return signal_exit.load() == SignalExit::signal_number ? 128 + signal_number : 0;
}

void set_signal_report(SignalReport report, void* context) noexcept {
  // Cleared first and set last, so the handler never pairs a report with
  // another report's context.
  signal_report.store(nullptr);
  signal_report_context.store(context);
  signal_report.store(report);
}

std::size_t signal_name(int signal_number, char* out, std::size_t room) noexcept {
  for (const NamedSignal& named : kEndingSignals) {
    if (named.number == signal_number) return put(named.name, out, room);
  }
  for (const NamedSignal& named : kDefaultEndSignals) {
    if (named.number == signal_number) return put(named.name, out, room);
  }
  for (const NamedSignal& named : kOtherNames) {
    if (named.number == signal_number) return put(named.name, out, room);
  }
  std::size_t length = 0;
  unsigned number = static_cast<unsigned>(signal_number);
  if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX) {
    length = put("SIGRTMIN", out, room);
    number = static_cast<unsigned>(signal_number - SIGRTMIN);
    if (number == 0) return length;
    length += put("+", out + length, room - length);
  } else {
    length = put("signal ", out, room);
  }
  return length + put_number(number, out + length, room - length);
}

void leave_hang_up_to_the_line() noexcept {
  hang_up_to_line.store(true);
  set_hang_up_handler();
}

void end_program_on_hang_up() noexcept {
  hang_up_to_line.store(false);
  set_hang_up_handler();
}

bool hang_up_signalled() noexcept {
  return hang_up_seen.load();
}

int hang_up_descriptor() noexcept {
  // Made at the first wait's call, after the first page; hang_up_seen holds a SIGHUP before it.
  // budget: first page (one system call fewer before it)
  if (hang_up_to_line.load() && !hang_up_pipe_tried) {
    hang_up_pipe_tried = true;
    int made[2];
    if (pipe2(made, O_CLOEXEC | O_NONBLOCK) == 0) {
      hang_up_read_end = made[0];
      hang_up_write_end.store(made[1]);
      // A SIGHUP that came before the handler could see the pipe.
      if (hang_up_seen.load()) {
        [[maybe_unused]] const ssize_t ignored = write(made[1], "h", 1);
      }
    }
  }
  return hang_up_read_end;
}

EndingSignalsHeld::EndingSignalsHeld() noexcept {
  sigset_t ending;
  sigemptyset(&ending);
  for (const NamedSignal& named : kEndingSignals) sigaddset(&ending, named.number);
  sigprocmask(SIG_BLOCK, &ending, &before_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  sigprocmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace vantorix
