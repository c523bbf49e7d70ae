// URLs in the standard form: scheme://[user@]host[:port]/path?query#fragment.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tavro {

struct URL {
  std::string scheme;  // lower case
  std::string opaque;  // for "mailto:x" style addresses
  std::string user;    // user info without the "@"
  bool hasUser = false;
  std::string host;  // host[:port]
  std::string path;
  std::string rawQuery;
  bool forceQuery = false;
  std::string fragment;
  bool hasFragment = false;

  std::string toString() const;
};

// Fails on control characters, a malformed scheme, or a bad host; a URL without a scheme parses.
Result<URL> parseURL(std::string_view text);

}  // namespace tavro
