#include "core/environment.h"

namespace vantorix {

Environment environment_of(const char* const* entries) {
  return [entries](std::string_view name) -> std::optional<std::string> {
    for (const char* const* entry = entries; *entry != nullptr; ++entry) {
      // Compared as it is read, never measured first: a process's entries
      // are many and some long (PATH), and most differ at the first byte.
      const char* text = *entry;
      std::size_t matched = 0;
      while (matched < name.size() && text[matched] != '\0' && text[matched] == name[matched]) {
        ++matched;
      }
      if (matched == name.size() && text[matched] == '=') {
        return std::string(text + matched + 1);
      }
    }
    return std::nullopt;
  };
}

}  // namespace vantorix
