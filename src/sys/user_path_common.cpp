#include "base/strings.hpp"
#include "sys/user_path.hpp"

namespace tavro::sys {
namespace {

std::string comparable(std::string entry) {
  entry = trimSpace(entry);
  while (!entry.empty() && (entry.back() == '\\' || entry.back() == '/')) entry.pop_back();
  return toLowerASCII(entry);
}

}  // namespace

std::string withPathEntry(const std::string& list, const std::string& dir, bool present) {
  const std::string wanted = comparable(dir);
  std::string trimmed = trimSpace(dir);
  while (trimmed.size() > 3 && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.pop_back();
  std::vector<std::string> kept;
  for (const auto& entry : split(list, ";"))
    if (!trimSpace(entry).empty() && comparable(entry) != wanted) kept.push_back(entry);
  if (present) kept.push_back(trimmed);
  return join(kept, ";");
}

}  // namespace tavro::sys
