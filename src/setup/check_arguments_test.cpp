// The words after CHECK: each form of --user and --colour, the lines that
// refuse a word, and who may judge whose access.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/account.h"
#include "setup/setup_commands.h"

namespace vantorix {
namespace {

constexpr const char* kUsage = "\nusage: vantorix check [--user NAME] [--colour=auto|always|never]";

TEST(CheckArguments, TakesTheUserAndTheColourChoiceInEachForm) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> user;
    ColourChoice colour;
  };
  const Case cases[] = {
      {{"check"}, std::nullopt, ColourChoice::automatic},
      {{"check", "--user", "bbs"}, "bbs", ColourChoice::automatic},
      {{"  Check", "--USER=Bbs"}, "Bbs", ColourChoice::automatic},  // the name keeps its case
      {{"check --user bbs  --colour=never"}, "bbs", ColourChoice::never},
      {{"check", "--color=ALWAYS"}, std::nullopt, ColourChoice::always},
      {{"check", "--colour"}, std::nullopt, ColourChoice::always},
      {{"check", "--colour=never", "--colour=auto", "--user", "a", "--user", "b"},
       "b",
       ColourChoice::automatic},  // the last one counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CheckArguments read = read_check_arguments(c.arguments);
    EXPECT_EQ(read.refused, std::nullopt);
    EXPECT_EQ(read.user, c.user);
    EXPECT_EQ(read.colour, c.colour);
  }
}

TEST(CheckArguments, AWordItCannotTakeIsNamedWithTheUsage) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"check", "--user"}, "vantorix check: --user needs NAME"},
      {{"check", "--user="}, "vantorix check: --user= needs NAME"},
      {{"check", "--colour=sometimes"},
       "vantorix check: --colour=sometimes needs auto, always or never"},
      {{"check", "--frob"}, "vantorix check: unknown option --frob"},
      {{"check", "--", "--user", "bbs"}, "vantorix check: unknown option --"},
      {{"check", "--user", "bbs", "extra"}, "vantorix check: unknown option extra"},
  };
  for (const auto& [arguments, line] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(read_check_arguments(arguments).refused, line + kUsage);
  }
}

TEST(CheckArguments, OnlyRootMayJudgeAnotherUser) {
  const Account root{"root", 0, {0, "root"}, {{0, "root"}}};
  const Account bbs{"bbs", 105, {105, "bbs"}, {{105, "bbs"}}};
  const Account sysop{"sysop", 1000, {1000, "sysop"}, {{1000, "sysop"}}};
  EXPECT_EQ(check_user_refused(root, bbs), std::nullopt);
  EXPECT_EQ(check_user_refused(bbs, bbs), std::nullopt);
  EXPECT_EQ(check_user_refused(sysop, bbs),
            std::string("vantorix check: only root may judge the access of another user: run it "
                        "as root, or as bbs (this runs as sysop)") +
                kUsage);
  EXPECT_EQ(check_user_unknown("bsb"),
            std::string("vantorix check: no user bsb in /etc/passwd") + kUsage);
}

}  // namespace
}  // namespace vantorix
