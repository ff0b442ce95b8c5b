// The local console on a POSIX host: a terminal (colours as SGR escapes, raw
// keyboard with escape sequences decoded into PC scan codes), plain streams
// (pipes and files, as in scripts), or none at all.
#pragma once

#include <memory>
#include <string_view>

#include "console/console.h"
#include "posix/terminal_guard.h"

namespace vantorix {

// Where a screen shows colours: on a terminal alone, or also on a plain
// stream (output piped into a pager that shows them, as `ls --color=always`).
enum class ScreenColours { on_terminal, always };

class PosixConsole : public Console {
 public:
  // Screen on standard output, keyboard on standard input; each is treated as
  // a terminal or not by itself.
  static std::unique_ptr<PosixConsole> on_standard_streams(
      ScreenColours colours = ScreenColours::on_terminal);
  // The controlling terminal (/dev/tty) when it can be opened and is a
  // different device from the player's line on `line_input` and
  // `line_output`; otherwise a console that shows nothing and never delivers
  // a key. Used when the player's connection occupies the standard streams.
  static std::unique_ptr<PosixConsole> on_controlling_terminal(int line_input = 0,
                                                               int line_output = 1);
  // True when the controlling terminal is the same device as either
  // descriptor (a board running its doors on a pseudo-terminal).
  static bool controlling_terminal_is(int line_input, int line_output);
  // Given descriptors (not owned); for tests, which may also give the
  // terminal calls.
  static std::unique_ptr<PosixConsole> on_descriptors(
      int keyboard, int screen, const TerminalCalls& calls = system_terminal_calls(),
      ScreenColours colours = ScreenColours::on_terminal);

  // The keyboard's descriptor to wait on, or -1 when there is none.
  virtual int keyboard_descriptor() const = 0;
  // True when a key (or part of one) has already been read and is held, so
  // that a wait must not block.
  virtual bool key_held() const = 0;
  // Told after each sleep of the key wait whether it ran out with the
  // keyboard not readable: the next poll_key then reads nothing more.
  virtual void note_quiet_wait(bool quiet) = 0;
  // Puts the terminal back as it was found. Safe to call more than once.
  virtual void restore() = 0;

  // The screen's descriptor (-1 when there is none) and the line end it
  // takes, for a last line written past the console once it is restored,
  // or by a signal's handler once the terminal is put back: a log's own
  // last word. Valid while the console lives.
  virtual int screen_descriptor() const = 0;
  virtual std::string_view screen_line_end() const = 0;
};

}  // namespace vantorix
