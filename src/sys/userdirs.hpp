// The per-user folders, found from the environment given (not the process's own).
#pragma once

#include <functional>
#include <string>

#include "base/error.hpp"
#include "sys/getenv.hpp"

namespace tavro::sys {

// The folder for per-user configuration; the error text is the reason it cannot be found.
Result<std::string> userConfigDir(const Getenv& getenv);
// The folder for per-user caches (XDG_CACHE_HOME or ~/.cache; %LocalAppData% on Windows).
Result<std::string> userCacheDir(const Getenv& getenv);
std::string homeDir(const Getenv& getenv);
std::string tempDir(const Getenv& getenv);

// Whether `path` (absolute and clean) is the root folder or the home folder, compared as folders.
bool isHomeOrRoot(const std::string& path, const std::string& home);

}  // namespace tavro::sys
