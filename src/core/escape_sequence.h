// The grammar of the escape sequences a terminal sends for its keys, shared by
// the local keyboard (key_decoder, which gives some of them PC keys) and the
// player's line (player_keys, which drops them all): where a sequence starts,
// what it is made of and where it ends. match_escape_sequence is pure, over
// the bytes held and the Pause since the last; KeyBytes holds a reader's bytes
// by it, so that both readers part keys from sequences by one rule.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantorix {

// A reader bounds what it holds of a sequence that runs on: no key's is nearly this long.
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

// The quiet on the line since the last byte held. A slow link may part a
// key's bytes by a second or more, so only the byte after a lone ESC hangs on
// the reader's short hold (an Alt key, or a key of its own); an opened
// sequence (ESC [, ESC O, CSI) takes its rest up to kLongestPauseInAKey, so
// that no pause turns its digits into keys.
enum class Pause {
  within_hold,   // more may still come within the reader's hold
  past_hold,     // a lone ESC is the byte it is; an opened sequence still waits
  past_longest,  // nothing more of this key comes: an opened sequence is broken
};

// How long an opened sequence waits for its next byte, and an ESC given out as
// a key still opens one with a late [ or O. Well past a slow link's pauses;
// the cost is that a digit typed within it after an unfinished start is
// taken as a parameter.
constexpr std::chrono::milliseconds kLongestPauseInAKey{3000};

// Matches the sequence at the start of `bytes`:
//   ESC [ or CSI, parameters (30h-3Fh), intermediates (20h-2Fh), a final
//     byte (40h-7Eh): a control sequence; ESC O and the same;
//   ESC [ [ and a final byte;
//   ESC and any other byte: an Alt key, both bytes (Alt+Up, ESC ESC [ A, whole).
// A control byte, DEL or a byte of 80h or more ends the sequence before it as
// broken and is read again. Within the hold a beginning asks for more; past
// it a lone ESC is not_mine and ESC ESC an Alt+Escape, while an opened
// sequence (a lone CSI too) waits until past_longest, then is broken.
// Allocates nothing and looks no further than the sequence reaches.
EscapeSequence match_escape_sequence(std::string_view bytes, Pause pause, MisplacedBytes misplaced);

// Whether `byte` after an ESC opens a sequence: [ or O.
bool opens_sequence_after_escape(char byte);

// One reader's key bytes with their arrival times (any one monotonic clock),
// held while they may be a sequence and handed on as keys and sequences.
// A lone ESC given out at its hold's end is remembered, so that a late [ or
// O still opens a sequence. Bytes added without a take() at their arrival
// count as come with those before (found waiting after a long look
// elsewhere): they go with a sequence, where they cannot pick.
class KeyBytes {
 public:
  enum class What {
    nothing,   // no key is decided yet
    key,       // `key`, a byte that is a key by itself
    sequence,  // `sequence`, the bytes of one sequence (its ESC given out before, perhaps)
  };
  struct Taken {
    What what = What::nothing;
    char key = 0;
    std::string sequence;
  };

  KeyBytes(std::chrono::microseconds hold, MisplacedBytes misplaced)
      : hold_(hold), misplaced_(misplaced) {}

  void add(std::string_view bytes, std::chrono::microseconds at);
  // The next key or sequence, as what is held stands at `now`.
  Taken take(std::chrono::microseconds now);
  // No byte comes any more: what is held is decided as it stands.
  void end_of_input() { ended_ = true; }
  void clear();

  // When `take` gives a key or sequence though nothing more comes: now when
  // one is complete, the end of the hold for a lone ESC; none otherwise.
  std::optional<std::chrono::microseconds> key_due() const;
  // When the bytes held are decided one way or the other though nothing more
  // comes: key_due, or the longest pause for an opened sequence, after which
  // it is dropped; none when nothing is held but a given ESC.
  std::optional<std::chrono::microseconds> decision_due() const;

  // Nothing is held, a given ESC included.
  bool empty() const { return held_.empty(); }
  // The bytes held and not yet given out.
  std::string_view held() const;
  std::chrono::microseconds last_arrival() const { return last_at_; }

 private:
  Pause pause_at(std::chrono::microseconds now) const;
  // The bytes to match: a sequence that runs on is bounded.
  std::string_view matched() const;

  std::chrono::microseconds hold_;
  MisplacedBytes misplaced_;
  std::string held_;
  std::chrono::microseconds last_at_{0};
  bool escape_given_ = false;  // held_[0] is an ESC its hold gave out as a key
  bool ended_ = false;
};

}  // namespace vantorix
