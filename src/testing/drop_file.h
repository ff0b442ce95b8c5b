// The drop file a host game hands the door, built for tests: the lines the
// door reads are set by name, every other line holds its own number (line 1
// the player), and the host may put lines after the ones the door reads.
// Unit tests put its text into an in-memory tree; end-to-end tests write it
// to disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"

namespace vantorix::testing {

// Each line followed by CR LF.
std::string crlf_lines(const std::vector<std::string>& lines);

struct DropFile {
  std::string player = "Player";
  std::string graphics = "3";  // 3: the player's terminal takes escapes
  std::string minutes = "30";
  std::string port = "1";
  std::string rate = "38400";
  std::string driver = "DIRECT";
  // The host's own lines after the ones the door reads.
  std::vector<std::string> after = {};

  // Lines 1 to 14, in order.
  std::vector<std::string> lines() const;
  // The file as the host writes it.
  std::string text() const;
  // The file as the door leaves it: the lines read with the minutes left in
  // their place, then one empty line; whatever the host put after is gone.
  std::string rewritten(std::string_view minutes_left) const;
};

}  // namespace vantorix::testing
