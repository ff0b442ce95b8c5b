#include "remote_line/player_keys.h"

#include <algorithm>

#include "core/escape_sequence.h"

namespace vantorix {

namespace {

// A wait for input that ends with the hold looks within a few milliseconds
// of its end; a later look was not asked for by the hold.
constexpr std::chrono::microseconds kOnTimeLook{20'000};
constexpr int kBitsPerCharacter = 10;
constexpr int kCharactersHeld = 4;

}  // namespace

LineDecoding decode_line_bytes(std::string_view bytes, bool more_may_come) {
  // A byte that could go on with a sequence is taken with it even where the
  // sequence's form has no place for it: junk is dropped, not read as keys.
  const EscapeSequence sequence =
      match_escape_sequence(bytes, more_may_come, MisplacedBytes::go_with_it);
  switch (sequence.match) {
    case SequenceMatch::need_more:
      return {LineBytes::need_more, 0};
    case SequenceMatch::not_mine:
      return {LineBytes::key, 1};
    case SequenceMatch::complete:
      break;
  }
  return {LineBytes::sequence, sequence.length};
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
    if (held_.size() > kLongestKeySequence) held_.erase(held_.size() - 2, 1);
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
