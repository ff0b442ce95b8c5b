// Keys from a terminal keyboard as the PC keyboard gives them: escape
// sequences of arrows, editing and function keys (ESC [, ESC O, or the
// 8-bit CSI 9Bh in place of ESC [) become NUL and the key's BIOS scan code;
// Backspace and Enter become the PC's 8 and 13. An Alt key, which a terminal
// sends as ESC and the key at once, is no key: it is ignored whole.
//
// The sequences' shape is core's escape-sequence grammar, which the player's
// line reads by too; this file gives them their PC keys. The decoding is a
// pure function of the bytes read so far, so that a caller can hold a partial
// sequence until the rest arrives or the wait for it ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

enum class KeyMatch {
  complete,    // `key` is the key (empty: a sequence to ignore), `length` bytes used
  not_escape,  // the bytes do not start with ESC: an ordinary key
  need_more,   // a sequence has begun; wait for the rest
};

struct KeyDecoding {
  KeyMatch match = KeyMatch::need_more;
  std::string key;
  std::size_t length = 0;
};

// Decodes the key at the start of `bytes`. While `more_may_come` (the next
// byte came within the wait), an unfinished sequence asks for more; once the
// wait is over, a lone ESC is the Escape key, a lone CSI an ordinary key, and
// an unfinished sequence is ignored.
KeyDecoding decode_escape(std::string_view bytes, bool more_may_come);

// The key of one byte from a terminal that does not start a sequence: 127
// is Backspace (8), LF is Enter (13), anything else itself.
char terminal_key_byte(char byte);

}  // namespace vantorix
