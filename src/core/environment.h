// Environment look-ups, passed in so that the layers that read settings from
// the environment (drive mappings, serial devices) can be tested without it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantorix {

using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own environment.
Environment system_environment();

}  // namespace vantorix
