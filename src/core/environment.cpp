#include "core/environment.h"

namespace vantorix {

Environment environment_of(const char* const* entries) {
  return [entries](std::string_view name) -> std::optional<std::string> {
    for (const char* const* entry = entries; *entry != nullptr; ++entry) {
      const std::string_view text = *entry;
      if (text.size() > name.size() && text[name.size()] == '=' &&
          text.compare(0, name.size(), name) == 0) {
        return std::string(text.substr(name.size() + 1));
      }
    }
    return std::nullopt;
  };
}

}  // namespace vantorix
