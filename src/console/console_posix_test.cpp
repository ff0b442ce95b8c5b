/*
 * Drives a PosixConsole from outside through real descriptors: pipes stand for plain streams, a
 * pseudo-terminal pair for a terminal. Tests feed bytes in at the far end of the keyboard, call
 * the console, then compare what came out at the far end of the screen byte for byte. Cases about
 * signals and the controlling terminal run in a forked child, which reports readiness over a pipe
 * and its result as an exit code. On the pseudo-terminal the console mostly has to exist before
 * anything is typed, because raw mode starts with it and the terminal would otherwise echo and
 * edit the input itself.
 */
#include "console/console_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/failure.h"
#include "posix/exit_guard.h"
#include "testing/scripted_terminal.h"
#include "testing/task_figures.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;

// Loops because a write may take only part of the bytes. A failed assertion leaves this helper
// alone, not the test that called it.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    ASSERT_GT(written, 0);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Everything that arrives on `fd` until it has been quiet for `quiet`.
std::string read_until_quiet(int fd, std::chrono::milliseconds quiet = 100ms) {
  std::string collected;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    // The quiet time starts afresh after each read, so it bounds the gap between bytes and not the
    // whole call. A timeout, an error and an end of file all return what has been collected so
    // far.
    if (poll(&ready, 1, static_cast<int>(quiet.count())) <= 0) return collected;
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) return collected;
    collected.append(buffer, static_cast<std::size_t>(count));
  }
}

// poll_key until a key comes, for input that is on its way.
std::string poll_for_key(PosixConsole& console, std::chrono::milliseconds limit = 2s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string key = console.poll_key();
    if (!key.empty()) return key;
    std::this_thread::sleep_for(1ms);
  }
  // Empty is also what poll_key gives for no key, so a caller comparing with an expected key fails
  // here and does not hang.
  return "";
}

// An extended key is two characters, NUL and then the scan code. Building it from a character list
// keeps the NUL, at which a plain C string would end.
std::string scan(unsigned char code) {
  return std::string{'\0', static_cast<char>(code)};
}

bool input_past_end(const Failure& failure) {
  return failure.kind() == FailureKind::input_past_end;
}

// ---- plain streams: pipes ----

class PlainConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(keyboard_), 0);
    ASSERT_EQ(pipe(screen_), 0);
    console_ = PosixConsole::on_descriptors(keyboard_[0], screen_[1]);
  }
  void TearDown() override {
    console_.reset();
    for (int fd : {keyboard_[0], keyboard_[1], screen_[0], screen_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  void type(std::string_view bytes) { write_all(keyboard_[1], bytes); }
  // Closing the only write end lets the reader see end of file once the bytes still in the pipe
  // are taken. The -1 keeps TearDown from closing the same number twice.
  void end_input() {
    close(keyboard_[1]);
    keyboard_[1] = -1;
  }
  // Restoring first brings out what the console still holds. The fixture keeps the pipe's write
  // end open, so no end of file comes and 20 ms of silence ends the read.
  std::string screen() {
    console_->restore();
    return read_until_quiet(screen_[0], 20ms);
  }

  int keyboard_[2] = {-1, -1};
  int screen_[2] = {-1, -1};
  std::unique_ptr<PosixConsole> console_;
};

// Colours and the beep leave no trace on a plain stream, and clearing the screen becomes a form
// feed. Control bytes inside a text are drawn as their code page 437 glyphs, so 0x1B comes out as
// an arrow, and high bytes come out as UTF-8.
TEST_F(PlainConsole, ShowsPlainTextWithoutEscapes) {
  console_->set_colour(10);
  console_->show("Name: ");
  console_->set_colour(20);
  console_->show_line("\x1b[2J\x07");
  console_->beep();
  console_->show_line("");
  console_->clear_screen();
  console_->show("\x80\xe1\xb0");
  EXPECT_EQ(screen(), "Name: ←[2J•\n\n\fÇß░");
}

// Colours asked for on a plain stream (a pipe into a pager that shows
// them) come as a terminal's SGR escapes, with the plain attributes put back
// at the end; the rest stays plain.
TEST(PlainScreen, ColoursAskedForComeAsOnATerminal) {
  int screen[2];
  ASSERT_EQ(pipe(screen), 0);
  auto console =
      PosixConsole::on_descriptors(-1, screen[1], system_terminal_calls(), ScreenColours::always);
  console->set_colour(10);
  console->show("A");
  // Setting the colour already in force writes nothing, so A and B share one escape. Colour 10 is
  // 8 + 2, bright green (92); colour 20 is 16 + 4, blinking red (5;31).
  console->set_colour(10);
  console->show_line("B");
  console->set_colour(20);
  console->show("C");
  console->clear_screen();
  console->restore();
  EXPECT_EQ(read_until_quiet(screen[0], 20ms), "\x1b[0;92mAB\n\x1b[0;5;31mC\f\x1b[0m");
  console.reset();
  close(screen[0]);
  close(screen[1]);
}

// A text that does not fit in the rest of the line moves to a new one, unless it already starts in
// the first column. Here 71 + 20 is 91, so a line end comes before the b's; 20 + 60 is exactly 80,
// which counts as the first column again with no line end written.
TEST_F(PlainConsole, WrapsAtEightyColumns) {
  console_->show(std::string(71, 'a'));
  console_->show(std::string(20, 'b'));   // no room behind the a's
  console_->show(std::string(60, 'c'));   // fits exactly: the line is full
  console_->show(std::string(200, 'd'));  // from the first column: runs on
  console_->show(std::string(41, 'e'));   // the d's left 40 columns, one too few
  EXPECT_EQ(screen(), std::string(71, 'a') + "\n" + std::string(20, 'b') + std::string(60, 'c') +
                          std::string(200, 'd') + "\n" + std::string(41, 'e'));
}

// A menu text is shown a character at a time: each of those texts takes one
// column, whatever its glyph's length, and leaves the column that the next
// text's wrapping goes by, at the last column of a line too.
TEST(PlainScreen, TextsOfOneCharacterKeepTheColumnForTheWrapping) {
  struct Case {
    std::string name;
    std::vector<std::string> texts;  // shown in order
    std::string screen;
  };
  const auto singles = [](std::string_view characters) {
    std::vector<std::string> texts;
    for (char c : characters) texts.emplace_back(1, c);
    return texts;
  };
  const auto then = [](std::vector<std::string> texts, std::vector<std::string> more) {
    texts.insert(texts.end(), more.begin(), more.end());
    return texts;
  };
  const std::string x79(79, 'x');
  const std::string x80(80, 'x');
  const std::string x170(170, 'x');
  // The 170 single characters fill two lines and leave column 10, and 10 + 71 is 81, so the c's
  // wrap. In the last case three glyphs and 76 x's make 79 columns, so "ab" wraps; counting the
  // nine UTF-8 bytes of those glyphs would give a wrong column.
  const Case cases[] = {
      {"two more at the last column start a new line", then(singles(x79), {"ab"}), x79 + "\nab"},
      {"a full line leaves the first column", then(singles(x80), {"ab"}), x80 + "ab"},
      {"two fit behind 78", then(singles(x79.substr(1)), {"ab"}), x79.substr(1) + "ab"},
      {"one after a text ends the line", {x79, "b", "cd"}, x79 + "bcd"},
      {"ones run on over lines", then(singles(x170), {std::string(71, 'c')}),
       x170 + "\n" + std::string(71, 'c')},
      {"a glyph of any length is one column",
       then(singles("\x1b\xb0\x7f" + std::string(76, 'x')), {"ab"}),
       "←░⌂" + std::string(76, 'x') + "\nab"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    int screen[2];
    ASSERT_EQ(pipe(screen), 0);
    {
      // The inner scope destroys the console before its descriptors are closed; it does not own
      // them, so the test closes them itself.
      auto console = PosixConsole::on_descriptors(-1, screen[1]);
      for (const std::string& text : test.texts) console->show(text);
      console->restore();
    }
    EXPECT_EQ(read_until_quiet(screen[0], 20ms), test.screen);
    close(screen[0]);
    close(screen[1]);
  }
}

TEST_F(PlainConsole, EachByteIsOneKeyAndLineFeedsAreEnter) {
  // The length is given because the input ends in a NUL. Of its 13 bytes 12 come out as keys: CR
  // LF is one Enter, while a lone LF or a lone CR is one each. Escape sequences and 0x7F are not
  // translated on a plain stream.
  type(std::string("a\r\nb\nc\rd\x1b[A\x7f\0", 13));
  std::string keys;
  // Only an empty string means no key; the NUL key is a string of one character and does not end
  // the loop.
  for (std::string key = console_->poll_key(); !key.empty(); key = console_->poll_key()) {
    EXPECT_EQ(key.size(), 1u);
    keys += key;
  }
  EXPECT_EQ(keys, std::string("a\rb\rc\rd\x1b[A\x7f\0", 12));
  EXPECT_FALSE(console_->key_held());
  EXPECT_GE(console_->keyboard_descriptor(), 0);
}

TEST_F(PlainConsole, LeavesKeysAfterTheOneTakenForTheNextProgram) {
  type("ab\r\nrest");
  EXPECT_EQ(console_->wait_key(), 'a');
  EXPECT_EQ(console_->read_typed_line(), "b");
  // A program started after this one reads the keys that were not taken.
  char left[16] = {};
  // Exactly four bytes remain, so the console neither read ahead of the keys it was asked for nor
  // left behind the LF that belongs to the Enter.
  ASSERT_EQ(read(keyboard_[0], left, sizeof left), 4);
  EXPECT_EQ(std::string(left, 4), "rest");
}

// The console has to remember across reads that the last key was a CR. The LF that arrives later
// is then dropped, where it would otherwise be a second Enter in front of the y.
TEST_F(PlainConsole, CarriageReturnAndLineFeedInSeparateReads) {
  type("x\r");
  EXPECT_EQ(console_->wait_key(), 'x');
  EXPECT_EQ(console_->wait_key(), '\r');
  type("\ny");
  EXPECT_EQ(console_->wait_key(), 'y');
}

TEST_F(PlainConsole, EndOfInput) {
  type("k");
  end_input();
  EXPECT_EQ(console_->wait_key(), 'k');
  EXPECT_EQ(console_->poll_key(), "");
  // A pipe at its end is reported ready by every poll, so a caller that went on waiting on it
  // would spin.
  EXPECT_EQ(console_->keyboard_descriptor(), -1);  // nothing left to wait on
  // The lambda is called on the spot to turn the exception into a value. If nothing is thrown, it
  // returns a failure of another kind, which the predicate rejects.
  EXPECT_PRED1(input_past_end, [&] {
    try {
      console_->wait_key();
    } catch (const Failure& failure) {
      return failure;
    }
    return Failure(FailureKind::overflow, "");
  }());
  EXPECT_THROW(console_->read_typed_line(), Failure);
}

// Only the finished line reaches the screen: the backspace removes the b before anything is shown,
// so the output has "ac" and no trace of the editing.
TEST_F(PlainConsole, TypedLinesAreEditedAndShownOnceTaken) {
  type("ab\bc\r\nsecond\n\r\n");
  console_->show("Name? ");
  EXPECT_EQ(console_->read_typed_line(), "ac");
  EXPECT_EQ(console_->read_typed_line(), "second");
  EXPECT_EQ(console_->read_typed_line(), "");
  EXPECT_EQ(screen(), "Name? ac\nsecond\n\n");
}

// The partial line is not returned as if Enter had been pressed; the end of input is a failure
// even with text already typed.
TEST_F(PlainConsole, TypedLineEndsWithInput) {
  type("unfinished");
  end_input();
  try {
    console_->read_typed_line();
    FAIL() << "no Enter ever came";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::input_past_end);
  }
}

TEST_F(PlainConsole, OverlongTypedLineIsCut) {
  // The first 255 characters are kept and the other 45 dropped, yet Enter still ends the full
  // line.
  type(std::string(300, 'z') + "\n");
  EXPECT_EQ(console_->read_typed_line(), std::string(255, 'z'));
  EXPECT_EQ(screen(), std::string(255, 'z') + "\n");  // and the beep is silent
}

TEST_F(PlainConsole, CtrlCBreaksTheTypedLine) {
  type("ab\x03more\n");
  EXPECT_THROW(console_->read_typed_line(), BreakPressed);
  // What was typed before the break is shown, without a line end; the caller decides what follows
  // it.
  EXPECT_EQ(screen(), "ab");
}

TEST_F(PlainConsole, DiscardDropsWhatWasTypedAhead) {
  type("typed ahead\r");
  console_->discard_pending_keys();
  EXPECT_EQ(console_->poll_key(), "");
  // Discarding keeps the memory of the CR it threw away, so its late LF does not turn up as an
  // Enter.
  type("\nq");  // the LF belongs to the discarded CR
  EXPECT_EQ(console_->wait_key(), 'q');
}

TEST(NoConsole, ShowsNothingAndNeverGivesAKey) {
  auto console = PosixConsole::on_descriptors(-1, -1);
  console->show_line("lost");
  console->clear_screen();
  console->set_colour(3);
  console->beep();
  EXPECT_EQ(console->poll_key(), "");
  EXPECT_EQ(console->keyboard_descriptor(), -1);
  EXPECT_FALSE(console->key_held());
  // With no keyboard a wait could never end, so it fails at once.
  EXPECT_THROW(console->wait_key(), Failure);
  EXPECT_THROW(console->read_typed_line(), Failure);
  console->discard_pending_keys();
  console->restore();
}

// ---- a pseudo-terminal ----

bool same_settings(const termios& left, const termios& right) {
  // Compared field by field, since padding inside the structure need not match between two equal
  // settings.
  return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag &&
         left.c_cflag == right.c_cflag && left.c_lflag == right.c_lflag &&
         std::memcmp(left.c_cc, right.c_cc, sizeof left.c_cc) == 0 &&
         cfgetispeed(&left) == cfgetispeed(&right) && cfgetospeed(&left) == cfgetospeed(&right);
}

// With ISIG off Ctrl-C arrives as byte 3 and raises no signal; with ICRNL off Enter arrives as a
// CR; with ICANON off keys come without waiting for a whole line. VMIN of 1 makes a blocking read
// wait for at least one byte.
bool is_raw(const termios& settings) {
  return (settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 &&
         (settings.c_iflag & (ICRNL | IXON | INLCR | IGNCR)) == 0 && settings.c_cc[VMIN] == 1;
}

class TerminalConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_NOCTTY, here and on the slave, keeps the pair from becoming the test process's own
    // controlling terminal. The slave can be opened only after grantpt and unlockpt.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_path_ = ptsname(master_);
    slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    set_width(80);
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
  }
  void TearDown() override {
    // The console goes first, because its destructor puts the settings back through the slave's
    // descriptor.
    console_.reset();
    close(slave_);
    close(master_);
  }
  void set_width(unsigned short columns) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = columns;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  }
  // Built on first use, so a test can change the width or look at the untouched settings
  // beforehand. That first call is what switches the terminal to raw mode.
  PosixConsole& console() {
    if (!console_) console_ = PosixConsole::on_descriptors(slave_, slave_);
    return *console_;
  }
  termios current() {
    termios settings{};
    EXPECT_EQ(tcgetattr(slave_, &settings), 0);
    return settings;
  }
  void type(std::string_view bytes) { write_all(master_, bytes); }
  std::string screen() {
    console().restore();
    return read_until_quiet(master_);
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  termios original_{};
  std::unique_ptr<PosixConsole> console_;
};

TEST_F(TerminalConsole, RawWhileRunningAndRestoredExactly) {
  ASSERT_FALSE(is_raw(original_));
  console();
  EXPECT_TRUE(is_raw(current()));
  console().restore();
  EXPECT_TRUE(same_settings(current(), original_));
  console().restore();
  EXPECT_TRUE(same_settings(current(), original_));

  // Settings changed by someone else after restore are left alone.
  termios changed = original_;
  // Once restored, the console has nothing more to put back: its destructor must not overwrite
  // this change with the settings it found at the start.
  changed.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &changed), 0);
  console_.reset();
  EXPECT_TRUE(same_settings(current(), changed));
}

// A keyboard terminal that refuses a call outright: raw mode from the next
// call; one that refuses every call stays as found, its bytes read as they
// come (as from a keyboard that is no terminal), and nothing is changed.
TEST_F(TerminalConsole, RefusedRawModeIsReadBackNotAssumed) {
  {
    console_ = PosixConsole::on_descriptors(
        slave_, slave_, testing::scripted_terminal_calls({.sets_to_fail = 1, .error = EIO}));
    EXPECT_TRUE(is_raw(current()));
    type("\x1b[A");
    // The NUL that begins a scan code shows that sequences are being decoded, so the console knows
    // raw mode is on despite the refused call.
    EXPECT_EQ(console_->wait_key(), '\0');
    console_.reset();
    EXPECT_TRUE(same_settings(current(), original_));
  }
  console_ = PosixConsole::on_descriptors(slave_, slave_,
                                          testing::scripted_terminal_calls({.sets_to_fail = -1}));
  EXPECT_TRUE(same_settings(current(), original_));
  // The terminal is still in its default line mode, so the k is delivered only once the line feed
  // completes the line.
  type("k\n");
  EXPECT_EQ(console_->wait_key(), 'k');
  EXPECT_EQ(console_->wait_key(), '\r');
  testing::terminal_script() = {};
  console_.reset();
  EXPECT_TRUE(same_settings(current(), original_));
}

TEST_F(TerminalConsole, DestroyingTheConsoleRestoresTheTerminal) {
  console();
  console_.reset();
  EXPECT_TRUE(same_settings(current(), original_));
}

TEST_F(TerminalConsole, EscapeSequencesBecomeScanCodes) {
  console();
  // The modifier in "1;5D" is ignored, leaving a plain left arrow. CR and LF are two Enters here,
  // unlike on a plain stream, and 0x7F becomes a backspace. The unknown "99~" is swallowed whole,
  // so Ctrl-C follows directly.
  type("\x1b[A\x1bOB\x1b[3~\x1b[1;5D\x1b[21~x\x7f\r\n\x1b[99~\x03");
  const std::string expected[] = {scan(0x48), scan(0x50), scan(0x53), scan(0x4B), scan(0x44),
                                  "x",        "\b",       "\r",       "\r",       "\x03"};
  for (const std::string& key : expected) EXPECT_EQ(poll_for_key(console()), key);
  EXPECT_EQ(console().poll_key(), "");
}

TEST_F(TerminalConsole, WaitKeyGivesTheFirstCharacterAndConsumesTheScanCode) {
  console();
  type("\x1b[5~k");
  // A scan code is two characters, but wait_key returns one. The second has to be dropped, or the
  // next call would give it in place of the k.
  EXPECT_EQ(console().wait_key(), '\0');
  EXPECT_EQ(console().wait_key(), 'k');
}

TEST_F(TerminalConsole, ALoneEscapeWaitsBrieflyForMore) {
  console();
  type("\x1b");
  pollfd ready{slave_, POLLIN, 0};
  // Makes sure the escape has reached the slave, so that the empty result below means it is held
  // and not that it is still on its way.
  ASSERT_EQ(poll(&ready, 1, 2000), 1);
  EXPECT_EQ(console().poll_key(), "");  // could still become an arrow
  EXPECT_TRUE(console().key_held());
  // Not a wait for something to happen: the escape's own wait has to run out.
  std::this_thread::sleep_for(80ms);
  EXPECT_EQ(console().poll_key(), "\x1b");
  EXPECT_FALSE(console().key_held());

  type("\x1b");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(console().wait_key(), '\x1b');
  // wait_key sits out the escape's wait itself. With the sleep above, this places that wait
  // between about 40 and 80 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
}

TEST_F(TerminalConsole, ColoursAndClearAreEscapes) {
  console().set_colour(10);
  console().show("hi");
  console().set_colour(10);
  console().set_colour(20);
  // The text holds a terminal's own sequence for setting the window title. Its escape and bell are
  // drawn as glyphs, so a shown text cannot steer the terminal.
  console().show_line("\x1b]0;owned\x07");
  console().set_colour(7);
  console().clear_screen();
  console().beep();
  EXPECT_EQ(screen(), "\x1b[0;92mhi\x1b[0;5;31m←]0;owned•\r\n\x1b[0;37m\x1b[2J\x1b[H\a\x1b[0m");
}

TEST_F(TerminalConsole, WidthComesFromTheTerminal) {
  // The width is set before the console exists. 20 + 21 is 41, one more than the line holds, so
  // the b's wrap; at 80 columns they would not.
  set_width(40);
  console().show(std::string(20, 'a'));
  console().show(std::string(21, 'b'));
  EXPECT_EQ(screen(), std::string(20, 'a') + "\r\n" + std::string(21, 'b'));
}

TEST_F(TerminalConsole, TypedLineIsEchoedAndRedrawnInPlace) {
  console().show("Name? ");
  type("ab\x1b[DX\r");
  EXPECT_EQ(console().read_typed_line(), "aXb");
  console().show("!");
  // The left arrow moves the cursor back over the b. Inserting X writes "Xb" and steps back one,
  // to stand behind the X. Enter first moves to the end of the text, so the line end does not come
  // in the middle of it.
  EXPECT_EQ(screen(), "Name? ab\x1b[1DXb\x1b[1D\x1b[1C\r\n!");
}

TEST_F(TerminalConsole, TypedLineBeepsWhenFullAndBreaksOnCtrlC) {
  console();  // raw before typing, or the terminal itself would echo
  type(std::string(256, 'w') + "\r");
  EXPECT_EQ(console().read_typed_line(), std::string(255, 'w'));
  // Each full screen line steps the cursor onto the next one at once.
  const std::string row(80, 'w');
  // 255 is 3 * 80 + 15, hence three full rows and 15 more, and the 256th character only beeps. The
  // line end of Enter is not out yet; it opens the output compared at the end of this test.
  EXPECT_EQ(read_until_quiet(master_),
            row + "\r\n" + row + "\r\n" + row + "\r\n" + std::string(15, 'w') + "\a");

  type("ab\x1b[D\x03");
  EXPECT_THROW(console().read_typed_line(), BreakPressed);
  console().show("*Break*");
  // Before the break leaves the typed line, the cursor moves to its end; otherwise "*Break*" would
  // overwrite the b.
  EXPECT_EQ(screen(), "\r\nab\x1b[1D\x1b[1C*Break*");
}

TEST_F(TerminalConsole, DiscardDropsTypedAheadKeys) {
  console();
  // The input stops inside an escape sequence. That half has to be discarded too, or the z would
  // be taken as its last character.
  type("abc\x1b[");
  pollfd ready{slave_, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 2000), 1);
  console().discard_pending_keys();
  EXPECT_FALSE(console().key_held());
  type("z");
  EXPECT_EQ(console().wait_key(), 'z');
}

// A child process that sets up a console and reports back over a pipe.
pid_t start_child(int report, void (*body)(int report)) {
  const pid_t child = fork();
  if (child == 0) {
    // The body is a plain function pointer, so the lambdas passed in cannot capture and get their
    // values from static variables. _exit skips the exit handlers and stream buffers inherited
    // from the test process.
    body(report);
    _exit(0);
  }
  return child;
}

// Gives 0 after five seconds or on a failed read. The parent holds the pipe's write end open as
// well, so a child that dies early shows as a timeout and not as an end of file.
char wait_for_report(int report) {
  pollfd ready{report, POLLIN, 0};
  char byte = 0;
  if (poll(&ready, 1, 5000) == 1 && ::read(report, &byte, 1) == 1) return byte;
  return 0;
}

int exit_code(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  // A child killed by a signal gives 128 plus its number, as in a shell: an unhandled SIGTERM (15)
  // would be 143 and not the 0 expected.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int child_slave = -1;

TEST_F(TerminalConsole, ASignalRestoresTheTerminal) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  child_slave = slave_;
  const pid_t child = start_child(report[1], [](int out) {
    auto console = PosixConsole::on_descriptors(child_slave, child_slave);
    install_exit_signal_handlers();
    console->set_colour(12);
    console->show("waiting");
    console->poll_key();  // shows what is buffered
    const char ready = 'r';
    if (::write(out, &ready, 1) != 1) _exit(3);
    for (;;) pause();
  });
  ASSERT_GT(child, 0);
  // The child reports only after its handlers are installed; a signal sent earlier would kill it
  // with the terminal still raw.
  EXPECT_EQ(wait_for_report(report[0]), 'r');
  // The settings belong to the terminal and not to a descriptor, so the parent sees through its
  // own slave what the child has set.
  EXPECT_TRUE(is_raw(current()));
  kill(child, SIGTERM);
  EXPECT_EQ(exit_code(child), 0);
  EXPECT_TRUE(same_settings(current(), original_));
  EXPECT_EQ(read_until_quiet(master_), "\x1b[0;91mwaiting\x1b[0m");
  close(report[0]);
  close(report[1]);
}

// A screen whose output is stopped (Scroll Lock, tcflow) is waited for about
// a second, then loses what it cannot take without waiting again, until it
// takes bytes once more; the terminal's own open, shared with the programs
// around, is left blocking.
TEST_F(TerminalConsole, AStoppedScreenIsGivenUpOnAfterASecondUntilItMovesAgain) {
  using Clock = std::chrono::steady_clock;
  console();
  ASSERT_EQ(tcflow(slave_, TCOOFF), 0);
  console().show("held");
  const auto started = Clock::now();
  const testing::ThreadSleep first;
  console().flush_screen();
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(900));
  EXPECT_LT(first.slept(), std::chrono::seconds(3));
  console().show("lost");
  const testing::ThreadSleep second;
  console().flush_screen();
  EXPECT_LT(second.slept(), std::chrono::milliseconds(200));

  ASSERT_EQ(tcflow(slave_, TCOON), 0);
  console().show("shown");
  console().flush_screen();
  // Neither "held" nor "lost" turns up later: what was given up on is dropped, not kept for when
  // the screen moves again.
  EXPECT_EQ(read_until_quiet(master_), "shown");
  // Status flags are shared by all descriptors that come from the same open, so a non-blocking
  // flag left here would reach other programs using the terminal.
  EXPECT_EQ(fcntl(slave_, F_GETFL) & O_NONBLOCK, 0);
}

// A screen stopped for less than the patience, then started again, is only
// slow: what was shown reaches it whole.
TEST_F(TerminalConsole, AScreenStoppedBrieflyLosesNothing) {
  console();
  ASSERT_EQ(tcflow(slave_, TCOOFF), 0);
  // The flush blocks while output is stopped, so it runs on a thread of its own and this one can
  // start the terminal again. The join comes before the console is used here once more.
  std::thread writer([this] {
    console().show("kept");
    console().flush_screen();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(tcflow(slave_, TCOON), 0);
  writer.join();
  console().show(" and more");
  console().flush_screen();
  EXPECT_EQ(read_until_quiet(master_), "kept and more");
}

TEST_F(TerminalConsole, ControllingTerminalIsScreenAndKeyboard) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  child_slave = slave_;
  static std::string path;
  path = slave_path_;
  const pid_t child = start_child(report[1], [](int out) {
    // A new session whose first terminal opened becomes its controlling one.
    if (setsid() < 0) _exit(3);
    const int terminal = open(path.c_str(), O_RDWR);
    if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(4);
    auto console = PosixConsole::on_controlling_terminal();
    console->show("key? ");
    const char ready = 'r';
    if (::write(out, &ready, 1) != 1) _exit(5);
    const char key = console->wait_key();
    console->show_line(std::string(1, key));
    console->restore();
    _exit(key == 'q' ? 0 : 6);
  });
  ASSERT_GT(child, 0);
  EXPECT_EQ(wait_for_report(report[0]), 'r');
  type("q");
  EXPECT_EQ(exit_code(child), 0);
  // The q appears once, from show_line alone, because raw mode keeps the terminal from echoing it.
  // The fixture's own open slave lets the master still be read after the child has gone.
  EXPECT_EQ(read_until_quiet(master_), "key? q\r\n");
  close(report[0]);
  close(report[1]);
}

TEST(ControllingTerminal, WithoutOneThereIsNoConsole) {
  const pid_t child = fork();
  if (child == 0) {
    // A forked child leads no process group, so setsid succeeds, and the new session starts
    // without a controlling terminal. The differing exit codes tell which check failed.
    setsid();  // no controlling terminal now
    auto console = PosixConsole::on_controlling_terminal();
    console->show_line("nowhere");
    if (console->keyboard_descriptor() != -1) _exit(3);
    try {
      console->wait_key();
    } catch (const Failure& failure) {
      _exit(failure.kind() == FailureKind::input_past_end ? 0 : 4);
    }
    _exit(5);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(exit_code(child), 0);
}

}  // namespace
}  // namespace vantorix
