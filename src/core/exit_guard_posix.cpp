/*
 * Keeps the cleanups in a fixed table of atomic slots, which ordinary code fills and a signal
 * handler can empty. Registration takes the lowest free slot and raises used_slots, the bound from
 * which run_cleanups walks down to slot 0. An ending signal enters end_on_signal, which makes that
 * walk and leaves through _exit, so no atexit handler or static destructor runs.
 */
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "core/exit_guard.h"

namespace vantorix {

namespace {

struct Cleanup {
  std::atomic<CleanupFunction> function{nullptr};
  std::atomic<void*> context{nullptr};
};

constexpr int kSlots = 32;
std::array<Cleanup, kSlots> cleanups;
std::atomic<int> used_slots{0};

void end_on_signal(int) {
  run_cleanups();
  _exit(0);
}

}  // namespace

int register_cleanup(CleanupFunction function, void* context) noexcept {
  for (int slot = 0; slot < kSlots; ++slot) {
    CleanupFunction expected = nullptr;
    if (cleanups[slot].function.load() == nullptr) {
      // Stored before the function: a signal arriving between the two stores would otherwise call
      // the function without its context.
      cleanups[slot].context.store(context);
      if (cleanups[slot].function.compare_exchange_strong(expected, function)) {
        int used = used_slots.load();
        while (used < slot + 1 && !used_slots.compare_exchange_weak(used, slot + 1)) {
        }
        return slot;
      }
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
  for (int slot = used_slots.load() - 1; slot >= 0; --slot) {
    // The slot is emptied before the call, so a second run finds null there and skips it.
    CleanupFunction function = cleanups[slot].function.exchange(nullptr);
    if (function != nullptr) function(cleanups[slot].context.load());
  }
}

void install_exit_signal_handlers() noexcept {
  struct sigaction action {};
  action.sa_handler = end_on_signal;
  sigfillset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaction(signal_number, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
}

void leave_hang_up_to_the_line() noexcept {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, nullptr);
}

}  // namespace vantorix
