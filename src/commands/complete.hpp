// Completion candidates for the shell scripts: what the word at the cursor may be, from the command
// tree, and live names (apps, organizations, deployments, domains, databases) from the API.
#pragma once

#include <string>
#include <vector>

#include "cli/command.hpp"
#include "frame/app.hpp"

namespace tavro {

// What the word at the cursor is.
struct CompletionWant {
  using Kind = cli::CompletionSource;
  Kind kind = Kind::Words;
  std::vector<std::string> words;  // the static candidates (subcommands, flags, fixed values)
  std::string app;                 // the app named on the line (-a, or the command's argument)
};

// `line`: the words after the program's name, the last being the (maybe empty) word at the cursor.
CompletionWant completionWant(const cli::Command& root, const std::vector<std::string>& line);

// The hidden command the scripts call: `tavro __complete -- WORD...` prints the candidates that
// begin with the last word, one per line, or the line ":files" when file names are wanted.
cli::Command completeCmd(app& a);

}  // namespace tavro
