// The log on a POSIX host: syslog(3) under the name "vantorix", facility
// LOG_USER, each line tagged with the process id. Nothing goes to the console
// or to standard error when syslog cannot take it. Lines are held until
// flush() or the end of the log: a visit hands them over when it first waits,
// after its first page is out.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/log.h"

namespace vantorix {

class SyslogLog final : public Log {
 public:
  SyslogLog();
  ~SyslogLog() override;
  SyslogLog(const SyslogLog&) = delete;
  SyslogLog& operator=(const SyslogLog&) = delete;

  void flush() override;

 protected:
  void record(Severity severity, std::string_view line) override;

 private:
  std::vector<std::pair<int, std::string>> held_;
};

}  // namespace vantorix
