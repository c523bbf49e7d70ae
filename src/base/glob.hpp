// Shell-style glob matching of "/"-separated paths: "*", "?", classes and backslash escapes; no "**".
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace tavro {

// The error of a malformed pattern: "syntax error in pattern".
const Error& errBadPattern();

// Whether `name` matches `pattern` whole. A malformed pattern is an error.
Result<bool> globMatch(std::string_view pattern, std::string_view name);
// Empty error when the pattern is well formed.
Error checkGlob(std::string_view pattern);

}  // namespace tavro
