// JSON text as the platform's tools write it: two-blank indentation, Go's escaping rules.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tavro {

using Json = nlohmann::ordered_json;

struct JsonStyle {
  int indent = 2;           // blanks per level; 0 writes everything on one line
  bool escapeHTML = false;  // <, > and & as \u003c, \u003e, \u0026
};

// The kind of a value as error messages name it: null, bool, string, number, array, object.
const char* jsonKind(const Json& value);

// Never throws; invalid UTF-8 in strings is written as \ufffd.
std::string writeJSON(const Json& value, JsonStyle style = {});

// Documents nested deeper than this are refused: nobody writes them, and building one costs far
// more memory and time than its size suggests.
inline constexpr int kMaxJSONDepth = 256;

// Parses a whole document; the error text is the parser's message without the library's prefix.
Result<Json> parseJSON(std::string_view text);
// Parses the value at the start of `text` and ignores what follows it; invalid UTF-8 in strings
// becomes U+FFFD.
Result<Json> parseFirstJSON(std::string_view text);

}  // namespace tavro
