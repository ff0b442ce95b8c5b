/*
 * Builds an Account either from the text of the account and group lists or from the ids of the
 * running process. For a named user the account list is searched first, because the primary
 * group's id found there is needed to read the group list. Both ways put the primary group first
 * in the account's groups and add the others through add_group, which keeps ids unique.
 */
#include "posix/accounts.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/failure.h"
#include "posix/host_files.h"

namespace vantorix {

namespace {

// Each line of a list, in turn, to `each`.
template <typename Each>
void for_each_line(std::string_view list, Each&& each) {
  while (!list.empty()) {
    const std::size_t end = std::min(list.find('\n'), list.size());
    each(list.substr(0, end));
    // Steps past the line end too; the bound covers a last line that has none.
    list.remove_prefix(std::min(end + 1, list.size()));
  }
}

// Field `index` (from 0) of a line of fields split at ":"; nothing where the
// line has fewer.
std::optional<std::string_view> field(std::string_view line, int index) {
  for (int i = 0; i < index; ++i) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    line.remove_prefix(colon + 1);
  }
  return line.substr(0, line.find(':'));
}

// Decimal digits only. Ten digits always fit the 64-bit sum, so the range check can wait until the
// end: 4294967295 passes and 4294967296 gives nothing.
std::optional<std::uint32_t> id_of(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// A list that can't be read counts as an empty one, so its users or groups are simply not found.
std::string list_content(const std::string& path) {
  try {
    return read_host_file(path, path);
  } catch (const Failure&) {
    return {};
  }
}

// The first entry of an id stays, with its name; a later one with the same id is dropped.
void add_group(Account& account, std::uint32_t id, std::string name) {
  if (!account.in_group(id)) account.groups.push_back({id, std::move(name)});
}

}  // namespace

std::optional<Account> account_named(std::string_view name, const std::string& account_list,
                                     const std::string& group_list) {
  if (name.empty()) return std::nullopt;
  std::optional<Account> account;
  const std::string accounts = list_content(account_list);
  for_each_line(accounts, [&](std::string_view line) {
    if (account || field(line, 0) != name) return;
    const std::optional<std::string_view> uid_text = field(line, 2);
    const std::optional<std::string_view> gid_text = field(line, 3);
    const std::optional<std::uint32_t> uid = uid_text ? id_of(*uid_text) : std::nullopt;
    const std::optional<std::uint32_t> gid = gid_text ? id_of(*gid_text) : std::nullopt;
    // The account is still unset here, so a line with bad ids is passed over and a later line of
    // the same name can match.
    if (!uid || !gid) return;
    account.emplace();
    account->name = std::string(name);
    account->uid = *uid;
    account->group.id = *gid;
  });
  if (!account) return std::nullopt;
  const std::string groups = list_content(group_list);
  // The primary group's name first, then the groups that name the user.
  for_each_line(groups, [&](std::string_view line) {
    const std::optional<std::string_view> gid_text = field(line, 2);
    // The first non-empty name listed for the id wins. A gid that doesn't parse never equals the
    // group's id.
    if (account->group.name.empty() && gid_text && id_of(*gid_text) == account->group.id) {
      account->group.name = std::string(*field(line, 0));
    }
  });
  // Must come before the member lists are read, so that a primary group which also names the user
  // isn't added twice.
  account->groups = {account->group};
  for_each_line(groups, [&](std::string_view line) {
    const std::optional<std::string_view> gid_text = field(line, 2);
    const std::optional<std::uint32_t> gid = gid_text ? id_of(*gid_text) : std::nullopt;
    std::optional<std::string_view> members = field(line, 3);
    if (!gid || !members) return;
    while (!members->empty()) {
      const std::size_t comma = std::min(members->find(','), members->size());
      // Whole names are compared: in "sysop,bbs" the pieces are "sysop" and "bbs", so a user "bb"
      // matches neither.
      if (members->substr(0, comma) == name)
        add_group(*account, *gid, std::string(*field(line, 0)));
      members->remove_prefix(std::min(comma + 1, members->size()));
    }
  });
  return account;
}

Account running_account() {
  Account account;
  account.uid = ::geteuid();
  account.name = listed_user_name(account.uid).value_or("");
  account.group.id = ::getegid();
  account.group.name = listed_group_name(account.group.id).value_or("");
  account.groups = {account.group};
  // A size of 0 asks only for the number of groups, which then sizes the buffer.
  const int count = ::getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    // A failed call returns -1, so the loop adds nothing and the primary group remains.
    for (int i = 0; i < got; ++i) {
      const gid_t gid = groups[static_cast<std::size_t>(i)];
      add_group(account, gid, listed_group_name(gid).value_or(""));
    }
  }
  return account;
}

}  // namespace vantorix
