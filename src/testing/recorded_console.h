// A console for tests: records what is shown, with its colours, and takes its
// keys and typed lines from a script.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"

namespace vantorix::testing {

struct ScreenEvent {
  enum class Kind { clear, colour, text, line_end, beep, discard };
  Kind kind;
  int colour = 0;
  std::string text;
  bool operator==(const ScreenEvent&) const = default;
};

class RecordedConsole : public Console {
 public:
  void clear_screen() override;
  void set_colour(int colour) override;
  void show(std::string_view text) override;
  void show_line(std::string_view text) override;
  void beep() override;
  std::string poll_key() override;
  char wait_key() override;
  std::string read_typed_line() override;
  void discard_pending_keys() override;

  // Keys for poll_key and wait_key, in order. An empty key text makes one
  // poll_key find nothing (wait_key skips it).
  void queue_key(std::string key) { keys_.push_back(std::move(key)); }
  // Each byte one key.
  void queue_keys(std::string_view keys);
  // Lines for read_typed_line; each is echoed with a line end as typed.
  void queue_line(std::string line) { lines_.push_back(std::move(line)); }
  // The next read_typed_line throws BreakPressed.
  void queue_break() { lines_.push_back(kBreak); }
  // Called at every poll_key, before it looks at the keys (to move a clock).
  void on_poll(std::function<void()> hook) { poll_hook_ = std::move(hook); }
  int polls() const { return polls_; }

  const std::vector<ScreenEvent>& events() const { return events_; }
  void forget_events() { events_.clear(); }
  // What was shown: texts, "\n" for each line end, "\f" for each clear.
  std::string transcript() const;
  // The same with "{N}" wherever colour N was set.
  std::string coloured_transcript() const;
  int current_colour() const { return colour_; }

 private:
  static inline const std::string kBreak = std::string("\x03<break>", 8);
  std::vector<ScreenEvent> events_;
  std::deque<std::string> keys_;
  std::deque<std::string> lines_;
  std::function<void()> poll_hook_;
  int polls_ = 0;
  int colour_ = 7;
};

}  // namespace vantorix::testing
