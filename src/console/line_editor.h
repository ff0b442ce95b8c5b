// The editing rules of a line typed at the local keyboard, kept apart from
// any screen: keys in, the line and its cursor out. Backspace, Delete, the
// arrows, Home, End and Insert work inside the line; Enter ends it; Ctrl-C
// breaks it off.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorix {

class LineEditor {
 public:
  static constexpr std::size_t kLongestLine = 255;
  static constexpr std::size_t kUnchanged = std::string::npos;

  enum class Outcome {
    editing,  // go on reading keys
    refused,  // a character that does not fit: beep
    ended,    // Enter: text() is the line
    broken,   // Ctrl-C
  };

  struct Step {
    Outcome outcome = Outcome::editing;
    // The first position whose character changed, or kUnchanged when only
    // the cursor moved (or nothing happened).
    std::size_t changed_from = kUnchanged;
  };

  // One key as the keyboard gives it: one character, or NUL and a scan code.
  Step press(std::string_view key);

  const std::string& text() const { return text_; }
  std::size_t cursor() const { return cursor_; }
  bool inserting() const { return inserting_; }

 private:
  Step press_extended(unsigned char scan_code);
  Step put(char character);

  std::string text_;
  std::size_t cursor_ = 0;
  bool inserting_ = true;
};

}  // namespace vantorix
