/*
 * Escapes a text into one printable line for the log and words a failure for it. Log's info,
 * warning and error pass their text through one_line before record gets it. The log that keeps
 * nothing is one shared object, made on the first call.
 */
#include "core/log.h"

#include <algorithm>

namespace vantorix {

namespace {

class NoLog final : public Log {
 protected:
  void record(Severity, std::string_view) override {}
};

}  // namespace

std::string Log::one_line(std::string_view text) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  const auto shown_as_is = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 32 && byte < 127;
  };
  std::string line;
  line.reserve(text.size());
  // Runs of plain bytes, most lines being one, go in whole.
  while (!text.empty()) {
    const auto plain_end = std::find_if_not(text.begin(), text.end(), shown_as_is);
    line.append(text.begin(), plain_end);
    text.remove_prefix(static_cast<std::size_t>(plain_end - text.begin()));
    if (text.empty()) break;
    const auto byte = static_cast<unsigned char>(text.front());
    // The high four bits give the first digit and the low four the second: byte 27 is 1 and 11, so
    // \x1B.
    const char escaped[] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
    line.append(escaped, sizeof escaped);
    text.remove_prefix(1);
  }
  return line;
}

Log& no_log() {
  static NoLog log;
  return log;
}

std::string failure_account(const Failure& failure) {
  std::string account = failure.what();
  if (!failure.system_text().empty()) account += " (" + failure.system_text() + ")";
  return account;
}

}  // namespace vantorix
