// A user as the host knows it, by the numbers its rights on files are
// judged by: the user, the primary group and every group the user is in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantorix {

// A name is "" where the host's lists have none for the id.
struct Account {
  struct Group {
    std::uint32_t id = 0;
    std::string name;
  };
  std::string name;
  std::uint32_t uid = 0;
  Group group;  // the primary group
  // Every group the user is in, the primary group first.
  std::vector<Group> groups;

  bool in_group(std::uint32_t id) const {
    for (const Group& each : groups) {
      if (each.id == id) return true;
    }
    return false;
  }
};

}  // namespace vantorix
