// Fuzz target: numbers read out of texts and rounded to whole numbers.
//
// Beyond "no crash" it checks what every caller relies on: a value is never
// NaN, whole numbers are rounded half to even and clamped to their range,
// short plain integers read back exactly, trailing letters and blanks between
// digits change nothing, and a number text reads back as its number.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "core/text_conventions.h"

namespace vantorix {
namespace {

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "broken property: %s\n", property);
  std::abort();
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Rounded to nearest with ties to even (the default floating-point rounding
// mode), then clamped to the range of Whole.
template <typename Whole>
Whole expected_whole(double value) {
  const double rounded = std::nearbyint(value);
  if (rounded >= static_cast<double>(std::numeric_limits<Whole>::max())) {
    return std::numeric_limits<Whole>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<Whole>::min())) {
    return std::numeric_limits<Whole>::min();
  }
  return static_cast<Whole>(rounded);
}

void check_whole_numbers(double value) {
  if (std::isnan(value)) {
    // Which whole number NaN gives is open; it must not be undefined behaviour.
    (void)whole_number(value);
    (void)whole_number_32(value);
    return;
  }
  require(whole_number(value) == expected_whole<std::int16_t>(value),
          "whole_number rounds half to even and clamps");
  require(whole_number_32(value) == expected_whole<std::int32_t>(value),
          "whole_number_32 rounds half to even and clamps");
}

// The integer a text of at most `most` digits (with an optional sign after
// leading blanks, tabs and line feeds) spells, or false when it is not one.
bool plain_integer(std::string_view text, std::size_t most, long long& value) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t first_digit = i;
  long long magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!is_digit(text[i])) return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    if (i - first_digit + 1 > most) return false;
  }
  if (i == first_digit) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

// The value of at most `most` digits of `base` after a prefix, or false.
bool based_integer(std::string_view digits, int base, std::size_t most, long long& value) {
  if (digits.empty() || digits.size() > most) return false;
  value = 0;
  for (char c : digits) {
    int digit = -1;
    if (is_digit(c)) digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0 || digit >= base) return false;
    value = value * base + digit;
  }
  return true;
}

void check_text(std::string_view text) {
  const double value = numeric_value(text);
  require(!std::isnan(value), "numeric_value is never NaN");
  check_whole_numbers(value);

  // Leading blanks, tabs and line feeds are skipped.
  const std::string padded = " \t\n " + std::string(text);
  require(numeric_value(padded) == value, "leading blanks, tabs and line feeds are skipped");

  long long integer = 0;
  if (plain_integer(text, 15, integer)) {
    require(value == static_cast<double>(integer), "a plain integer reads exactly");
  }
  if (text.size() > 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h') &&
      based_integer(text.substr(2), 16, 6, integer)) {
    require(value == static_cast<double>(integer), "&H and hexadecimal digits read exactly");
  }
  if (text.size() > 2 && text[0] == '&' && (text[1] == 'O' || text[1] == 'o') &&
      based_integer(text.substr(2), 8, 8, integer)) {
    require(value == static_cast<double>(integer), "&O and octal digits read exactly");
  }
  if (text.size() > 1 && text[0] == '&' && based_integer(text.substr(1), 8, 8, integer)) {
    require(value == static_cast<double>(integer), "& and octal digits read exactly");
  }
}

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);

  // A raw double: NaN, infinities, huge and tiny values.
  double raw = 0;
  if (size >= sizeof raw) {
    std::memcpy(&raw, data, sizeof raw);
    check_whole_numbers(raw);
  }

  // A short plain integer built from the input reads back exactly, with or
  // without a sign and leading blanks, and letters after it change nothing.
  const int magnitude = input.ConsumeIntegralInRange<int>(0, 9999);
  const int sign = input.ConsumeIntegralInRange<int>(0, 2);
  std::string digits = std::to_string(magnitude);
  const std::string signed_digits = (sign == 0 ? "" : sign == 1 ? "+" : "-") + digits;
  const double expected = sign == 2 ? -magnitude : magnitude;
  require(numeric_value(signed_digits) == expected,
          "a plain integer of up to 4 digits reads exactly");
  require(numeric_value("  " + signed_digits) == expected, "leading blanks are skipped");
  require(numeric_value(signed_digits + "abc") == expected, "letters after the digits are ignored");
  require(whole_number(numeric_value(signed_digits)) == expected,
          "a plain integer of up to 4 digits is its own whole number");

  // Blanks, tabs, CR and LF between the digits are passed over.
  std::string spread(1, digits[0]);
  for (std::size_t i = 1; i < digits.size(); ++i) {
    static constexpr char kPassedOver[] = {' ', '\t', '\r', '\n'};
    const std::size_t gaps = input.ConsumeIntegralInRange<std::size_t>(0, 2);
    for (std::size_t g = 0; g < gaps; ++g)
      spread += kPassedOver[input.ConsumeIntegralInRange(0, 3)];
    spread += digits[i];
  }
  require(numeric_value(spread) == magnitude, "blanks inside a number are passed over");

  // A number text reads back as its number.
  const std::int16_t whole = input.ConsumeIntegral<std::int16_t>();
  const std::string text_of_whole = number_text(whole);
  require(text_of_whole.size() >= 2 && (text_of_whole[0] == ' ' || text_of_whole[0] == '-'),
          "a number text starts with its sign position");
  require(text_of_whole[1] != '0' || text_of_whole.size() == 2,
          "a number text has no leading zero");
  require(numeric_value(text_of_whole) == whole, "a number text reads back as its number");

  // The rest is an arbitrary text, also with letters put behind its digits.
  const std::string text = input.ConsumeRemainingBytesAsString();
  check_text(text);
  std::string leading_digits;
  for (char c : text) {
    if (!is_digit(c)) break;
    leading_digits += c;
  }
  require(numeric_value(leading_digits + "abc") == numeric_value(leading_digits),
          "letters after the digits are ignored");
  return 0;
}

}  // namespace
}  // namespace vantorix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vantorix::fuzz_one(data, size);
}
