// Tests of the decimal reader: the C library's correctly rounding strtod is
// the yardstick, on the texts where rounding is hardest.
#include "core/decimal_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace vantorix {
namespace {

std::uint64_t bits_of(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

// Same bits as strtod gives, for the text and for its negative.
void expect_as_strtod(const std::string& text) {
  for (const std::string& signed_text : {text, "-" + text, "+" + text}) {
    const double expected = std::strtod(signed_text.c_str(), nullptr);
    EXPECT_EQ(bits_of(nearest_double(signed_text)), bits_of(expected))
        << "text [" << (signed_text.size() > 80 ? signed_text.substr(0, 80) + "..." : signed_text)
        << "] (" << signed_text.size() << " bytes) gives " << nearest_double(signed_text)
        << ", strtod " << expected;
  }
}

TEST(NearestDouble, HardCasesRoundAsStrtod) {
  const std::string cases[] = {
      // Zero, with and without digits around it.
      "0", "0.", ".0", "000", "0e0", "0e999999", "0.000e-999999",
      // Plain and short numbers, a point anywhere.
      "1", "5", ".5", "5.", "480", "0.1", "0.3", "3.14159", "123456789012345678901234567890",
      // Whole numbers a double holds exactly, and the first that it may not.
      "999999999999999", "12e13", "123456789012345e0", "1000000000000000", "9999999999999999",
      "9999999999999999e-1", "1" + std::string(1000, '0') + "e-986",
      "1" + std::string(1000, '0') + "1e-987",
      // Halfway between two integers: callers round these half to even.
      "0.5", "1.5", "2.5", "3.5", "0.49999999999999999", "0.50000000000000001",
      "2.4999999999999999999", "2.5000000000000000001", "32767.5", "32766.5", "32768.5",
      "32767.49999999999999999999", "32767.50000000000000000001", "32767.499999999999",
      "32767.500000000001", "2147483647.5", "2147483648.5",
      // 2^53 + 1 lies halfway between 2^53 and 2^53 + 2: it goes to 2^53,
      // anything above it to 2^53 + 2.
      "9007199254740993", "9007199254740993.0000000000000000001", "9007199254740993.00000000000",
      "9007199254740992.9999999999999999999", "9007199254740995", "9007199254740994.5",
      "9007199254740993" + std::string(300, '0') + "e-300",
      "9007199254740993" + std::string(2000, '0') + "1e-2001",
      "9007199254740992" + std::string(2000, '9') + "e-2000",
      // Just below 1, and powers of ten that need more than 53 bits.
      "0.99999999999999999999", "0.9999999999999999", "0.99999999999999994448884876874217", "1e22",
      "1e23", "8.98846567431158e307", "1e308", "1e309",
      // The largest double, and halfway from it to the first power of two
      // beyond the doubles, which goes to infinity.
      "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
      "1.797693134862315807937289714053e308", "1.797693134862315807937289714054e308",
      "179769313486231580793728971405301e276",
      // The smallest double, half of it, and the smallest normal double.
      "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
      "2.47032822920623272e-324", "2.4703282292062327208828439643411e-324", "5e-324", "3e-324",
      "1e-324", "7.4109846876186981e-324", "2.2250738585072014e-308", "2.2250738585072011e-308",
      "2.2250738585072012e-308", "4.9406564584124654e-320",
      // Exponents beyond any double, and long runs of zeros around the digits.
      "1e99999999999999999999", "1e-99999999999999999999", "1e-99999", "1e400", "1e-400",
      std::string(3000, '0') + "1e400", std::string(3000, '0') + "1e-400",
      "0." + std::string(3000, '0') + "1e3001", "1" + std::string(400, '0') + "e-400",
      "1" + std::string(400, '0') + ".5e-400", "." + std::string(320, '0') + "5",
      // Hundreds of digits, past what is kept.
      std::string(1000, '9'), "0." + std::string(1000, '9'), std::string(1000, '7') + "e-1300",
      std::string(5000, '3') + "e-5000", "1." + std::string(5000, '0') + "1",
      // Exponent without digits is no exponent.
      "1e", "1e+", "2.5e-"};
  for (const std::string& text : cases) expect_as_strtod(text);
}

// The exact decimal digits of m * 2^e, written with a decimal exponent.
std::string exact_text(std::uint64_t m, int e) {
  std::string digits = std::to_string(m);
  // Digits times a one-digit factor, in place.
  const auto times = [&digits](int factor) {
    int carry = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
      const int product = (*it - '0') * factor + carry;
      *it = static_cast<char>('0' + product % 10);
      carry = product / 10;
    }
    if (carry != 0) digits.insert(digits.begin(), static_cast<char>('0' + carry));
  };
  // m * 2^-k is m * 5^k / 10^k.
  for (int k = 0; k < std::abs(e); ++k) times(e >= 0 ? 2 : 5);
  return e >= 0 ? digits : digits + "e-" + std::to_string(-e);
}

// The text of a value less than a unit of its last digit below.
std::string just_below(const std::string& exact) {
  const std::size_t mark = exact.find('e');
  std::string digits = exact.substr(0, mark);
  const int exponent = mark == std::string::npos ? 0 : std::stoi(exact.substr(mark + 1));
  // One less in the last digit, then nines to the end.
  std::size_t i = digits.size();
  while (digits[--i] == '0') digits[i] = '9';
  --digits[i];
  return digits + std::string(40, '9') + "e" + std::to_string(exponent - 40);
}

std::string just_above(const std::string& exact) {
  const std::size_t mark = exact.find('e');
  const std::string digits = exact.substr(0, mark);
  const int exponent = mark == std::string::npos ? 0 : std::stoi(exact.substr(mark + 1));
  return digits + std::string(900, '0') + "1e" + std::to_string(exponent - 901);
}

struct Neighbours {
  std::uint64_t low;  // the lower double is low * 2^e, the upper (low + 1) * 2^e
  int e;
};

// Exactly halfway goes to the even neighbour; a hair below or above, written
// with many more digits than a double holds, to the nearer one.
TEST(NearestDouble, HalfwayBetweenNeighboursGoesToTheEvenOne) {
  constexpr std::uint64_t kTwo52 = std::uint64_t{1} << 52;
  const Neighbours cases[] = {
      {kTwo52, 1},            // 2^53 and 2^53 + 2
      {kTwo52 + 1, 1},        // odd lower neighbour: halfway goes up
      {kTwo52, -52},          // 1 and the next double
      {2 * kTwo52 - 1, -53},  // the double below 1, and 1
      {32767 * (kTwo52 >> 14), -38},
      {2 * kTwo52 - 1, 971},  // the largest double and 2^1024, past the doubles
      {2 * kTwo52 - 2, 971},
      {0, -1074},  // zero and the smallest double
      {1, -1074},
      {kTwo52 - 1, -1074},  // the largest subnormal and the smallest normal
      {kTwo52, -1074},
      {6789012345678901, -300},
      {kTwo52 + 12345, 500},
  };
  for (const Neighbours& pair : cases) {
    const double lower = std::ldexp(static_cast<double>(pair.low), pair.e);
    const double upper = std::ldexp(static_cast<double>(pair.low + 1), pair.e);
    const std::string halfway = exact_text(2 * pair.low + 1, pair.e - 1);
    const double even = pair.low % 2 == 0 ? lower : upper;
    EXPECT_EQ(bits_of(nearest_double(halfway)), bits_of(even)) << halfway;
    EXPECT_EQ(bits_of(nearest_double(just_below(halfway))), bits_of(lower)) << halfway;
    EXPECT_EQ(bits_of(nearest_double(just_above(halfway))), bits_of(upper)) << halfway;
    expect_as_strtod(halfway);
    expect_as_strtod(just_below(halfway));
    expect_as_strtod(just_above(halfway));
  }
}

TEST(NearestDouble, SignedZeroAndInfinity) {
  EXPECT_EQ(bits_of(nearest_double("-0")), bits_of(-0.0));
  EXPECT_EQ(bits_of(nearest_double("-0.000e5")), bits_of(-0.0));
  EXPECT_EQ(bits_of(nearest_double("-1e-99999")), bits_of(-0.0));
  EXPECT_EQ(bits_of(nearest_double("0")), bits_of(0.0));
  EXPECT_EQ(nearest_double("1e99999999999999999999"), HUGE_VAL);
  EXPECT_EQ(nearest_double("-1e400"), -HUGE_VAL);
}

// What is no number reads 0, and reading stops where the number does.
TEST(NearestDouble, StopsAtTheFirstByteThatDoesNotFit) {
  const std::pair<std::string, double> cases[] = {
      {"", 0},   {"-", 0},      {".", 0},     {"-.", 0},    {"e5", 0},  {"1.5.5", 1.5},
      {"2x", 2}, {"3e2x", 300}, {"4e+-2", 4}, {"1E2", 100}, {"-7", -7}, {"1ee2", 1},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(bits_of(nearest_double(text)), bits_of(value)) << "text [" << text << "]";
  }
}

// Whole numbers, and what may follow their digits.
TEST(NearestDouble, WholeNumbersAndWhatFollowsThem) {
  for (const std::string text :
       {"0", "+0", "000123", "+42", "42 ", "999999999999999", "-999999999999999",
        "0000000000000000999999999999999", "9999999999999999", "12345678901234567890", "42.",
        "42.5", "42e1", "42e", "42E-1", "9007199254740993", "-"}) {
    expect_as_strtod(text);
  }
}

}  // namespace
}  // namespace vantorix
