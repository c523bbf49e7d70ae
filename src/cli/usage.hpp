// The usage block: the same layout for every command, with replaceable headings.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/command.hpp"

namespace tavro::cli {

struct UsageLabels {
  std::string usage = "Usage:";
  std::string commandWord = "[command]";
  std::string aliases = "Aliases:";
  std::string examples = "Examples:";
  std::string commands = "Available Commands:";
  std::string additional = "Additional Commands:";
  std::string flags = "Flags:";
  std::string globalFlags = "Global Flags:";
  std::string helpTopics = "Additional help topics:";
  // Printed with the command path and the command word between its two halves.
  std::string moreBefore = "Use \"";
  std::string moreAfter = " --help\" for more information about a command.";
};

std::string renderUsage(const Command& c, const UsageLabels& labels);

// One line per visible flag, in name order, descriptions in one column.
std::string flagUsages(std::vector<Flag*> flags, Language language);

// A flag's value name (the text between its usage's first backquotes, else its kind) and its usage
// text without the backquotes.
std::pair<std::string, std::string> unquoteUsage(const Flag& f, const std::string& usage);

// The full use line: parent path, use text, and " [flags]" when the command has visible flags; in
// English, with the placeholders the tree names in English.
std::string useLine(const Command& c, Language language);

}  // namespace tavro::cli
