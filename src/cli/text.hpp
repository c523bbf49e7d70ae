// A help text in both of the program's languages, declared together where the command or flag is.
#pragma once

#include <string>
#include <string_view>

#include "base/language.hpp"

namespace tavro::cli {

using tavro::Language;

struct Text {
  std::string id;  // Indonesian: the help's own language
  std::string en;

  Text() = default;
  // Both are always given, so a text cannot be added in one language only. Out of line: the tree
  // declares a few hundred, and each call then passes two views instead of building two strings.
  Text(std::string_view indonesian, std::string_view english);
  // A text that reads the same in both languages (the framework's own commands).
  static Text same(const std::string& both) { return {both, both}; }

  bool empty() const { return id.empty() && en.empty(); }
  const std::string& in(Language language) const { return language == Language::English ? en : id; }
};

}  // namespace tavro::cli
