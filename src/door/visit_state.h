// VisitState: one visit's record, filled by start-up, changed by the menu, written back on leaving.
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
  std::int16_t start_minute = 0;  // minute of the hour begun; less 60 once the hour turns
  bool ansi = false;              // the player's terminal takes ANSI escapes
  LineSettings line_settings;     // from the drop file and the node settings file
  std::int16_t page_offset = 0;   // entries before the current page: 0, 8, 16, ...
  std::int16_t entry_count = 0;
  // Filled by read_entries before anything looks at them; entry 0 and entries not read are empty.
  std::vector<std::string_view> command_lines;
  std::vector<std::string_view> menu_texts;
  std::unique_ptr<const std::string> module_list_content;  // what both tables view
  std::int16_t minutes_left = 0;
  bool timed_out = false;  // the player's minutes ran out at the prompt
  // What the wrapper runs after the visit: the node's batch, or an earlier
  // install's shared one; empty when no name fits. Until launch_batch_written
  // it is an earlier player's pick, which every way out removes.
  std::string launch_batch;
  bool launch_batch_written = false;
};

}  // namespace vantorix
