// An environment lookup: the value of a variable, empty when it is unset. The platform layer takes
// one instead of reading the process's environment, so that runs can be given their own.
#pragma once

#include <functional>
#include <string>

namespace tavro::sys {

using Getenv = std::function<std::string(const std::string&)>;

// The process's own environment (on Windows read as UTF-16 and given as UTF-8).
Getenv processGetenv();

}  // namespace tavro::sys
