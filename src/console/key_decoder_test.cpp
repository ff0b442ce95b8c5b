#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vantorix {
namespace {

using namespace std::chrono_literals;

std::string scan(unsigned char code) {
  return extended_key(code);
}

const std::string kEscape = "\x1b";
constexpr std::chrono::microseconds kHold = 50ms;

// The keys a terminal keyboard's bytes give, all come at once: what is
// complete at once, then what the end of every wait decides.
std::vector<std::string> keys_of(std::string_view bytes) {
  KeyBytes held(kHold, MisplacedBytes::end_the_sequence);
  held.add(bytes, 0us);
  std::vector<std::string> keys;
  for (std::chrono::microseconds now : {0us, std::chrono::microseconds(kLongestPauseInAKey)}) {
    while (true) {
      std::string key = take_terminal_key(held, now);
      if (key.empty()) break;
      keys.push_back(key);
    }
  }
  EXPECT_TRUE(held.empty());
  return keys;
}

// Nothing is given while more may come.
bool waits_for_more(std::string_view bytes) {
  KeyBytes held(kHold, MisplacedBytes::end_the_sequence);
  held.add(bytes, 0us);
  return take_terminal_key(held, 0us).empty() && !held.empty();
}

TEST(KeyDecoder, CompleteSequencesGiveNulAndTheScanCode) {
  struct Case {
    std::string_view bytes;
    std::string key;
  };
  const Case cases[] = {
      {"\x1b[A", scan(0x48)},
      {"\x1b[B", scan(0x50)},
      {"\x1b[C", scan(0x4D)},
      {"\x1b[D", scan(0x4B)},
      {"\x1bOA", scan(0x48)},
      {"\x1bOB", scan(0x50)},
      {"\x1bOC", scan(0x4D)},
      {"\x1bOD", scan(0x4B)},
      {"\x1b[H", scan(0x47)},
      {"\x1b[F", scan(0x4F)},
      {"\x1bOH", scan(0x47)},
      {"\x1bOF", scan(0x4F)},
      {"\x1b[1~", scan(0x47)},
      {"\x1b[7~", scan(0x47)},
      {"\x1b[4~", scan(0x4F)},
      {"\x1b[8~", scan(0x4F)},
      {"\x1b[2~", scan(0x52)},
      {"\x1b[3~", scan(0x53)},
      {"\x1b[5~", scan(0x49)},
      {"\x1b[6~", scan(0x51)},
      {"\x1bOP", scan(0x3B)},
      {"\x1bOQ", scan(0x3C)},
      {"\x1bOR", scan(0x3D)},
      {"\x1bOS", scan(0x3E)},
      {"\x1b[11~", scan(0x3B)},
      {"\x1b[12~", scan(0x3C)},
      {"\x1b[13~", scan(0x3D)},
      {"\x1b[14~", scan(0x3E)},
      {"\x1b[15~", scan(0x3F)},
      {"\x1b[17~", scan(0x40)},
      {"\x1b[18~", scan(0x41)},
      {"\x1b[19~", scan(0x42)},
      {"\x1b[20~", scan(0x43)},
      {"\x1b[21~", scan(0x44)},
      {"\x1b[[A", scan(0x3B)},
      {"\x1b[[E", scan(0x3F)},
      // Modifiers (shift, ctrl, alt) do not change the key.
      {"\x1b[1;5A", scan(0x48)},
      {"\x1b[1;2D", scan(0x4B)},
      {"\x1b[3;5~", scan(0x53)},
      {"\x1b[1;2P", scan(0x3B)},
      {"\x1b[5;3~", scan(0x49)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_of_sequence(c.bytes), c.key) << c.bytes.substr(1);
    EXPECT_EQ(keys_of(c.bytes), std::vector<std::string>{c.key}) << c.bytes.substr(1);
  }
}

TEST(KeyDecoder, EachKeyInARowIsTaken) {
  EXPECT_EQ(keys_of("\x1b[Ax\x1b[B"), (std::vector<std::string>{scan(0x48), "x", scan(0x50)}));
}

TEST(KeyDecoder, UnfinishedSequencesAskForMore) {
  for (std::string_view bytes :
       {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[1;", "\x1b[1;5", "\x1b[15", "\x1b[[", "\x9b",
        "\x9b"
        "2",
        "\x9b"
        "1;"}) {
    EXPECT_TRUE(waits_for_more(bytes)) << bytes.substr(1);
  }
}

TEST(KeyDecoder, ALoneEscapeIsTheEscapeKeyAndWhatNeverEndsIsNoKey) {
  struct Case {
    std::string_view bytes;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"\x1b", {kEscape}},
      // The start of a sequence, or Alt+[ and Alt+O, which look the same; a
      // lone CSI opens a sequence as ESC [ does.
      {"\x1b[", {}},
      {"\x1bO", {}},
      {"\x1b[1;5", {}},
      {"\x9b", {}},
      {"\x9b"
       "1;5",
       {}},
      {"\x1b\x1b", {}},  // Alt+Escape
      {"\x1b\x9b", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_of(c.bytes), c.keys) << c.bytes.substr(1);
}

TEST(KeyDecoder, AnAltKeyIsIgnoredWithItsKey) {
  struct Case {
    std::string_view bytes;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"\x1b"
       "1",
       {}},
      {"\x1b"
       "8x",
       {"x"}},
      {"\x1bq", {}},
      {"\x1bQ", {}},
      {"\x1b\r", {}},
      {"\x1b\x7f", {}},
      {"\x1b\xe9", {}},
      {"\x1b\x1b"
       "1",
       {}},
      {"\x1b\x1b[A", {}},  // Alt+Up, as rxvt sends it
      {"\x1b\x1b[6~7", {"7"}},
      {"\x1b\x9b"
       "A",
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_of(c.bytes), c.keys) << c.bytes.substr(1);
  // The Alt key of a sequence waits for the sequence's end.
  for (std::string_view bytes : {"\x1b\x1b", "\x1b\x1b[", "\x1b\x1b[1;3", "\x1b\x9b"}) {
    EXPECT_TRUE(waits_for_more(bytes)) << bytes.substr(1);
  }
}

TEST(KeyDecoder, TheEightBitCsiStartsASequenceAsEscBracketDoes) {
  struct Case {
    std::string_view bytes;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"\x9b"
       "A",
       {scan(0x48)}},
      {"\x9b"
       "6~",
       {scan(0x51)}},
      {"\x9b"
       "1;5C",
       {scan(0x4D)}},
      {"\x9b"
       "2J",
       {}},  // no key of ours: ignored, and its digit with it
      {"\x9b"
       "12\r",
       {std::string(1, kEnterKey)}},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_of(c.bytes), c.keys) << c.bytes.substr(1);
}

// Past the longest sequence a terminal sends, the bytes held are cut there
// as junk, whether they came at once or in pieces.
TEST(KeyDecoder, WhatRunsOnIsCutAtTheLongestAlikeHoweverItArrives) {
  const std::string runs_on[] = {std::string(40, '\x1b') + "[A", "\x1b[" + std::string(40, '1'),
                                 "\x1b[" + std::string(30, '0') + "A"};
  for (const std::string& bytes : runs_on) {
    KeyBytes in_pieces(kHold, MisplacedBytes::end_the_sequence);
    std::vector<std::string> keys;
    for (std::size_t at = 0; at < bytes.size(); at += 32) {
      in_pieces.add(bytes.substr(at, 32), 0us);
      while (true) {
        std::string key = take_terminal_key(in_pieces, 0us);
        if (key.empty()) break;
        keys.push_back(key);
      }
    }
    EXPECT_EQ(take_terminal_key(in_pieces, std::chrono::microseconds(kLongestPauseInAKey)), "");
    EXPECT_EQ(keys, keys_of(bytes)) << bytes.substr(1);
    // Only what is past the cut is left to be keys.
    EXPECT_EQ(keys.size(), bytes.substr(32).find_first_not_of("1A") == std::string::npos
                               ? bytes.size() - 32
                               : 0u)
        << bytes.substr(1);
  }
}

TEST(KeyDecoder, UnknownSequencesAreSwallowed) {
  struct Case {
    std::string_view bytes;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"\x1b[99~", {}},
      {"\x1b[Z", {}},
      {"\x1b[200~paste", {"p", "a", "s", "t", "e"}},
      {"\x1b[?1;2c", {}},
      {"\x1bOM", {}},
      {"\x1b[23~", {}},
      {"\x1b[1 q", {}},
      {"\x1b[~", {}},
      // A byte that cannot be in a sequence ends it, and stays.
      {"\x1b[12\rA", {std::string(1, kEnterKey), "A"}},
      {"\x1b[[Z", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_of(c.bytes), c.keys) << c.bytes.substr(1);
}

TEST(KeyDecoder, OrdinaryBytesAreKeysOfTheirOwn) {
  EXPECT_EQ(keys_of("a"), std::vector<std::string>{"a"});
  EXPECT_EQ(keys_of("\r\x1b"), (std::vector<std::string>{"\r", kEscape}));
  EXPECT_EQ(terminal_key_byte(127), 8);
  EXPECT_EQ(terminal_key_byte(8), 8);
  EXPECT_EQ(terminal_key_byte('\n'), 13);
  EXPECT_EQ(terminal_key_byte('\r'), 13);
  EXPECT_EQ(terminal_key_byte('q'), 'q');
}

}  // namespace
}  // namespace vantorix
