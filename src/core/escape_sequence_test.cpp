// The escape-sequence grammar as tables of byte strings: what each one
// starts with, how long it is, and what it is made of.
#include "core/escape_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vantorix {
namespace {

// A std::string, so that + joins it to a literal. Joining also keeps the hex escape apart from
// what follows: in "\x9b6~" the 6 would be read as a third hex digit.
const std::string kEsc = "\x1b";
const std::string kCsi = "\x9b";

// Both answers to a misplaced byte, for the tests whose outcome must not depend on which one is
// given.
constexpr MisplacedBytes kBothReaders[] = {MisplacedBytes::end_the_sequence,
                                           MisplacedBytes::go_with_it};

// One input and what the matcher must say of it. Only a complete match has a form, a length and
// the rest to compare, so rows for need_more and not_mine stop after `match` and leave the
// defaults unread. A broken row stops after its length, and its defaults are compared: no
// parameters, no intermediates, a final byte of 0.
struct Case {
  const char* what;
  std::string bytes;
  // False once the wait for further bytes is over. It decides an unfinished input: a lone ESC is
  // need_more while this is true and not_mine when it is false.
  bool more_may_come;
  SequenceMatch match;
  SequenceForm form = SequenceForm::broken;
  std::size_t length = 0;
  std::string_view parameters = "";
  // Tells only whether there were any: ESC [ 1 blank q gives true, with the blank kept out of
  // `parameters`.
  bool intermediates = false;
  char final_byte = 0;
};

void expect_matches(const Case& c, MisplacedBytes misplaced) {
  SCOPED_TRACE(c.what);
  const EscapeSequence sequence = match_escape_sequence(c.bytes, c.more_may_come, misplaced);
  EXPECT_EQ(sequence.match, c.match);
  // The other fields of the row hold defaults here, not expectations.
  if (c.match != SequenceMatch::complete) return;
  EXPECT_EQ(sequence.form, c.form);
  EXPECT_EQ(sequence.length, c.length);
  EXPECT_EQ(sequence.parameters, c.parameters);
  EXPECT_EQ(sequence.intermediates, c.intermediates);
  EXPECT_EQ(sequence.final_byte, c.final_byte);
}

TEST(EscapeSequence, TheFormsAndWhereEachEnds) {
  using enum SequenceMatch;
  using enum SequenceForm;
  // The length counts only the sequence's own bytes. ESC [ A x ESC [ B gives 3, leaving the x and
  // the second sequence for later calls. In a broken sequence the byte that broke it is left out
  // as well: ESC [ 1 2 Enter A gives 4, so the Enter can still be read as a key. Forty ESCs and
  // "[A" give 42, one Alt key.
  const Case cases[] = {
      {"nothing held yet", "", true, need_more},
      {"a letter", "a", true, not_mine},
      {"Enter before an ESC", "\r" + kEsc, true, not_mine},
      {"a lone ESC while more may come", kEsc, true, need_more},
      {"a lone ESC once the wait is over", kEsc, false, not_mine},
      {"a lone CSI while more may come", kCsi, true, need_more},
      {"a lone CSI once the wait is over", kCsi, false, not_mine},
      {"Up", kEsc + "[A", true, complete, control, 3, "", false, 'A'},
      {"Up and what follows", kEsc + "[Ax" + kEsc + "[B", true, complete, control, 3, "", false,
       'A'},
      {"Ctrl-Right", kEsc + "[1;5C", false, complete, control, 6, "1;5", false, 'C'},
      {"PgDn", kEsc + "[6~", true, complete, control, 4, "6", false, '~'},
      {"PgDn after the 8-bit CSI", kCsi + "6~", true, complete, control, 3, "6", false, '~'},
      {"a report with private parameters", kEsc + "[?1;2c", true, complete, control, 7, "?1;2",
       false, 'c'},
      {"an intermediate", kEsc + "[1 q", true, complete, control, 5, "1", true, 'q'},
      {"F1 in application mode", kEsc + "OP", true, complete, shift_three, 3, "", false, 'P'},
      {"the older Shift-F2", kEsc + "O2Q", true, complete, shift_three, 4, "2", false, 'Q'},
      {"the Linux console's F1", kEsc + "[[A", true, complete, linux_function, 4, "", false, 'A'},
      {"ESC [ [ whose rest never came", kEsc + "[[", false, complete, broken, 3},
      {"Alt+1", kEsc + "1", true, complete, alt_key, 2},
      {"Alt and a byte of 80h or more", kEsc + "\xe9", true, complete, alt_key, 2},
      {"Alt+Up as rxvt sends it", kEsc + kEsc + "[A5", true, complete, alt_key, 4},
      {"Alt before the 8-bit CSI", kEsc + kCsi + "2J", true, complete, alt_key, 4},
      {"Alt+Escape once the wait is over", kEsc + kEsc, false, complete, alt_key, 2},
      {"ESC and a lone CSI once the wait is over", kEsc + kCsi, false, complete, alt_key, 2},
      {"ESC and ESC may be Alt and a sequence", kEsc + kEsc, true, need_more},
      {"an Alt key waits for its sequence's end", kEsc + kEsc + "[1;3", true, need_more},
      {"a chain of ESCs is one Alt key however long", std::string(40, '\x1b') + "[A", true,
       complete, alt_key, 42},
      {"a sequence that runs on still waits", kEsc + "[" + std::string(40, '1'), true, need_more},
      {"parameters wait for the final byte", kCsi + "1;", true, need_more},
      {"an intermediate waits for the final byte", kEsc + "[23$", true, need_more},
      {"Enter breaks ESC [ 1 2 and stays", kEsc + "[12\rA", true, complete, broken, 4},
      {"ESC breaks ESC [ 1 and starts anew", kEsc + "[1" + kEsc + "[6~", true, complete, broken, 3},
      {"DEL breaks ESC O", kEsc + "O\x7f", true, complete, broken, 2},
      {"a byte of 80h or more breaks ESC [", kEsc + "[" + kCsi, true, complete, broken, 2},
      {"Enter breaks ESC [ [", kEsc + "[[\r", true, complete, broken, 3},
      {"ESC [ whose rest never came", kEsc + "[", false, complete, broken, 2},
      {"CSI 2 whose rest never came", kCsi + "2", false, complete, broken, 2},
      {"ESC [ 1 ; 5 whose rest never came", kEsc + "[1;5", false, complete, broken, 5},
  };
  for (const Case& c : cases) {
    // A row belongs in this table only if both answers give the same result; the others go in the
    // next test.
    for (MisplacedBytes misplaced : kBothReaders) expect_matches(c, misplaced);
  }
}

// Where the form has no place for a byte of 20h-3Fh, each reader says
// whether it ends the sequence or goes with it.
TEST(EscapeSequence, AMisplacedByteEndsTheSequenceOrGoesWithIt) {
  using enum SequenceMatch;
  using enum SequenceForm;
  // The same bytes twice, with the result each answer must give.
  struct Misplaced {
    Case ends_it;
    Case goes_with_it;
  };
  // In ESC [ 2 $ 5 A the 5 comes after an intermediate. Ending there gives a broken sequence of 4
  // bytes, ESC [ 2 $, and leaves "5A" unread. Letting it go along gives all 6 bytes with the final
  // byte A, while the parameters stay "2". Without the A, the first answer is already complete
  // though more may come, and the second must wait. After ESC [ [ the misplaced byte itself
  // becomes the final byte, so the length is 4 instead of 3.
  const Misplaced cases[] = {
      {{"a parameter after an intermediate", kEsc + "[2$5A", true, complete, broken, 4},
       {"a parameter after an intermediate", kEsc + "[2$5A", true, complete, control, 6, "2", true,
        'A'}},
      {{"a parameter after an intermediate, unfinished", kEsc + "[2$5", true, complete, broken, 4},
       {"a parameter after an intermediate, unfinished", kEsc + "[2$5", true, need_more}},
      {{"a digit after ESC [ [", kEsc + "[[5", true, complete, broken, 3},
       {"a digit after ESC [ [", kEsc + "[[5", true, complete, linux_function, 4, "", false, '5'}},
      {{"a blank after ESC [ [", kEsc + "[[ x", false, complete, broken, 3},
       {"a blank after ESC [ [", kEsc + "[[ x", false, complete, linux_function, 4, "", false,
        ' '}},
  };
  for (const Misplaced& c : cases) {
    expect_matches(c.ends_it, MisplacedBytes::end_the_sequence);
    expect_matches(c.goes_with_it, MisplacedBytes::go_with_it);
  }
}

// A reader decides on a sequence as soon as it is complete, and must never
// have to take that back when more bytes come behind it.
TEST(EscapeSequence, WhatIsCompleteStaysSoWhateverFollows) {
  // Covers the 7-bit and 8-bit introducers, Alt keys, a broken sequence and two that hold a
  // misplaced byte, since each ends by a different rule.
  const std::string sequences[] = {
      kEsc + "[A", kEsc + "[1;5C",      kCsi + "6~",    kEsc + "O2Q",   kEsc + "[[A",
      kEsc + "5",  kEsc + kEsc + "[6~", kEsc + "[12\r", kEsc + "[2$5A", kEsc + "[[5",
  };
  // Bytes that could be mistaken for a continuation: "A" and "~" can be final bytes, "5" a
  // parameter, and ESC and CSI can start a new sequence. The empty text repeats the input
  // unchanged.
  const std::string after[] = {"", "A", "5", kEsc, kCsi, "~"};
  for (MisplacedBytes misplaced : kBothReaders) {
    for (const std::string& sequence : sequences) {
      const EscapeSequence alone = match_escape_sequence(sequence, true, misplaced);
      // The promise covers only a sequence already complete while more may come.
      if (alone.match != SequenceMatch::complete) continue;
      for (const std::string& more : after) {
        // Leaves the first byte, ESC or CSI, out of the trace text.
        SCOPED_TRACE(sequence.substr(1) + " then " + more);
        const EscapeSequence followed = match_escape_sequence(sequence + more, true, misplaced);
        EXPECT_EQ(followed.match, SequenceMatch::complete);
        // An equal length shows that nothing of `more` was taken in: ESC [ A followed by another A
        // must still give 3.
        EXPECT_EQ(followed.length, alone.length);
        EXPECT_EQ(followed.form, alone.form);
      }
    }
  }
}

}  // namespace
}  // namespace vantorix
