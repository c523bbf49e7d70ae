/*
 * Takes each folder from a variable of the environment passed in, with an error when the
 * configuration or cache folder is unset but a fixed last resort for the temporary one.
 */
#include "sys/userdirs.hpp"

namespace tavro::sys {

Result<std::string> userConfigDir(const Getenv& getenv) {
  std::string dir = getenv("AppData");
  if (dir.empty()) return fail(newError("%AppData% is not defined"));
  return dir;
}

Result<std::string> userCacheDir(const Getenv& getenv) {
  std::string dir = getenv("LocalAppData");
  if (dir.empty()) return fail(newError("%LocalAppData% is not defined"));
  return dir;
}

std::string homeDir(const Getenv& getenv) {
  return getenv("USERPROFILE");
}

std::string tempDir(const Getenv& getenv) {
  // The first non-empty value wins.
  for (const char* name : {"TMP", "TEMP", "USERPROFILE"}) {
    std::string dir = getenv(name);
    if (!dir.empty()) return dir;
  }
  return "C:\\Windows";
}

}  // namespace tavro::sys
