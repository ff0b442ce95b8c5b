// The lines of a text file as the stand-ins read the files a person edits
// (batch files, the host's module list, the drop file): up to a byte 26,
// ended by CR LF or by LF alone, the last line also without a line end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantorix::tools {

inline std::vector<std::string> text_lines(std::string_view content) {
  constexpr char kEndOfFileMark = 26;
  const std::size_t mark = content.find(kEndOfFileMark);
  if (mark != std::string_view::npos) content = content.substr(0, mark);
  std::vector<std::string> lines;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace vantorix::tools
