/*
 * Applies one key at a time to a line held in text_, cursor_ and inserting_. press sorts the keys:
 * press_extended takes NUL with a scan code, put takes a character, and the rest is dealt with on
 * the spot. The cursor stays between 0 and text_.size(), which the erasing and inserting rely on.
 */
#include "console/line_editor.h"

#include "console/key_decoder.h"

namespace vantorix {

LineEditor::Step LineEditor::press(std::string_view key) {
  if (key.empty()) return {};
  // A NUL alone fails the size test and is passed over below as a control byte.
  if (key.size() >= 2 && key[0] == '\0') return press_extended(static_cast<unsigned char>(key[1]));
  const char character = key[0];
  switch (character) {
    case kEnterKey:
      return {Outcome::ended};
    case kBreakKey:
      return {Outcome::broken};
    case kBackspaceKey:
    case 127:
      if (cursor_ == 0) return {};
      --cursor_;
      text_.erase(cursor_, 1);
      return {Outcome::editing, cursor_};
    default:
      break;
  }
  // Other control bytes have no meaning in a line and would only be drawn
  // as symbols: they are passed over.
  if (static_cast<unsigned char>(character) < 32) return {};
  // Bytes of 80h and up arrive here too: the unsigned cast above keeps them from comparing as
  // negative where char is signed.
  return put(character);
}

LineEditor::Step LineEditor::press_extended(unsigned char scan_code) {
  switch (scan_code) {
    case scan_code::left:
      if (cursor_ > 0) --cursor_;
      return {};
    case scan_code::right:
      if (cursor_ < text_.size()) ++cursor_;
      return {};
    case scan_code::home:
      cursor_ = 0;
      return {};
    case scan_code::end:
      cursor_ = text_.size();
      return {};
    case scan_code::insert:
      inserting_ = !inserting_;
      return {};
    case scan_code::del:
      if (cursor_ == text_.size()) return {};
      text_.erase(cursor_, 1);
      return {Outcome::editing, cursor_};
    default:
      return {};
  }
}

LineEditor::Step LineEditor::put(char character) {
  const std::size_t at = cursor_;
  if (!inserting_ && at < text_.size()) {
    text_[at] = character;
  } else {
    // Only growth is limited; overwriting works in a full line.
    if (text_.size() >= kLongestLine) return {Outcome::refused};
    text_.insert(at, 1, character);
  }
  ++cursor_;
  return {Outcome::editing, at};
}

}  // namespace vantorix
