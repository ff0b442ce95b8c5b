#include "core/log.h"

namespace vantorix {

namespace {

class NoLog final : public Log {
 protected:
  void record(Severity, std::string_view) override {}
};

}  // namespace

std::string Log::one_line(std::string_view text) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte >= 127) {
      line += "\\x";
      line += kDigits[byte >> 4];
      line += kDigits[byte & 15];
    } else {
      line += c;
    }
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
