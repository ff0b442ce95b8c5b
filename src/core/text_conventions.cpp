// Numbers out of texts, whole numbers and their texts, upper case, the
// command tail, the clock texts, and the line rules of text files.
#include "core/text_conventions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/decimal_number.h"
#include "core/failure.h"
#include "core/file_system.h"

namespace vantorix {

namespace {

constexpr char kBlank = ' ';
constexpr char kTab = '\t';
constexpr char kComma = ',';

constexpr std::string_view kReadLineStep = "read_line";
constexpr std::string_view kReadWholeStep = "read_whole";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_lower_letter(char c) {
  return c >= 'a' && c <= 'z';
}

char upper(char c) {
  return is_lower_letter(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

// The value of c as a digit of the base, or -1 when it is none.
int digit_value(char c, int base) {
  const char u = upper(c);
  int value = -1;
  if (is_digit(u)) {
    value = u - '0';
  } else if (u >= 'A' && u <= 'F') {
    value = u - 'A' + 10;
  }
  return value < base ? value : -1;
}

// Hexadecimal and octal numbers: digits only, nothing passed over.
double based_value(std::string_view digits, int base) {
  double value = 0;
  for (char c : digits) {
    const int digit = digit_value(c, base);
    if (digit < 0) break;
    value = value * base + digit;
  }
  return value;
}

bool passed_over(char c) {
  return c == kBlank || c == kTab || c == kReturn || c == kLineFeed;
}

// Reads a decimal number into a clean text for nearest_double, so that the
// result is exactly the double nearest to the written decimal.
double decimal_value(std::string_view text) {
  std::string mantissa;
  std::string exponent;
  bool started = false;
  bool mantissa_digits = false;
  bool point_seen = false;
  std::size_t i = 0;

  // The mantissa: sign, digits, point, digits.
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (passed_over(c)) {
      // The leading blanks, tabs and line feeds are gone already; a CR counts
      // as passed over only once the number has begun.
      if (!started) return 0;
      continue;
    }
    if ((c == '+' || c == '-') && !started) {
      mantissa += c;
    } else if (is_digit(c)) {
      mantissa += c;
      mantissa_digits = true;
    } else if (c == '.' && !point_seen) {
      mantissa += c;
      point_seen = true;
    } else {
      break;
    }
    started = true;
  }
  if (!mantissa_digits) return 0;

  // The exponent: E or D, sign, digits.
  if (i < text.size()) {
    const char mark = upper(text[i]);
    if (mark == 'E' || mark == 'D') {
      std::string sign;
      std::string digits;
      for (++i; i < text.size(); ++i) {
        const char c = text[i];
        if (passed_over(c)) continue;
        if ((c == '+' || c == '-') && sign.empty() && digits.empty()) {
          sign = c;
        } else if (is_digit(c)) {
          digits += c;
        } else {
          break;
        }
      }
      if (!digits.empty()) exponent = "e" + sign + digits;
    }
  }
  const std::string clean = mantissa + exponent;
  return nearest_double(clean);
}

// The nearest whole value; a value exactly halfway goes to the even
// neighbour.
double rounded_half_even(double value) {
  double whole = std::floor(value);
  const double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0)) whole += 1;
  return whole;
}

template <typename Whole>
bool in_range(double whole) {
  return whole >= std::numeric_limits<Whole>::min() && whole <= std::numeric_limits<Whole>::max();
}

// Rounded, then clamped to the range of Whole; NaN gives 0.
template <typename Whole>
Whole clamped_whole(double value) {
  if (std::isnan(value)) return 0;
  const double whole = rounded_half_even(value);
  if (in_range<Whole>(whole)) return static_cast<Whole>(whole);
  return whole < 0 ? std::numeric_limits<Whole>::min() : std::numeric_limits<Whole>::max();
}

// At least two digits, as "%02d" gives them; made by hand, because the
// clock is read at every turn of the minute, and the formatting machinery of
// the C library is a lot of code to wake up for two digits.
std::string two_digits(int value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  return text;
}

}  // namespace

double numeric_value(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() &&
         (text[start] == kBlank || text[start] == kTab || text[start] == kLineFeed)) {
    ++start;
  }
  text.remove_prefix(start);
  if (!text.empty() && text.front() == '&') {
    text.remove_prefix(1);
    if (text.empty()) return 0;
    const char mark = upper(text.front());
    if (mark == 'H') return based_value(text.substr(1), 16);
    if (mark == 'O') return based_value(text.substr(1), 8);
    return based_value(text, 8);
  }
  return decimal_value(text);
}

std::int16_t whole_number(double value) {
  return clamped_whole<std::int16_t>(value);
}

std::int32_t whole_number_32(double value) {
  return clamped_whole<std::int32_t>(value);
}

std::string number_text(int value) {
  const long long wide = value;
  const char sign = wide < 0 ? '-' : kBlank;
  return sign + std::to_string(wide < 0 ? -wide : wide);
}

std::string upper_case(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upper(c);
  return result;
}

std::string command_tail(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += kBlank;
    joined += arguments[i];
  }
  const std::size_t first = joined.find_first_not_of(kBlank);
  if (first == std::string::npos) return "";
  return upper_case(std::string_view(joined).substr(first));
}

std::string clock_text(TimeOfDay time) {
  int hours = time.hours;
  int minutes = time.minutes;
  int seconds = time.seconds + (time.hundredths >= 50 ? 1 : 0);
  if (seconds >= 60) {
    seconds -= 60;
    ++minutes;
  }
  if (minutes >= 60) {
    minutes -= 60;
    ++hours;
  }
  return two_digits(hours) + ":" + two_digits(minutes) + ":" + two_digits(seconds);
}

int clock_minute(TimeOfDay time) {
  return whole_number(numeric_value(clock_text(time).substr(3, 2)));
}

namespace {

// Where the byte first stands at or after `from`, npos when nowhere: the C
// library's search straight, which the size-optimized build would otherwise
// reach through two calls for every line read (and it stays inline here
// for the same reason).
[[gnu::always_inline]] inline std::size_t position_of(std::string_view text, char byte,
                                                      std::size_t from) {
  if (from >= text.size()) return std::string_view::npos;
  const void* found = std::memchr(text.data() + from, byte, text.size() - from);
  return found == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

}  // namespace

// The content is cut at the end-of-file mark and cleared of NUL bytes once,
// so that every read and the end test see only the bytes that count.
std::string line_content(std::string content) {
  const std::size_t mark = content.find(kEndOfFileMark);
  if (mark != std::string::npos) content.resize(mark);
  // Most files hold no NUL: one quick look spares them the byte-by-byte pass.
  if (content.find('\0') != std::string::npos) std::erase(content, '\0');
  return content;
}

LineReader::LineReader(std::string content)
    : content_(line_content(std::move(content))), text_(content_) {
  find_first_line_feed();
}

void LineReader::find_first_line_feed() {
  next_line_feed_ = position_of(text_, kLineFeed, 0);
}

bool LineReader::at_end() const {
  return position_ >= text_.size();
}

// CR LF, a CR alone and a LF alone each end a line. Linux editors and the
// host games built for Linux end their lines with a LF alone.
void LineReader::skip_line_end() {
  if (position_ >= text_.size()) return;
  const char c = text_[position_];
  if (c != kReturn && c != kLineFeed) return;
  ++position_;
  if (c == kReturn && position_ < text_.size() && text_[position_] == kLineFeed) ++position_;
}

std::string LineReader::read_line() {
  return std::string(read_line_view());
}

std::string_view LineReader::read_line_view() {
  if (at_end()) throw Failure(FailureKind::input_past_end, std::string(kReadLineStep));
  if (next_line_feed_ < position_) next_line_feed_ = position_of(text_, kLineFeed, position_);
  // The line runs to the next LF, or to a CR before it.
  const std::size_t feed = std::min(next_line_feed_, text_.size());
  const std::string_view before_feed(text_.data() + position_, feed - position_);
  const std::size_t length = std::min(position_of(before_feed, kReturn, 0), before_feed.size());
  position_ += length;
  skip_line_end();
  return {before_feed.data(), length};
}

std::optional<std::int16_t> LineReader::read_whole() {
  auto skip_blanks = [this] {
    while (position_ < text_.size() && text_[position_] == kBlank) ++position_;
  };
  skip_blanks();
  if (at_end()) return std::nullopt;

  const std::size_t start = position_;
  while (position_ < text_.size()) {
    const char c = text_[position_];
    if (c == kBlank || c == kComma || c == kReturn || c == kLineFeed) break;
    ++position_;
  }
  const std::string_view item = text_.substr(start, position_ - start);

  skip_blanks();
  if (position_ < text_.size() && text_[position_] == kComma) {
    ++position_;
  } else {
    skip_line_end();
  }

  const double whole = rounded_half_even(numeric_value(item));
  if (!in_range<std::int16_t>(whole)) {
    throw Failure(FailureKind::overflow, std::string(kReadWholeStep));
  }
  return static_cast<std::int16_t>(whole);
}

void write_line(FileWriter& file, std::string_view text) {
  std::string line(text);
  line += kLineEnd;
  file.write(line);
}

void append_line(std::string& content, std::string_view text) {
  content += text;
  content += kLineEnd;
}

}  // namespace vantorix
