#include "posix/accounts.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/failure.h"
#include "posix/host_files.h"

namespace vantorix {

namespace {

// The fields of each line of a list, split at ":": views into `list`.
std::vector<std::vector<std::string_view>> lines_of(const std::string& list) {
  std::vector<std::vector<std::string_view>> lines;
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    std::vector<std::string_view> fields;
    for (;;) {
      const std::size_t colon = line.find(':');
      fields.push_back(line.substr(0, colon));
      if (colon == std::string_view::npos) break;
      line.remove_prefix(colon + 1);
    }
    lines.push_back(std::move(fields));
  }
  return lines;
}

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

std::string list_content(const std::string& path) {
  try {
    return read_host_file(path, path);
  } catch (const Failure&) {
    return {};
  }
}

// A name of the host's lists, or "" where they have none for the id.
std::string listed_name(std::string name) {
  if (name.starts_with("with ")) name.clear();
  return name;
}

void add_group(Account& account, std::uint32_t id, std::string name) {
  if (!account.in_group(id)) account.groups.push_back({id, std::move(name)});
}

}  // namespace

std::optional<Account> account_named(std::string_view name, const std::string& account_list,
                                     const std::string& group_list) {
  if (name.empty()) return std::nullopt;
  std::optional<Account> account;
  const std::string accounts = list_content(account_list);
  for (const auto& fields : lines_of(accounts)) {
    if (fields.size() < 4 || fields[0] != name) continue;
    const std::optional<std::uint32_t> uid = id_of(fields[2]);
    const std::optional<std::uint32_t> gid = id_of(fields[3]);
    if (!uid || !gid) continue;
    account.emplace();
    account->name = std::string(name);
    account->uid = *uid;
    account->group.id = *gid;
    break;
  }
  if (!account) return std::nullopt;
  const std::string group_lines = list_content(group_list);
  const std::vector<std::vector<std::string_view>> groups = lines_of(group_lines);
  for (const auto& fields : groups) {
    if (fields.size() < 3 || id_of(fields[2]) != account->group.id) continue;
    account->group.name = std::string(fields[0]);
    break;
  }
  account->groups = {account->group};
  for (const auto& fields : groups) {
    if (fields.size() < 4) continue;
    const std::optional<std::uint32_t> gid = id_of(fields[2]);
    if (!gid) continue;
    std::string_view members = fields[3];
    while (!members.empty()) {
      const std::size_t comma = std::min(members.find(','), members.size());
      if (members.substr(0, comma) == name) add_group(*account, *gid, std::string(fields[0]));
      members.remove_prefix(std::min(comma + 1, members.size()));
    }
  }
  return account;
}

Account running_account() {
  Account account;
  account.uid = ::geteuid();
  account.name = listed_name(user_name(account.uid));
  account.group.id = ::getegid();
  account.group.name = listed_name(group_name(account.group.id));
  account.groups = {account.group};
  const int count = ::getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
      const gid_t gid = groups[static_cast<std::size_t>(i)];
      add_group(account, gid, listed_name(group_name(gid)));
    }
  }
  return account;
}

}  // namespace vantorix
