/*
 * Feeds byte strings to decode_escape and compares the match, the key and the length with tables
 * of expected results. With more_may_come true, a table shows what the bytes settle by themselves;
 * with false, it shows what becomes of an unfinished sequence once the wait ends. The length
 * counts as much as the key, for it tells a caller where the next key starts. The last test turns
 * to bytes that start no sequence.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorix {
namespace {

std::string scan(unsigned char code) {
  return extended_key(code);
}

// The expected codes are plain numbers, not the scan_code names, so a changed constant shows up as
// a failure here and does not alter the expectation with it.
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
    // More bytes are allowed to come, so a complete answer shows that the final byte ends the
    // sequence without any wait.
    const KeyDecoding decoding = decode_escape(c.bytes, true);
    // substr(1) keeps the lead byte out of the failure message, where a terminal would act on an
    // ESC. It throws on an empty string, so a case needs at least one byte.
    EXPECT_EQ(decoding.match, KeyMatch::complete) << c.bytes.substr(1);
    EXPECT_EQ(decoding.key, c.key) << c.bytes.substr(1);
    EXPECT_EQ(decoding.length, c.bytes.size()) << c.bytes.substr(1);
  }
}

TEST(KeyDecoder, OnlyTheFirstKeyIsTaken) {
  // ESC [A is the key. The x and the second sequence stay for later calls, so the length is 3 of
  // the 7 bytes.
  const KeyDecoding decoding = decode_escape("\x1b[Ax\x1b[B", true);
  EXPECT_EQ(decoding.key, scan(0x48));
  EXPECT_EQ(decoding.length, 3u);
}

TEST(KeyDecoder, UnfinishedSequencesAskForMore) {
  // Each of these can still become a known key: ESC [15 lacks only the ~ of F5, and ESC [[ the
  // letter that picks a function key.
  for (std::string_view bytes :
       {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[1;", "\x1b[1;5", "\x1b[15", "\x1b[["}) {
    EXPECT_EQ(decode_escape(bytes, true).match, KeyMatch::need_more) << bytes.substr(1);
  }
}

// With the wait over, need_more is no longer an answer. An unfinished sequence is used up whole:
// ESC [1;5 gives length 5, so that its digits do not turn up afterwards as typed characters.
TEST(KeyDecoder, WhenTheWaitIsOverALoneEscapeIsTheEscapeKeyAndTheRestIsNoKey) {
  struct Case {
    std::string_view bytes;
    KeyMatch match;
    std::string key;
    std::size_t length;
  };
  const Case cases[] = {
      {"\x1b", KeyMatch::complete, "\x1b", 1},
      // A lone CSI is the byte it is, as any byte of 80h or more.
      {"\x9b", KeyMatch::not_escape, "", 0},
      // The start of a sequence, or Alt+[ and Alt+O, which look the same.
      {"\x1b[", KeyMatch::complete, "", 2},
      {"\x1bO", KeyMatch::complete, "", 2},
      {"\x1b[1;5", KeyMatch::complete, "", 5},
      {"\x9b"
       "1;5",
       KeyMatch::complete, "", 4},
      {"\x1b\x1b", KeyMatch::complete, "", 2},  // Alt+Escape
      {"\x1b\x9b", KeyMatch::complete, "", 2},
  };
  for (const Case& c : cases) {
    const KeyDecoding decoding = decode_escape(c.bytes, false);
    EXPECT_EQ(decoding.match, c.match) << c.bytes.substr(1);
    EXPECT_EQ(decoding.key, c.key) << c.bytes.substr(1);
    EXPECT_EQ(decoding.length, c.length) << c.bytes.substr(1);
  }
}

// ESC and the key after it go together: ESC 8x gives 2 and leaves the x. If that key is a sequence
// itself, its length is added to the first ESC: ESC ESC [A gives 1 + 3 = 4.
TEST(KeyDecoder, AnAltKeyIsIgnoredWithItsKey) {
  struct Case {
    std::string_view bytes;
    std::size_t length;
  };
  // Literals are split where a hex digit follows the escape. A \x escape takes in all the hex
  // digits after it, so an unsplit \x1b1 would be one number too large for a char.
  const Case cases[] = {
      {"\x1b"
       "1",
       2},
      {"\x1b"
       "8x",
       2},
      {"\x1bq", 2},
      {"\x1bQ", 2},
      {"\x1b\r", 2},
      {"\x1b\x7f", 2},
      {"\x1b\xe9", 2},
      {"\x1b\x1b"
       "1",
       3},
      {"\x1b\x1b[A", 4},  // Alt+Up, as rxvt sends it
      {"\x1b\x1b[6~7", 5},
      {"\x1b\x9b"
       "A",
       3},
  };
  for (const Case& c : cases) {
    // The bytes already hold the whole key, so the answer must not depend on whether more may
    // come.
    for (bool more_may_come : {true, false}) {
      const KeyDecoding decoding = decode_escape(c.bytes, more_may_come);
      EXPECT_EQ(decoding.match, KeyMatch::complete) << c.bytes.substr(1);
      EXPECT_EQ(decoding.key, "") << c.bytes.substr(1);
      EXPECT_EQ(decoding.length, c.length) << c.bytes.substr(1);
    }
  }
  // The Alt key of a sequence waits for the sequence's end.
  for (std::string_view bytes : {"\x1b\x1b", "\x1b\x1b[", "\x1b\x1b[1;3", "\x1b\x9b"}) {
    // ESC ESC may still grow into Alt+Up, so it counts as Alt+Escape only when the wait has ended.
    EXPECT_EQ(decode_escape(bytes, true).match, KeyMatch::need_more) << bytes.substr(1);
  }
}

// 9Bh does the work of two bytes, so lengths are one less than with ESC [: 9Bh A gives 2, ESC [A
// gives 3. In the last case CR cannot belong to the sequence; it ends it at length 3 and stays to
// be read as a key.
TEST(KeyDecoder, TheEightBitCsiStartsASequenceAsEscBracketDoes) {
  struct Case {
    std::string_view bytes;
    std::string key;
    std::size_t length;
  };
  const Case cases[] = {
      {"\x9b"
       "A",
       scan(0x48), 2},
      {"\x9b"
       "6~",
       scan(0x51), 3},
      {"\x9b"
       "1;5C",
       scan(0x4D), 5},
      {"\x9b"
       "2J",
       "", 3},  // no key of ours: ignored, and its digit with it
      {"\x9b"
       "12\r",
       "", 3},
  };
  for (const Case& c : cases) {
    const KeyDecoding decoding = decode_escape(c.bytes, true);
    EXPECT_EQ(decoding.match, KeyMatch::complete) << c.bytes.substr(1);
    EXPECT_EQ(decoding.key, c.key) << c.bytes.substr(1);
    EXPECT_EQ(decoding.length, c.length) << c.bytes.substr(1);
  }
  for (std::string_view bytes : {"\x9b",
                                 "\x9b"
                                 "2",
                                 "\x9b"
                                 "1;"}) {
    EXPECT_EQ(decode_escape(bytes, true).match, KeyMatch::need_more) << bytes.substr(1);
  }
}

// The cut falls at 32 bytes. All 42 bytes at once must give the same length as the first 32 alone,
// or the keys read would depend on how the input happened to be split.
TEST(KeyDecoder, AChainOfEscapesIsCutAlikeHoweverItArrives) {
  const std::string bytes = std::string(40, '\x1b') + "[A";
  const KeyDecoding at_once = decode_escape(bytes, true);
  const KeyDecoding so_far = decode_escape(bytes.substr(0, 32), true);
  EXPECT_EQ(at_once.match, KeyMatch::complete);
  EXPECT_EQ(at_once.key, "");
  EXPECT_EQ(at_once.length, 32u);
  EXPECT_EQ(so_far.length, 32u);
}

// A sequence without a key here is used up to its final byte and no further: ESC [200~paste gives
// 6, and the letters of paste are left as ordinary keys.
TEST(KeyDecoder, UnknownSequencesAreSwallowed) {
  struct Case {
    std::string_view bytes;
    std::size_t length;
  };
  const Case
      cases[] =
          {
              {"\x1b[99~", 5},   {"\x1b[Z", 3},   {"\x1b[200~paste", 6}, {"\x1b[?1;2c", 7},
              {"\x1bOM", 3},     {"\x1b[23~", 5}, {"\x1b[1 q", 5},       {"\x1b[~", 3},
              {"\x1b[12\rA", 4},  // a byte that cannot be in a sequence ends it, and stays
              {"\x1b[[Z", 4},
          };
  for (const Case& c : cases) {
    const KeyDecoding decoding = decode_escape(c.bytes, true);
    EXPECT_EQ(decoding.match, KeyMatch::complete) << c.bytes.substr(1);
    EXPECT_EQ(decoding.key, "") << c.bytes.substr(1);
    EXPECT_EQ(decoding.length, c.length) << c.bytes.substr(1);
  }
}

// These 42 bytes have no final byte. The answer must be complete even while more may come, or a
// caller would go on collecting bytes without end.
TEST(KeyDecoder, ASequenceThatNeverEndsIsDropped) {
  const std::string junk = "\x1b[" + std::string(40, '1');
  const KeyDecoding decoding = decode_escape(junk, true);
  EXPECT_EQ(decoding.match, KeyMatch::complete);
  EXPECT_EQ(decoding.key, "");
  // More than 2 shows that digits are dropped as well, not just the ESC [ before them.
  EXPECT_GT(decoding.length, 2u);
}

// ESC [, 30 zeros and A make 33 bytes, one more than the second call sees. The A must not complete
// a key in the first call, since a caller that had only 32 bytes has already dropped the sequence.
TEST(KeyDecoder, AnOverlongSequenceIsCutAlikeHoweverItArrives) {
  const std::string bytes = "\x1b[" + std::string(30, '0') + "A";
  const KeyDecoding at_once = decode_escape(bytes, true);
  const KeyDecoding so_far = decode_escape(bytes.substr(0, 32), true);
  EXPECT_EQ(at_once.match, KeyMatch::complete);
  EXPECT_EQ(at_once.key, "");
  EXPECT_EQ(at_once.length, so_far.length);
  EXPECT_EQ(so_far.key, "");
}

TEST(KeyDecoder, OrdinaryBytesAreNotEscapes) {
  EXPECT_EQ(decode_escape("a", true).match, KeyMatch::not_escape);
  // Only the first byte decides; the ESC after the CR waits for its own call.
  EXPECT_EQ(decode_escape("\r\x1b", true).match, KeyMatch::not_escape);
  EXPECT_EQ(terminal_key_byte(127), 8);
  EXPECT_EQ(terminal_key_byte(8), 8);
  EXPECT_EQ(terminal_key_byte('\n'), 13);
  EXPECT_EQ(terminal_key_byte('\r'), 13);
  EXPECT_EQ(terminal_key_byte('q'), 'q');
}

}  // namespace
}  // namespace vantorix
