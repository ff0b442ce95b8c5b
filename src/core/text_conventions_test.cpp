// Tests of the number, text, clock and line rules.
#include "core/text_conventions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "core/failure.h"
#include "testing/memory_file_system.h"

namespace vantorix {
namespace {

using namespace std::string_literals;

struct NumberCase {
  // A std::string, because some cases hold a NUL byte: with the s suffix the literal keeps its
  // full length, where a pointer to characters would end at the NUL.
  std::string text;
  double value;
};

// Blanks inside a decimal number are passed over, so "1 2" is 12, but after "&" the digits must
// stand together: "&H1 F" stops at the blank and gives 1. A CR is not among the leading bytes
// skipped, so "\r12" gives 0, while "1\r2" gives 12 because the number has begun by then.
TEST(NumericValue, ReadsTheNumberATextBeginsWith) {
  const NumberCase cases[] = {
      {"", 0},
      {"  12", 12},
      {"\t\n12", 12},
      {"1 2", 12},
      {"1\t2\r3\n4", 1234},
      {"12abc", 12},
      {"abc", 0},
      {"FOSSIL", 0},
      {"-3", -3},
      {"+7", 7},
      {"- 3", -3},
      {"3.5", 3.5},
      {".25", 0.25},
      {"5.", 5},
      {"1.2.3", 1.2},
      {"1E2", 100},
      {"1e2", 100},
      {"1D2", 100},
      {"1d-2", 0.01},
      {"2.5E+1", 25},
      {"1 E 2", 100},
      {"1E", 1},
      {"1E+", 1},
      {"1Ex", 1},
      {"1E2.5", 100},
      {"03", 3},
      {"0.1", 0.1},
      {"-", 0},
      {".", 0},
      {"-.", 0},
      {"E5", 0},
      {"+-3", 0},
      {"&H1F", 31},
      {"&h1f", 31},
      {"&HFF ", 255},
      {"&H1 F", 1},
      {"&17", 15},
      {"&O17", 15},
      {"&o17", 15},
      {"&18", 1},
      {"&9", 0},
      {"&", 0},
      {"&H", 0},
      {"  &H10", 16},
      {"-&H10", 0},
      {"12%", 12},
      {"12&3", 12},
      {"12!", 12},
      {"1.5#", 1.5},
      {"\r12", 0},
      {"1\r2", 12},
      {"\0"
       "5"s,
       0},
      {"\0"
       "X"s,
       0},
      {"5\0"
       "5"s,
       5},
  };
  for (const auto& test_case : cases) {
    // Compared without a tolerance: "0.1" and "1d-2" must give the very doubles the compiler makes
    // of 0.1 and 0.01.
    EXPECT_EQ(numeric_value(test_case.text), test_case.value) << "text [" << test_case.text << "]";
  }
}

TEST(NumericValue, HugeExponentsGiveInfinityOrZero) {
  EXPECT_TRUE(std::isinf(numeric_value("1E99999")));
  EXPECT_EQ(numeric_value("1E-99999"), 0);
  // Infinity less its floor is NaN, so neither rounding test holds and the value stays infinite.
  // It then fails the range test, and its sign picks the end of the range.
  EXPECT_EQ(whole_number(numeric_value("1E99999")), 32767);
  EXPECT_EQ(whole_number(numeric_value("-1E99999")), -32768);
}

struct WholeCase {
  double value;
  std::int16_t whole;
};

// Rounding starts from the floor, also below zero: -2.5 has the floor -3, which is odd, so the
// half goes up to -2. The range is tested after rounding: 32767.5 becomes 32768 and is clamped,
// while -32768.5 becomes -32768 and just fits.
TEST(WholeNumber, RoundsHalfToEvenAndClamps) {
  const WholeCase cases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-3.5, -4},
      {-0.5, 0},
      {2.6, 3},
      {2.4, 2},
      {-2.6, -3},
      {0, 0},
      {32767, 32767},
      {32767.4, 32767},
      {32767.5, 32767},
      {40000, 32767},
      {-32768, -32768},
      {-32768.5, -32768},
      {-40000, -32768},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 32767},
      {-std::numeric_limits<double>::infinity(), -32768},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(whole_number(test_case.value), test_case.whole) << "value " << test_case.value;
  }
}

TEST(WholeNumber, ThirtyTwoBitsRoundTheSameWay) {
  EXPECT_EQ(whole_number_32(38400), 38400);
  // Both values lie halfway, and they go opposite ways: 115200 is even and stays, 115201 is odd
  // and moves up to 115202.
  EXPECT_EQ(whole_number_32(115200.5), 115200);
  EXPECT_EQ(whole_number_32(115201.5), 115202);
  EXPECT_EQ(whole_number_32(-2.5), -2);
  EXPECT_EQ(whole_number_32(1e12), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(whole_number_32(-1e12), std::numeric_limits<std::int32_t>::min());
  // NaN is answered before any rounding, since no range test holds for it and converting it to an
  // integer has no defined result.
  EXPECT_EQ(whole_number_32(std::numeric_limits<double>::quiet_NaN()), 0);
}

// The smallest int is the hard case: its positive value does not fit an int, so number_text widens
// to long long before it drops the sign.
TEST(NumberText, PutsASignPositionBeforeTheDigits) {
  const std::pair<int, std::string> cases[] = {
      {0, " 0"},         {45, " 45"},
      {480, " 480"},     {9, " 9"},
      {-5, "-5"},        {-32768, "-32768"},
      {32767, " 32767"}, {std::numeric_limits<int>::min(), "-2147483648"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(number_text(value), text) << value;
}

TEST(UpperCase, ChangesOnlyTheLettersAToZ) {
  EXPECT_EQ(upper_case("q"), "Q");
  EXPECT_EQ(upper_case("Q"), "Q");
  // The signs at the end are the neighbours of the letter ranges: "`" and "{" stand just outside a
  // to z, "@" and "[" just outside A to Z. A range test that is off by one would change them or
  // show here.
  EXPECT_EQ(upper_case("c:\\doors\\menu z{`@["), "C:\\DOORS\\MENU Z{`@[");
  EXPECT_EQ(upper_case("\x84\x81\xe9"), "\x84\x81\xe9");
  EXPECT_EQ(upper_case("a\0b"s), "A\0B"s);
}

// The arguments are joined first and the leading blanks dropped after. An empty first argument
// leaves only its joining blank, which goes; an empty last one leaves a blank that stays, so "2"
// and "" give "2 ". A tab is no blank here and stops the skipping.
TEST(CommandTail, JoinsArgumentsSkipsLeadingBlanksAndKeepsTrailingOnes) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"   "}, ""},
      {{"   install"}, "INSTALL"},
      {{"", "config"}, "CONFIG"},
      {{"2 "}, "2 "},
      {{"2", ""}, "2 "},
      {{"a", "b", "c"}, "A B C"},
      {{"\tx"}, "\tX"},
      {{"  x  y  "}, "X  Y  "},
      {{"\x84t"}, "\x84T"},
  };
  for (const auto& [arguments, tail] : cases) EXPECT_EQ(command_tail(arguments), tail) << tail;
}

struct ClockCase {
  TimeOfDay time;
  std::string text;
  int minute;
};

// At 10:59:59.50 the seconds reach 60 and carry into the minutes, which reach 60 and carry into
// the hour. The minute is taken from the rounded text, so 12:30:59.50 already counts as minute 31.
TEST(Clock, RoundsTheHundredthsIntoTheSecondsWithCarry) {
  const ClockCase cases[] = {
      {{10, 59, 59, 50}, "11:00:00", 0},  {{10, 59, 59, 49}, "10:59:59", 59},
      {{23, 59, 59, 50}, "24:00:00", 0},  {{0, 0, 0, 0}, "00:00:00", 0},
      {{9, 5, 7, 99}, "09:05:08", 5},     {{12, 30, 59, 50}, "12:31:00", 31},
      {{12, 30, 58, 50}, "12:30:59", 30},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(clock_text(test_case.time), test_case.text);
    EXPECT_EQ(clock_minute(test_case.time), test_case.minute) << test_case.text;
  }
}

// Every line the reader gives until at_end, and whether one more read fails.
std::vector<std::string> all_lines(const std::string& content) {
  LineReader reader(content);
  std::vector<std::string> lines;
  while (!reader.at_end()) lines.push_back(reader.read_line());
  // The read past the end must throw. ADD_FAILURE marks the test as failed without leaving the
  // function, so the lines are still returned and compared.
  try {
    reader.read_line();
    ADD_FAILURE() << "a read after at_end succeeded";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::input_past_end);
  }
  return lines;
}

// A line end closes a line and opens none: "AB\r\n" is one line, and "\r\n" alone is one empty
// line. NUL bytes go before the lines are split, so a CR and a LF with a NUL between them are one
// line end, not two.
TEST(LineReader, SplitsBytesIntoLines) {
  using Lines = std::vector<std::string>;
  const std::pair<std::string, Lines> cases[] = {
      // CR LF
      {"AB\r\nXY\r\n", {"AB", "XY"}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      // a CR alone
      {"AB\rXY", {"AB", "XY"}},
      {"\r\r", {"", ""}},
      // a LF alone, as Linux editors write it
      {"AB\nXY\n", {"AB", "XY"}},
      {"AB\nXY", {"AB", "XY"}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      // mixed in one file; a LF before a CR is a line end of its own
      {"A\r\nB\nC\rD", {"A", "B", "C", "D"}},
      {"AB\nXY\r\n", {"AB", "XY"}},
      {"A\r\n\nB\r\n", {"A", "", "B"}},
      {"A\n\r\nB", {"A", "", "B"}},
      {"A\n\rB\rC", {"A", "", "B", "C"}},
      {"A\n\r\rB", {"A", "", "", "B"}},
      {"A\rB\r\rC\nD\rE\r\n", {"A", "B", "", "C", "D", "E"}},
      // byte 26 ends the data
      {"AB\r\n\x1aXY\r\n", {"AB"}},
      {"AB\n\x1aXY\n", {"AB"}},
      {"A\x1a\nB", {"A"}},
      {"\x1a", {}},
      // no line end at the end
      {"AB", {"AB"}},
      {"AB\r\nXY", {"AB", "XY"}},
      {"", {}},
      // NUL bytes count for nothing, also between CR and LF
      {"A\0B\r\0\nC"s, {"AB", "C"}},
      {"A\0\nB"s, {"A", "B"}},
      {"\0\0"s, {}},
      {"AB\r\n\0"s, {"AB"}},
      {"A\x1a\r\nB", {"A"}},
      {"\xff\xfe\r\n", {"\xff\xfe"}},
  };
  for (const auto& [content, lines] : cases) {
    EXPECT_EQ(all_lines(content), lines) << "content [" << content << "]";
  }
}

TEST(LineReader, AtEndLooksOneByteAhead) {
  LineReader reader("AB\r\n");
  EXPECT_FALSE(reader.at_end());
  EXPECT_EQ(reader.read_line(), "AB");
  // The line end is taken together with its line, so the end shows as soon as "AB" is read, and a
  // loop on at_end gets no extra empty line.
  EXPECT_TRUE(reader.at_end());
}

TEST(LineReader, AVeryLongLineIsReadWhole) {
  // 70000 is more than a 16-bit count can hold (65535), so a length kept in 16 bits would show
  // here.
  const std::string line(70000, 'x');
  EXPECT_EQ(all_lines(line + "\r\n"), std::vector<std::string>{line});
}

std::vector<int> all_wholes(const std::string& content, int count) {
  LineReader reader(content);
  std::vector<int> numbers;
  // count must not exceed the items in the content: value() throws on an empty answer, which fails
  // the test.
  for (int i = 0; i < count; ++i) numbers.push_back(reader.read_whole().value());
  return numbers;
}

// An empty item counts as 0, so ",,4" gives 0, 0, 4. Blanks before a comma go with the item, so "3
// , 5" is two items. At most one line end is taken per item: in "5\n\r\n6" the CR LF left over
// ends an empty item, hence the 0 in the middle.
TEST(ReadWhole, ReadsItemsSeparatedByBlanksCommasAndLineEnds) {
  const std::tuple<std::string, int, std::vector<int>> cases[] = {
      {"4\r\n  8  \r\n0\r\n1\r\n2\r\n", 5, {4, 8, 0, 1, 2}},
      {"3,5\r\n", 2, {3, 5}},
      {"3 , 5\r\n", 2, {3, 5}},
      {"3 5", 2, {3, 5}},
      {"\r\n7\r\n", 2, {0, 7}},
      {",,4", 3, {0, 0, 4}},
      {"2.5\r\n3.5", 2, {2, 4}},
      {"&H10,-3", 2, {16, -3}},
      {"5X\r\n6", 2, {5, 6}},
      {"5\r6", 2, {5, 6}},
      {"4\n  8  \n0\n1\n2\n", 5, {4, 8, 0, 1, 2}},
      {"\n7\n", 2, {0, 7}},
      {"3,5\n9", 3, {3, 5, 9}},
      {"5\n\r\n6", 3, {5, 0, 6}},
      {"32767,-32768", 2, {32767, -32768}},
      {"1\r\n\x1a"
       "2\r\n",
       1,
       {1}},
  };
  for (const auto& [content, count, numbers] : cases) {
    EXPECT_EQ(all_wholes(content, count), numbers) << "content [" << content << "]";
  }
}

// Past the last item the reader answers nothing; a number out of range is a
// failure of its own kind.
TEST(ReadWhole, AnswersNothingPastTheLastItemAndFailsOutOfRange) {
  // An empty kind stands for the cases where the read must return nothing and not throw.
  const std::optional<FailureKind> at_end;
  // Unlike whole_number, read_whole does not clamp: "32767.5" rounds to 32768 and fails.
  const std::tuple<std::string, int, std::optional<FailureKind>> cases[] = {
      {"", 0, at_end},
      {"1\r\n", 1, at_end},
      {"1\r\n   ", 1, at_end},
      {"1\n", 1, at_end},
      {"99999\n", 0, FailureKind::overflow},
      {"1\r\n\x1a"
       "2",
       1, at_end},
      {"99999\r\n", 0, FailureKind::overflow},
      {"-32769", 0, FailureKind::overflow},
      {"32767.5", 0, FailureKind::overflow},
      {"1E99999", 0, FailureKind::overflow},
  };
  for (const auto& [content, good_reads, kind] : cases) {
    LineReader reader(content);
    for (int i = 0; i < good_reads; ++i) EXPECT_TRUE(reader.read_whole().has_value());
    try {
      // An item out of range throws within this check, so the next one runs only after a read that
      // returned, and reports a case that expected a failure.
      EXPECT_EQ(reader.read_whole(), std::nullopt) << "content [" << content << "]";
      EXPECT_FALSE(kind.has_value()) << "no failure for [" << content << "]";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::optional<FailureKind>(failure.kind()), kind) << "content [" << content << "]";
    }
  }
}

TEST(ReadWhole, LinesAndNumbersShareOnePosition) {
  LineReader reader("12 , 7 rest\r\nnext\r\n");
  EXPECT_EQ(reader.read_whole(), 12);
  EXPECT_EQ(reader.read_whole(), 7);
  // The blank after 7 was taken with the number, so the line starts at "rest". After a comma
  // nothing more is taken: the blank before 7 was skipped by the second read_whole itself.
  EXPECT_EQ(reader.read_line(), "rest");
  EXPECT_EQ(reader.read_line(), "next");
  EXPECT_TRUE(reader.at_end());

  LineReader lf_only("12\nname\n7\n");
  EXPECT_EQ(lf_only.read_whole(), 12);
  // Reading 12 took its LF too; otherwise this line would come out empty.
  EXPECT_EQ(lf_only.read_line(), "name");
  EXPECT_EQ(lf_only.read_whole(), 7);
  EXPECT_TRUE(lf_only.at_end());

  // Lines ended by a CR alone, before and after the one LF.
  LineReader cr_only("12\r7 rest\rnext\n3\rlast\r");
  EXPECT_EQ(cr_only.read_whole(), 12);
  EXPECT_EQ(cr_only.read_whole(), 7);
  EXPECT_EQ(cr_only.read_line(), "rest");
  EXPECT_EQ(cr_only.read_line(), "next");
  EXPECT_EQ(cr_only.read_whole(), 3);
  // The reader remembered the LF after "next", which now lies behind the position. read_line has
  // to search again, finds none, and ends the line at the CR.
  EXPECT_EQ(cr_only.read_line(), "last");
  EXPECT_TRUE(cr_only.at_end());
}

TEST(WriteLine, WritesTheTextThenCrLf) {
  testing::MemoryFileSystem files;
  auto file = files.create("OUT.TXT");
  write_line(*file, "");
  write_line(*file, "AB");
  // Bytes are written as they stand: byte 26 and NUL reach the file, though a LineReader would
  // stop at the one and drop the other.
  write_line(*file, "\x1a\0"s);
  file->commit();
  EXPECT_EQ(files.content("OUT.TXT"), "\r\nAB\r\n\x1a\0\r\n"s);

  std::string content = "X";
  // An empty text still adds its CR LF, which here ends the line begun by "X".
  append_line(content, "");
  append_line(content, "Y");
  EXPECT_EQ(content, "X\r\nY\r\n");
}

}  // namespace
}  // namespace vantorix
