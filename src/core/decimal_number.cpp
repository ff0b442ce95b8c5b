#include "core/decimal_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace vantorix {

namespace {

// A written exponent larger than this says as much as any larger one.
constexpr long long kExponentCap = 1'000'000'000;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

double nearest_double(std::string_view text) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // from_chars takes no plus sign: it reads from the digits on, and the
  // sign goes on after.
  const std::size_t digits_from = i;

  // The place of the first nonzero digit (1 for the units, 0 for the tenths,
  // -1 for the hundredths), which tells a value beyond the doubles from one
  // below them.
  long long place = 0;
  bool any_digit = false;
  bool nonzero = false;
  bool point_seen = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point_seen) {
      point_seen = true;
      continue;
    }
    if (!is_digit(c)) break;
    any_digit = true;
    if (point_seen) {
      if (!nonzero && c == '0') --place;
    } else if (nonzero || c != '0') {
      ++place;
    }
    nonzero = nonzero || c != '0';
  }
  if (!any_digit) return 0;

  long long exponent = 0;
  if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool negative_exponent = false;
    if (text[j] == '+' || text[j] == '-') negative_exponent = text[j++] == '-';
    const std::size_t exponent_digits = j;
    for (; j < text.size() && is_digit(text[j]); ++j) {
      exponent = std::min(exponent * 10 + (text[j] - '0'), kExponentCap);
    }
    if (j > exponent_digits) {
      i = j;
      if (negative_exponent) exponent = -exponent;
    } else {
      exponent = 0;
    }
  }

  double value = 0;
  if (nonzero) {
    const std::from_chars_result read =
        std::from_chars(text.data() + digits_from, text.data() + i, value);
    if (read.ec == std::errc::result_out_of_range) value = place + exponent > 0 ? HUGE_VAL : 0.0;
  }
  return negative ? -value : value;
}

}  // namespace vantorix
