#include "remote_line/player_keys.h"

#include <algorithm>

namespace vantorix {

namespace {

// A wait for input that ends with the hold looks within a few milliseconds
// of its end; a later look was not asked for by the hold.
constexpr std::chrono::microseconds kOnTimeLook{20'000};
constexpr int kBitsPerCharacter = 10;
constexpr int kCharactersHeld = 4;

}  // namespace

std::chrono::milliseconds sequence_hold(std::int32_t rate) {
  if (rate <= 0) return kHoldWithoutRate;
  // Rounded up: a hold a little long is harmless, one cut short is not.
  const std::int64_t bits = std::int64_t{kCharactersHeld} * kBitsPerCharacter * 1000;
  const std::chrono::milliseconds held((bits + rate - 1) / rate);
  return std::clamp(held, kShortestHold, kLongestHold);
}

std::optional<char> PlayerKeys::take_key() {
  for (;;) {
    const std::chrono::microseconds now = clock_.elapsed();
    // A first look long after the held bytes' decision fell due (a page was
    // being drawn, the machine was busy) cannot tell when what waits came:
    // it is judged as having come with them, where it cannot pick. The line
    // is asked what waits only then, or when nothing is decided yet.
    const std::optional<std::chrono::microseconds> due = bytes_.decision_due();
    const bool late = due && now - *due > kOnTimeLook && line_.data_waiting() != 0;
    const std::chrono::microseconds moment = late ? bytes_.last_arrival() : now;
    const KeyBytes::Taken taken = bytes_.take(moment);
    if (taken.what == KeyBytes::What::key) return taken.key;
    if (taken.what == KeyBytes::What::sequence) continue;
    if (!late && line_.data_waiting() == 0) return std::nullopt;
    // One byte at a time, decided on as it comes: what follows a key stays
    // in the line for the next pass.
    const char byte = static_cast<char>(line_.read_byte());
    bytes_.add(std::string_view(&byte, 1), moment);
  }
}

std::optional<std::chrono::milliseconds> PlayerKeys::time_to_decide() {
  const std::optional<std::chrono::microseconds> due = bytes_.decision_due();
  if (!due) return std::nullopt;
  const std::chrono::microseconds left = *due - clock_.elapsed();
  if (left <= std::chrono::microseconds(0)) return std::chrono::milliseconds(0);
  // Rounded up, so that a wait never ends just before the hold does.
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

}  // namespace vantorix
