// A terminal keyboard's keys as the PC gives them: the sequences core's
// grammar finds (core/escape_sequence.h) become NUL and the BIOS scan code,
// Backspace and Enter the PC's 8 and 13; an Alt key (ESC and the key) is no
// key and is ignored whole.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/escape_sequence.h"

namespace vantorix {

constexpr char kEscapeKey = 27;
constexpr char kBackspaceKey = 8;
constexpr char kEnterKey = 13;
constexpr char kBreakKey = 3;

// BIOS scan codes of the keys without a character code.
namespace scan_code {
constexpr unsigned char f1 = 0x3B;  // F1 to F10 are 3Bh to 44h in a row
constexpr unsigned char home = 0x47;
constexpr unsigned char up = 0x48;
constexpr unsigned char page_up = 0x49;
constexpr unsigned char left = 0x4B;
constexpr unsigned char right = 0x4D;
constexpr unsigned char end = 0x4F;
constexpr unsigned char down = 0x50;
constexpr unsigned char page_down = 0x51;
constexpr unsigned char insert = 0x52;
constexpr unsigned char del = 0x53;
}  // namespace scan_code

// The key text of a key without a character code: NUL, then the scan code.
std::string extended_key(unsigned char scan_code);

// The PC key of one whole sequence as `KeyBytes` hands it on (ESC [ A is
// NUL 48h); empty for a sequence that is no key of the PC's (an Alt key,
// a report, junk, a start whose rest never came).
std::string key_of_sequence(std::string_view sequence);

// The next key of `bytes` (held with MisplacedBytes::end_the_sequence) at
// `now`: a PC key, or terminal_key_byte; empty when none is complete yet.
// A sequence that is no key is passed over.
std::string take_terminal_key(KeyBytes& bytes, std::chrono::microseconds now);

// The key of one byte from a terminal that does not start a sequence: 127
// is Backspace (8), LF is Enter (13), anything else itself.
char terminal_key_byte(char byte);

}  // namespace vantorix
