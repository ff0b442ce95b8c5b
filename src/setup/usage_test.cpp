// The usage and version texts: plain lines that fit a terminal, naming
// every way the program can be run and every variable it reads.
#include "setup/usage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vantorix {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(Usage, IsPlainLinesThatFitEightyColumns) {
  const std::string text = usage_text();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  for (const std::string& line : lines_of(text)) {
    // Printable ASCII only: it goes straight to a terminal, not through the
    // code page of the local screen. Short of column 80, so that no terminal
    // wraps it.
    EXPECT_LT(line.size(), 80u) << line;
    for (char c : line) EXPECT_TRUE(c >= 32 && c < 127) << line;
    EXPECT_TRUE(line.empty() || line.back() != ' ') << "[" << line << "]";
  }
}

TEST(Usage, NamesEveryCommandAndVariable) {
  const std::string text = usage_text();
  for (const char* word : {"vantorix NODE",
                           "vantorix install",
                           "vantorix remove",
                           "vantorix config",
                           "vantorix check",
                           "vantorix --help",
                           "vantorix --version",
                           "VANTORIX_DRIVE_<X>",
                           "VANTORIX_COM<N>",
                           "stdio",
                           "fd:K",
                           "VANTORIX_TELNET",
                           "VANTORIX_LOG_SOCKET",
                           "vantorix.cfg",
                           "4thparty.dat",
                           "vantorix.bat",
                           "syslog",
                           "vantorix(1)",
                           "--user NAME",
                           "--colour=WHEN"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
}

TEST(Usage, VersionIsTheProgramNameAndADottedNumberThenTheMachine) {
  const std::vector<std::string> lines = lines_of(version_text());
  ASSERT_EQ(lines.size(), 2u) << version_text();
  ASSERT_TRUE(version_text().ends_with("\n")) << version_text();
  const std::string& first = lines[0];
  ASSERT_TRUE(first.starts_with("vantorix ")) << first;
  const std::string number = first.substr(9);
  int dots = 0;
  for (char c : number) {
    if (c == '.') {
      ++dots;
    } else {
      EXPECT_TRUE(c >= '0' && c <= '9') << first;
    }
  }
  EXPECT_EQ(dots, 2) << first;
  EXPECT_EQ(lines[1], "built for Linux on " + std::string(built_for_machine()));
}

}  // namespace
}  // namespace vantorix
