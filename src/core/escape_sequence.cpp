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

// The bytes so far could still become a sequence: a lone ESC, or one
// `opened` by ESC [, ESC O or the CSI.
EscapeSequence unfinished(std::size_t held, Pause pause, bool opened) {
  if (pause == Pause::within_hold) return {};
  // Past the hold a lone ESC is the byte it is, while what is opened waits
  // for its rest until the longest pause, and is broken after it.
  if (!opened) return not_mine();
  if (pause == Pause::past_hold) return {};
  return complete(SequenceForm::broken, held);
}

// The parameters, intermediates and final byte from `start` on, after the
// introducer of a control sequence or of ESC O.
EscapeSequence body(std::string_view bytes, std::size_t start, SequenceForm form, Pause pause,
                    MisplacedBytes misplaced) {
  std::size_t index = start;
  while (index < bytes.size() && is_parameter(bytes[index])) ++index;
  const std::size_t parameters_end = index;
  const bool takes_misplaced = misplaced == MisplacedBytes::go_with_it;
  while (index < bytes.size() &&
         (is_intermediate(bytes[index]) || (takes_misplaced && is_parameter(bytes[index])))) {
    ++index;
  }
  if (index == bytes.size()) return unfinished(index, pause, true);
  if (!is_final(bytes[index])) return complete(SequenceForm::broken, index);
  EscapeSequence sequence = complete(form, index + 1);
  sequence.parameters = bytes.substr(start, parameters_end - start);
  sequence.intermediates = parameters_end != index;
  sequence.final_byte = bytes[index];
  return sequence;
}

// ESC [ [ and the byte that ends it.
EscapeSequence linux_function(std::string_view bytes, Pause pause, MisplacedBytes misplaced) {
  constexpr std::size_t kLength = 4;
  if (bytes.size() < kLength) return unfinished(bytes.size(), pause, true);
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
EscapeSequence one_sequence(std::string_view bytes, Pause pause, MisplacedBytes misplaced) {
  if (bytes.empty()) return {};
  if (bytes[0] == kEightBitCsi) return body(bytes, 1, SequenceForm::control, pause, misplaced);
  if (bytes[0] != kEscape) return not_mine();
  if (bytes.size() == 1) return unfinished(1, pause, false);
  switch (bytes[1]) {
    case '[':
      if (bytes.size() > 2 && bytes[2] == '[') return linux_function(bytes, pause, misplaced);
      return body(bytes, 2, SequenceForm::control, pause, misplaced);
    case 'O':
      return body(bytes, 2, SequenceForm::shift_three, pause, misplaced);
    default:
      // Alt and a key: a terminal sends ESC and the key at once.
      return complete(SequenceForm::alt_key, 2);
  }
}

}  // namespace

EscapeSequence match_escape_sequence(std::string_view bytes, Pause pause,
                                     MisplacedBytes misplaced) {
  // Alt and a key that starts with ESC or CSI itself (Alt+Up as ESC ESC [ A,
  // Alt+Escape as ESC ESC): each ESC before it is one more Alt, and the
  // whole is one Alt key, however many there are.
  std::size_t alts = 0;
  while (alts + 1 < bytes.size() && bytes[alts] == kEscape &&
         (bytes[alts + 1] == kEscape || bytes[alts + 1] == kEightBitCsi)) {
    ++alts;
  }
  const EscapeSequence key = one_sequence(bytes.substr(alts), pause, misplaced);
  if (alts == 0 || key.match == SequenceMatch::need_more) return key;
  // ESC or CSI alone after the Alt is the key's one byte.
  const std::size_t key_length = key.match == SequenceMatch::not_mine ? 1 : key.length;
  return complete(SequenceForm::alt_key, alts + key_length);
}

bool opens_sequence_after_escape(char byte) {
  return byte == '[' || byte == 'O';
}

void KeyBytes::add(std::string_view bytes, std::chrono::microseconds at) {
  if (bytes.empty()) return;
  // After an ESC its hold gave out, only an opener soon enough goes on
  // with it; anything else starts anew, and the ESC is done with.
  if (escape_given_ && held_.size() == 1 &&
      (at - last_at_ >= kLongestPauseInAKey || !opens_sequence_after_escape(bytes[0]))) {
    clear();
  }
  for (char byte : bytes) {
    held_ += byte;
    // Where misplaced bytes go with their sequence, the bytes held are ESCs,
    // an introducer and the bytes of one unfinished sequence, all of which
    // go on with it: dropping the one before the last changes nothing of the
    // decision, and keeps them few however long a sequence runs on.
    if (misplaced_ == MisplacedBytes::go_with_it && held_.size() > kLongestKeySequence) {
      held_.erase(held_.size() - 2, 1);
    }
  }
  last_at_ = at;
}

KeyBytes::Taken KeyBytes::take(std::chrono::microseconds now) {
  Taken taken;
  if (held_.empty()) return taken;
  const Pause pause = pause_at(now);
  if (escape_given_ && held_.size() == 1) {
    if (pause == Pause::past_longest) clear();
    return taken;
  }
  const std::string_view bytes = matched();
  const EscapeSequence sequence = match_escape_sequence(bytes, pause, misplaced_);
  std::size_t length = sequence.length;
  switch (sequence.match) {
    case SequenceMatch::need_more:
      // Past the longest sequence a terminal sends the bytes are junk
      // however they arrived: cut where they are cut had they come at once.
      if (misplaced_ == MisplacedBytes::go_with_it || bytes.size() < kLongestKeySequence) {
        return taken;
      }
      length = kLongestKeySequence;
      break;
    case SequenceMatch::not_mine:
      taken.what = What::key;
      taken.key = held_[0];
      if (held_.size() == 1 && held_[0] == kEscape) {
        escape_given_ = true;
      } else {
        held_.erase(0, 1);
      }
      return taken;
    case SequenceMatch::complete:
      break;
  }
  taken.what = What::sequence;
  taken.sequence.assign(held_, 0, length);
  held_.erase(0, length);
  escape_given_ = false;
  return taken;
}

void KeyBytes::clear() {
  held_.clear();
  escape_given_ = false;
}

std::optional<std::chrono::microseconds> KeyBytes::key_due() const {
  if (held().empty()) return std::nullopt;
  if (ended_) return last_at_;
  const std::string_view bytes = matched();
  const bool cut =
      misplaced_ == MisplacedBytes::end_the_sequence && bytes.size() >= kLongestKeySequence;
  if (cut || match_escape_sequence(bytes, Pause::within_hold, misplaced_).match !=
                 SequenceMatch::need_more) {
    return last_at_;
  }
  if (match_escape_sequence(bytes, Pause::past_hold, misplaced_).match !=
      SequenceMatch::need_more) {
    return last_at_ + hold_;
  }
  return std::nullopt;
}

std::optional<std::chrono::microseconds> KeyBytes::decision_due() const {
  // A given ESC needs no decision by time: whatever comes next is judged
  // by how long after the ESC it came.
  if (held().empty()) return std::nullopt;
  if (const std::optional<std::chrono::microseconds> due = key_due()) return due;
  return last_at_ + std::chrono::microseconds(kLongestPauseInAKey);
}

std::string_view KeyBytes::held() const {
  const std::string_view bytes = held_;
  return escape_given_ ? bytes.substr(1) : bytes;
}

Pause KeyBytes::pause_at(std::chrono::microseconds now) const {
  if (ended_) return Pause::past_longest;
  const std::chrono::microseconds quiet = now - last_at_;
  if (quiet < hold_) return Pause::within_hold;
  if (quiet < kLongestPauseInAKey) return Pause::past_hold;
  return Pause::past_longest;
}

std::string_view KeyBytes::matched() const {
  const std::string_view bytes = held_;
  if (misplaced_ == MisplacedBytes::go_with_it) return bytes;
  return bytes.substr(0, kLongestKeySequence);
}

}  // namespace vantorix
