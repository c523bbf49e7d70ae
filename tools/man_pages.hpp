// Manual pages drawn from the command tree: tavro(1) and one page per command (tavro-deploy(1), …),
// in English or Indonesian, each text in the language its command or flag declares for it.
#pragma once

#include <string>
#include <vector>

#include "cli/command.hpp"

namespace tavro {

struct ManPage {
  std::string name;  // "tavro-apps-create": the file is name + ".1"
  std::string text;  // roff (man macros)
};

// The pages of the root and of every visible command but help; `lang` is "en" or "id", `date` the
// date shown in the footer (YYYY-MM-DD).
std::vector<ManPage> manPages(const cli::Command& root, const std::string& lang, const std::string& date);

}  // namespace tavro
