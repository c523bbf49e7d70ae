// The env file that `env pull` writes and `env import` reads back: KEY=VALUE lines, a value in
// double quotes with backslash escapes when it holds anything but plain characters.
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

// One line (with its line end) for the pair. A key an env file cannot carry (one that is not a valid
// name, or that would read as a comment) and a value holding a NUL byte are errors naming the key.
Result<std::string> envFileLine(const std::string& key, const std::string& value);

// The whole file: `header` as a comment line, then the variables sorted by key.
Result<std::string> envFileText(const std::string& header, std::vector<api::EnvVar> vars);

}  // namespace tavro
