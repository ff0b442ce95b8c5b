// The name cases every file system of the program passes, the host's over a
// real directory and the in-memory double. The board lies below a root that
// is also the current directory, each file holding its path from the root.
// Exact spellings are found without a listing, others through one in any
// order; "." and ".." are followed, ".." stopping at a drive's root; no name
// leaves the drives and the current directory; the host's refusals come through.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "core/file_system.h"

namespace vantorix::testing {

// The board's files and directories, relative to the root.
extern const std::vector<std::string> kNameCaseFiles;
extern const std::vector<std::string> kNameCaseDirectories;

// Each drive with the host directory it stands for, below `root`.
std::vector<std::pair<char, std::string>> name_case_drives(const std::string& root);

// Expected: the content read, or the failure.
struct NameCase {
  std::string name;
  std::optional<std::string> content;
  std::optional<FailureKind> failure;
};
std::vector<NameCase> name_cases(const std::string& root);

// Every answer of `files` that the table does not expect, one line each:
// read_file, probe (which opens exactly what read_file reads) and
// read_file_if_present (nothing for a missing file, else as read_file).
std::vector<std::string> name_case_mismatches(FileReader& files, const std::string& root);

// The kind of the failure `action` raised; nothing when it raised none.
std::optional<FailureKind> failure_of(const std::function<void()>& action);

}  // namespace vantorix::testing
