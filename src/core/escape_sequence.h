// The shape of the escape sequences a terminal sends for its keys, for every
// reader of keys: the local keyboard turns some of them into PC keys, the
// player's line drops them all. This file says only where a sequence starts,
// what it is made of and where it ends; what a sequence means, and how long
// to wait for its rest, is each reader's own.
//
// The answer is a pure function of the bytes held so far: a complete
// sequence with its length, a first byte that starts none, or a beginning
// that needs the next byte. So a reader can hold a beginning until the rest
// comes or its wait runs out, and asks again.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantorix {

// No key a terminal sends is nearly this long. A reader bounds what it
// holds of a sequence that runs on by it.
constexpr std::size_t kLongestKeySequence = 32;

enum class SequenceMatch {
  complete,   // the first `length` bytes are one sequence
  not_mine,   // the first byte starts no sequence: it is a key by itself
  need_more,  // a sequence may have begun: wait for the next byte
};

enum class SequenceForm {
  control,         // ESC [ or the 8-bit CSI (9Bh), parameters, intermediates, a final byte
  shift_three,     // ESC O and the same: ESC O P, and the older ESC O 2 Q
  linux_function,  // ESC [ [ and one byte: the Linux console's F1 to F5
  alt_key,         // ESC and a key (Alt+1 is ESC 1), the key perhaps a sequence itself
  broken,          // a beginning that ended without its final byte (see below)
};

// Where the form has no place for a byte that could go on with a sequence
// (20h-3Fh: a parameter after an intermediate, or anything but a final byte
// after ESC [ [), the reader says what it does.
enum class MisplacedBytes {
  end_the_sequence,  // the sequence is broken before it, and it is read again
  go_with_it,        // it is taken as part of the sequence, so that it is no key
};

struct EscapeSequence {
  SequenceMatch match = SequenceMatch::need_more;
  SequenceForm form = SequenceForm::broken;
  std::size_t length = 0;       // of a complete sequence
  std::string_view parameters;  // control, shift_three: the 30h-3Fh bytes after the introducer
  bool intermediates = false;   // control, shift_three: other bytes before the final one
  char final_byte = 0;          // control, shift_three, linux_function: the last byte
};

// Matches the sequence at the start of `bytes`:
//   ESC [ or CSI, then parameter bytes (30h-3Fh), intermediate bytes
//     (20h-2Fh) and a final byte (40h-7Eh): a control sequence;
//   ESC O, then the same;
//   ESC [ [ and a final byte;
//   ESC and any other byte: an Alt key, both bytes; ESC before a key that
//     starts with ESC or CSI itself (Alt+Up as ESC ESC [ A) makes the whole
//     an Alt key.
// Any other first byte is not a sequence's. A byte that cannot go on with
// a sequence (a control byte, DEL, a byte of 80h or more) ends the one
// before it as broken, and is read again. While `more_may_come` (the next
// byte may still arrive within the reader's wait), a beginning asks for more;
// once the wait is over, ESC or CSI alone is the byte it is (not_mine), and
// any other beginning is broken. Nothing is allocated, and bytes are looked
// at only as far as the sequence reaches.
EscapeSequence match_escape_sequence(std::string_view bytes, bool more_may_come,
                                     MisplacedBytes misplaced);

}  // namespace vantorix
