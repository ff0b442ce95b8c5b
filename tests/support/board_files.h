// Small helpers the end-to-end tests share for looking at a board's files.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vantorix::e2e {

// Each line followed by CR LF.
std::string crlf_joined(const std::vector<std::string>& lines);
// The lines of a file written with CR LF line ends; a last line without one
// is marked "<no CR LF>", so that a missing line end shows in a comparison.
std::vector<std::string> crlf_split(const std::string& content);
// A file's bytes ("" when it cannot be read).
std::string read_whole(const std::string& path);
// Every entry below the root with the content of each file ("<not a file>"
// for others), keyed by the path relative to the root.
std::map<std::string, std::string> tree(const std::string& root);
// The minute of the local time as the program reads it: it rounds the
// hundredths into the seconds, so its minute turns half a second early.
int shown_minute();
// The full path of a program found on PATH, or "".
std::string find_on_path(const std::string& name);

}  // namespace vantorix::e2e
