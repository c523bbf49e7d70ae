// The two languages every message of the program is written in.
#pragma once

#include <string>

namespace tavro {

enum class Language { Indonesian, English };

// One text of a pair that comes as data (a server's message and its English one), either of which
// may be empty: the other stands in.
inline const std::string& pick(Language language, const std::string& id, const std::string& en) {
  if (language == Language::English) return en.empty() ? id : en;
  return id.empty() ? en : id;
}

}  // namespace tavro
