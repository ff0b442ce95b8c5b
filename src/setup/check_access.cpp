// CHECK's judge of who may reach the board: each directory and file a visit
// reads, writes, searches or runs, judged for one user by the owner, group
// and mode the host keeps (asking the host would answer for whoever runs the
// check), with the one command that mends each.
//
// A visit's way: the game runs the wrapper batch in the program directory;
// the visit reads the configuration, the wrapper batch, the drop file, the
// node settings, the module list and the launch batch, and replaces the
// launch batch and drop file by a renamed temporary file, which keeps the
// old mode; the wrapper then runs the launch batch.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/account.h"
#include "core/file_system.h"
#include "core/files.h"
#include "core/text_conventions.h"
#include "setup/check_messages.h"
#include "setup/check_parts.h"

namespace vantorix {
namespace {

using HostNode = FileReader::HostNode;

// Rights as the mode's bits of one class have them.
constexpr unsigned kRead = 4;
constexpr unsigned kWrite = 2;
constexpr unsigned kSearch = 1;  // a directory's; a file's is running it

constexpr std::uint32_t kSticky = 01000;
constexpr std::uint32_t kOwnerRead = 0400;

// What the rights a user has on a node give: the owner's bits to its owner,
// the group's to its members, the others' to everyone else; root reads and
// writes anything, and runs a file that any class may run.
unsigned granted(const Account& account, const HostNode& node) {
  if (account.uid == 0) {
    return kRead | kWrite | (node.directory || (node.mode & 0111) != 0 ? kSearch : 0);
  }
  if (account.uid == node.owner_id) return (node.mode >> 6) & 7;
  if (account.in_group(node.group_id)) return (node.mode >> 3) & 7;
  return node.mode & 7;
}

// A node of the board's way and what visits need of it.
struct Judged {
  HostNode node;
  std::string shown_as;
  // A directory above the board's own, or the log's socket: its mend opens
  // it to every user, as the system's own are, never gives it to the door's
  // group.
  bool on_the_way = true;
  // The program directory: written by its owner alone (others who may write
  // it can have the door run their commands), so its owner must be the user.
  bool owner_writes = false;
  unsigned needed = 0;
  // The first need of each right, by its bit.
  std::array<AccessNeed, 3> need_of{};
  // The name below it that is found only by listing it.
  std::string listed_for;
  // A file a visit replaces, and whether its directory is sticky, and whose.
  bool replaced = false;
  bool sticky_parent = false;
  std::uint32_t parent_owner = 0;
};

// How a visit uses a file or directory beyond the rights it needs.
struct Use {
  bool board_directory = false;  // the program or game directory
  bool owner_writes = false;     // see Judged::owner_writes
  bool replaced = false;         // a file replaced by a new one renamed over it
  bool the_systems =
      false;  // not the board's but the system's, by its host path: opened to every user
};

class AccessJudge {
 public:
  AccessJudge(FileReader& files, const Account& account) : files_(files), account_(account) {}

  // What a visit needs of the file or directory a name stands for, and of
  // each directory on its way; nothing for a name that stands for nothing
  // (the board's other checks tell what is missing).
  void need(std::string_view name, std::string shown_as, unsigned rights, AccessNeed why,
            AccessNeed reach, Use use = {}) {
    std::optional<std::vector<HostNode>> nodes;
    try {
      nodes = files_.host_nodes(name, use.the_systems);
    } catch (const Failure&) {
      return;  // a directory the check itself cannot reach: its reads tell why
    }
    if (!nodes || nodes->empty()) return;
    for (std::size_t i = 0; i + 1 < nodes->size(); ++i) {
      Judged& directory = at((*nodes)[i], (*nodes)[i].path);
      add(directory, kSearch, reach);
      if ((*nodes)[i].listed) {
        const std::string& below = (*nodes)[i + 1].path;
        if (directory.listed_for.empty()) directory.listed_for = below.substr(below.rfind('/') + 1);
        add(directory, kRead, AccessNeed::listing);
      }
    }
    Judged& target = at(nodes->back(), std::move(shown_as));
    if (use.board_directory || (!target.node.directory && !use.the_systems)) {
      target.on_the_way = false;
    }
    target.owner_writes = target.owner_writes || use.owner_writes;
    target.replaced = target.replaced || use.replaced;
    // A directory is searched to reach what is in it, whatever else is done
    // there.
    if (target.node.directory) add(target, rights & kSearch, reach);
    add(target, rights, why);
    if (nodes->size() >= 2) {
      const HostNode& parent = (*nodes)[nodes->size() - 2];
      target.sticky_parent = (parent.mode & kSticky) != 0;
      target.parent_owner = parent.owner_id;
    }
  }

  void problems(std::vector<std::string>& lines) const {
    for (const Judged& judged : judged_) {
      const unsigned missing = judged.needed & ~granted(account_, judged.node);
      if (missing != 0) lines.push_back(missing_line(judged, missing));
      if (!judged.replaced || account_.uid == 0 || account_.uid == judged.node.owner_id) continue;
      if (judged.sticky_parent && account_.uid != judged.parent_owner) {
        lines.push_back(replaced_in_sticky_directory(
            judged.shown_as, user_shown(account_), judged.node.path, judged.node.owner,
            "chown " + owner_word() + " " + shell_word(judged.node.path)));
      } else if ((judged.node.mode & kOwnerRead) == 0) {
        lines.push_back(replaced_unreadable(judged.shown_as, user_shown(account_), judged.node.path,
                                            mode_text(judged.node.mode),
                                            "chmod u+r " + shell_word(judged.node.path)));
      }
    }
  }

  // The paths judged that carry an ACL beside their mode.
  std::vector<std::string> with_acl() const {
    std::vector<std::string> paths;
    for (const Judged& judged : judged_) {
      if (judged.node.access_acl) paths.push_back(judged.node.path);
    }
    return paths;
  }

 private:
  Judged& at(const HostNode& node, std::string shown_as) {
    for (Judged& judged : judged_) {
      if (judged.node.path == node.path) return judged;
    }
    Judged& judged = judged_.emplace_back();
    judged.node = node;
    judged.shown_as = std::move(shown_as);
    return judged;
  }

  static void add(Judged& judged, unsigned rights, AccessNeed why) {
    for (std::size_t bit = 0; bit < judged.need_of.size(); ++bit) {
      const unsigned right = 1u << bit;
      if ((rights & right) == 0 || (judged.needed & right) != 0) continue;
      judged.needed |= right;
      judged.need_of[bit] = why;
    }
  }

  std::string owner_word() const {
    return account_.name.empty() ? std::to_string(account_.uid) : shell_word(account_.name);
  }
  std::string group_word() const {
    return account_.group.name.empty() ? std::to_string(account_.group.id)
                                       : shell_word(account_.group.name);
  }

  static std::string letters(unsigned rights) {
    std::string text;
    if ((rights & kRead) != 0) text += 'r';
    if ((rights & kWrite) != 0) text += 'w';
    if ((rights & kSearch) != 0) text += 'x';
    return text;
  }

  // The one command that gives the user what it lacks, changing as little
  // as it can: the owner's or group's bits where the user is the owner or
  // in the group; for the program directory's writing, its ownership; the
  // user in the node's group where that group's bits already do; the
  // others' bits for a directory above the board; else the node given to
  // the user's own group.
  std::string mend(const Judged& judged, unsigned missing) const {
    const HostNode& node = judged.node;
    const std::string path = shell_word(node.path);
    const unsigned owner_bits = (node.mode >> 6) & 7;
    const unsigned group_bits = (node.mode >> 3) & 7;
    if (account_.uid == node.owner_id || account_.uid == 0) {
      return "chmod u+" + letters(missing) + " " + path;
    }
    if (judged.owner_writes && (missing & kWrite) != 0) {
      std::string text = "chown " + owner_word() + " " + path;
      if (const unsigned lacking = judged.needed & ~owner_bits; lacking != 0) {
        text += " && chmod u+" + letters(lacking) + " " + path;
      }
      return text;
    }
    if (account_.in_group(node.group_id)) {
      return "chmod g+" + letters(missing) + " " + path;
    }
    if (node.group_id != 0 && (judged.needed & ~group_bits) == 0) {
      return "usermod -a -G " + shell_word(node.group) + " " + owner_word();
    }
    if (judged.on_the_way) return "chmod o+" + letters(missing) + " " + path;
    std::string text = "chgrp " + group_word() + " " + path;
    if (const unsigned lacking = judged.needed & ~group_bits; lacking != 0) {
      text += " && chmod g+" + letters(lacking) + " " + path;
    }
    return text;
  }

  std::string missing_line(const Judged& judged, unsigned missing) const {
    std::array<MissingRight, 3> rights{};
    std::size_t count = 0;
    for (const unsigned right : {kSearch, kRead, kWrite}) {
      if ((missing & right) == 0) continue;
      const std::string_view word = right == kRead          ? "read"
                                    : right == kWrite       ? "write"
                                    : judged.node.directory ? "search"
                                                            : "run";
      rights[count++] = {word, judged.need_of[static_cast<std::size_t>(std::countr_zero(right))]};
    }
    return access_missing(judged.shown_as, user_shown(account_), std::span(rights.data(), count),
                          judged.node.path, judged.node.owner, judged.node.group,
                          mode_text(judged.node.mode), judged.listed_for, mend(judged, missing));
  }

  FileReader& files_;
  const Account& account_;
  std::vector<Judged> judged_;
};

// The names of a directory's `names` that the name rules take for `stem`
// followed by a node's part and `ending` (case ignored), as DOS spells them.
std::vector<std::string> node_files(const std::vector<std::string>& names, std::string_view stem,
                                    std::string_view ending) {
  std::vector<std::string> found;
  const std::string upper_stem = upper_case(stem);
  const std::string upper_ending = upper_case(ending);
  for (const std::string& name : names) {
    const std::string upper = upper_case(name);
    if (upper.size() <= upper_stem.size() + upper_ending.size() || !upper.starts_with(upper_stem) ||
        !upper.ends_with(upper_ending)) {
      continue;
    }
    found.push_back(upper);
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// The files of the program directory every visit needs: the wrapper batch
// as the game's entry names it, the program as the wrapper batch calls it
// (both spellings decide what must be listed), the configuration and the
// module list.
struct ProgramFile {
  std::string_view name;
  unsigned rights;
  AccessNeed need;
};
constexpr ProgramFile kProgramFiles[] = {
    {in_capitals<kWrapperBatchFile>, kRead, AccessNeed::wrapper},
    {kProgramFile, kSearch, AccessNeed::program},
    {kConfigurationFile, kRead, AccessNeed::configuration},
    {kModuleListFile, kRead, AccessNeed::module_list},
};

// A node settings file: "vantorix." and a three-character node with a digit
// in it, which the wrapper batch and the configuration are not.
bool is_node_settings_name(std::string_view upper) {
  const std::string stem = upper_case(node_settings_name("", ""));
  if (upper.size() != stem.size() + 3 || !upper.starts_with(stem)) return false;
  const std::string_view node = upper.substr(stem.size());
  return std::any_of(node.begin(), node.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void check_access(FileReader& files, const Configuration& configuration, const Account& account,
                  const std::optional<LogDestination>& log, std::vector<std::string>& problems,
                  std::vector<std::string>& notes) {
  const std::string& program_dir = configuration.program_dir;
  const std::string& game_dir = configuration.game_dir;
  AccessJudge judge(files, account);
  // A file of the board, named as the directory spells it.
  const auto need_file = [&](std::string_view directory, std::string_view file, unsigned rights,
                             AccessNeed why, AccessNeed reach, Use use) {
    const std::string name = joined(directory, file);
    judge.need(name, name_on_disk(files, name, file), rights, why, reach, use);
  };

  judge.need(program_dir, program_dir, kSearch | kWrite, AccessNeed::write_program_directory,
             AccessNeed::reach_program_directory, {.board_directory = true, .owner_writes = true});
  for (const ProgramFile& file : kProgramFiles) {
    need_file(program_dir, file.name, file.rights, file.need, AccessNeed::reach_program_directory,
              {});
  }
  const std::vector<std::string> program_names = files.names_in(program_dir);
  for (const std::string& name : program_names) {
    const std::string upper = upper_case(name);
    if (is_node_settings_name(upper)) {
      need_file(program_dir, upper, kRead, AccessNeed::node_settings,
                AccessNeed::reach_program_directory, {});
    }
  }
  for (const std::string& upper : node_files(program_names, kLaunchBatchStem, kBatchExtension)) {
    need_file(program_dir, upper, kRead, AccessNeed::launch_batch,
              AccessNeed::reach_program_directory, {.replaced = true});
  }

  judge.need(game_dir, game_dir, kSearch | kWrite, AccessNeed::write_game_directory,
             AccessNeed::reach_game_directory, {.board_directory = true});
  for (const std::string& upper : node_files(files.names_in(game_dir), kDropFileStem, "")) {
    // As a visit spells it: the stem as the program writes it, the node as
    // the game passes it.
    need_file(game_dir, joined(kDropFileStem, upper.substr(kDropFileStem.size())), kRead,
              AccessNeed::drop_file, AccessNeed::reach_game_directory, {.replaced = true});
  }

  if (log && log->listening) {
    judge.need(log->socket, log->socket, kWrite, AccessNeed::log_socket, AccessNeed::reach_log,
               {.the_systems = true});
  }

  judge.problems(problems);
  notes.push_back(access_judged_for(account));
  if (const std::vector<std::string> paths = judge.with_acl(); !paths.empty()) {
    notes.push_back(acls_not_read(paths));
  }
}

}  // namespace vantorix
