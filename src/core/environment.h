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

// A look-up in NAME=VALUE entries ended by a null pointer (a process's
// `environ`, or a test's own list), made when asked: the first entry of the
// name gives its value. The entries must outlive the look-up.
Environment environment_of(const char* const* entries);

}  // namespace vantorix
