// Decimal texts to the nearest double, by exact arithmetic on the decimal
// digits themselves.
//
// The digits are held as a decimal fraction 0.d1d2d3... times a power of ten,
// and the number is multiplied or divided by powers of two, digit by digit
// and exactly, until the fraction lies in [1/2, 1). The count of halvings
// less the count of doublings is then the binary exponent, and 53 more
// doublings put the significand's bits before the point: the digits after it
// say whether to round up. Every step is exact, so the rounding is decided on
// the true value, which no shortcut through floating-point multiplication
// of the digits can promise.
#include "core/decimal_number.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace vantorix {

namespace {

// Of a long text only the leading digits are kept, and whether any nonzero
// digit came after them. That is enough: a value exactly halfway between
// two doubles has at most 767 significant digits, so when more nonzero
// digits follow, the value lies strictly above what the kept digits say,
// and the kept digits alone already tell on which side of every halfway
// value it lies.
constexpr int kKeptDigits = 800;

// Halving adds a digit at the end for each bit; doubling adds digits in
// front. From the at most kKeptDigits of the text, a value below 1e310 is
// brought to [1/2, 1) in at most about 1040 halvings, which leaves at most
// about 800 + 1040 - 310 digits; one above 1e-331 only doubles, and its last
// digit stays where it was, some 1130 places after the point, or 80 places
// further for a value too small for the double's full precision. With the
// room a doubling needs in front, no step below ever has to drop a digit;
// should one ever do, it is remembered like a dropped digit of the text.
constexpr int kRoom = 2048;

// A step multiplies or divides by at most 2^60: a digit times 2^60 plus the
// carry stays below 10 * 2^60, inside 64 bits.
constexpr int kLargestStep = 60;
// The carry of a doubling by 2^60 has at most 19 digits.
constexpr int kFrontRoom = 19;

// Decimal exponents beyond these give infinity or zero outright: the value
// is at least 1e310 or below 1e-331. Between them the shifting decides, and
// the exponent fits an int.
constexpr long long kInfinityFrom = 311;
constexpr long long kZeroBelow = -330;
// A written exponent larger than this says as much as any larger one.
constexpr long long kExponentCap = 1'000'000'000;

// Whole numbers of up to 15 digits are below 2^53, so exact in a double.
constexpr int kExactWholeDigits = 15;

// The double's layout: 52 stored bits of significand, exponent bias 1023.
constexpr int kSignificandBits = 53;
constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << (kSignificandBits - 1);
constexpr int kExponentBias = 1023;
constexpr std::uint64_t kInfinityExponent = 0x7ff;
// The fraction in [1/2, 1) times 2^exponent is a normal double for exponents
// from -1021 to 1024.
constexpr int kLowestNormalExponent = -1021;
constexpr int kHighestExponent = 1024;

// value = 0.digits[0]digits[1]...digits[count - 1] * 10^point, with no
// leading or trailing zero digit (count 0 is zero).
struct Decimal {
  std::uint8_t digits[kRoom];
  int count = 0;
  int point = 0;
  // Nonzero digits lie beyond the last digit held.
  bool dropped = false;

  void trim_trailing_zeros() {
    while (count > 0 && digits[count - 1] == 0) --count;
  }

  // value /= 2^bits, for 1 <= bits <= kLargestStep.
  void halve(int bits) {
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    std::uint64_t pending = 0;
    int read = 0;
    // The leading digits up to the first one worth a whole digit of the
    // result; past the last digit, zeros.
    while ((pending >> bits) == 0) {
      pending = pending * 10 + (read < count ? digits[read] : 0);
      ++read;
    }
    point -= read - 1;
    int write = 0;
    // Writing stays behind reading, so the digits are replaced in place.
    for (; read < count; ++read) {
      digits[write++] = static_cast<std::uint8_t>(pending >> bits);
      pending = (pending & mask) * 10 + digits[read];
    }
    // What is left has at most `bits` binary places, each a digit more.
    while (pending != 0) {
      const auto digit = static_cast<std::uint8_t>(pending >> bits);
      if (write < kRoom) {
        digits[write++] = digit;
      } else if (digit != 0) {
        dropped = true;
      }
      pending = (pending & mask) * 10;
    }
    count = write;
    trim_trailing_zeros();
  }

  // value *= 2^bits, for 1 <= bits <= kLargestStep.
  void double_up(int bits) {
    if (count > kRoom - kFrontRoom) {
      dropped = dropped || std::any_of(digits + kRoom - kFrontRoom, digits + count,
                                       [](std::uint8_t digit) { return digit != 0; });
      count = kRoom - kFrontRoom;
    }
    // From the last digit forwards, each result digit kFrontRoom places
    // further on, where its own digit has been read already; the carry
    // becomes the new leading digits.
    std::uint64_t carry = 0;
    for (int i = count - 1; i >= 0; --i) {
      const std::uint64_t product = (std::uint64_t{digits[i]} << bits) + carry;
      digits[i + kFrontRoom] = static_cast<std::uint8_t>(product % 10);
      carry = product / 10;
    }
    int front = 0;
    for (; carry != 0; carry /= 10) {
      ++front;
      digits[kFrontRoom - front] = static_cast<std::uint8_t>(carry % 10);
    }
    std::copy(digits + kFrontRoom - front, digits + kFrontRoom + count, digits);
    count += front;
    point += front;
    trim_trailing_zeros();
  }

  // The digits before the point, rounded half to even by those after it and
  // by the dropped ones.
  std::uint64_t rounded_whole() const {
    std::uint64_t whole = 0;
    for (int i = 0; i < point; ++i) whole = whole * 10 + (i < count ? digits[i] : 0);
    if (point < 0 || point >= count) return whole;  // below 0.1, or no fraction held
    const std::uint8_t first = digits[point];
    const bool more = point + 1 < count || dropped;
    const bool up = first > 5 || (first == 5 && (more || (whole & 1) != 0));
    return whole + (up ? 1 : 0);
  }
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

double with_sign(std::uint64_t bits, bool negative) {
  if (negative) bits |= std::uint64_t{1} << 63;
  return std::bit_cast<double>(bits);
}

// The general reading, apart: its digits take 2 kB of stack, which the
// common small whole number never touches.
[[gnu::noinline]] double nearest_double_of_digits(std::string_view text);

}  // namespace

double nearest_double(std::string_view text) {
  // A sign and up to 15 digits, then no point or exponent: a whole number a
  // double holds exactly, read as it stands.
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t first = i;
  while (i < text.size() && text[i] == '0') ++i;
  const std::size_t significant = i;
  std::uint64_t whole = 0;
  while (i < text.size() && is_digit(text[i]) &&
         i - significant < static_cast<std::size_t>(kExactWholeDigits)) {
    whole = whole * 10 + static_cast<std::uint64_t>(text[i] - '0');
    ++i;
  }
  const bool ends_here = i > first && (i == text.size() || (!is_digit(text[i]) && text[i] != '.' &&
                                                            text[i] != 'e' && text[i] != 'E'));
  if (!ends_here) return nearest_double_of_digits(text);
  return with_sign(std::bit_cast<std::uint64_t>(static_cast<double>(whole)), negative);
}

namespace {

double nearest_double_of_digits(std::string_view text) {
  Decimal number;
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  // The point is counted apart from the digits, so that neither leading
  // zeros nor dropped digits need room.
  long long point = 0;
  bool any_digit = false;
  bool point_seen = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point_seen) {
      point_seen = true;
      continue;
    }
    if (!is_digit(c)) break;
    any_digit = true;
    if (c == '0' && number.count == 0) {
      if (point_seen) --point;
      continue;
    }
    if (number.count < kKeptDigits) {
      number.digits[number.count++] = static_cast<std::uint8_t>(c - '0');
    } else if (c != '0') {
      number.dropped = true;
    }
    if (!point_seen) ++point;
  }
  if (!any_digit) return 0;

  if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool negative_exponent = false;
    if (text[j] == '+' || text[j] == '-') negative_exponent = text[j++] == '-';
    long long exponent = 0;
    bool exponent_digit = false;
    for (; j < text.size() && is_digit(text[j]); ++j) {
      exponent_digit = true;
      exponent = std::min(exponent * 10 + (text[j] - '0'), kExponentCap);
    }
    if (exponent_digit) point += negative_exponent ? -exponent : exponent;
  }

  number.trim_trailing_zeros();
  if (number.count == 0 || point < kZeroBelow) return with_sign(0, negative);
  if (point >= kInfinityFrom) return with_sign(kInfinityExponent << 52, negative);
  number.point = static_cast<int>(point);

  // value = number * 2^exponent throughout.
  int exponent = 0;
  // Steps of three bits per decimal place never overshoot far: 2^3 < 10.
  while (number.point > 0) {
    const int bits = std::min(kLargestStep, 3 * number.point);
    number.halve(bits);
    exponent += bits;
  }
  while (number.point < 0 || (number.point == 0 && number.digits[0] < 5)) {
    const int bits = number.point < 0 ? std::min(kLargestStep, -3 * number.point) : 1;
    number.double_up(bits);
    exponent -= bits;
  }
  // Below the normal range the double has fewer bits: the fraction is
  // halved down to the lowest exponent and rounded to the bits left.
  while (exponent < kLowestNormalExponent) {
    const int bits = std::min(kLargestStep, kLowestNormalExponent - exponent);
    number.halve(bits);
    exponent += bits;
  }

  number.double_up(kSignificandBits);
  std::uint64_t significand = number.rounded_whole();
  if (significand == kHiddenBit << 1) {  // rounded up to the next power of two
    significand = kHiddenBit;
    ++exponent;
  }
  if (exponent > kHighestExponent) return with_sign(kInfinityExponent << 52, negative);
  // A significand without its hidden bit is a subnormal one, stored with
  // exponent field 0; rounded up to the hidden bit it is the lowest normal.
  const std::uint64_t field =
      significand >= kHiddenBit ? static_cast<std::uint64_t>(exponent - 1 + kExponentBias) : 0;
  return with_sign((field << 52) | (significand & (kHiddenBit - 1)), negative);
}

}  // namespace

}  // namespace vantorix
