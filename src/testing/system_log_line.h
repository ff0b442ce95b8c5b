// Reading a line as the system log gets it, "<14>Dec  5 09:02:03
// vantorix[1234]: text", for tests of the log's own socket.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorix::testing {

// The text of `line` when its head has that priority and process id, and a
// time of the form "Dec  5 09:02:03" when `with_time` (none otherwise).
std::optional<std::string> system_log_text(std::string_view line, int priority, long pid,
                                           bool with_time = true);

}  // namespace vantorix::testing
