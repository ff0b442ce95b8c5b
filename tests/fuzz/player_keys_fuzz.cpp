// Fuzz target: the player's bytes from the line, and the keys among them.
//
// The decision on the bytes must let the filter make progress and never
// change its mind: a key takes one byte, a dropped sequence at least one and
// no more than it was given, "need more" comes only while more may come and
// only for bytes that start with ESC or CSI, an Alt key (ESC and any byte but
// [ and O) gives no key, and what is decided on a beginning stays decided
// when more bytes follow. Through the filter, the same bytes
// give the same keys all at once, one at a time, or with gaps shorter than
// the hold between them; the keys are the input's bytes in order, some left
// out; the filter holds few bytes, and none once the hold is over; and it
// never asks for a wait longer than the hold.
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
  for (bool more_may_come : {true, false}) {
    const LineDecoding decoding = decode_line_bytes(bytes, more_may_come);
    switch (decoding.match) {
      case LineBytes::key:
        require(decoding.length == 1, "a key is one byte");
        require(bytes.size() == 1 || bytes[0] != kEscape, "ESC is a key only alone");
        break;
      case LineBytes::sequence:
        require(decoding.length >= 1 && decoding.length <= bytes.size(),
                "a dropped sequence is some of the bytes given");
        require(bytes[0] == kEscape || bytes[0] == kEightBitSequence,
                "a sequence starts with ESC or CSI");
        break;
      case LineBytes::need_more:
        require(more_may_come, "nothing waits once the hold is over");
        require(bytes[0] == kEscape || bytes[0] == kEightBitSequence,
                "only ESC or CSI starts a wait");
        break;
    }
  }
  // What a beginning decides stays decided as more bytes come.
  for (std::size_t length = 1; length < bytes.size(); ++length) {
    const LineDecoding start = decode_line_bytes(bytes.substr(0, length), true);
    if (start.match == LineBytes::need_more) continue;
    const LineDecoding whole = decode_line_bytes(bytes, true);
    require(whole.match == start.match && whole.length == start.length,
            "a decision does not change with the bytes after it");
    break;
  }
}

// The bytes through a filter, `gaps[i]` of time passing before byte i
// arrives (all shorter than the hold); keys taken after every byte when
// `take_between`, else only at the end; then the hold runs out.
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
    require(wait.has_value() == !filter.held().empty(), "a wait is asked for while bytes are held");
    require(!wait || (*wait >= 0ms && *wait <= hold), "no wait asked for is longer than the hold");
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    clock.advance_elapsed(gaps[i]);
    line.queue_bytes(bytes.substr(i, 1));
    if (take_between) take();
  }
  take();
  clock.advance_elapsed(hold);
  take();
  require(filter.held().empty(), "nothing is held once the hold is over");
  require(line.data_waiting() == 0, "every byte is taken");
  return keys;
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
  // Byte pairs: a gap (shorter than the hold) and the byte.
  std::string bytes;
  std::vector<std::chrono::milliseconds> gaps;
  for (std::size_t at = 1; at + 1 < size; at += 2) {
    gaps.emplace_back(data[at] % hold.count());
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
  return 0;
}

}  // namespace
}  // namespace vantorix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vantorix::fuzz_one(data, size);
}
