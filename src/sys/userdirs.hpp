// The per-user folders, found from the environment given (not the process's own).
#pragma once

#include <functional>
#include <string>

#include "base/error.hpp"

namespace tavro::sys {

using Getenv = std::function<std::string(const std::string&)>;  // also in sys/http.hpp

// The folder for per-user configuration; the error text is the reason it cannot be found.
Result<std::string> userConfigDir(const Getenv& getenv);
std::string homeDir(const Getenv& getenv);
std::string tempDir(const Getenv& getenv);

}  // namespace tavro::sys
