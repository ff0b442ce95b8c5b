// A log for tests: keeps every line as "info: ...", "warning: ..." or
// "error: ...", in order.
#pragma once

#include <string>
#include <vector>

#include "core/log.h"

namespace vantorix::testing {

class RecordedLog : public Log {
 public:
  const std::vector<std::string>& lines() const { return lines_; }
  void forget() { lines_.clear(); }

 protected:
  void record(Severity severity, std::string_view line) override {
    const char* label = severity == Severity::info      ? "info: "
                        : severity == Severity::warning ? "warning: "
                                                        : "error: ";
    lines_.push_back(label + std::string(line));
  }

 private:
  std::vector<std::string> lines_;
};

}  // namespace vantorix::testing
