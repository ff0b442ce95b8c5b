// The visit state: the one record of a door visit, filled at start-up, worked
// on by the module menu, and written back when the player leaves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "core/line_settings.h"

namespace vantorix {

struct VisitState {
  std::string node_text;  // the command tail, unchanged
  std::string node3;      // the three-digit node; empty for longer node texts
  std::string program_dir;
  std::string game_dir;
  DropLines drop_lines{};  // 1 to 14 as read; 15 stays empty
  std::int16_t minutes_at_start = 0;
  // Minute of the hour the visit began; moved back by 60 at the hour wrap.
  std::int16_t start_minute = 0;
  bool ansi = false;             // the player's terminal takes ANSI escapes
  LineSettings line_settings;    // from the drop file and the node settings file
  std::int16_t page_offset = 0;  // entries before the current page: 0, 8, 16, ...
  std::int16_t entry_count = 0;
  // Indexed from 0; entry 0 and every entry not read are empty. Empty tables
  // until the menu's first reading of the module list, which comes before
  // anything looks at them (tables made before would only be freed then,
  // leaving a hole under what the visit keeps while it waits).
  std::vector<std::string_view> command_lines;
  std::vector<std::string_view> menu_texts;
  // The module list's content as last read: what the two tables view.
  std::unique_ptr<const std::string> module_list_content;
  std::int16_t minutes_left = 0;
  bool timed_out = false;  // the player's minutes ran out at the prompt
  // The launch batch the wrapper batch runs after this visit: the node's own,
  // or the shared one of an earlier install's wrapper; empty when no name
  // can be formed. Until the visit writes it, whatever is there is an earlier
  // player's pick and goes on every way out.
  std::string launch_batch;
  bool launch_batch_written = false;
};

}  // namespace vantorix
