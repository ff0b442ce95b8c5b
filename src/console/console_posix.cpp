// The local console over POSIX descriptors. The screen is a terminal (colours
// as SGR escapes, clear as ESC[2J ESC[H) or a plain stream (no escapes at
// all unless its colours are asked for, clear as a form feed); the keyboard
// is a terminal in raw mode (escape sequences decoded into PC scan codes) or
// a plain stream (each byte a key). Either may be missing: nothing is shown,
// no key ever comes.
#include "console/console_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <utility>

#include "console/code_page_437.h"
#include "console/key_decoder.h"
#include "console/line_editor.h"
#include "console/screen_layout.h"
#include "core/failure.h"
#include "posix/clock_posix.h"
#include "posix/exit_guard.h"
#include "posix/system_calls.h"
#include "posix/terminal_guard.h"

namespace vantorix {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kClearTerminal = "\x1b[2J\x1b[H";
constexpr std::string_view kClearPlain = "\f";
constexpr std::string_view kResetAttributes = "\x1b[0m";
constexpr std::string_view kBell = "\a";
constexpr std::string_view kPlainLineEnd = "\n";
constexpr std::string_view kKeyboardName = "keyboard";
constexpr const char* kControllingTerminal = "/dev/tty";

// How long the next byte after an ESC may take before the ESC counts as the
// Escape key by itself.
constexpr std::chrono::milliseconds kEscapeWait{50};

// Output is written out in pieces of about this size, and always before a
// wait for a key.
constexpr std::size_t kOutputChunk = 4096;
// The room the output starts with: about a page on a plain screen, so that
// its many small pieces do not make it grow again and again.
constexpr std::size_t kFirstOutputRoom = 512;
// Keys thrown away at most at once, so that an endless input (a device that
// never runs dry) cannot hold the program.
constexpr std::size_t kMostDiscarded = 65536;
// A screen that takes no output for this long (output stopped by Scroll
// Lock or tcflow, a stalled terminal session) loses what it cannot take,
// until it takes bytes again: the visit goes on for the player.
constexpr std::chrono::milliseconds kScreenStall{1000};

// SGR colour numbers of the 16 PC text colours, and the rest of a colour's
// escape: ESC "[0;", "5;" when it blinks, the number, "m".
constexpr std::array<std::string_view, 16> kSgrColours = {
    "30", "34", "32", "36", "31", "35", "33", "37", "90", "94", "92", "96", "91", "95", "93", "97"};
constexpr std::string_view kPlainAttributesThen = "\x1b[0;";
constexpr std::string_view kBlinkThen = "5;";
constexpr std::string_view kSgrEnd = "m";

// A signal that ends the program leaves the terminal screen in plain
// attributes; the keyboard's settings are the terminal guard's to put back.
// The screen's descriptor does not block, so a stopped terminal cannot hold
// the end.
void reset_screen_on_signal(void* context) noexcept {
  const int screen = *static_cast<const int*>(context);
  ssize_t ignored = write(screen, kResetAttributes.data(), kResetAttributes.size());
  (void)ignored;
}

termios raw_mode(termios settings) {
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                             ICRNL | IXON | IXOFF);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

bool keyboard_raw(const termios& settings) {
  return (settings.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 &&
         (settings.c_iflag & (ICRNL | INLCR | IGNCR | IXON)) == 0;
}

// The column after `length` characters written from `column`, with no
// new line of its own first (typed text, as a terminal echoes it).
int advanced(int column, std::size_t length, int width) {
  return static_cast<int>((static_cast<std::size_t>(column) + length) %
                          static_cast<std::size_t>(width));
}

// True when `line` is the terminal opened as /dev/tty. Opened by that name,
// the terminal shows the device number of /dev/tty itself, so that matches
// only a line opened the same way; a line that is the controlling terminal
// under its own name is known by its foreground process group, which only
// the controlling terminal answers.
bool is_controlling_terminal(int controlling, int line) {
  struct stat controlling_status{};
  struct stat line_status{};
  if (fstat(controlling, &controlling_status) != 0 || fstat(line, &line_status) != 0) return false;
  if (!S_ISCHR(line_status.st_mode)) return false;
  if (S_ISCHR(controlling_status.st_mode) && controlling_status.st_rdev == line_status.st_rdev) {
    return true;
  }
  return tcgetpgrp(line) >= 0;
}

// /dev/tty opened (-1 when it cannot be), and whether it is the player's
// line on either descriptor.
struct ControllingTerminal {
  int descriptor;
  bool is_line;
};

ControllingTerminal open_controlling_terminal(int line_input, int line_output) {
  // Not blocking: a stopped terminal must never hold the program (the
  // keyboard is read only once poll says so).
  const int terminal = robust_open(kControllingTerminal, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (terminal < 0) return {-1, false};
  return {terminal, is_controlling_terminal(terminal, line_input) ||
                        is_controlling_terminal(terminal, line_output)};
}

// The terminal on `screen` opened once more, for writing without blocking:
// an open of its own, whose status flags no other process shares. -1 when
// it has no name to open or the name is another device now.
int own_screen_descriptor(int screen) {
  char name[256];
  if (ttyname_r(screen, name, sizeof name) != 0) return -1;
  const int own = robust_open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK);
  if (own < 0) return -1;
  struct stat own_status{};
  struct stat screen_status{};
  if (fstat(own, &own_status) != 0 || fstat(screen, &screen_status) != 0 ||
      !S_ISCHR(own_status.st_mode) || own_status.st_rdev != screen_status.st_rdev) {
    close(own);
    return -1;
  }
  return own;
}

bool blocking(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) == 0;
}

int terminal_width(int screen) {
  winsize size{};
  if (ioctl(screen, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultScreenWidth;
}

class DescriptorConsole : public PosixConsole {
 public:
  DescriptorConsole(int keyboard, int screen, int owned, const TerminalCalls& calls,
                    ScreenColours colours = ScreenColours::on_terminal);
  ~DescriptorConsole() override;
  DescriptorConsole(const DescriptorConsole&) = delete;
  DescriptorConsole& operator=(const DescriptorConsole&) = delete;

  void clear_screen() override;
  void set_colour(int colour) override;
  void show(std::string_view text) override;
  void show_line(std::string_view text) override;
  void beep() override;
  std::string poll_key() override;
  char wait_key() override;
  std::string read_typed_line() override;
  void discard_pending_keys() override;

  int keyboard_descriptor() const override { return input_ended_ ? -1 : keyboard_; }
  bool key_held() const override { return !held_.empty() || terminal_bytes_.key_due(); }
  void note_quiet_wait(bool quiet) override { keyboard_quiet_ = quiet; }
  void flush_screen() override { flush(); }
  void restore() override;
  int screen_descriptor() const override { return screen_; }
  std::string_view screen_line_end() const override { return line_end_; }

 private:
  void emit(std::string_view bytes);
  void emit_glyphs(std::string_view text);
  void emit_glyph(char byte);
  void line_end();
  void flush();
  // Sends what was gathered once it fills a chunk.
  void flush_when_full();

  // Reads what the keyboard has, waiting at most `timeout_ms` (-1: until
  // something comes). False when nothing came.
  bool read_keyboard(int timeout_ms);
  // The next key from the bytes held, or "" when none is complete yet.
  std::string take_key();
  std::string take_terminal_key();
  std::string take_plain_key();
  // Waits until a key comes; throws when none can.
  std::string next_key();

  std::string read_echoed_line();
  std::string read_unechoed_line();
  [[noreturn]] void input_past_end() const;

  // Waits until the screen can take more, at most until `deadline`.
  bool wait_for_screen(SteadyClock::time_point deadline);

  int keyboard_;
  int screen_;
  int owned_;
  int owned_screen_ = -1;
  // The screen took nothing for kScreenStall: output is dropped, not waited
  // for, until a write takes bytes again.
  bool screen_stalled_ = false;
  bool keyboard_terminal_ = false;
  bool screen_terminal_ = false;
  bool colours_ = false;  // SGR escapes are written: on a terminal, or when asked for
  std::string line_end_{kPlainLineEnd};
  int width_ = kDefaultScreenWidth;
  int column_ = 0;
  int colour_shown_ = -1;
  std::string output_;

  // A terminal keyboard's bytes go through the escape-sequence hold; a plain
  // one's are each a key, held here until taken.
  KeyBytes terminal_bytes_{kEscapeWait, MisplacedBytes::end_the_sequence};
  std::string held_;
  bool input_ended_ = false;
  bool after_carriage_return_ = false;  // plain keyboard: a LF next is half of CR LF
  bool keyboard_quiet_ = false;         // see note_quiet_wait

  TerminalGuard keyboard_guard_;
  int terminal_screen_ = -1;  // the screen when it is a terminal, for the signal cleanup
  int cleanup_handle_ = -1;
};

DescriptorConsole::DescriptorConsole(int keyboard, int screen, int owned,
                                     const TerminalCalls& calls, ScreenColours colours)
    : keyboard_(keyboard), screen_(screen), owned_(owned), keyboard_guard_(calls) {
  if (screen_ >= 0) output_.reserve(kFirstOutputRoom);
  termios settings{};
  if (screen_ >= 0 && tcgetattr(screen_, &settings) == 0) {
    screen_terminal_ = true;
    width_ = terminal_width(screen_);
    // Write CR LF unless the terminal makes a CR of each LF itself.
    const bool adds_return = (settings.c_oflag & OPOST) && (settings.c_oflag & ONLCR);
    line_end_ = adds_return ? "\n" : "\r\n";
    if (blocking(screen_)) {
      const int own = own_screen_descriptor(screen_);
      if (own >= 0) {
        screen_ = owned_screen_ = own;
      } else if (keyboard_guard_.keep_status_flags(screen_)) {
        // No name to open it by: the shared open is made non-blocking, and
        // put back with the keyboard, on a signal too.
        fcntl(screen_, F_SETFL, fcntl(screen_, F_GETFL) | O_NONBLOCK);
      }
    }
  }
  if (keyboard_ >= 0) {
    if (const std::optional<termios> found = keyboard_guard_.keep_terminal(keyboard_)) {
      keyboard_guard_.guard_against_signals();
      // A terminal that will not take raw mode gives its bytes as they come,
      // as a keyboard that is no terminal does.
      const std::optional<HeldSettings> held = keyboard_guard_.apply(keyboard_, raw_mode(*found));
      keyboard_terminal_ = held && keyboard_raw(held->modes);
    }
  }
  keyboard_guard_.guard_against_signals();
  colours_ = screen_ >= 0 && (screen_terminal_ || colours == ScreenColours::always);
  if (screen_terminal_) {
    terminal_screen_ = screen_;
    cleanup_handle_ = register_cleanup(reset_screen_on_signal, &terminal_screen_);
  }
  if (keyboard_ < 0) input_ended_ = true;
}

DescriptorConsole::~DescriptorConsole() {
  restore();
  if (owned_screen_ >= 0) close(owned_screen_);
  if (owned_ >= 0) close(owned_);
}

void DescriptorConsole::restore() {
  if (colours_ && colour_shown_ >= 0) {
    emit(kResetAttributes);
    colour_shown_ = -1;
  }
  flush();
  if (cleanup_handle_ >= 0) {
    unregister_cleanup(cleanup_handle_);
    cleanup_handle_ = -1;
  }
  keyboard_guard_.restore();
}

// ---- screen ----

void DescriptorConsole::emit(std::string_view bytes) {
  if (screen_ < 0) return;
  output_ += bytes;
  flush_when_full();
}

// The glyphs go straight into the output, with no text of their own first.
void DescriptorConsole::emit_glyphs(std::string_view text) {
  if (screen_ < 0) return;
  append_cp437_as_utf8(output_, text);
  flush_when_full();
}

void DescriptorConsole::emit_glyph(char byte) {
  if (screen_ < 0) return;
  append_cp437_as_utf8(output_, byte);
  flush_when_full();
}

void DescriptorConsole::flush_when_full() {
  if (output_.size() >= kOutputChunk) flush();
}

void DescriptorConsole::line_end() {
  emit(line_end_);
  column_ = 0;
}

bool DescriptorConsole::wait_for_screen(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  if (left.count() <= 0) return false;
  pollfd ready{screen_, POLLOUT, 0};
  return poll(&ready, 1, static_cast<int>(left.count())) >= 0 || errno == EINTR;
}

void DescriptorConsole::flush() {
  // A slow screen is waited for as long as it keeps taking bytes; one that
  // is gone, or takes nothing for kScreenStall, loses the rest. Once stalled,
  // a flush makes one write that does not wait, and waits again only after
  // the screen took something.
  std::string_view rest = output_;
  auto deadline = SteadyClock::now() + kScreenStall;
  while (screen_ >= 0 && !rest.empty()) {
    const ssize_t written = robust_write_some(screen_, rest.data(), rest.size(), false);
    if (written > 0) {
      rest.remove_prefix(static_cast<std::size_t>(written));
      screen_stalled_ = false;
      deadline = SteadyClock::now() + kScreenStall;
      continue;
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!screen_stalled_ && wait_for_screen(deadline)) continue;
      screen_stalled_ = true;
    }
    break;
  }
  output_.clear();
}

void DescriptorConsole::clear_screen() {
  emit(screen_terminal_ ? kClearTerminal : kClearPlain);
  column_ = 0;
}

void DescriptorConsole::set_colour(int colour) {
  if (!colours_) return;
  colour &= 31;
  if (colour == colour_shown_) return;
  // Starting from plain attributes each time turns an earlier blink off.
  emit(kPlainAttributesThen);
  if (colour >= 16) emit(kBlinkThen);
  emit(kSgrColours[static_cast<std::size_t>(colour & 15)]);
  emit(kSgrEnd);
  colour_shown_ = colour;
}

void DescriptorConsole::show(std::string_view text) {
  // Nothing shown leaves the cursor where it is (a line end alone is shown
  // as the empty text and the line end). One character with room behind it,
  // as most of a menu text is shown, needs none of the placement rule: it
  // fits, and the line does not fill.
  if (text.empty()) return;
  if (text.size() == 1 && column_ >= 0 && column_ + 1 < width_) {
    emit_glyph(text[0]);
    ++column_;
    return;
  }
  const Placement placement = place_text(column_, text.size(), width_);
  if (placement.new_line_first) line_end();
  emit_glyphs(text);
  column_ = placement.column_after;
}

void DescriptorConsole::show_line(std::string_view text) {
  show(text);
  line_end();
}

void DescriptorConsole::beep() {
  if (screen_terminal_) emit(kBell);
}

// ---- keyboard ----

bool DescriptorConsole::read_keyboard(int timeout_ms) {
  keyboard_quiet_ = false;
  if (input_ended_) return false;
  pollfd ready{keyboard_, POLLIN, 0};
  if (robust_poll(&ready, 1, timeout_ms) <= 0) return false;
  // Keys piped in are shared with the programs that run after this one, as
  // typed-ahead keys are on a PC: take only one when the keyboard is not a
  // terminal, so that nothing meant for the next program is swallowed.
  std::array<char, 512> buffer;
  const std::size_t wanted = keyboard_terminal_ ? buffer.size() : 1;
  const ssize_t count = robust_read(keyboard_, buffer.data(), wanted);
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (count <= 0) {
    // End of input, or a terminal that hung up: no key can come any more.
    input_ended_ = true;
    return false;
  }
  const std::string_view bytes(buffer.data(), static_cast<std::size_t>(count));
  if (keyboard_terminal_) {
    terminal_bytes_.add(bytes, SystemClock().elapsed());
  } else {
    held_.append(bytes);
  }
  return true;
}

std::string DescriptorConsole::take_key() {
  return keyboard_terminal_ ? take_terminal_key() : take_plain_key();
}

std::string DescriptorConsole::take_terminal_key() {
  // A sequence cut off by the end is decided on as it stands.
  if (input_ended_) terminal_bytes_.end_of_input();
  return vantorix::take_terminal_key(terminal_bytes_, SystemClock().elapsed());
}

std::string DescriptorConsole::take_plain_key() {
  while (!held_.empty()) {
    const char byte = held_[0];
    held_.erase(0, 1);
    const bool pair_end = after_carriage_return_ && byte == '\n';
    after_carriage_return_ = byte == '\r';
    if (pair_end) continue;
    // The LF of a CR LF pair belongs to this Enter: take it now when it is
    // already there, so that a program run next does not see it as one more.
    if (byte == '\r' && held_.empty() && read_keyboard(0) && held_[0] == '\n') {
      held_.erase(0, 1);
      after_carriage_return_ = false;
    }
    return std::string(1, byte == '\n' ? kEnterKey : byte);
  }
  return "";
}

std::string DescriptorConsole::poll_key() {
  flush();
  std::string key = take_key();
  // The wait that has just ended saw nothing to read.
  if (std::exchange(keyboard_quiet_, false)) return key;
  while (key.empty() && read_keyboard(0)) key = take_key();
  return key;
}

std::string DescriptorConsole::next_key() {
  flush();
  for (;;) {
    std::string key = take_key();
    if (!key.empty()) return key;
    if (input_ended_) {
      if (held_.empty() && terminal_bytes_.empty()) input_past_end();
      continue;
    }
    int timeout_ms = -1;
    if (const std::optional<std::chrono::microseconds> due = terminal_bytes_.key_due()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*due - SystemClock().elapsed());
      timeout_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    read_keyboard(timeout_ms);
  }
}

char DescriptorConsole::wait_key() {
  return next_key()[0];
}

void DescriptorConsole::discard_pending_keys() {
  held_.clear();
  terminal_bytes_.clear();
  std::size_t dropped = 0;
  while (dropped < kMostDiscarded && read_keyboard(0)) {
    dropped += held_.size() + terminal_bytes_.held().size();
    if (!held_.empty()) after_carriage_return_ = held_.back() == '\r';
    held_.clear();
    terminal_bytes_.clear();
  }
}

void DescriptorConsole::input_past_end() const {
  throw Failure(FailureKind::input_past_end, std::string(kKeyboardName));
}

std::string DescriptorConsole::read_typed_line() {
  if (input_ended_ && held_.empty() && terminal_bytes_.empty()) input_past_end();
  return keyboard_terminal_ && screen_terminal_ ? read_echoed_line() : read_unechoed_line();
}

std::string DescriptorConsole::read_echoed_line() {
  const int start = column_;
  LineEditor editor;
  for (;;) {
    const std::size_t old_cursor = editor.cursor();
    const std::size_t old_length = editor.text().size();
    const LineEditor::Step step = editor.press(next_key());
    switch (step.outcome) {
      case LineEditor::Outcome::refused:
        beep();
        continue;
      case LineEditor::Outcome::ended:
        emit(move_in_typed_line(start, width_, old_cursor, editor.text().size()));
        line_end();
        return editor.text();
      case LineEditor::Outcome::broken:
        // "*Break*" follows the whole line, not the middle of it.
        emit(move_in_typed_line(start, width_, old_cursor, editor.text().size()));
        column_ = advanced(start, editor.text().size(), width_);
        throw BreakPressed();
      case LineEditor::Outcome::editing:
        emit(redraw_typed_line({start, width_, old_cursor, old_length, editor.text(),
                                editor.cursor(), step.changed_from},
                               line_end_));
        continue;
    }
  }
}

std::string DescriptorConsole::read_unechoed_line() {
  LineEditor editor;
  for (;;) {
    const LineEditor::Step step = editor.press(next_key());
    switch (step.outcome) {
      case LineEditor::Outcome::refused:
        beep();
        continue;
      case LineEditor::Outcome::editing:
        continue;
      case LineEditor::Outcome::ended:
      case LineEditor::Outcome::broken:
        break;
    }
    // Nothing was echoed while it was typed: show the line now, as it would
    // have stood on a terminal.
    emit_glyphs(editor.text());
    column_ = advanced(column_, editor.text().size(), width_);
    if (step.outcome == LineEditor::Outcome::broken) throw BreakPressed();
    line_end();
    return editor.text();
  }
}

}  // namespace

std::unique_ptr<PosixConsole> PosixConsole::on_standard_streams(ScreenColours colours) {
  return std::make_unique<DescriptorConsole>(STDIN_FILENO, STDOUT_FILENO, -1,
                                             system_terminal_calls(), colours);
}

std::unique_ptr<PosixConsole> PosixConsole::on_controlling_terminal(int line_input,
                                                                    int line_output) {
  const auto [terminal, is_line] = open_controlling_terminal(line_input, line_output);
  if (terminal >= 0 && !is_line) {
    return std::make_unique<DescriptorConsole>(terminal, terminal, terminal,
                                               system_terminal_calls());
  }
  // The controlling terminal is the player's connection itself (a board that
  // runs its doors on a pseudo-terminal): the operator's copy must not reach
  // the player, so there is no local console.
  if (terminal >= 0) close(terminal);
  return std::make_unique<DescriptorConsole>(-1, -1, -1, system_terminal_calls());
}

bool PosixConsole::controlling_terminal_is(int line_input, int line_output) {
  const auto [terminal, is_line] = open_controlling_terminal(line_input, line_output);
  if (terminal >= 0) close(terminal);
  return is_line;
}

std::unique_ptr<PosixConsole> PosixConsole::on_descriptors(int keyboard, int screen,
                                                           const TerminalCalls& calls,
                                                           ScreenColours colours) {
  return std::make_unique<DescriptorConsole>(keyboard, screen, -1, calls, colours);
}

}  // namespace vantorix
