// URLs in the standard form: scheme://[user@]host[:port]/path?query#fragment.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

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

// The address as messages show it: any "user:password@" before the host left out. Works on text
// that does not parse as a URL too.
std::string withoutCredentials(std::string_view url);

// `reference` (a redirect's Location: absolute, "//host/…", "/path" or "relative") resolved against
// `base` as RFC 3986 says.
Result<URL> resolveReference(const URL& base, const std::string& reference);

// A query: each name with its values, written in name order.
using QueryValues = std::map<std::string, std::vector<std::string>>;
// "name=value&…" with both escaped for a query ("+" for a blank).
std::string encodeQuery(const QueryValues& query);
// One path segment with everything but the unreserved characters and "$&+:=@" escaped.
std::string escapePathSegment(const std::string& value);

}  // namespace tavro
