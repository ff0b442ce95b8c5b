#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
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

constexpr int kSlots = 32;
std::array<Cleanup, kSlots> cleanups;
std::atomic<unsigned long long> registrations{0};

std::atomic<SignalExit> signal_exit{SignalExit::zero};
std::atomic<SignalReport> signal_report{nullptr};
std::atomic<void*> signal_report_context{nullptr};

struct NamedSignal {
  int number;
  std::string_view name;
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

constexpr NamedSignal kOtherNames[] = {
    {SIGPIPE, "SIGPIPE"}, {SIGXFSZ, "SIGXFSZ"}, {SIGSEGV, "SIGSEGV"},
    {SIGBUS, "SIGBUS"},   {SIGILL, "SIGILL"},   {SIGFPE, "SIGFPE"},
    {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"},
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

void set_action(int signal_number, void (*handler)(int)) noexcept {
  struct sigaction action{};
  action.sa_handler = handler;
  // A second signal waits until the first has put everything back, and then
  // never comes: the handler ends the process.
  sigfillset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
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
  // The real-time signals are left out: no tool sends them unasked, and
  // thirty more system calls would come before every visit's first page.
  for (const NamedSignal& ending : kEndingSignals) set_action(ending.number, end_on_signal);
  set_action(SIGPIPE, SIG_IGN);
  set_action(SIGXFSZ, SIG_IGN);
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
  set_action(SIGHUP, SIG_IGN);
}

}  // namespace vantorix
