// Fuzz target: decimal texts read to the nearest double.
//
// Every text is read bit for bit as the C library's strtod reads it (it
// rounds correctly), both by nearest_double and through numeric_value. The
// texts are of two kinds: random digits with a point, leading zeros and an
// exponent of any length; and texts near the places where rounding is hard,
// the exact value of a double or the exact point halfway between two
// neighbouring doubles, cut short, or nudged a hair up or down by a long tail
// of digits.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/decimal_number.h"
#include "core/text_conventions.h"

namespace vantorix {
namespace {

std::uint64_t bits_of(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

void require_as_strtod(const std::string& text) {
  const double expected = std::strtod(text.c_str(), nullptr);
  const double read = nearest_double(text);
  const double through_numeric_value = numeric_value(text);
  if (bits_of(read) == bits_of(expected) && bits_of(through_numeric_value) == bits_of(expected)) {
    return;
  }
  std::fprintf(stderr, "broken property: a decimal text reads as strtod reads it\n");
  std::fprintf(stderr, "text [%s]\nnearest_double %a, numeric_value %a, strtod %a\n", text.c_str(),
               read, through_numeric_value, expected);
  std::abort();
}

std::string sign(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 1:
      return "+";
    case 2:
      return "-";
    default:
      return "";
  }
}

// Runs of digits: long runs of one digit (zeros, nines) cost one byte or two.
std::string digits(FuzzedDataProvider& input, std::size_t most) {
  std::string text;
  while (text.size() < most && input.remaining_bytes() > 0) {
    const char digit = static_cast<char>('0' + input.ConsumeIntegralInRange(0, 9));
    const std::size_t run =
        input.ConsumeBool() ? 1 : input.ConsumeIntegralInRange<std::size_t>(1, 900);
    text.append(std::min(run, most - text.size()), digit);
    if (input.ConsumeIntegralInRange(0, 7) == 0) break;
  }
  return text;
}

std::string random_text(FuzzedDataProvider& input) {
  std::string text = sign(input);
  std::string mantissa = digits(input, 3000);
  if (mantissa.empty()) mantissa = "0";
  if (input.ConsumeBool()) {
    mantissa.insert(input.ConsumeIntegralInRange<std::size_t>(0, mantissa.size()), ".");
  }
  text += mantissa;
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 1:
      text += "e" + std::to_string(input.ConsumeIntegralInRange(-400, 400));
      break;
    case 2:
      text += "e" + std::to_string(input.ConsumeIntegral<std::int64_t>());
      break;
    case 3:
      text += "e" + sign(input) + digits(input, 40);
      break;
    default:
      break;
  }
  return text;
}

// The mantissa of a text "d.ddde+N" one unit of its last digit lower.
void lower_last_digit(std::string& text) {
  std::size_t i = text.find('e');
  while (i-- > 0) {
    if (text[i] == '.') continue;
    if (text[i] != '0') {
      --text[i];
      return;
    }
    text[i] = '9';
  }
}

std::string near_a_double(FuzzedDataProvider& input) {
  // Any finite double, sign apart.
  std::uint64_t bits = input.ConsumeIntegral<std::uint64_t>() & ~(std::uint64_t{1} << 63);
  if ((bits >> 52) == 0x7ff) bits &= ~(std::uint64_t{1} << 52);
  const double value = std::bit_cast<double>(bits);

  // Two neighbouring doubles differ in 53 bits at most, so the point halfway
  // between them is exact in a long double of 64 bits.
  long double target = value;
  if constexpr (std::numeric_limits<long double>::digits >= 54) {
    if (input.ConsumeBool()) {
      const double up = std::nextafter(value, HUGE_VAL);
      target =
          std::isinf(up) ? target + (target - std::nextafter(value, 0.0)) / 2 : (target + up) / 2;
    }
  }
  // Any number of digits, up to past those of the exact value: the exact
  // decimal of a double or of a halfway point has at most 767 significant
  // digits.
  const int precision = input.ConsumeIntegralInRange(0, 800);
  char buffer[900];
  std::snprintf(buffer, sizeof buffer, "%.*Le", precision, target);
  std::string text = buffer;
  const std::size_t mark = text.find('e');
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 1: {  // a hair above
      std::string tail = (text.find('.') == std::string::npos ? "." : "") +
                         std::string(input.ConsumeIntegralInRange<std::size_t>(0, 900), '0') + "1";
      text.insert(mark, tail);
      break;
    }
    case 2: {  // a hair below
      lower_last_digit(text);
      std::string tail = (text.find('.') == std::string::npos ? "." : "") +
                         std::string(input.ConsumeIntegralInRange<std::size_t>(1, 900), '9');
      text.insert(mark, tail);
      break;
    }
    default:
      break;
  }
  return sign(input) + text;
}

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string text = input.ConsumeBool() ? near_a_double(input) : random_text(input);
  require_as_strtod(text);
  return 0;
}

}  // namespace
}  // namespace vantorix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vantorix::fuzz_one(data, size);
}
