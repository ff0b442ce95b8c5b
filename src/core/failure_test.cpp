// Tests of the failure texts and of what a failure carries.
#include "core/failure.h"

#include <gtest/gtest.h>

#include <set>

namespace vantorix {
namespace {

constexpr FailureKind kLastKind = FailureKind::overflow;

// show_failure_report puts " in <where>" right after the text, on one line.
TEST(Failure, EveryKindHasItsOwnOneLineText) {
  std::set<std::string_view> seen;
  for (int place = 0; place <= static_cast<int>(kLastKind); ++place) {
    const std::string_view text = failure_text(static_cast<FailureKind>(place));
    SCOPED_TRACE(testing::Message() << "kind " << place << ": \"" << text << "\"");
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(text.front() >= 'A' && text.front() <= 'Z');
    EXPECT_NE(text.back(), ' ');
    EXPECT_NE(text.back(), '.');
    for (const char c : text) EXPECT_TRUE(c >= ' ' && c <= '~') << int(c);
    EXPECT_TRUE(seen.insert(text).second) << "shared with another kind";
  }
}

// The texts whose words are not their kind's name, where a tidy-up would
// change what the sysop has always seen.
TEST(Failure, TextsThatAreNotTheirKindsName) {
  EXPECT_EQ(failure_text(FailureKind::input_past_end), "Input past end of file");
  EXPECT_EQ(failure_text(FailureKind::path_file_access), "Path/File access error");
  EXPECT_EQ(failure_text(FailureKind::device_io), "Device I/O error");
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
