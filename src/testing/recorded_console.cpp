/*
 * Turns console output into a list of events and serves input from two separate queues, one of
 * keys and one of typed lines. The transcripts are built from the events on request, so forgetting
 * the events empties them too. A test queues its input before the code under test asks for it.
 */
#include "testing/recorded_console.h"

#include "core/failure.h"

namespace vantorix::testing {

void RecordedConsole::clear_screen() {
  events_.push_back({ScreenEvent::Kind::clear, 0, {}});
}

void RecordedConsole::set_colour(int colour) {
  // Remembered because later text and line ends are recorded with the colour in force.
  colour_ = colour;
  events_.push_back({ScreenEvent::Kind::colour, colour, {}});
}

void RecordedConsole::show(std::string_view text) {
  events_.push_back({ScreenEvent::Kind::text, colour_, std::string(text)});
}

void RecordedConsole::show_line(std::string_view text) {
  if (!text.empty()) show(text);
  events_.push_back({ScreenEvent::Kind::line_end, colour_, {}});
}

void RecordedConsole::beep() {
  events_.push_back({ScreenEvent::Kind::beep, 0, {}});
}

std::string RecordedConsole::poll_key() {
  ++polls_;
  // The hook runs before the queue is looked at, so a key it queues is returned by this same poll.
  if (poll_hook_) poll_hook_();
  if (keys_.empty()) return "";
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

char RecordedConsole::wait_key() {
  while (!keys_.empty() && keys_.front().empty()) keys_.pop_front();
  // A script that has run out fails here, where a real keyboard would wait and hang the test.
  if (keys_.empty()) throw Failure(FailureKind::input_past_end, "keyboard");
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  // Only the first byte is returned; the rest of a longer key text is dropped with it.
  return key[0];
}

std::string RecordedConsole::read_typed_line() {
  if (lines_.empty()) throw Failure(FailureKind::input_past_end, "keyboard");
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  // The break is taken off the queue and thrown before the echo, so it leaves no event and the
  // next call reads the following line.
  if (line == kBreak) throw BreakPressed();
  show_line(line);
  return line;
}

void RecordedConsole::queue_keys(std::string_view keys) {
  for (char key : keys) keys_.emplace_back(1, key);
}

void RecordedConsole::discard_pending_keys() {
  // Typed lines stay queued; only keys are dropped.
  keys_.clear();
  events_.push_back({ScreenEvent::Kind::discard, 0, {}});
}

std::string RecordedConsole::transcript() const {
  std::string text;
  for (const auto& event : events_) {
    if (event.kind == ScreenEvent::Kind::text) text += event.text;
    if (event.kind == ScreenEvent::Kind::line_end) text += '\n';
    if (event.kind == ScreenEvent::Kind::clear) text += '\f';
  }
  return text;
}

// Setting colour 12 and showing "Hi" gives "{12}Hi". Setting the same colour twice shows twice.
std::string RecordedConsole::coloured_transcript() const {
  std::string text;
  for (const auto& event : events_) {
    if (event.kind == ScreenEvent::Kind::text) text += event.text;
    if (event.kind == ScreenEvent::Kind::line_end) text += '\n';
    if (event.kind == ScreenEvent::Kind::clear) text += '\f';
    if (event.kind == ScreenEvent::Kind::colour) {
      text.append("{").append(std::to_string(event.colour)).append("}");
    }
  }
  return text;
}

}  // namespace vantorix::testing
