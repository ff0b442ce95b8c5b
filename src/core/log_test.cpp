// The log's lines and the account of a failure it is given.
#include "core/log.h"

#include <gtest/gtest.h>

#include <string>

#include "core/failure.h"

namespace vantorix {
namespace {

TEST(Log, EveryTextBecomesOnePrintableLine) {
  const struct {
    // A std::string rather than a pointer to characters, so that the case with a NUL can carry its
    // length of 10 and the bytes after the NUL are tested too.
    std::string text;
    std::string line;
  } cases[] = {
      {"node 3: quit to the game", "node 3: quit to the game"},
      {"two\r\nlines", "two\\x0D\\x0Alines"},
      {"escape \x1b[2J and \x7f", "escape \\x1B[2J and \\x7F"},
      {"code page \xb0\xdb", "code page \\xB0\\xDB"},
      {std::string("nul \0 byte", 10), "nul \\x00 byte"},
      {"100% and \\ stay", "100% and \\ stay"},
      {"\tat both ends\n", "\\x09at both ends\\x0A"},
      {"", ""},
  };
  for (const auto& test : cases) EXPECT_EQ(Log::one_line(test.text), test.line);
}

TEST(Log, FailureAccountGivesTheHostsWordsWhenThereAreAny) {
  EXPECT_EQ(failure_account(Failure(FailureKind::file_not_found, "C:\\LORD\\info.3")),
            "File not found in C:\\LORD\\info.3");
  // The host's words go in brackets after what(); in the case above system_text() is empty, and no
  // empty pair of brackets may follow the file name.
  EXPECT_EQ(failure_account(Failure(FailureKind::disk_full, "C:\\MENU\\!IGMRUN!.BAT",
                                    "No space left on device")),
            "Disk full in C:\\MENU\\!IGMRUN!.BAT (No space left on device)");
}

}  // namespace
}  // namespace vantorix
