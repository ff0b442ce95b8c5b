// Tests of the failure texts and of what a failure carries.
#include "core/failure.h"

#include <gtest/gtest.h>

namespace vantorix {
namespace {

TEST(Failure, EachKindHasItsReportText) {
  // The texts are written out again here because the build checks only the order of the rows in
  // failure.cpp, not their wording.
  const std::pair<FailureKind, std::string_view> cases[] = {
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
  };
  for (const auto& [kind, text] : cases) EXPECT_EQ(failure_text(kind), text);
}

TEST(Failure, CarriesItsKindAndWhere) {
  // The two arguments left out take their defaults: an empty system text and the cause `host`.
  const Failure failure(FailureKind::disk_full, "C:\\LORD\\info.1");
  EXPECT_EQ(failure.kind(), FailureKind::disk_full);
  EXPECT_EQ(failure.where(), "C:\\LORD\\info.1");
  // The constructor joins the kind's text, " in " and `where` into this one message.
  EXPECT_STREQ(failure.what(), "Disk full in C:\\LORD\\info.1");
}

}  // namespace
}  // namespace vantorix
