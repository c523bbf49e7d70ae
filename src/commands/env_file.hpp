// The env file that `env pull` writes and `env import` reads back: KEY=VALUE lines, a value in
// double quotes when it holds anything but plain characters, safe for a shell to source.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/records.hpp"
#include "base/error.hpp"

namespace tavro {

// A KEY=VALUE argument of `env set`: the key (blanks around it dropped) must be a valid name; the
// value is everything after the first "=", as it is.
std::optional<std::pair<std::string, std::string>> parseAssignment(const std::string& arg);

// Whether `key` is a name a shell takes for a variable: a letter or "_", then letters, digits or "_".
bool shellName(const std::string& key);

// One line (with its line end, or several for a value that holds line ends) for the pair, read back
// as the same value by a POSIX shell (`set -a; . ./.env`) and by env import. A key that is not a
// shell name and a value holding a NUL byte are errors naming the key.
Result<std::string> envFileLine(const std::string& key, const std::string& value);

// The whole file: `header` as a comment line, then the variables sorted by key.
Result<std::string> envFileText(const std::string& header, std::vector<api::EnvVar> vars);

}  // namespace tavro
