/*
 * Presses whole lists of keys on a LineEditor and checks the line that results. keys_of makes
 * one-character keys from bytes, operator+ joins them with the extended keys, and type runs the
 * list on a fresh editor. The last test presses its keys one by one, because it checks the Step
 * that each returns.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_decoder.h"

namespace vantorix {
namespace {

// Held as std::string because each starts with NUL; read as a C string it would be empty.
const std::string kLeft = extended_key(scan_code::left);
const std::string kRight = extended_key(scan_code::right);
const std::string kHome = extended_key(scan_code::home);
const std::string kEnd = extended_key(scan_code::end);
const std::string kInsert = extended_key(scan_code::insert);
const std::string kDelete = extended_key(scan_code::del);
const std::string kUp = extended_key(scan_code::up);
const std::string kF1 = extended_key(scan_code::f1);

// If the keys run out before Enter or Ctrl-C, outcome is still editing, so expecting ended also
// checks that the line was closed.
struct Typed {
  LineEditor::Outcome outcome = LineEditor::Outcome::editing;
  std::string text;
  int beeps = 0;
};

// Keys are pressed until the line ends or breaks.
Typed type(const std::vector<std::string>& keys) {
  LineEditor editor;
  Typed typed;
  for (const std::string& key : keys) {
    const LineEditor::Step step = editor.press(key);
    // A refused key is counted and typing goes on, as it would at the keyboard.
    if (step.outcome == LineEditor::Outcome::refused) ++typed.beeps;
    if (step.outcome == LineEditor::Outcome::ended || step.outcome == LineEditor::Outcome::broken) {
      typed.outcome = step.outcome;
      break;
    }
  }
  typed.text = editor.text();
  return typed;
}

std::vector<std::string> keys_of(std::string_view bytes) {
  std::vector<std::string> keys;
  for (char byte : bytes) keys.emplace_back(1, byte);
  return keys;
}

// `left` is a copy, so it can be extended and returned without changing the caller's list.
std::vector<std::string> operator+(std::vector<std::string> left,
                                   const std::vector<std::string>& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

TEST(LineEditor, EditingKeys) {
  using K = std::vector<std::string>;
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    std::string result;
  };
  // In the case that runs past the end, Left puts the cursor at 1 in ab, X replaces the b, and Y
  // and Z find nothing to replace and are added: aXYZ. Among the control bytes, \n is passed over
  // because the editor ends a line on 13 alone.
  const Case cases[] = {
      {"Enter at once", {"\r"}, ""},
      {"as typed, blanks and case kept", keys_of(" Ab c \r"), " Ab c "},
      {"backspace", keys_of("abc\b\r"), "ab"},
      {"DEL byte as backspace", keys_of("abc\x7f\r"), "ab"},
      {"backspace at the start", keys_of("\b\bab\r"), "ab"},
      {"left then insert", keys_of("ac") + K{kLeft} + keys_of("b\r"), "abc"},
      {"insert off overwrites", keys_of("abc") + K{kHome, kInsert} + keys_of("XY\r"), "XYc"},
      {"overwrite runs past the end", keys_of("ab") + K{kLeft, kInsert} + keys_of("XYZ\r"), "aXYZ"},
      {"insert toggles back", keys_of("ab") + K{kHome, kInsert, kInsert} + keys_of("X\r"), "Xab"},
      {"home", keys_of("bc") + K{kHome} + keys_of("a\r"), "abc"},
      {"end", keys_of("bc") + K{kHome, kEnd} + keys_of("d\r"), "bcd"},
      {"delete under the cursor", keys_of("abc") + K{kHome, kDelete, "\r"}, "bc"},
      {"delete at the end", keys_of("abc") + K{kDelete, "\r"}, "abc"},
      {"backspace in the middle", keys_of("abc") + K{kLeft} + keys_of("\b\r"), "ac"},
      {"left stops at the start", keys_of("b") + K{kLeft, kLeft} + keys_of("a\r"), "ab"},
      {"right stops at the end", keys_of("a") + K{kRight, kRight} + keys_of("b\r"), "ab"},
      {"other extended keys add nothing", keys_of("a") + K{kUp, kF1} + keys_of("b\r"), "ab"},
      {"control bytes add nothing", keys_of("a\x1b\t\x01\n") + keys_of("b\r"), "ab"},
      {"a lone NUL adds nothing", K{std::string(1, '\0')} + keys_of("a\r"), "a"},
      {"code page bytes are characters", keys_of("\x80\xe1\xff\r"), "\x80\xe1\xff"},
  };
  for (const Case& c : cases) {
    const Typed typed = type(c.keys);
    EXPECT_EQ(typed.outcome, LineEditor::Outcome::ended) << c.what;
    EXPECT_EQ(typed.text, c.result) << c.what;
    // Keys that have nothing to do, such as Left at the start, are not refusals and must not beep.
    EXPECT_EQ(typed.beeps, 0) << c.what;
  }
}

TEST(LineEditor, TheLineHoldsAtMost255Characters) {
  // The 256th x is refused with one beep, and Enter still ends the line.
  const std::string long_text(256, 'x');
  Typed typed = type(keys_of(long_text + "\r"));
  EXPECT_EQ(typed.text, std::string(255, 'x'));
  EXPECT_EQ(typed.beeps, 1);

  // Full, a character can still replace one in overwrite mode, and room made
  // by Backspace takes one more.
  typed = type(keys_of(std::string(255, 'x')) +
               std::vector<std::string>{kHome, kInsert, "A", kInsert, "B", kEnd, "\b", "C", "\r"});
  // A replaces the first x, B finds the line full and is refused, Backspace drops the last x and C
  // takes its place: 1 + 253 + 1 = 255.
  EXPECT_EQ(typed.text, "A" + std::string(253, 'x') + "C");
  EXPECT_EQ(typed.beeps, 1);
}

TEST(LineEditor, CtrlCBreaksOff) {
  const Typed typed =
      type(keys_of("ab\x03"
                   "cd\r"));
  EXPECT_EQ(typed.outcome, LineEditor::Outcome::broken);
  // Typing stops at Ctrl-C, so c and d are not pressed and the text so far is kept.
  EXPECT_EQ(typed.text, "ab");
}

TEST(LineEditor, StepsSayWhereTheLineChanged) {
  // The line runs a, ab, aXb, ab, b. Backspace reports the position it moved back to, Delete the
  // cursor's own.
  LineEditor editor;
  EXPECT_EQ(editor.press("a").changed_from, 0u);
  EXPECT_EQ(editor.press("b").changed_from, 1u);
  EXPECT_EQ(editor.press(kLeft).changed_from, LineEditor::kUnchanged);
  EXPECT_EQ(editor.cursor(), 1u);
  EXPECT_EQ(editor.press("X").changed_from, 1u);
  EXPECT_EQ(editor.press("\b").changed_from, 1u);
  EXPECT_EQ(editor.press(kHome).changed_from, LineEditor::kUnchanged);
  EXPECT_EQ(editor.press(kDelete).changed_from, 0u);
  EXPECT_EQ(editor.text(), "b");
  EXPECT_EQ(editor.cursor(), 0u);
}

}  // namespace
}  // namespace vantorix
