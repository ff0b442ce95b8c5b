#include "remote_line/player_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "testing/recorded_remote_line.h"
#include "testing/settable_clock.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using testing::RecordedRemoteLine;
using testing::SettableClock;

// Kept as a separate string because a hex escape in a literal swallows the hex digits after it:
// "\x1b5" would be one escape, not ESC and the digit 5. The tables split their "\x9b" literals for
// the same reason.
const std::string kEsc = "\x1b";

// The name is only printed when a check fails; the bytes are what the tests feed in.
struct TerminalKey {
  const char* terminal_and_key;
  std::string bytes;
};

// What the terminals players use really send for their keys.
const std::vector<TerminalKey>& terminal_keys() {
  // Each entry must be one whole sequence starting with ESC whose proper prefixes are all
  // unfinished, because the prefix test below relies on it. Alt keys and 8-bit sequences go in the
  // case tables instead. The same bytes may stand under two terminals, as ESC O P does, since
  // entries are checked one by one.
  static const std::vector<TerminalKey> keys = {
      // xterm, and the VT100-type terminals that follow it.
      {"xterm Up", kEsc + "[A"},
      {"xterm Down", kEsc + "[B"},
      {"xterm Right", kEsc + "[C"},
      {"xterm Left", kEsc + "[D"},
      {"xterm Home", kEsc + "[H"},
      {"xterm End", kEsc + "[F"},
      {"xterm Up, cursor keys in application mode", kEsc + "OA"},
      {"xterm Home, application mode", kEsc + "OH"},
      {"xterm End, application mode", kEsc + "OF"},
      {"xterm Insert", kEsc + "[2~"},
      {"xterm Delete", kEsc + "[3~"},
      {"xterm PgUp", kEsc + "[5~"},
      {"xterm PgDn", kEsc + "[6~"},
      {"xterm F1", kEsc + "OP"},
      {"xterm F2", kEsc + "OQ"},
      {"xterm F3", kEsc + "OR"},
      {"xterm F4", kEsc + "OS"},
      {"xterm F5", kEsc + "[15~"},
      {"xterm F6", kEsc + "[17~"},
      {"xterm F7", kEsc + "[18~"},
      {"xterm F8", kEsc + "[19~"},
      {"xterm F9", kEsc + "[20~"},
      {"xterm F10", kEsc + "[21~"},
      {"xterm F11", kEsc + "[23~"},
      {"xterm F12", kEsc + "[24~"},
      {"xterm Ctrl-Right", kEsc + "[1;5C"},
      {"xterm Shift-Up", kEsc + "[1;2A"},
      {"xterm Ctrl-PgDn", kEsc + "[6;5~"},
      {"xterm Shift-F1", kEsc + "[1;2P"},
      {"xterm Alt-F5", kEsc + "[15;3~"},
      {"xterm Ctrl-Shift-F12", kEsc + "[24;6~"},
      {"older xterm Shift-F2", kEsc + "O2Q"},
      {"older xterm Ctrl-Up", kEsc + "O5A"},
      // PuTTY in its default and its VT100+ modes.
      {"PuTTY Home", kEsc + "[1~"},
      {"PuTTY End", kEsc + "[4~"},
      {"PuTTY F1", kEsc + "[11~"},
      {"PuTTY F2", kEsc + "[12~"},
      {"PuTTY F3", kEsc + "[13~"},
      {"PuTTY F4", kEsc + "[14~"},
      {"PuTTY VT100+ F1", kEsc + "OP"},
      {"PuTTY VT100+ F10", kEsc + "OY"},
      // The Linux console.
      {"Linux console F1", kEsc + "[[A"},
      {"Linux console F2", kEsc + "[[B"},
      {"Linux console F3", kEsc + "[[C"},
      {"Linux console F4", kEsc + "[[D"},
      {"Linux console F5", kEsc + "[[E"},
      {"Linux console F6", kEsc + "[17~"},
      // rxvt.
      {"rxvt Home", kEsc + "[7~"},
      {"rxvt End", kEsc + "[8~"},
      {"rxvt Shift-Up", kEsc + "[a"},
      {"rxvt Ctrl-Up", kEsc + "Oa"},
      {"rxvt Ctrl-F1", kEsc + "[11^"},
      {"rxvt Ctrl-Shift-F1", kEsc + "[11@"},
      // SCO consoles and ANSI-BBS terminals.
      {"SCO F1", kEsc + "[M"},
      {"SCO F2", kEsc + "[N"},
      {"SCO F12", kEsc + "[X"},
      {"SCO Shift-F1", kEsc + "[Y"},
      {"SCO PgUp", kEsc + "[I"},
      {"SCO PgDn", kEsc + "[G"},
      {"SCO Insert", kEsc + "[L"},
      {"ANSI-BBS End", kEsc + "[K"},
      {"ANSI-BBS Insert", kEsc + "[@"},
      {"ANSI-BBS PgUp", kEsc + "[V"},
      {"ANSI-BBS PgDn", kEsc + "[U"},
      {"ANSI-BBS F5", kEsc + "Ot"},
  };
  return keys;
}

// Four characters of ten bits make 40 bits, so the hold is 40000 / rate in milliseconds, rounded
// up: 133.3 becomes 134 at 300, and 66.7 becomes 67 at 600. At 110 it would be 364 and is cut to
// 250; at 1200 it would be 34 and is raised to 50. Zero and negative rates give the hold for no
// rate. The largest 32-bit rate checks that the rounding sum does not overflow.
TEST(SequenceHold, FourCharacterTimesAtTheRateWithinBounds) {
  struct Case {
    std::int32_t rate;
    std::chrono::milliseconds hold;
  };
  const Case cases[] = {
      {0, 100ms},   {-300, 100ms}, {300, 134ms},  {600, 67ms},    {110, 250ms},       {50, 250ms},
      {1200, 50ms}, {2400, 50ms},  {38400, 50ms}, {115200, 50ms}, {2147483647, 50ms},
  };
  for (const Case& c : cases) EXPECT_EQ(sequence_hold(c.rate), c.hold) << c.rate;
}

// The player's bytes through the filter: what arrives when, and what comes
// out as keys.
class Filter : public ::testing::Test {
 protected:
  // Takes every key there is now.
  std::string take_all() {
    std::string keys;
    while (const std::optional<char> key = filter.take_key()) keys += *key;
    return keys;
  }
  // Sends `bytes` all at once, or one every `apart`, taking keys as they
  // come; then lets the hold run out and takes what is left.
  std::string through(const std::string& bytes, std::chrono::milliseconds apart) {
    std::string keys;
    if (apart == 0ms) {
      line.queue_bytes(bytes);
      keys += take_all();
    } else {
      for (char byte : bytes) {
        line.queue_bytes(std::string(1, byte));
        keys += take_all();
        clock.advance_elapsed(apart);
        keys += take_all();
      }
    }
    clock.advance_elapsed(kHold + 1ms);
    keys += take_all();
    clock.advance_elapsed(kLongestPauseInAKey);
    keys += take_all();
    EXPECT_EQ(filter.held(), "");
    EXPECT_EQ(filter.time_to_decide(), std::nullopt);
    return keys;
  }

  // The value sequence_hold gives for 300, written out so that these tests do not depend on that
  // function.
  static constexpr std::chrono::milliseconds kHold = 134ms;  // 300 bit/s
  // One character at 300 bit/s, ten bits a character.
  static constexpr std::chrono::milliseconds kCharacterAt300 = 34ms;
  // The line and the clock must be declared before the filter, which keeps references to both:
  // members are built in this order and destroyed in reverse.
  RecordedRemoteLine line;
  SettableClock clock;
  PlayerKeys filter{line, clock, kHold};
};

// The digits on both sides show that dropping a sequence takes neither the key before it nor the
// one after it.
TEST_F(Filter, NoTerminalKeyGivesAKeyAllAtOnceOrByteByByteAt300BitsASecond) {
  for (const TerminalKey& key : terminal_keys()) {
    SCOPED_TRACE(key.terminal_and_key);
    for (std::chrono::milliseconds apart : {0ms, kCharacterAt300}) {
      EXPECT_EQ(through(key.bytes, apart), "") << apart.count();
      // The key typed next is a key, and so is the one before.
      EXPECT_EQ(through("2" + key.bytes + "3", apart), "23") << apart.count();
    }
  }
}

TEST_F(Filter, EveryTerminalKeyInARowGivesNothingButTheDigitsBetween) {
  std::string all;
  std::string digits;
  for (const TerminalKey& key : terminal_keys()) {
    all += key.bytes;
    // Digits go in only after a complete sequence, and at irregular places, so that sequences also
    // follow each other directly. The length is a multiple of 3 here, so its remainder by 9 is 0,
    // 3 or 6 and the digit is '1', '4' or '7'. The first key has 3 bytes and is followed by '4'.
    if (all.size() % 3 == 0) {
      const char digit = static_cast<char>('1' + all.size() % 9);
      all += digit;
      digits += digit;
    }
  }
  EXPECT_EQ(through(all, 0ms), digits);
  EXPECT_EQ(through(all, kCharacterAt300), digits);
}

// A slow link parts a key's bytes by up to a second: a lone ESC is a key of
// its own once its hold is over (the menu takes it for nothing), but a
// sequence it opens stays one, and none of its bytes is a key.
TEST_F(Filter, NoTerminalKeyGivesAKeyHoweverFarApartItsBytesCome) {
  auto without_escapes = [](std::string keys) {
    std::erase(keys, '\x1b');
    return keys;
  };
  for (const TerminalKey& key : terminal_keys()) {
    SCOPED_TRACE(key.terminal_and_key);
    for (std::chrono::milliseconds apart : {kHold, 3 * kHold, std::chrono::milliseconds(1s)}) {
      EXPECT_EQ(without_escapes(through(key.bytes, apart)), "") << apart.count();
      EXPECT_EQ(without_escapes(through("2" + key.bytes + "3", apart)), "23") << apart.count();
    }
  }
}

// The bytes that start a sequence, or cannot go on with one, all at once.
TEST_F(Filter, KeysAndWhatCannotGoOnWithASequence) {
  const std::string csi = "\x9b";
  struct Case {
    const char* what;
    std::string bytes;
    std::string keys;
  };
  const Case cases[] = {
      {"a digit", "6", "6"},
      {"Q", "Q", "Q"},
      {"Enter", "\r", "\r"},
      {"a byte of 80h or more", "\xe9", "\xe9"},
      {"a lone ESC once the hold is over", kEsc, kEsc},
      {"Alt+5: ESC and the digit, dropped together", kEsc + "5", ""},
      {"Alt+x", kEsc + "x", ""},
      {"Alt+Enter", kEsc + "\r", ""},
      {"Alt and a byte of 80h or more", kEsc + "\xe9", ""},
      {"ESC and ESC once the hold is over: Alt+Escape", kEsc + kEsc, ""},
      {"Alt+Up as ESC ESC [ A", kEsc + kEsc + "[A5", "5"},
      {"Alt+PgDn as ESC ESC [ 6 ~", kEsc + kEsc + "[6~", ""},
      {"Alt+Escape and a digit", kEsc + kEsc + "5", ""},
      {"ESC before an 8-bit sequence", kEsc + csi + "2J", ""},
      {"8-bit CSI 2 J", csi + "2J5", "5"},
      {"8-bit CSI 6 ~", csi + "6~", ""},
      {"8-bit CSI A", csi + "A", ""},
      {"8-bit CSI 1 ; 5 C", csi + "1;5C", ""},
      {"a lone 8-bit CSI whose rest never came", csi, ""},
      {"8-bit CSI 2 whose rest never came", csi + "2", ""},
      {"Enter ends 8-bit CSI 2 and is a key", csi + "2\r", "\r"},
      {"ESC [ whose rest never came", kEsc + "[", ""},
      {"ESC [ 6 whose rest never came", kEsc + "[6", ""},
      {"ESC [ 1 ; 5 whose rest never came", kEsc + "[1;5", ""},
      {"ESC O whose rest never came", kEsc + "O", ""},
      {"ESC [ [ whose rest never came", kEsc + "[[", ""},
      {"Enter ends ESC [ 6 and is a key", kEsc + "[6\r", "\r"},
      {"ESC ends ESC [ 1 and starts anew", kEsc + "[1" + kEsc + "[6~", ""},
      {"DEL ends ESC O and is a key", kEsc + "O\x7f", "\x7f"},
      {"a byte of 80h or more ends ESC [", kEsc + "[" + csi, ""},
      {"Enter ends ESC [ [ and is a key", kEsc + "[[\r", "\r"},
      {"ESC [ [ takes any printable byte", kEsc + "[[5", ""},
      {"an intermediate waits for the final byte", kEsc + "[23$", ""},
      {"a parameter after an intermediate is still no key", kEsc + "[2$5", ""},
      {"a report is dropped like a key", kEsc + "[?1;2c", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(through(c.bytes, 0ms), c.keys);
  }
}

// Each case must give the same keys in one burst and at 300 bit/s. In the run of 100 ESCs, the '1'
// completes an Alt key and goes with them, so only the '7' comes out.
TEST_F(Filter, AltKeysAndEightBitSequencesGiveNoKey) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string keys;
  };
  std::vector<Case> cases = {
      {"Alt+Q", kEsc + "Q", ""},
      {"Alt+q", kEsc + "q", ""},
      {"Alt+Enter", kEsc + "\r", ""},
      {"Alt+? does not draw again", kEsc + "?", ""},
      {"Alt+1 and then 2", kEsc + "12", "2"},
      {"two ESCs (Alt+Escape)", kEsc + kEsc, ""},
      {"Alt and a sequence", kEsc + kEsc + "[6~4", "4"},
      {"8-bit CSI 2 J",
       "\x9b"
       "2J",
       ""},
      {"8-bit CSI 6 ~ between digits",
       "3\x9b"
       "6~4",
       "34"},
      {"a sequence cut short by Enter", kEsc + "[6\r", "\r"},
      {"ESC [ alone is dropped", kEsc + "[", ""},
      {"ESC O alone is dropped", kEsc + "O", ""},
      {"a sequence that runs on stays no key", kEsc + "[" + std::string(100, '1') + "~7", "7"},
      {"ESCs that run on stay no key", std::string(100, '\x1b') + "17", "7"},
  };
  // Adds every digit from 1 to 9 after ESC, since a single one slipping through would pick a menu
  // entry.
  for (char digit = '1'; digit <= '9'; ++digit) {
    cases.push_back({"Alt and a digit", kEsc + digit, ""});
  }
  for (const Case& c : cases) {
    // The remaining bytes tell apart the nine cases that share one name. The inner parentheses
    // make a std::string first, as two C strings cannot be added. The first byte is left out, so a
    // case must not be empty.
    SCOPED_TRACE(c.what + (": " + c.bytes.substr(1)));
    EXPECT_EQ(through(c.bytes, 0ms), c.keys);
    EXPECT_EQ(through(c.bytes, kCharacterAt300), c.keys);
  }
}

TEST_F(Filter, AKeyAfterALoneEscAndAPauseOfTheHoldIsAKey) {
  // As the wait for input does: it asks again when the hold runs out.
  line.queue_bytes(kEsc);
  EXPECT_EQ(filter.take_key(), std::nullopt);
  clock.advance_elapsed(kHold - 1ms);
  EXPECT_EQ(filter.take_key(), std::nullopt);
  clock.advance_elapsed(1ms);
  EXPECT_EQ(filter.take_key(), '\x1b');
  line.queue_bytes("5");
  EXPECT_EQ(filter.take_key(), '5');
  // A lone CSI opens a sequence, which waits its longest pause.
  line.queue_bytes("\x9b");
  clock.advance_elapsed(kHold);
  EXPECT_EQ(filter.take_key(), std::nullopt);
  clock.advance_elapsed(kLongestPauseInAKey);
  EXPECT_EQ(filter.take_key(), std::nullopt);
  line.queue_bytes("5");
  EXPECT_EQ(filter.take_key(), '5');
  // Just short of the hold, the digit goes with the ESC.
  line.queue_bytes(kEsc);
  EXPECT_EQ(filter.take_key(), std::nullopt);
  clock.advance_elapsed(kHold - 1ms);
  line.queue_bytes("5");
  EXPECT_EQ(filter.take_key(), std::nullopt);
  EXPECT_EQ(filter.held(), "");
}

// Follows time_to_decide through one hold: none with nothing held, the full 134 ms, 1 ms, zero at
// the end, and none again once the key is taken. A caller sleeping for these times wakes when
// take_key can decide.
TEST_F(Filter, ALoneEscIsHeldForTheHoldAndNoLonger) {
  EXPECT_EQ(filter.time_to_decide(), std::nullopt);
  line.queue_bytes(kEsc);
  EXPECT_EQ(filter.take_key(), std::nullopt);
  EXPECT_EQ(filter.time_to_decide(), kHold);
  clock.advance_elapsed(kHold - 1ms);
  EXPECT_EQ(filter.take_key(), std::nullopt);
  EXPECT_EQ(filter.time_to_decide(), 1ms);
  // Part of a millisecond left is a whole millisecond to wait, never none.
  clock.advance_elapsed(900us);
  EXPECT_EQ(filter.time_to_decide(), 1ms);
  clock.advance_elapsed(100us);
  EXPECT_EQ(filter.time_to_decide(), 0ms);
  EXPECT_EQ(filter.take_key(), '\x1b');
  EXPECT_EQ(filter.time_to_decide(), std::nullopt);
}

TEST_F(Filter, ASequenceBegunWaitsTheLongestPauseFromItsLastByte) {
  line.queue_bytes(kEsc);
  EXPECT_EQ(filter.take_key(), std::nullopt);
  clock.advance_elapsed(kHold - 1ms);
  line.queue_bytes("[");
  EXPECT_EQ(filter.take_key(), std::nullopt);
  EXPECT_EQ(filter.time_to_decide(), kLongestPauseInAKey);
  clock.advance_elapsed(kLongestPauseInAKey - 1ms);
  line.queue_bytes("6");
  EXPECT_EQ(filter.take_key(), std::nullopt);
  EXPECT_EQ(filter.time_to_decide(), kLongestPauseInAKey);
  clock.advance_elapsed(kLongestPauseInAKey - 1ms);
  line.queue_bytes("~");
  EXPECT_EQ(filter.take_key(), std::nullopt);
  EXPECT_EQ(filter.time_to_decide(), std::nullopt);
}

// Bytes held while the program did not ask (a page being drawn between two
// prompts): the rest of the sequence may have come within the hold, and is
// taken with it rather than read as keys.
TEST_F(Filter, ALookLongAfterTheHoldTakesWhatWaitsWithTheSequence) {
  line.queue_bytes(kEsc);
  EXPECT_EQ(filter.take_key(), std::nullopt);
  clock.advance_elapsed(kHold + 2s);
  line.queue_bytes("[6~2");
  // This look comes 2 s after the hold ended, far beyond the 20 ms that count as on time, so the
  // waiting [6~ joins the held ESC and only the 2 is a key.
  EXPECT_EQ(filter.take_key(), '2');
  // A look on time decides as the hold ends, whatever comes behind.
  line.queue_bytes(kEsc);
  EXPECT_EQ(filter.take_key(), std::nullopt);
  // Only 5 ms late, so the look still counts as on time: the ESC is decided alone and the 3 stays
  // in the line as the next key.
  clock.advance_elapsed(kHold + 5ms);
  line.queue_bytes("3");
  EXPECT_EQ(filter.take_key(), '\x1b');
  EXPECT_EQ(filter.take_key(), '3');
}

// ESC and 5 are dropped as Alt+5, then the 9 is returned in the same call without waiting for a
// hold. Reading must stop there, or keys meant for a later prompt would be taken early.
TEST_F(Filter, TheKeyAfterAnAltKeyIsReadyAtOnceAndTheRestStaysInTheLine) {
  line.queue_bytes(kEsc + "598");
  EXPECT_EQ(filter.take_key(), '9');
  EXPECT_EQ(filter.held(), "");
  EXPECT_EQ(filter.time_to_decide(), std::nullopt);
  EXPECT_EQ(line.data_waiting(), 1);  // the 8 is not read yet
  EXPECT_EQ(filter.take_key(), '8');
}

TEST_F(Filter, HeldBytesStayFewWhateverComes) {
  line.queue_bytes(kEsc + "[" + std::string(10'000, ';'));
  EXPECT_EQ(filter.take_key(), std::nullopt);
  // The filter drops bytes from the middle of a long run, so the held text stays short after
  // 10,000 parameters.
  EXPECT_LE(filter.held().size(), 32u);
  line.queue_bytes("~8");
  // The trimmed bytes must still read as an open sequence, or the ~ would come out as a key ahead
  // of the 8.
  EXPECT_EQ(filter.take_key(), '8');
}

}  // namespace
}  // namespace vantorix
