/*
 * Passes terminal calls on to the system's own, with one shared script deciding which are refused.
 * scripted_terminal_calls stores the script and returns a fixed table whose functions read it at
 * every call. Changes made through terminal_script therefore take effect at once.
 */
#include "testing/scripted_terminal.h"

namespace vantorix::testing {

namespace {

TerminalScript script_in_force;

constexpr tcflag_t kCharacterFormat = CSIZE | PARENB | PARODD | CSTOPB;

int scripted_set(int descriptor, const termios* settings) noexcept {
  TerminalScript& script = script_in_force;
  ++script.sets;
  // The count has already gone up, so 1 matches the first set after a reset, and a handler runs
  // before the outcome is decided.
  if (script.raise_before_set == script.sets) std::raise(script.signal_to_raise);
  bool fail = script.sets_to_fail != 0;
  // A count of 2 refuses two calls; -1 is never lowered, so it refuses all.
  if (script.sets_to_fail > 0) --script.sets_to_fail;
  if (!fail && script.refuse_new_format) {
    termios current{};
    // A failed read also counts as a refusal.
    fail = system_terminal_calls().get(descriptor, &current) != 0 ||
           (current.c_cflag & kCharacterFormat) != (settings->c_cflag & kCharacterFormat);
  }
  if (fail) {
    ++script.failed_sets;
    errno = script.error;
    return -1;
  }
  return system_terminal_calls().set(descriptor, settings);
}

int scripted_get(int descriptor, termios* settings) noexcept {
  return system_terminal_calls().get(descriptor, settings);
}

int scripted_get_speed(int descriptor, std::uint32_t* speed) noexcept {
  return system_terminal_calls().get_speed(descriptor, speed);
}

int scripted_set_speed(int descriptor, std::uint32_t speed) noexcept {
  if (script_in_force.refuse_exact_speed) {
    errno = EINVAL;
    return -1;
  }
  return system_terminal_calls().set_speed(descriptor, speed);
}

constexpr TerminalCalls kScriptedCalls{scripted_get, scripted_set, scripted_get_speed,
                                       scripted_set_speed};

}  // namespace

TerminalScript& terminal_script() {
  return script_in_force;
}

const TerminalCalls& scripted_terminal_calls(TerminalScript script) {
  script_in_force = script;
  return kScriptedCalls;
}

}  // namespace vantorix::testing
