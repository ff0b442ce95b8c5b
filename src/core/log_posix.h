// The log on a POSIX host: syslog(3) under the name "vantorix", facility
// LOG_USER, each line tagged with the process id. Nothing goes to the console
// or to standard error when syslog cannot take it.
#pragma once

#include "core/log.h"

namespace vantorix {

class SyslogLog final : public Log {
 public:
  SyslogLog();
  ~SyslogLog() override;
  SyslogLog(const SyslogLog&) = delete;
  SyslogLog& operator=(const SyslogLog&) = delete;

 protected:
  void record(Severity severity, std::string_view line) override;
};

}  // namespace vantorix
