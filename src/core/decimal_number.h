// The double nearest to a decimal text: the program's rule of what a decimal
// text is, with the standard library's from_chars for the value. Its rule is
// narrower than from_chars's, which also reads "inf" and "nan", and stricter
// than its errors, which leave a value out of range unread.
#pragma once

#include <string_view>

namespace vantorix {

// The value of a plain decimal text: an optional sign, digits with at most
// one point among them (at least one digit: "5", ".5", "5.", "-0.5"), then
// optionally "e" or "E", an optional sign and at least one digit. Reading
// stops at the first byte that does not fit; a text without a digit reads 0.
//
// The result is the double nearest to the exact decimal value, a value
// halfway between two doubles going to the one whose last bit is 0, however
// many digits the text holds. A value beyond the largest double gives an
// infinity, one too small for the smallest gives zero, both with the text's
// sign ("-0" is -0).
double nearest_double(std::string_view text);

}  // namespace vantorix
