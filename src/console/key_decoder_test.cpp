#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorix {
namespace {

std::string scan(unsigned char code) {
  return extended_key(code);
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
    const KeyDecoding decoding = decode_escape(c.bytes, true);
    EXPECT_EQ(decoding.match, KeyMatch::complete) << c.bytes.substr(1);
    EXPECT_EQ(decoding.key, c.key) << c.bytes.substr(1);
    EXPECT_EQ(decoding.length, c.bytes.size()) << c.bytes.substr(1);
  }
}

TEST(KeyDecoder, OnlyTheFirstKeyIsTaken) {
  const KeyDecoding decoding = decode_escape("\x1b[Ax\x1b[B", true);
  EXPECT_EQ(decoding.key, scan(0x48));
  EXPECT_EQ(decoding.length, 3u);
}

TEST(KeyDecoder, UnfinishedSequencesAskForMore) {
  for (std::string_view bytes :
       {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[1;", "\x1b[1;5", "\x1b[15", "\x1b[["}) {
    EXPECT_EQ(decode_escape(bytes, true).match, KeyMatch::need_more) << bytes.substr(1);
  }
}

TEST(KeyDecoder, WhenTheWaitIsOverTheEscapeStandsAlone) {
  for (std::string_view bytes : {"\x1b", "\x1b[", "\x1bO", "\x1b[1;5"}) {
    const KeyDecoding decoding = decode_escape(bytes, false);
    EXPECT_EQ(decoding.match, KeyMatch::complete) << bytes.substr(1);
    EXPECT_EQ(decoding.key, "\x1b") << bytes.substr(1);
    EXPECT_EQ(decoding.length, 1u) << bytes.substr(1);
  }
}

TEST(KeyDecoder, EscapeBeforeAnOrdinaryByteIsTheEscapeKey) {
  for (std::string_view bytes : {"\x1bx", "\x1b\x1b[A", "\x1b\r"}) {
    const KeyDecoding decoding = decode_escape(bytes, true);
    EXPECT_EQ(decoding.match, KeyMatch::complete);
    EXPECT_EQ(decoding.key, "\x1b");
    EXPECT_EQ(decoding.length, 1u);
  }
}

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

TEST(KeyDecoder, ASequenceThatNeverEndsIsDropped) {
  const std::string junk = "\x1b[" + std::string(40, '1');
  const KeyDecoding decoding = decode_escape(junk, true);
  EXPECT_EQ(decoding.match, KeyMatch::complete);
  EXPECT_EQ(decoding.key, "");
  EXPECT_GT(decoding.length, 2u);
}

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
  EXPECT_EQ(decode_escape("\r\x1b", true).match, KeyMatch::not_escape);
  EXPECT_EQ(terminal_key_byte(127), 8);
  EXPECT_EQ(terminal_key_byte(8), 8);
  EXPECT_EQ(terminal_key_byte('\n'), 13);
  EXPECT_EQ(terminal_key_byte('\r'), 13);
  EXPECT_EQ(terminal_key_byte('q'), 'q');
}

}  // namespace
}  // namespace vantorix
