// Number and boolean parsing with the rules and error texts of Go's strconv, which the flag
// parser's messages quote.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.hpp"

namespace tavro::cli {

// Base prefixes 0x, 0o, 0b and a leading 0 (octal) as in Go's ParseInt with base 0.
Result<int64_t> parseInt(const std::string& text, int bits);
Result<bool> parseBool(const std::string& text);

}  // namespace tavro::cli
