// A log for tests: keeps every line as "info: ...", "warning: ..." or
// "error: ...", in order, and the line prepared for an end by signal.
#pragma once

#include <string>
#include <vector>

#include "core/log.h"

namespace vantorix::testing {

class RecordedLog : public Log {
 public:
  const std::vector<std::string>& lines() const { return lines_; }
  void forget() { lines_.clear(); }

  // What a signal named `name` that ended the program now would leave;
  // empty when nothing has prepared a line for it.
  std::string signal_line(std::string_view name) const {
    if (!signal_line_prepared_) return "";
    return "warning: " + signal_before_ + std::string(name) + signal_after_;
  }

 protected:
  void prepare_signal_end(std::string_view before, std::string_view after) override {
    signal_line_prepared_ = true;
    signal_before_ = before;
    signal_after_ = after;
  }

  void record(Severity severity, std::string_view line) override {
    const char* label = severity == Severity::info      ? "info: "
                        : severity == Severity::warning ? "warning: "
                                                        : "error: ";
    lines_.push_back(label + std::string(line));
  }

 private:
  std::vector<std::string> lines_;
  bool signal_line_prepared_ = false;
  std::string signal_before_;
  std::string signal_after_;
};

}  // namespace vantorix::testing
