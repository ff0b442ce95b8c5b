// The host's accounts read from its lists: a user's ids and groups by name,
// lines a list may hold that are not accounts, and the running account.
#include "posix/accounts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vantorix {
namespace {

// Gives each test its own directory with a small account list and group list, mixing good lines
// with malformed ones.
class AccountLists : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/vantorix-accounts-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory_ = pattern;
    // "broken" has too few fields and "odd" a uid that isn't a number; neither may become an
    // account.
    write("passwd",
          "root:x:0:0:root:/root:/bin/bash\n"
          "# not an account\n"
          "\n"
          "broken:x:12\n"
          "odd:x:1x:5:::\n"
          "bbs:x:105:110:BBS doors:/srv/bbs:/usr/sbin/nologin\n"
          "bbsop:x:106:110::/:/bin/sh\n"
          "lone:x:300:999::/:/bin/sh");  // no line end, and a group the list lacks
    // "short" has no gid field, and "audio" lists only names that contain "bbs" without being it.
    write("group",
          "root:x:0:\n"
          "dialout:x:20:sysop,bbs\n"
          "bbs:x:110:\n"
          "games:x:60:bbsop,bbs2,bbs\n"
          "short:x\n"
          "audio:x:29:abbs,bbsx");
  }
  void TearDown() override { std::system(("rm -rf '" + directory_ + "'").c_str()); }

  void write(const std::string& name, const std::string& content) {
    std::ofstream(directory_ + "/" + name, std::ios::binary) << content;
  }
  std::optional<Account> named(std::string_view user) {
    return account_named(user, directory_ + "/passwd", directory_ + "/group");
  }

  std::string directory_;
};

// Writes each group as "id:name", so one comparison covers ids, names and order.
std::vector<std::string> group_names(const Account& account) {
  std::vector<std::string> names;
  for (const Account::Group& group : account.groups) {
    names.push_back(std::to_string(group.id) + ":" + group.name);
  }
  return names;
}

TEST_F(AccountLists, AUsersIdsAndEveryGroupItIsIn) {
  const std::optional<Account> bbs = named("bbs");
  ASSERT_TRUE(bbs);
  EXPECT_EQ(bbs->uid, 105u);
  EXPECT_EQ(bbs->group.id, 110u);
  EXPECT_EQ(bbs->group.name, "bbs");
  // The primary group leads and the rest follow in list order; "games" matches on its third
  // member, after two similar names.
  EXPECT_EQ(group_names(*bbs), (std::vector<std::string>{"110:bbs", "20:dialout", "60:games"}));

  const std::optional<Account> lone = named("lone");
  ASSERT_TRUE(lone);
  EXPECT_EQ(lone->uid, 300u);
  // Group 999 has no line in the list, so its name stays empty while the id is kept.
  EXPECT_EQ(group_names(*lone), std::vector<std::string>{"999:"});
}

// Covers a prefix of a real name, a user known only to the group list, malformed lines, a comment
// line and a difference in case.
TEST_F(AccountLists, NamesNotInTheListAreNoAccount) {
  for (const char* user : {"", "bb", "bbs2", "broken", "odd", "# not an account", "BBS"}) {
    EXPECT_EQ(named(user), std::nullopt) << user;
  }
  // With neither list present the lookup finds no account and doesn't throw.
  EXPECT_EQ(account_named("bbs", directory_ + "/none", directory_ + "/none"), std::nullopt);
}

TEST(RunningAccount, IsTheProcesssOwnUserAndGroups) {
  const Account running = running_account();
  EXPECT_EQ(running.uid, ::geteuid());
  EXPECT_EQ(running.group.id, ::getegid());
  ASSERT_FALSE(running.groups.empty());
  EXPECT_EQ(running.groups.front().id, ::getegid());
  std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
  ::getgroups(static_cast<int>(groups.size()), groups.data());
  // Checks membership and not order, since the primary group may be among the supplementary ones
  // as well.
  for (const gid_t gid : groups) EXPECT_TRUE(running.in_group(gid)) << gid;
}

}  // namespace
}  // namespace vantorix
