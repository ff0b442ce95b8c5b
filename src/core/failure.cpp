#include "core/failure.h"

#include <array>

namespace vantorix {

namespace {

struct FailureRow {
  FailureKind kind;
  std::string_view text;
};

constexpr auto kFailureTexts = std::to_array<FailureRow>({
    {FailureKind::file_not_found, "File not found"},
    {FailureKind::path_not_found, "Path not found"},
    {FailureKind::input_past_end, "Input past end of file"},
    {FailureKind::permission_denied, "Permission denied"},
    {FailureKind::path_file_access, "Path/File access error"},
    {FailureKind::disk_full, "Disk full"},
    {FailureKind::device_io, "Device I/O error"},
    {FailureKind::bad_file_name, "Bad file name"},
    {FailureKind::too_many_files, "Too many files"},
    {FailureKind::overflow, "Overflow"},
});

// Each row stands at its kind's place, so a kind moved without its row, or a
// row left out, fails the build instead of showing another kind's text.
constexpr bool rows_in_kind_order() {
  for (std::size_t place = 0; place < kFailureTexts.size(); ++place) {
    if (static_cast<std::size_t>(kFailureTexts[place].kind) != place) return false;
  }
  return true;
}
static_assert(rows_in_kind_order());

}  // namespace

std::string_view failure_text(FailureKind kind) {
  return kFailureTexts.at(static_cast<std::size_t>(kind)).text;
}

Failure::Failure(FailureKind kind, std::string where, std::string system_text, FailureCause cause)
    : std::runtime_error(std::string(failure_text(kind)) + " in " + where),
      kind_(kind),
      where_(std::move(where)),
      system_text_(std::move(system_text)),
      cause_(cause) {}

}  // namespace vantorix
