#include "core/escape_sequence.h"

namespace vantorix {

namespace {

constexpr char kEscape = 27;
// The 8-bit CSI: a terminal set to send 8-bit controls sends it for ESC [.
constexpr char kEightBitCsi = static_cast<char>(0x9B);

bool is_parameter(char byte) {
  return byte >= 0x30 && byte <= 0x3F;
}
bool is_intermediate(char byte) {
  return byte >= 0x20 && byte <= 0x2F;
}
bool is_final(char byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

EscapeSequence complete(SequenceForm form, std::size_t length) {
  EscapeSequence sequence;
  sequence.match = SequenceMatch::complete;
  sequence.form = form;
  sequence.length = length;
  return sequence;
}

EscapeSequence not_mine() {
  EscapeSequence none;
  none.match = SequenceMatch::not_mine;
  return none;
}

// The bytes so far could still become a sequence.
EscapeSequence unfinished(std::size_t held, bool more_may_come) {
  if (more_may_come) return {};
  // A lone introducer is the byte it is; a beginning whose rest never came
  // is broken.
  if (held == 1) return not_mine();
  return complete(SequenceForm::broken, held);
}

// The parameters, intermediates and final byte from `start` on, after the
// introducer of a control sequence or of ESC O.
EscapeSequence body(std::string_view bytes, std::size_t start, SequenceForm form,
                    bool more_may_come, MisplacedBytes misplaced) {
  std::size_t index = start;
  while (index < bytes.size() && is_parameter(bytes[index])) ++index;
  const std::size_t parameters_end = index;
  const bool takes_misplaced = misplaced == MisplacedBytes::go_with_it;
  while (index < bytes.size() &&
         (is_intermediate(bytes[index]) || (takes_misplaced && is_parameter(bytes[index])))) {
    ++index;
  }
  if (index == bytes.size()) return unfinished(index, more_may_come);
  if (!is_final(bytes[index])) return complete(SequenceForm::broken, index);
  EscapeSequence sequence = complete(form, index + 1);
  sequence.parameters = bytes.substr(start, parameters_end - start);
  sequence.intermediates = parameters_end != index;
  sequence.final_byte = bytes[index];
  return sequence;
}

// ESC [ [ and the byte that ends it.
EscapeSequence linux_function(std::string_view bytes, bool more_may_come,
                              MisplacedBytes misplaced) {
  constexpr std::size_t kLength = 4;
  if (bytes.size() < kLength) return unfinished(bytes.size(), more_may_come);
  const char last = bytes[kLength - 1];
  const bool taken = is_final(last) || (misplaced == MisplacedBytes::go_with_it &&
                                        (is_parameter(last) || is_intermediate(last)));
  if (!taken) return complete(SequenceForm::broken, kLength - 1);
  EscapeSequence sequence = complete(SequenceForm::linux_function, kLength);
  sequence.final_byte = last;
  return sequence;
}

// The sequence at the start of `bytes`, which starts with no Alt key's ESC
// before an ESC or CSI.
EscapeSequence one_sequence(std::string_view bytes, bool more_may_come, MisplacedBytes misplaced) {
  if (bytes.empty()) return {};
  if (bytes[0] == kEightBitCsi) {
    return body(bytes, 1, SequenceForm::control, more_may_come, misplaced);
  }
  if (bytes[0] != kEscape) return not_mine();
  if (bytes.size() == 1) return unfinished(1, more_may_come);
  switch (bytes[1]) {
    case '[':
      if (bytes.size() > 2 && bytes[2] == '[') {
        return linux_function(bytes, more_may_come, misplaced);
      }
      return body(bytes, 2, SequenceForm::control, more_may_come, misplaced);
    case 'O':
      return body(bytes, 2, SequenceForm::shift_three, more_may_come, misplaced);
    default:
      // Alt and a key: a terminal sends ESC and the key at once.
      return complete(SequenceForm::alt_key, 2);
  }
}

}  // namespace

EscapeSequence match_escape_sequence(std::string_view bytes, bool more_may_come,
                                     MisplacedBytes misplaced) {
  // Alt and a key that starts with ESC or CSI itself (Alt+Up as ESC ESC [ A,
  // Alt+Escape as ESC ESC): each ESC before it is one more Alt, and the
  // whole is one Alt key, however many there are.
  std::size_t alts = 0;
  while (alts + 1 < bytes.size() && bytes[alts] == kEscape &&
         (bytes[alts + 1] == kEscape || bytes[alts + 1] == kEightBitCsi)) {
    ++alts;
  }
  const EscapeSequence key = one_sequence(bytes.substr(alts), more_may_come, misplaced);
  if (alts == 0 || key.match == SequenceMatch::need_more) return key;
  // ESC or CSI alone after the Alt is the key's one byte.
  const std::size_t key_length = key.match == SequenceMatch::not_mine ? 1 : key.length;
  return complete(SequenceForm::alt_key, alts + key_length);
}

}  // namespace vantorix
