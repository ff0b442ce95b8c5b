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
  closelog();
}

void SyslogLog::record(Severity severity, std::string_view line) {
  const std::string text(line);
  // The text is never the format: a "%" in a file name stays a "%".
  syslog(priority(severity), "%s", text.c_str());
}

}  // namespace vantorix
