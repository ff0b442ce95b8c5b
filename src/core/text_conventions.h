// The conversions and text-line rules every part uses: numbers out of texts,
// whole numbers, number texts, upper case, the command tail, clock texts and
// the lines of text files. Texts are DOS code-page bytes, never translated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"

namespace vantorix {

class FileWriter;

// The bytes of the text-file rules: every line written ends with CR LF; a
// reader stops at the end-of-file mark.
inline constexpr char kReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr char kEndOfFileMark = '\x1a';

// The number a text begins with, read the way the DOS tools of the host read
// numbers: leading blanks, tabs and line feeds skipped; "&H" hexadecimal, "&O"
// or "&" octal; otherwise decimal with sign, point and E/D exponent, blanks,
// tabs, CR and LF inside it passed over. No digits give 0.
double numeric_value(std::string_view text);

// Rounded half to even and clamped to the range of the result.
std::int16_t whole_number(double value);
std::int32_t whole_number_32(double value);

// A sign position (blank or "-") followed by the digits: " 0", " 480", "-5".
std::string number_text(int value);

// Only a to z change.
std::string upper_case(std::string_view text);

// The command tail from the program's arguments: joined by one blank each,
// leading blanks skipped, a to z upper-cased, trailing blanks kept.
std::string command_tail(const std::vector<std::string>& arguments);

// "hh:mm:ss" after the hundredths are rounded into the seconds (with carry;
// the hour is not wrapped, so 23:59:59.50 reads 24:00:00).
std::string clock_text(TimeOfDay time);
// Characters 4 and 5 of clock_text, as a number.
int clock_minute(TimeOfDay time);

// A file's content as its lines are read: cut at the end-of-file mark (byte
// 26) and cleared of NUL bytes.
std::string line_content(std::string content);

// Reads the lines and whole numbers of one file's content. A byte 26 ends the
// data; NUL bytes are dropped.
class LineReader {
 public:
  explicit LineReader(std::string content);
  // Reads a content kept elsewhere, cut and cleared already by
  // line_content: the views it gives stay valid as long as that content.
  static LineReader over(std::string_view prepared) { return LineReader(Kept{}, prepared); }
  // The views point into the reader (or into what it reads over).
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line end: CR LF, a CR alone or a LF alone.
  // Throws Failure(input_past_end) when no byte is left.
  std::string read_line();
  // The same line, as a view into the reader's content: valid while the
  // reader lives, for a caller that keeps only some lines or none.
  std::string_view read_line_view();
  // No byte left, or the next byte is 26.
  bool at_end() const;
  // The next item converted to a whole number: it ends at a blank, a comma
  // or a line end, and the blanks, comma or line end after it are taken with
  // it. Nothing when no item is left (the end of the data is an answer, not a
  // failure); throws Failure(overflow) when out of the 16-bit range.
  std::optional<std::int16_t> read_whole();

 private:
  // Takes one line end at the position, if one stands there.
  void skip_line_end();

  struct Kept {};
  LineReader(Kept, std::string_view prepared) : text_(prepared) { find_first_line_feed(); }
  void find_first_line_feed();

  std::string content_;  // empty when the reader reads over a kept content
  std::string_view text_;
  std::size_t position_ = 0;
  // The first LF at or after the position (npos when none is left), kept
  // from one line to the next: a file whose lines end with a CR alone has
  // no LF to look for again.
  std::size_t next_line_feed_ = std::string::npos;
};

// The text's bytes, then CR LF.
void write_line(FileWriter& file, std::string_view text);
// The same, appended to a text being built.
void append_line(std::string& content, std::string_view text);

}  // namespace vantorix
