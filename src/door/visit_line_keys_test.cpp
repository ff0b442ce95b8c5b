// The key wait with a terminal's key sequences from the player's line: no
// sequence picks, a digit after a lone ESC does, and the wait sleeps until
// the hold on an unfinished sequence ends, never longer and never spinning.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/escape_sequence.h"
#include "core/files.h"
#include "core/input_waiter.h"
#include "door/visit.h"
#include "testing/drop_file.h"
#include "testing/recorded_remote_line.h"
#include "testing/settable_clock.h"
#include "testing/visit_bench.h"

namespace vantorix {
namespace {

using testing::kGameDir;
using testing::kModuleList;
using testing::kProgramDir;
using testing::numbered_modules;
using testing::VisitBench;

using namespace std::chrono_literals;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using testing::crlf_lines;
using testing::RecordedRemoteLine;
using testing::SettableClock;

const std::string kEsc = "\x1b";
const std::string kDropName = kGameDir + "info.3";
const std::string kReturnBatch = "CD C:\\DOORS\\MENU\\.\r\n";

std::string launch_batch(int entry) {
  return crlf_lines({"@ECHO OFF", "CD C:\\LORD\\.", "CALL CMD" + std::to_string(entry) + " 3",
                     "CD C:\\DOORS\\MENU\\."});
}

// A wait as poll(2) would do it on a line whose bytes arrive at given
// times: it sleeps until the next byte is due or the timeout passes, moving
// the clock on by as much, and keeps every wait.
class TimedLine : public InputWaiter {
 public:
  TimedLine(SettableClock& clock, RecordedRemoteLine& line) : clock_(clock), line_(line) {}

  void arrive(microseconds at, const std::string& bytes) { due_.emplace(at, bytes); }
  // Each byte `apart` after the one before, the first at `at`.
  microseconds arrive_apart(microseconds at, const std::string& bytes, microseconds apart) {
    for (char byte : bytes) {
      arrive(at, std::string(1, byte));
      at += apart;
    }
    return at;
  }

  void wait_for_input(milliseconds timeout) override {
    waits_.push_back({clock_.elapsed(), timeout});
    if (line_.data_waiting() != 0) return;
    const microseconds until = clock_.elapsed() + timeout;
    if (due_.empty() || due_.begin()->first > until) {
      clock_.advance(timeout);
      return;
    }
    const auto [at, bytes] = *due_.begin();
    due_.erase(due_.begin());
    if (at > clock_.elapsed()) {
      clock_.advance(std::chrono::ceil<milliseconds>(at - clock_.elapsed()));
    }
    line_.queue_bytes(bytes);
  }

  struct Wait {
    microseconds at;
    milliseconds timeout;
  };
  const std::vector<Wait>& waits() const { return waits_; }

 private:
  SettableClock& clock_;
  RecordedRemoteLine& line_;
  std::multimap<microseconds, std::string> due_;
  std::vector<Wait> waits_;
};

// What one visit did with bytes arriving at given times.
struct Played {
  std::string echoes;                // the keys echoed on the local screen
  std::optional<std::string> batch;  // the launch batch written
  std::vector<TimedLine::Wait> waits;
  std::string sent;  // everything the player got
};

// A visit on node 3 with ten entries, its line at `rate`; `arrivals` puts
// the player's bytes on the line.
Played play(const std::string& rate, const std::function<void(TimedLine&)>& arrivals) {
  testing::DropFile drop;
  drop.rate = rate;
  VisitBench bench(drop);
  bench.files.put(kModuleList, numbered_modules(10));
  // Well inside a minute, so that no turn of it comes into a visit.
  bench.clock.set(12, 0, 1, 0);
  TimedLine waiter(bench.clock, bench.line);
  arrivals(waiter);
  DoorPlatform platform{bench.console, bench.files, bench.clock, bench.line, waiter};
  run_door(read_visit_files("3", platform.files), platform);

  Played played;
  for (const auto& event : bench.console.events()) {
    if (event.kind == testing::ScreenEvent::Kind::text && event.colour == 15 &&
        event.text != "  Other Options" && event.text != "More Other Places" &&
        event.text != " HOLD ON..") {
      played.echoes += event.text;
    }
  }
  for (const std::string& name : bench.files.committed()) {
    if (name != kDropName) played.batch = bench.files.content(name);
  }
  played.waits = waiter.waits();
  played.sent = bench.line.sent_bytes();
  return played;
}

class LineKeys : public ::testing::TestWithParam<bool> {};

// Each played all at once, and byte by byte at 300 bit/s (34 ms apart),
// then Q a second later.
TEST_P(LineKeys, NoSequenceOrAltKeyPicks) {
  const bool byte_by_byte = GetParam();
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<int> pick;  // none: back to the game
    std::string echoes;
  };
  const Case cases[] = {
      {"PgDn", kEsc + "[6~", std::nullopt, "Q"},
      {"PgUp", kEsc + "[5~", std::nullopt, "Q"},
      {"Home, PuTTY", kEsc + "[1~", std::nullopt, "Q"},
      {"F5, xterm", kEsc + "[15~", std::nullopt, "Q"},
      {"F2, VT100 (its final byte Q must not leave)", kEsc + "OQ", std::nullopt, "Q"},
      {"F2, Linux console", kEsc + "[[B", std::nullopt, "Q"},
      {"Shift-F2, older xterm", kEsc + "O2Q", std::nullopt, "Q"},
      {"Ctrl-Right, xterm", kEsc + "[1;5C", std::nullopt, "Q"},
      {"F2, SCO", kEsc + "[N", std::nullopt, "Q"},
      {"PgDn, ANSI-BBS", kEsc + "[U", std::nullopt, "Q"},
      {"keys in a row", kEsc + "[6~" + kEsc + "[5~" + kEsc + "OP" + kEsc + "[[A", std::nullopt,
       "Q"},
      {"a digit between sequences", kEsc + "[6~3" + kEsc + "[2~", 3, "3"},
      {"Alt+3: ESC and the digit at once", kEsc + "3", std::nullopt, "Q"},
      {"Alt+1 to Alt+8",
       kEsc + "1" + kEsc + "2" + kEsc + "3" + kEsc + "4" + kEsc + "5" + kEsc + "6" + kEsc + "7" +
           kEsc + "8",
       std::nullopt, "Q"},
      {"Alt+9 does not page", kEsc + "9", std::nullopt, "Q"},
      {"Alt+Q does not leave, nor Alt+Enter", kEsc + "Q" + kEsc + "q" + kEsc + "\r", std::nullopt,
       "Q"},
      {"Alt+Escape and a digit", kEsc + kEsc + "4", std::nullopt, "Q"},
      {"the 8-bit CSI 2 J",
       "\x9b"
       "2J",
       std::nullopt, "Q"},
      {"a digit after an 8-bit sequence",
       "\x9b"
       "6~5",
       5, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Played played = play("300", [&](TimedLine& line) {
      microseconds at = 1s;
      if (byte_by_byte) {
        at = line.arrive_apart(at, c.bytes, 34ms);
      } else {
        line.arrive(at, c.bytes);
      }
      line.arrive(at + 1s, "Q");
    });
    EXPECT_EQ(played.echoes, c.echoes);
    EXPECT_EQ(played.batch, c.pick ? launch_batch(*c.pick) : kReturnBatch);
  }
}

INSTANTIATE_TEST_SUITE_P(AllAtOnceAndByteByByte, LineKeys, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ByteByByte" : "AllAtOnce"; });

// A lone ESC, then a pause of the hold or more, then a digit: the ESC is a
// key of its own (echoed, the prompt again), and the digit picks. A pause
// just short of the hold makes them one Alt key.
TEST(LineKeys, ADigitAfterALoneEscAndAPauseOfTheHoldPicks) {
  struct Case {
    const char* what;
    microseconds pause;
    std::optional<int> pick;
    std::string echoes;
  };
  const Case cases[] = {
      {"ESC, the hold, 3", 134ms, 3, kEsc + "3"},
      {"ESC, a second, 3", 1s, 3, kEsc + "3"},
      {"ESC, just short of the hold, 3", 133ms, std::nullopt, "Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Played played = play("300", [&](TimedLine& line) {
      line.arrive(1s, kEsc);
      line.arrive(1s + c.pause, "3");
      line.arrive(3s, "Q");
    });
    EXPECT_EQ(played.echoes, c.echoes);
    EXPECT_EQ(played.batch, c.pick ? launch_batch(*c.pick) : kReturnBatch);
  }
}

// A slow link parts a key's bytes by more than the hold: once ESC [, ESC O
// or the CSI has opened a sequence, its rest is dropped with it however late
// it comes, and no digit of it picks.
TEST(LineKeys, ASequenceIsOneHoweverLateItsBytesCome) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string echoes;
  };
  const Case cases[] = {
      {"Home", kEsc + "[1~", kEsc + "Q"},
      {"PgDn", kEsc + "[6~", kEsc + "Q"},
      {"F1", kEsc + "OP", kEsc + "Q"},
      {"8-bit PgDn",
       "\x9b"
       "6~",
       "Q"},
  };
  for (const Case& c : cases) {
    for (microseconds apart : {microseconds(134ms), microseconds(402ms), microseconds(1s)}) {
      SCOPED_TRACE(c.what + (" " + std::to_string(apart.count())));
      const Played played = play("300", [&](TimedLine& line) {
        microseconds at = line.arrive_apart(1s, c.bytes, apart);
        line.arrive(at + 1s, "Q");
      });
      EXPECT_EQ(played.echoes, c.echoes);
      EXPECT_EQ(played.batch, kReturnBatch);
    }
  }
}

// How long a lone ESC is held on a line of each rate: the wait after it
// lasts exactly the hold, then the ESC is a key (echoed, the prompt again),
// and the wait after that is the long one until the minute turns.
TEST(LineKeyWait, TheWaitAfterALoneEscLastsTheHoldAndNoLonger) {
  struct Case {
    const char* rate;
    milliseconds hold;
  };
  const Case cases[] = {{"300", 134ms}, {"0", 100ms}, {"38400", 50ms}, {"110", 250ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const Played played = play(c.rate, [](TimedLine& line) {
      line.arrive(1s, kEsc);
      line.arrive(3s, "Q");
    });
    // The first pass at once; the sleep that the ESC ends; the hold; the
    // first pass after the prompt again; the sleep that Q ends.
    const std::vector<TimedLine::Wait>& waits = played.waits;
    ASSERT_EQ(waits.size(), 5u);
    EXPECT_EQ(waits[0].timeout, 0ms);
    EXPECT_EQ(waits[1].at, 0s);
    EXPECT_EQ(waits[2].at, 1s);
    EXPECT_EQ(waits[2].timeout, c.hold);
    EXPECT_EQ(waits[3].at, 1s + c.hold);
    EXPECT_EQ(waits[3].timeout, 0ms);
    EXPECT_GT(waits[4].timeout, 50s);
    EXPECT_EQ(played.echoes, kEsc + "Q");
  }
}

// A sequence begun whose rest never comes: it is dropped when the longest
// pause ends, the one wait ending then, so that a digit after it picks.
TEST(LineKeyWait, AnUnfinishedSequenceIsDroppedWhenTheLongestPauseEnds) {
  const microseconds dropped = 1s + microseconds(kLongestPauseInAKey);
  const Played played = play("300", [&](TimedLine& line) {
    line.arrive(1s, kEsc + "[");
    line.arrive(dropped + 1s, "3");
  });
  EXPECT_EQ(played.batch, launch_batch(3));
  EXPECT_EQ(played.echoes, "3");
  // No wait while the start is held sleeps past the pause; one ends on it.
  int ending_on_it = 0;
  for (const TimedLine::Wait& wait : played.waits) {
    if (wait.at >= 1s && wait.at < dropped) {
      EXPECT_LE(wait.at + wait.timeout, dropped);
    }
    if (wait.at + wait.timeout == dropped) ++ending_on_it;
  }
  EXPECT_EQ(ending_on_it, 1);
}

}  // namespace
}  // namespace vantorix
