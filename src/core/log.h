// The sysop's record of what the program did: visits, the pick and the
// minutes written back, and what really went wrong behind every fixed
// message. It never reaches the player's line or the local screen.
#pragma once

#include <string>
#include <string_view>

#include "core/failure.h"

namespace vantorix {

enum class Severity { info, warning, error };

class Log {
 public:
  virtual ~Log() = default;

  // Each text becomes one line: control bytes and bytes outside ASCII are
  // written as \xNN, so nothing from a file or the player can split a line.
  void info(std::string_view text) { record(Severity::info, one_line(text)); }
  void warning(std::string_view text) { record(Severity::warning, one_line(text)); }
  void error(std::string_view text) { record(Severity::error, one_line(text)); }

  static std::string one_line(std::string_view text);

  // Hands over the lines held back: a log may hold them until the program
  // waits or ends, so that nothing delays the player's first page.
  virtual void flush() {}

  // The line the log gets when a signal ends the program from now on:
  // `before`, the signal's name ("SIGTERM"), `after`, as a warning. It is
  // made now, since the signal's handler can do no more than send it.
  void on_signal_end(std::string_view before, std::string_view after) {
    prepare_signal_end(one_line(before), one_line(after));
  }

 protected:
  virtual void record(Severity severity, std::string_view line) = 0;
  virtual void prepare_signal_end(std::string_view, std::string_view) {}
};

// A log that keeps nothing, for callers that have none to give.
Log& no_log();

// What happened, for the log: "Disk full in C:\MENU\!IGMRUN!.BAT (No space
// left on device)", the host's own words in brackets when it gave any.
std::string failure_account(const Failure& failure);

}  // namespace vantorix
