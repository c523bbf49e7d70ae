#include "sys/files.hpp"
#include "sys/userdirs.hpp"

namespace tavro::sys {

bool isHomeOrRoot(const std::string& path, const std::string& home) {
  // Compared as folders, not as text: either may be reached through a symbolic link.
  if (parentDir(path) == path) return true;
  if (auto real = realPath(path); real && parentDir(*real) == *real) return true;
  if (home.empty()) return false;
  auto cleanHome = absolutePath(home);
  if (cleanHome && *cleanHome == path) return true;
  return sameFile(path, home);
}

}  // namespace tavro::sys
