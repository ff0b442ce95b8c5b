/*
 * Reads files and folders into strings, lists and maps that a test can compare whole. tree walks a
 * folder and fills its map through read_whole, while crlf_joined and crlf_split convert between
 * lines and CR LF text. shown_minute and find_on_path ask the system instead, for the clock and
 * for programs.
 */
#include "support/board_files.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantorix::e2e {

std::string crlf_joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// A, CR LF, B gives "A" and "B<no CR LF>"; a closing CR LF adds no empty line, and empty content
// gives no lines.
std::vector<std::string> crlf_split(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(content.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(content.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = std::filesystem::relative(entry.path(), root).string();
    entries[relative] = entry.is_regular_file() ? read_whole(entry.path()) : "<not a file>";
  }
  return entries;
}

// At 10:59:59.6 the second is raised before the split into local time, so the result is 0, not 59.
int shown_minute() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // 50 hundredths or more round the seconds up, which may carry.
  if (now.tv_nsec >= 500'000'000) ++now.tv_sec;
  tm parts{};
  localtime_r(&now.tv_sec, &parts);
  return parts.tm_min;
}

// The first match in PATH order wins; an unset PATH falls back to /usr/bin, then /bin.
std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const std::string candidate = directory + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace vantorix::e2e
