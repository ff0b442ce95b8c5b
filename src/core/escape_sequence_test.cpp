// The escape-sequence grammar as tables of byte strings: what each one
// starts with, how long it is, and what it is made of.
#include "core/escape_sequence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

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

struct Case {
  const char* what;
  std::string bytes;
  Pause pause;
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
  const EscapeSequence sequence = match_escape_sequence(c.bytes, c.pause, misplaced);
  EXPECT_EQ(sequence.match, c.match);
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
  using enum Pause;
  const Case cases[] = {
      {"nothing held yet", "", within_hold, need_more},
      {"a letter", "a", within_hold, not_mine},
      {"Enter before an ESC", "\r" + kEsc, within_hold, not_mine},
      {"a lone ESC while more may come", kEsc, within_hold, need_more},
      {"a lone ESC once the hold is over", kEsc, past_hold, not_mine},
      {"a lone ESC after the longest pause", kEsc, past_longest, not_mine},
      {"a lone CSI while more may come", kCsi, within_hold, need_more},
      {"a lone CSI past the hold still waits", kCsi, past_hold, need_more},
      {"a lone CSI whose rest never came", kCsi, past_longest, complete, broken, 1},
      {"ESC [ past the hold still waits", kEsc + "[", past_hold, need_more},
      {"ESC O past the hold still waits", kEsc + "O", past_hold, need_more},
      {"ESC [ 1 past the hold still waits", kEsc + "[1", past_hold, need_more},
      {"ESC [ [ past the hold still waits", kEsc + "[[", past_hold, need_more},
      {"Alt+Up past the hold still waits", kEsc + kEsc + "[1;3", past_hold, need_more},
      {"Alt+Escape once the hold is over", kEsc + kEsc, past_hold, complete, alt_key, 2},
      {"Up", kEsc + "[A", within_hold, complete, control, 3, "", false, 'A'},
      {"Up and what follows", kEsc + "[Ax" + kEsc + "[B", within_hold, complete, control, 3, "",
       false, 'A'},
      {"Ctrl-Right", kEsc + "[1;5C", past_longest, complete, control, 6, "1;5", false, 'C'},
      {"PgDn", kEsc + "[6~", within_hold, complete, control, 4, "6", false, '~'},
      {"PgDn after the 8-bit CSI", kCsi + "6~", within_hold, complete, control, 3, "6", false, '~'},
      {"a report with private parameters", kEsc + "[?1;2c", within_hold, complete, control, 7,
       "?1;2", false, 'c'},
      {"an intermediate", kEsc + "[1 q", within_hold, complete, control, 5, "1", true, 'q'},
      {"F1 in application mode", kEsc + "OP", within_hold, complete, shift_three, 3, "", false,
       'P'},
      {"the older Shift-F2", kEsc + "O2Q", within_hold, complete, shift_three, 4, "2", false, 'Q'},
      {"the Linux console's F1", kEsc + "[[A", within_hold, complete, linux_function, 4, "", false,
       'A'},
      {"ESC [ [ whose rest never came", kEsc + "[[", past_longest, complete, broken, 3},
      {"Alt+1", kEsc + "1", within_hold, complete, alt_key, 2},
      {"Alt and a byte of 80h or more", kEsc + "\xe9", within_hold, complete, alt_key, 2},
      {"Alt+Up as rxvt sends it", kEsc + kEsc + "[A5", within_hold, complete, alt_key, 4},
      {"Alt before the 8-bit CSI", kEsc + kCsi + "2J", within_hold, complete, alt_key, 4},
      {"ESC and a lone CSI whose rest never came", kEsc + kCsi, past_longest, complete, alt_key, 2},
      {"ESC and ESC may be Alt and a sequence", kEsc + kEsc, within_hold, need_more},
      {"an Alt key waits for its sequence's end", kEsc + kEsc + "[1;3", within_hold, need_more},
      {"a chain of ESCs is one Alt key however long", std::string(40, '\x1b') + "[A", within_hold,
       complete, alt_key, 42},
      {"a sequence that runs on still waits", kEsc + "[" + std::string(40, '1'), within_hold,
       need_more},
      {"parameters wait for the final byte", kCsi + "1;", within_hold, need_more},
      {"an intermediate waits for the final byte", kEsc + "[23$", within_hold, need_more},
      {"Enter breaks ESC [ 1 2 and stays", kEsc + "[12\rA", within_hold, complete, broken, 4},
      {"ESC breaks ESC [ 1 and starts anew", kEsc + "[1" + kEsc + "[6~", within_hold, complete,
       broken, 3},
      {"DEL breaks ESC O", kEsc + "O\x7f", within_hold, complete, broken, 2},
      {"a byte of 80h or more breaks ESC [", kEsc + "[" + kCsi, within_hold, complete, broken, 2},
      {"Enter breaks ESC [ [", kEsc + "[[\r", within_hold, complete, broken, 3},
      {"ESC [ whose rest never came", kEsc + "[", past_longest, complete, broken, 2},
      {"CSI 2 whose rest never came", kCsi + "2", past_longest, complete, broken, 2},
      {"ESC [ 1 ; 5 whose rest never came", kEsc + "[1;5", past_longest, complete, broken, 5},
  };
  for (const Case& c : cases) {
    for (MisplacedBytes misplaced : kBothReaders) expect_matches(c, misplaced);
  }
}

// Where the form has no place for a byte of 20h-3Fh, each reader says
// whether it ends the sequence or goes with it.
TEST(EscapeSequence, AMisplacedByteEndsTheSequenceOrGoesWithIt) {
  using enum SequenceMatch;
  using enum SequenceForm;
  using enum Pause;
  struct Misplaced {
    Case ends_it;
    Case goes_with_it;
  };
  const Misplaced cases[] = {
      {{"a parameter after an intermediate", kEsc + "[2$5A", within_hold, complete, broken, 4},
       {"a parameter after an intermediate", kEsc + "[2$5A", within_hold, complete, control, 6, "2",
        true, 'A'}},
      {{"a parameter after an intermediate, unfinished", kEsc + "[2$5", within_hold, complete,
        broken, 4},
       {"a parameter after an intermediate, unfinished", kEsc + "[2$5", within_hold, need_more}},
      {{"a digit after ESC [ [", kEsc + "[[5", within_hold, complete, broken, 3},
       {"a digit after ESC [ [", kEsc + "[[5", within_hold, complete, linux_function, 4, "", false,
        '5'}},
      {{"a blank after ESC [ [", kEsc + "[[ x", past_longest, complete, broken, 3},
       {"a blank after ESC [ [", kEsc + "[[ x", past_longest, complete, linux_function, 4, "",
        false, ' '}},
  };
  for (const Misplaced& c : cases) {
    expect_matches(c.ends_it, MisplacedBytes::end_the_sequence);
    expect_matches(c.goes_with_it, MisplacedBytes::go_with_it);
  }
}

// A reader decides on a sequence as soon as it is complete, and must never
// have to take that back when more bytes come behind it.
TEST(EscapeSequence, WhatIsCompleteStaysSoWhateverFollows) {
  const std::string sequences[] = {
      kEsc + "[A", kEsc + "[1;5C",      kCsi + "6~",    kEsc + "O2Q",   kEsc + "[[A",
      kEsc + "5",  kEsc + kEsc + "[6~", kEsc + "[12\r", kEsc + "[2$5A", kEsc + "[[5",
  };
  const std::string after[] = {"", "A", "5", kEsc, kCsi, "~"};
  for (MisplacedBytes misplaced : kBothReaders) {
    for (const std::string& sequence : sequences) {
      const EscapeSequence alone = match_escape_sequence(sequence, Pause::within_hold, misplaced);
      if (alone.match != SequenceMatch::complete) continue;
      for (const std::string& more : after) {
        SCOPED_TRACE(sequence.substr(1) + " then " + more);
        const EscapeSequence followed =
            match_escape_sequence(sequence + more, Pause::within_hold, misplaced);
        EXPECT_EQ(followed.match, SequenceMatch::complete);
        EXPECT_EQ(followed.length, alone.length);
        EXPECT_EQ(followed.form, alone.form);
      }
    }
  }
}

using namespace std::chrono_literals;
constexpr std::chrono::microseconds kHold = 100ms;

// The lone-ESC rule is KeyBytes's, and the KeyBytes tests below own it: an ESC
// alone is held for the hold and is a key once it is over; what comes within
// it goes with the ESC. The line's tests (player_keys_test.cpp and the visit
// and end-to-end tests over it) and the console's (key_decoder_test.cpp,
// console_posix_test.cpp) only show that their readers follow it.

struct Arrival {
  std::chrono::microseconds after;  // the pause before the bytes come
  std::string bytes;
};

// A reader that takes every key and sequence before each arrival, and once
// more long after the last: what it was given, as "key X" and "drop BYTES".
std::vector<std::string> read_by_a_reader(const std::vector<Arrival>& arrivals,
                                          MisplacedBytes misplaced) {
  KeyBytes held(kHold, misplaced);
  std::vector<std::string> given;
  std::chrono::microseconds now{1'000'000};
  auto take_all = [&] {
    for (;;) {
      KeyBytes::Taken taken = held.take(now);
      if (taken.what == KeyBytes::What::nothing) return;
      if (taken.what == KeyBytes::What::key) given.push_back("key " + std::string(1, taken.key));
      if (taken.what == KeyBytes::What::sequence) given.push_back("drop " + taken.sequence);
    }
  };
  for (const Arrival& arrival : arrivals) {
    // The reader looks when its hold would end, as a wait for input does.
    const std::optional<std::chrono::microseconds> due = held.key_due();
    if (due && *due < now + arrival.after) {
      const std::chrono::microseconds at_arrival = now + arrival.after;
      now = std::max(now, *due);
      take_all();
      now = at_arrival;
    } else {
      now += arrival.after;
    }
    take_all();
    held.add(arrival.bytes, now);
  }
  take_all();
  now += kHold;
  take_all();
  now += std::chrono::microseconds(kLongestPauseInAKey);
  take_all();
  EXPECT_TRUE(held.empty());
  return given;
}

// Byte by byte, `pause` apart.
std::vector<Arrival> apart(const std::string& bytes, std::chrono::microseconds pause) {
  std::vector<Arrival> arrivals;
  for (char byte : bytes) arrivals.push_back({pause, std::string(1, byte)});
  return arrivals;
}

// A slow link parts a key's bytes: a sequence once opened is one however
// late its rest comes, and only the byte after a lone ESC is judged by the
// hold (an Alt key within it, a key of its own after it).
TEST(KeyBytes, ASlowLinkNeverTurnsASequenceIntoKeys) {
  const std::string esc = kEsc;
  struct Case {
    const char* what;
    std::vector<Arrival> arrivals;
    std::vector<std::string> given;
  };
  const std::vector<std::string> home = {"drop " + kEsc + "[1~"};
  // A lone ESC is given out when its hold ends; the rest still goes with it.
  const std::vector<std::string> home_after_esc = {"key " + esc, "drop " + kEsc + "[1~"};
  const Case cases[] = {
      {"Home at once", {{0ms, kEsc + "[1~"}}, home},
      {"Home byte by byte within the hold", apart(kEsc + "[1~", 30ms), home},
      {"Home a hold apart", apart(kEsc + "[1~", kHold), home_after_esc},
      {"Home three holds apart", apart(kEsc + "[1~", 3 * kHold), home_after_esc},
      {"Home a second apart", apart(kEsc + "[1~", 1s), home_after_esc},
      {"Home with its ESC at once and the rest late",
       {{0ms, kEsc + "["}, {2s, "1"}, {2s, "~"}},
       home},
      {"PgDn after the 8-bit CSI a second apart", apart(kCsi + "6~", 1s), {"drop " + kCsi + "6~"}},
      {"F1 in application mode a second apart",
       apart(kEsc + "OP", 1s),
       {"key " + esc, "drop " + kEsc + "OP"}},
      {"Alt+1 within the hold", apart(kEsc + "1", 60ms), {"drop " + kEsc + "1"}},
      {"ESC, a pause of the hold, then a digit", apart(kEsc + "1", kHold), {"key " + esc, "key 1"}},
      {"ESC, a second, then Q", apart(kEsc + "Q", 1s), {"key " + esc, "key Q"}},
      {"an opener long after an ESC is a key",
       {{0ms, kEsc}, {kLongestPauseInAKey + 1ms, "["}, {0ms, "5"}},
       {"key " + esc, "key [", "key 5"}},
      {"a sequence that never completes is dropped, then a digit picks",
       {{0ms, kEsc + "[1"}, {kLongestPauseInAKey + 1ms, "5"}},
       {"drop " + kEsc + "[1", "key 5"}},
      {"a lone CSI whose rest never came",
       {{0ms, kCsi}, {kLongestPauseInAKey + 1ms, "5"}},
       {"drop " + kCsi, "key 5"}},
      {"Enter ends a late sequence and is a key",
       apart(kEsc + "[6\r", 1s),
       {"key " + esc, "drop " + kEsc + "[6", "key \r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (MisplacedBytes misplaced : kBothReaders) {
      EXPECT_EQ(read_by_a_reader(c.arrivals, misplaced), c.given);
    }
  }
}

// Bytes added with no look in between are judged as having come together.
TEST(KeyBytes, BytesAddedWithoutALookCameTogether) {
  KeyBytes held(kHold, MisplacedBytes::go_with_it);
  held.add(kEsc, 0us);
  held.add("1", std::chrono::microseconds(kHold) * 5);
  const KeyBytes::Taken taken = held.take(std::chrono::microseconds(kHold) * 5);
  EXPECT_EQ(taken.what, KeyBytes::What::sequence);
  EXPECT_EQ(taken.sequence, kEsc + "1");
}

// A reader's wait ends when a decision falls due: the hold for a lone ESC,
// the longest pause for a sequence begun, which is dropped then; never for
// an ESC given out, which what comes next is judged against.
TEST(KeyBytes, WhenADecisionFallsDue) {
  const std::chrono::microseconds at{5'000'000};
  const std::chrono::microseconds longest(kLongestPauseInAKey);
  KeyBytes held(kHold, MisplacedBytes::go_with_it);
  EXPECT_FALSE(held.decision_due());
  held.add(kEsc, at);
  EXPECT_EQ(held.key_due(), at + kHold);
  EXPECT_EQ(held.decision_due(), at + kHold);
  EXPECT_EQ(held.take(at + kHold).key, kEsc[0]);
  EXPECT_FALSE(held.key_due());
  EXPECT_FALSE(held.decision_due());
  EXPECT_EQ(held.held(), "");
  held.add("[", at + 1s);
  EXPECT_FALSE(held.key_due());
  EXPECT_EQ(held.decision_due(), at + 1s + longest);
  EXPECT_EQ(held.take(at + 1s + longest).what, KeyBytes::What::sequence);
  EXPECT_TRUE(held.empty());
  held.add("7", at + 5s);
  EXPECT_EQ(held.key_due(), at + 5s);
}

}  // namespace
}  // namespace vantorix
