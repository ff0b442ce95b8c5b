// The one exception type that file, number and keyboard failures travel in.
//
// A step with a fallback of its own catches it where the fallback is; every
// other failure reaches main, which shows the failure report and ends the run.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vantorix {

enum class FailureKind {
  file_not_found,
  path_not_found,
  input_past_end,
  permission_denied,
  path_file_access,
  disk_full,
  device_io,
  bad_file_name,
  too_many_files,
  overflow,
};

// The text the failure report shows for a kind, e.g. "Disk full".
std::string_view failure_text(FailureKind kind);

// Who refused, where the kind alone does not say: a file over the program's
// own size limit fails as one the host refuses to read does, and a shared
// file whose lock file is unfit fails under the shared file's name.
enum class FailureCause { host, file_too_large, lock_file };

class Failure : public std::runtime_error {
 public:
  // `where` says where in the program it happened (a file name or a step);
  // it ends up in the report after the failure's text. `system_text` is the
  // host's own account when it gave one (its error text), for the sysop's
  // log; the report on the screen never shows it.
  Failure(FailureKind kind, std::string where, std::string system_text = {},
          FailureCause cause = FailureCause::host);

  FailureKind kind() const { return kind_; }
  const std::string& where() const { return where_; }
  const std::string& system_text() const { return system_text_; }
  FailureCause cause() const { return cause_; }

 private:
  FailureKind kind_;
  std::string where_;
  std::string system_text_;
  FailureCause cause_;
};

// What the run ends with when Ctrl-C is typed into a line being read.
inline constexpr std::string_view kBreakText = "*Break*";

class BreakPressed : public std::exception {
 public:
  const char* what() const noexcept override { return kBreakText.data(); }
};

}  // namespace vantorix
