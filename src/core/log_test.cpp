// The log's lines, the account of a failure it is given, and the syslog
// logger taking lines of every kind.
#include "core/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/file_system_posix.h"
#include "core/log_posix.h"

namespace vantorix {
namespace {

TEST(Log, EveryTextBecomesOnePrintableLine) {
  const struct {
    std::string text;
    std::string line;
  } cases[] = {
      {"node 3: quit to the game", "node 3: quit to the game"},
      {"two\r\nlines", "two\\x0D\\x0Alines"},
      {"escape \x1b[2J and \x7f", "escape \\x1B[2J and \\x7F"},
      {"code page \xb0\xdb", "code page \\xB0\\xDB"},
      {std::string("nul \0 byte", 10), "nul \\x00 byte"},
      {"100% and \\ stay", "100% and \\ stay"},
  };
  for (const auto& test : cases) EXPECT_EQ(Log::one_line(test.text), test.line);
}

TEST(Log, FailureAccountGivesTheHostsWordsWhenThereAreAny) {
  EXPECT_EQ(failure_account(Failure(FailureKind::file_not_found, "C:\\LORD\\info.3")),
            "File not found in C:\\LORD\\info.3");
  EXPECT_EQ(failure_account(Failure(FailureKind::disk_full, "C:\\MENU\\!IGMRUN!.BAT",
                                    "No space left on device")),
            "Disk full in C:\\MENU\\!IGMRUN!.BAT (No space left on device)");
}

TEST(Log, HostFailuresCarryTheirOwnText) {
  PosixFileSystem files([](std::string_view) { return std::optional<std::string>{}; });
  try {
    files.read_file("Q:\\LORD\\info.3");
    FAIL() << "an unmapped drive was read";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::path_not_found);
    EXPECT_EQ(failure.system_text(), "VANTORIX_DRIVE_Q is not set");
  }
  // The kernel refuses any new file in /proc, root or not.
  try {
    files.write_file("\\proc\\vantorix-log-test", "text");
    FAIL() << "a file was made in /proc";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.system_text(), "No such file or directory");
  }
}

TEST(Log, NoLogTakesEverything) {
  no_log().info("a");
  no_log().warning("b");
  no_log().error("c");
}

// syslog may not run here: the lines go wherever the host sends them, and the
// logger must take them without crashing or printing anything of its own.
TEST(SyslogLog, TakesLinesOfEveryKind) {
  SyslogLog log;
  log.info("log test: info line");
  log.warning("log test: a %s and %n in the text stay text");
  log.error(std::string(5000, 'x'));
}

}  // namespace
}  // namespace vantorix
