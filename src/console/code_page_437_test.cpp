#include "console/code_page_437.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorix {
namespace {

TEST(CodePage437, GlyphsOfSampleBytes) {
  struct Case {
    unsigned char byte;
    std::string_view glyph;
  };
  const Case cases[] = {
      {0x1B, "←"}, {0x01, "☺"}, {0x07, "•"}, {0x0A, "◙"}, {0x0D, "♪"}, {0x1F, "▼"},
      {0x7F, "⌂"}, {0x80, "Ç"}, {0xE1, "ß"}, {0xB0, "░"}, {0xC4, "─"}, {0xDB, "█"},
      {0xFE, "■"}, {0x20, " "}, {'A', "A"},  {'~', "~"},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437_glyph(c.byte), c.glyph) << int(c.byte);
}

TEST(CodePage437, NoByteReachesTheTerminalAsAControl) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string_view glyph = cp437_glyph(static_cast<unsigned char>(byte));
    ASSERT_FALSE(glyph.empty()) << byte;
    for (char out : glyph) {
      const auto value = static_cast<unsigned char>(out);
      EXPECT_FALSE(value < 32 || value == 127) << "byte " << byte;
    }
    // UTF-8 C1 controls (U+0080 to U+009F) would act on a terminal too.
    if (glyph.size() == 2 && static_cast<unsigned char>(glyph[0]) == 0xC2) {
      EXPECT_GE(static_cast<unsigned char>(glyph[1]), 0xA0) << "byte " << byte;
    }
  }
}

TEST(CodePage437, TextIsConvertedByteForByte) {
  EXPECT_EQ(cp437_to_utf8("plain ASCII 123"), "plain ASCII 123");
  EXPECT_EQ(cp437_to_utf8(std::string("\x1b[2J\x80\r\n", 7)), "←[2JÇ♪◙");
  EXPECT_EQ(cp437_to_utf8(std::string("a\0b", 3)), "a b");
  EXPECT_EQ(cp437_to_utf8(""), "");
}

// Runs of printable ASCII and looked-up bytes, in every order, added to what
// the output already holds.
TEST(CodePage437, AppendingGivesEachByteItsGlyphAfterWhatWasThere) {
  std::string text;
  std::string glyphs = "kept";
  for (int byte = 0; byte < 256; ++byte) {
    text += static_cast<char>(byte);
    glyphs += cp437_glyph(static_cast<unsigned char>(byte));
  }
  text += "tail";
  glyphs += "tail";
  std::string out = "kept";
  append_cp437_as_utf8(out, text);
  EXPECT_EQ(out, glyphs);

  // The same, one byte at a time, as a menu text is shown.
  std::string one_by_one = "kept";
  for (char byte : text) append_cp437_as_utf8(one_by_one, byte);
  EXPECT_EQ(one_by_one, glyphs);
}

}  // namespace
}  // namespace vantorix
