// Fuzz target: the player's bytes from the line, and the keys among them.
//
// The decision on the bytes must let the filter make progress and never
// change its mind: a sequence matched is at least one byte and no more than
// it was given, "need more" comes only before the longest pause and only for
// bytes that start with ESC or CSI, and what is decided on a beginning stays
// decided when more bytes follow. Through the filter, the same bytes give
// the same keys all at once, one at a time, or with gaps shorter than the
// hold between them; with gaps of any length the keys are still the input's
// bytes in order, some left out, and no byte of a sequence opened by ESC [,
// ESC O or the CSI is a key unless the longest pause broke it; the filter
// holds few bytes, and none once the longest pause is over; and it never
// asks for a wait longer than that pause.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "remote_line/player_keys.h"
#include "testing/recorded_remote_line.h"
#include "testing/settable_clock.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using testing::RecordedRemoteLine;
using testing::SettableClock;

constexpr char kEscape = 27;
constexpr char kEightBitSequence = static_cast<char>(0x9B);
constexpr std::size_t kMostHeld = 32;
constexpr std::int32_t kRates[] = {0, 110, 300, 1200, 38400};

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "broken property: %s\n", property);
  std::abort();
}

void check_decision(std::string_view bytes) {
  for (Pause pause : {Pause::within_hold, Pause::past_hold, Pause::past_longest}) {
    const EscapeSequence sequence = match_escape_sequence(bytes, pause, MisplacedBytes::go_with_it);
    switch (sequence.match) {
      case SequenceMatch::not_mine:
        require(bytes[0] != kEightBitSequence, "a CSI always starts a sequence");
        require(bytes.size() == 1 || bytes[0] != kEscape, "ESC is a key only alone");
        break;
      case SequenceMatch::complete:
        require(sequence.length >= 1 && sequence.length <= bytes.size(),
                "a dropped sequence is some of the bytes given");
        require(bytes[0] == kEscape || bytes[0] == kEightBitSequence,
                "a sequence starts with ESC or CSI");
        break;
      case SequenceMatch::need_more:
        require(pause != Pause::past_longest, "nothing waits once the longest pause is over");
        require(bytes[0] == kEscape || bytes[0] == kEightBitSequence,
                "only ESC or CSI starts a wait");
        break;
    }
  }
  // What a beginning decides stays decided as more bytes come.
  for (std::size_t length = 1; length < bytes.size(); ++length) {
    const EscapeSequence start = match_escape_sequence(bytes.substr(0, length), Pause::within_hold,
                                                       MisplacedBytes::go_with_it);
    if (start.match == SequenceMatch::need_more) continue;
    const EscapeSequence whole =
        match_escape_sequence(bytes, Pause::within_hold, MisplacedBytes::go_with_it);
    require(whole.match == start.match && whole.length == start.length,
            "a decision does not change with the bytes after it");
    break;
  }
}

// The bytes through a filter, `gaps[i]` of time passing before byte i
// arrives; keys taken after every byte when `take_between`, else only at the
// end; then the longest pause runs out.
std::string filtered(const std::string& bytes, const std::vector<std::chrono::milliseconds>& gaps,
                     bool take_between, std::chrono::milliseconds hold) {
  RecordedRemoteLine line;
  SettableClock clock;
  PlayerKeys filter(line, clock, hold);
  std::string keys;
  auto take = [&] {
    while (const std::optional<char> key = filter.take_key()) keys += *key;
    require(filter.held().size() <= kMostHeld, "the filter holds few bytes");
    const std::optional<std::chrono::milliseconds> wait = filter.time_to_decide();
    require(wait.has_value() || filter.held().empty(), "a wait is asked for while bytes are held");
    require(!wait || (*wait >= 0ms && *wait <= kLongestPauseInAKey),
            "no wait asked for is longer than the longest pause");
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    clock.advance_elapsed(gaps[i]);
    line.queue_bytes(bytes.substr(i, 1));
    if (take_between) take();
  }
  take();
  clock.advance_elapsed(hold);
  take();
  clock.advance_elapsed(kLongestPauseInAKey);
  take();
  require(filter.held().empty(), "nothing is held once the longest pause is over");
  require(line.data_waiting() == 0, "every byte is taken");
  return keys;
}

// An opened sequence followed only by parameter bytes, each within the
// longest pause of the one before: none of it is a key, however far apart.
bool no_key_in_an_opened_sequence(const std::string& bytes,
                                  const std::vector<std::chrono::milliseconds>& gaps,
                                  std::chrono::milliseconds hold) {
  std::string sequence = "\x1b[";
  std::vector<std::chrono::milliseconds> apart = {0ms, 0ms};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    sequence += static_cast<char>('0' + static_cast<unsigned char>(bytes[i]) % 10);
    apart.push_back(std::min(gaps[i], kLongestPauseInAKey - 1ms));
  }
  return filtered(sequence, apart, true, hold).empty();
}

bool in_order_within(const std::string& keys, const std::string& bytes) {
  std::size_t at = 0;
  for (char key : keys) {
    at = bytes.find(key, at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::chrono::milliseconds hold =
      sequence_hold(kRates[data[0] % (sizeof kRates / sizeof kRates[0])]);
  require(hold >= kShortestHold && hold <= kLongestHold, "the hold is within its bounds");
  // Byte pairs: a gap (shorter than the hold) and the byte; the same gap
  // made long (up to a little past the longest pause) for a slow link.
  std::string bytes;
  std::vector<std::chrono::milliseconds> gaps;
  std::vector<std::chrono::milliseconds> slow_gaps;
  for (std::size_t at = 1; at + 1 < size; at += 2) {
    gaps.emplace_back(data[at] % hold.count());
    slow_gaps.emplace_back(data[at] * (kLongestPauseInAKey.count() + 100) / 255);
    bytes += static_cast<char>(data[at + 1]);
  }
  if (!bytes.empty()) check_decision(bytes);
  const std::vector<std::chrono::milliseconds> no_gaps(bytes.size(), 0ms);
  const std::string at_once = filtered(bytes, no_gaps, false, hold);
  require(filtered(bytes, no_gaps, true, hold) == at_once,
          "one at a time gives the keys of all at once");
  require(filtered(bytes, gaps, true, hold) == at_once,
          "gaps shorter than the hold give the keys of all at once");
  require(in_order_within(at_once, bytes), "the keys are the bytes in order, some left out");
  require(in_order_within(filtered(bytes, slow_gaps, true, hold), bytes),
          "on a slow link too the keys are the bytes in order, some left out");
  require(no_key_in_an_opened_sequence(bytes, slow_gaps, hold),
          "no byte of an opened sequence is a key however late it comes");
  return 0;
}

}  // namespace
}  // namespace vantorix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vantorix::fuzz_one(data, size);
}
