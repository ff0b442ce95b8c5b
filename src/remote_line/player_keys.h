// Keys from the player's line. A terminal sends its cursor, editing and
// function keys (arrows, Home, End, Insert, Delete, PgUp, PgDn, F1 to F12) as
// escape sequences, and an Alt key as ESC and the key; none of them is a key
// of the menu, and the digit inside one (PgDn is ESC [ 6 ~, Alt+1 is ESC 1)
// must not pick an entry. Such a sequence is dropped from the line as a
// whole; every other byte is a key.
//
// Which bytes are a sequence is core's escape-sequence grammar
// (`core/escape_sequence.h`), with its rule for a slow link: ESC [ and ESC O
// sequences as xterm, PuTTY, the Linux console and ANSI-BBS terminals send
// their keys (ESC [ A, ESC [ 6 ~, ESC [ 1 ; 5 C, ESC O 2 Q), the same after
// the 8-bit CSI (9Bh), the Linux console's ESC [ [ A, and Alt keys (Alt+1 is
// ESC 1) are dropped whole, however late the rest of an opened one comes. A
// parameter or intermediate byte (20h-3Fh) where the form has no place for
// it goes with the sequence (ESC [ 2 $ 5 and ESC [ [ 5 are one each), so
// that no digit of junk picks; a byte that cannot go on (a control byte, DEL,
// a byte of 80h or more) ends the sequence before it and is read again as a
// key of its own. A lone ESC is the key 27 once the hold is over.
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

// How long the bytes of an unfinished sequence are held after the last of
// them arrived: four character times at `rate` bits per second (ten bits a
// character), at least kShortestHold and at most kLongestHold; kHoldWithoutRate
// when the line has no rate (0: the standard streams, or a speed left as
// found).
constexpr std::chrono::milliseconds kShortestHold{50};
constexpr std::chrono::milliseconds kLongestHold{250};
constexpr std::chrono::milliseconds kHoldWithoutRate{100};
std::chrono::milliseconds sequence_hold(std::int32_t rate);

// Takes the player's bytes from the line and hands on the keys among them.
class PlayerKeys {
 public:
  PlayerKeys(RemoteLine& line, MonotonicClock& clock, std::chrono::milliseconds hold)
      : line_(line), clock_(clock), bytes_(hold, MisplacedBytes::go_with_it) {}

  // The next key, taken without waiting: bytes are read from the line while
  // they come and no key is complete; the sequences among them are dropped.
  // None when no key is complete yet.
  std::optional<char> take_key();

  // How long a wait for input may last before take_key must be asked again
  // even if nothing comes: zero when a key is complete already, the rest of
  // the hold for a lone ESC, the rest of the longest pause for a sequence
  // begun, none when nothing is held.
  std::optional<std::chrono::milliseconds> time_to_decide();

  // The bytes taken from the line and not yet decided on.
  std::string_view held() const { return bytes_.held(); }

 private:
  RemoteLine& line_;
  MonotonicClock& clock_;
  KeyBytes bytes_;
};

}  // namespace vantorix
