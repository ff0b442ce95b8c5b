#include "remote_line/player_keys.h"

#include <algorithm>

namespace vantorix {

namespace {

constexpr char kEscape = 27;
constexpr char kSequenceStart = '[';  // ESC [
constexpr char kShiftThree = 'O';     // ESC O
constexpr char kLinuxFunction = '[';  // ESC [ [
// The 8-bit CSI: a terminal set to send 8-bit controls sends it for ESC [.
constexpr char kEightBitSequence = static_cast<char>(0x9B);
// No key sequence is nearly this long. One that runs on is junk to the
// end, but only its start and its last bytes tell how it goes on: the
// filter holds no more than this of it.
constexpr std::size_t kLongestHeld = 32;
// A wait for input that ends with the hold looks within a few milliseconds
// of its end; a later look was not asked for by the hold.
constexpr std::chrono::microseconds kOnTimeLook{20'000};
constexpr int kBitsPerCharacter = 10;
constexpr int kCharactersHeld = 4;

// Parameter (30h-3Fh) and intermediate (20h-2Fh) bytes. An intermediate
// followed by a parameter is malformed, but still no key: it is taken too.
bool goes_on(char byte) {
  return byte >= 0x20 && byte <= 0x3F;
}
bool is_final(char byte) {
  return byte >= 0x40 && byte <= 0x7E;
}
bool is_printable(char byte) {
  return byte >= 0x20 && byte <= 0x7E;
}

LineDecoding key() {
  return {LineBytes::key, 1};
}
LineDecoding sequence(std::size_t length) {
  return {LineBytes::sequence, length};
}

// The bytes so far could still become a sequence.
LineDecoding unfinished(std::size_t held, bool more_may_come) {
  if (more_may_come) return {LineBytes::need_more, 0};
  // A lone ESC (or CSI) is a key; the start of a sequence whose rest never
  // came is dropped, so that nothing of it can pick.
  return held == 1 ? key() : sequence(held);
}

// The parameters, intermediates and final byte from `start` on, after an
// introducer (ESC [, ESC O, or the 8-bit CSI alone).
LineDecoding sequence_body(std::string_view bytes, std::size_t start, bool more_may_come) {
  std::size_t index = start;
  while (index < bytes.size() && goes_on(bytes[index])) ++index;
  if (index == bytes.size()) return unfinished(index, more_may_come);
  return is_final(bytes[index]) ? sequence(index + 1) : sequence(index);
}

}  // namespace

LineDecoding decode_line_bytes(std::string_view bytes, bool more_may_come) {
  if (bytes.empty()) return {LineBytes::need_more, 0};
  if (bytes[0] == kEightBitSequence) return sequence_body(bytes, 1, more_may_come);
  if (bytes[0] != kEscape) return key();
  if (bytes.size() == 1) return unfinished(1, more_may_come);
  if (bytes[1] == kEscape || bytes[1] == kEightBitSequence) {
    // ESC before a key that starts with ESC itself (Alt and an arrow, Alt
    // and Escape): the whole is the Alt key, and none of it is a key.
    const LineDecoding after = decode_line_bytes(bytes.substr(1), more_may_come);
    if (after.match == LineBytes::need_more) return after;
    return sequence(after.length + 1);
  }
  if (bytes[1] != kSequenceStart && bytes[1] != kShiftThree) return sequence(2);  // Alt and a key
  if (bytes[1] == kSequenceStart && bytes.size() > 2 && bytes[2] == kLinuxFunction) {
    if (bytes.size() == 3) return unfinished(3, more_may_come);
    return is_printable(bytes[3]) ? sequence(4) : sequence(3);
  }
  return sequence_body(bytes, 2, more_may_come);
}

std::chrono::milliseconds sequence_hold(std::int32_t rate) {
  if (rate <= 0) return kHoldWithoutRate;
  // Rounded up: a hold a little long is harmless, one cut short is not.
  const std::int64_t bits = std::int64_t{kCharactersHeld} * kBitsPerCharacter * 1000;
  const std::chrono::milliseconds held((bits + rate - 1) / rate);
  return std::clamp(held, kShortestHold, kLongestHold);
}

std::optional<char> PlayerKeys::take_key() {
  for (;;) {
    if (!held_.empty()) {
      LineDecoding decoding = decode_line_bytes(held_, true);
      if (decoding.match == LineBytes::need_more) {
        const std::chrono::microseconds now = clock_.elapsed();
        const bool waiting = line_.data_waiting() != 0;
        if (now < hold_ends_) {
          if (!waiting) return std::nullopt;
        } else if (!waiting || now - hold_ends_ <= kOnTimeLook) {
          // The hold is over: what comes now came after it.
          decoding = decode_line_bytes(held_, false);
        }
        // Otherwise this is a first look long after the hold ended (a page
        // was being drawn, the machine was busy): the bytes waiting may have
        // come within it, and are taken with the sequence, where they cannot
        // pick.
      }
      if (decoding.match == LineBytes::key) {
        const char byte = held_[0];
        held_.erase(0, 1);
        return byte;
      }
      if (decoding.match == LineBytes::sequence) {
        held_.erase(0, decoding.length);
        continue;
      }
    } else if (line_.data_waiting() == 0) {
      return std::nullopt;
    }
    // One byte at a time, decided on as it comes: what follows a key stays
    // in the line for the next pass.
    held_ += static_cast<char>(line_.read_byte());
    hold_ends_ = clock_.elapsed() + hold_;
    // Held bytes are ESCs, an introducer and the bytes of one unfinished
    // sequence, all of which go on with it: dropping the one before the
    // last changes nothing of the decision, and keeps them few however long
    // a sequence runs on.
    if (held_.size() > kLongestHeld) held_.erase(held_.size() - 2, 1);
  }
}

std::optional<std::chrono::milliseconds> PlayerKeys::time_to_decide() {
  if (held_.empty()) return std::nullopt;
  if (decode_line_bytes(held_, true).match != LineBytes::need_more) {
    return std::chrono::milliseconds(0);
  }
  const std::chrono::microseconds left = hold_ends_ - clock_.elapsed();
  if (left <= std::chrono::microseconds(0)) return std::chrono::milliseconds(0);
  // Rounded up, so that a wait never ends just before the hold does.
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

}  // namespace vantorix
