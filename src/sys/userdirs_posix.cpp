/*
 * Answers from the lookup passed in, without checking the disk, and treats an empty variable like
 * an unset one, so that an XDG setting wins when it has a value and HOME decides otherwise.
 */
#include "sys/userdirs.hpp"

namespace tavro::sys {

Result<std::string> userConfigDir(const Getenv& getenv) {
  std::string dir = getenv("XDG_CONFIG_HOME");
  if (!dir.empty()) {
    // A relative value is an error and does not fall back to HOME.
    if (dir[0] != '/') return fail(newError("path in $XDG_CONFIG_HOME is relative"));
    return dir;
  }
  std::string home = getenv("HOME");
  if (home.empty()) return fail(newError("neither $XDG_CONFIG_HOME nor $HOME are defined"));
  return home + "/.config";
}

Result<std::string> userCacheDir(const Getenv& getenv) {
  std::string dir = getenv("XDG_CACHE_HOME");
  if (!dir.empty()) {
    if (dir[0] != '/') return fail(newError("path in $XDG_CACHE_HOME is relative"));
    return dir;
  }
  std::string home = getenv("HOME");
  if (home.empty()) return fail(newError("neither $XDG_CACHE_HOME nor $HOME are defined"));
  return home + "/.cache";
}

std::string homeDir(const Getenv& getenv) {
  return getenv("HOME");
}

std::string tempDir(const Getenv& getenv) {
  std::string dir = getenv("TMPDIR");
  return dir.empty() ? "/tmp" : dir;
}

}  // namespace tavro::sys
