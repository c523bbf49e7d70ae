// Manual pages drawn from the command tree: tavro(1) and one page per command (tavro-deploy(1), …),
// in English or Indonesian. The help itself is Indonesian; the English pages take their descriptions
// from a catalogue of translations keyed by the Indonesian text.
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

// Every text of the tree the pages show (descriptions and flag usages), each once, in tree order.
std::vector<std::string> manTexts(const cli::Command& root);

// The English of a help text, or nothing when the catalogue lacks it.
const std::string* englishHelpText(const std::string& indonesian);
// A usage line with its Indonesian placeholders (<nama>, KUNCI=NILAI, …) in English.
std::string englishUseLine(const std::string& line);

}  // namespace tavro
