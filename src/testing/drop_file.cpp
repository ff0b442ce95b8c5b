/*
 * Fills numbered lines, overwrites the named ones and joins them with CR LF; the rewritten form
 * does the same on a copy with other minutes.
 */
#include "testing/drop_file.h"

namespace vantorix::testing {

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::vector<std::string> DropFile::lines() const {
  DropLines drop;
  for (int number = 1; number <= kDropLinesRead; ++number) drop[number] = std::to_string(number);
  drop[1] = player;
  drop[kDropGraphicsModeLine] = graphics;
  drop[kDropMinutesLine] = minutes;
  drop[kDropPortLine] = port;
  drop[kDropRateLine] = rate;
  drop[kDropDriverLine] = driver;
  // Index 0 is skipped, because drop lines count from 1.
  return {drop.begin() + 1, drop.begin() + 1 + kDropLinesRead};
}

std::string DropFile::text() const {
  std::vector<std::string> all = lines();
  all.insert(all.end(), after.begin(), after.end());
  return crlf_lines(all);
}

std::string DropFile::rewritten(std::string_view minutes_left) const {
  DropFile left = *this;
  left.minutes = std::string(minutes_left);
  std::vector<std::string> all = left.lines();
  // The empty element becomes a lone CR LF; lines() leaves out `after`, so none of it follows.
  all.emplace_back();
  return crlf_lines(all);
}

}  // namespace vantorix::testing
