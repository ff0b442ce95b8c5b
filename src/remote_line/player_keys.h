// PlayerKeys: the menu's keys from the player's line. The escape sequences of
// cursor, editing and function keys and Alt keys are dropped whole, by core's
// grammar (core/escape_sequence.h) with MisplacedBytes::go_with_it, so that
// the digit inside one (PgDn is ESC [ 6 ~, Alt+1 is ESC 1) never picks an
// entry; a lone ESC is the key 27 once the hold is over.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/escape_sequence.h"
#include "remote_line/remote_line.h"

namespace vantorix {

// sequence_hold: how long an unfinished sequence's bytes wait for the next,
// four character times at `rate` (ten bits each) within kShortestHold and
// kLongestHold; kHoldWithoutRate for rate 0 (standard streams, speed as found).
constexpr std::chrono::milliseconds kShortestHold{50};
constexpr std::chrono::milliseconds kLongestHold{250};
constexpr std::chrono::milliseconds kHoldWithoutRate{100};
std::chrono::milliseconds sequence_hold(std::int32_t rate);

// Takes the player's bytes from the line and hands on the keys among them.
class PlayerKeys {
 public:
  PlayerKeys(RemoteLine& line, MonotonicClock& clock, std::chrono::milliseconds hold)
      : line_(line), clock_(clock), bytes_(hold, MisplacedBytes::go_with_it) {}

  // The next key, reading the line while bytes come and none is complete;
  // none yet otherwise.
  std::optional<char> take_key();

  // How long a wait may last before take_key must be asked again: zero for a
  // complete key, the hold's rest for a lone ESC, the longest pause's rest
  // for a sequence begun, none when nothing is held.
  std::optional<std::chrono::milliseconds> time_to_decide();

  // The bytes taken from the line and not yet decided on.
  std::string_view held() const { return bytes_.held(); }

 private:
  RemoteLine& line_;
  MonotonicClock& clock_;
  KeyBytes bytes_;
};

}  // namespace vantorix
