// The local screen and keyboard of the node, as the roles see them.
//
// Texts are DOS code-page bytes. Colours are 0 to 31 (16 and above blink).
#pragma once

#include <string>
#include <string_view>

namespace vantorix {

class Console {
 public:
  virtual ~Console() = default;

  virtual void clear_screen() = 0;
  virtual void set_colour(int colour) = 0;
  // Text at the cursor, no line end. A text longer than the room left on the
  // line, shown with the cursor past the first column, starts on a new line.
  virtual void show(std::string_view text) = 0;
  // The same, then a line end.
  virtual void show_line(std::string_view text) = 0;
  // A beep (the refused 256th character of a typed line).
  virtual void beep() = 0;

  // The pending key, or "" when none: one character, or NUL and the scan
  // code for a key without a character. Never waits; the key is not shown.
  virtual std::string poll_key() = 0;
  // Waits for one key and gives its first character; not shown. Throws
  // Failure(input_past_end) when no key can ever come.
  virtual char wait_key() = 0;
  // One typed line, echoed as typed, without its Enter. Throws BreakPressed
  // on Ctrl-C and Failure(input_past_end) when no key can ever come.
  virtual std::string read_typed_line() = 0;
  // Throws away keys typed ahead.
  virtual void discard_pending_keys() = 0;
  // Writes out anything shown but still held in an output buffer.
  virtual void flush_screen() {}
};

}  // namespace vantorix
