// The host's accounts, read from its lists as files (the static program has
// no name service to ask, so accounts kept elsewhere, in LDAP or sssd, are
// not found): a user's uid, primary group and every group the user is in,
// as getgrouplist(3) gives them from those files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/account.h"
#include "posix/host_files.h"

namespace vantorix {

// The account of that name in the account list, its groups the primary one
// and each group whose line names it as a member; nothing where the list
// has no such user.
std::optional<Account> account_named(std::string_view name,
                                     const std::string& account_list = kAccountListPath,
                                     const std::string& group_list = kGroupListPath);

// The account this program runs as: its effective user and group, and the
// process's supplementary groups.
Account running_account();

}  // namespace vantorix
