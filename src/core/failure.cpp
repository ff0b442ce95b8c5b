#include "core/failure.h"

#include <array>

namespace vantorix {

namespace {

constexpr std::array<std::string_view, 10> kFailureTexts = {
    "File not found",   "Path not found",  "Input past end of file", "Permission denied",
    "Path/File access error", "Disk full", "Device I/O error",       "Bad file name",
    "Too many files",   "Overflow",
};

}  // namespace

std::string_view failure_text(FailureKind kind) {
  return kFailureTexts.at(static_cast<std::size_t>(kind));
}

Failure::Failure(FailureKind kind, std::string where, std::string system_text)
    : std::runtime_error(std::string(failure_text(kind)) + " in " + where),
      kind_(kind),
      where_(std::move(where)),
      system_text_(std::move(system_text)) {}

}  // namespace vantorix
