#include "core/log_posix.h"

#include <syslog.h>

#include <string>

namespace vantorix {

namespace {

constexpr const char* kIdent = "vantorix";

int priority(Severity severity) {
  switch (severity) {
    case Severity::info:
      return LOG_INFO;
    case Severity::warning:
      return LOG_WARNING;
    case Severity::error:
      return LOG_ERR;
  }
  return LOG_ERR;
}

}  // namespace

SyslogLog::SyslogLog() {
  openlog(kIdent, LOG_PID, LOG_USER);
}

SyslogLog::~SyslogLog() {
  flush();
  closelog();
}

void SyslogLog::record(Severity severity, std::string_view line) {
  held_.emplace_back(priority(severity), std::string(line));
}

void SyslogLog::flush() {
  for (const auto& [level, text] : held_) {
    // The text is never the format: a "%" in a file name stays a "%".
    syslog(level, "%s", text.c_str());
  }
  held_.clear();
}

}  // namespace vantorix
