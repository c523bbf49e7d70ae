/*
 * Splits a URL into its parts, joins them again, resolves references and escapes text for queries
 * and paths. resolveReference parses the reference with parseURL, fills in what it lacks from the
 * base and cleans the path with removeDotSegments. Parsing lowers the scheme but keeps the other
 * parts as written, without undoing escapes.
 */
#include "base/url.hpp"

#include "base/format.hpp"
#include "base/strings.hpp"

namespace tavro {
namespace {

bool isSchemeChar(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  if (first) return false;
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

Error parseError(std::string_view text, const std::string& why) {
  return errorf("parse %q: %s", std::string(text), why);
}

// The first byte that may not appear in a host, or 0.
char badHostByte(std::string_view host) {
  // Bytes from 0x80 up pass, so names beyond ASCII are let through. For parseURL a result of 0 can
  // mean only "no bad byte", as it has already refused a NUL.
  for (char c : host) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x80 &&
        !(isalnum(u) || std::string_view("-._~!$&'()*+,;=:[]%").find(c) != std::string_view::npos))
      return c;
  }
  return 0;
}

}  // namespace

Result<URL> parseURL(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return fail(parseError(text, "net/url: invalid control character in URL"));
  }
  URL u;
  std::string_view rest = text;
  // The fragment is cut off first, since a "?", ":" or "@" inside it must not count as a
  // delimiter.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    u.hasFragment = true;
    rest = rest.substr(0, hash);
  }
  // Scheme: letters first, then letters, digits, "+", "-", "." up to the first ":".
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == ':') {
      if (i == 0) return fail(parseError(text, "missing protocol scheme"));
      u.scheme = toLowerASCII(rest.substr(0, i));
      rest = rest.substr(i + 1);
      break;
    }
    // A byte that cannot stand in a scheme means there is none: "/a:b" stays a path.
    if (!isSchemeChar(c, i == 0)) break;
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.rawQuery = std::string(rest.substr(q + 1));
    u.forceQuery = u.rawQuery.empty();
    rest = rest.substr(0, q);
  }
  // After a scheme, text without a leading slash is not split into host and path: "localhost:80/x"
  // becomes scheme "localhost" and opaque "80/x".
  if (!u.scheme.empty() && !rest.starts_with("/")) {
    u.opaque = std::string(rest);
    return u;
  }
  if ((!u.scheme.empty() || rest.starts_with("//")) && rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The last "@" splits, so "a@b@host" gives user "a@b" and host "host".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      u.user = std::string(authority.substr(0, at));
      u.hasUser = true;
      authority = authority.substr(at + 1);
    }
    if (char bad = badHostByte(authority))
      return fail(parseError(text, format("invalid character %q in host name", std::string(1, bad))));
    u.host = std::string(authority);
  }
  u.path = std::string(rest);
  return u;
}

std::string URL::toString() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || hasUser) {
      out += "//";
      if (hasUser) out += user + "@";
      out += host;
    }
    if (!path.empty() && path[0] != '/' && !host.empty()) out += '/';
    out += path;
  }
  if (forceQuery || !rawQuery.empty()) out += "?" + rawQuery;
  if (hasFragment) out += "#" + fragment;
  return out;
}

namespace {

// RFC 3986 section 5.2.4: "/a/b/../c/./d" is "/a/c/d".
std::string removeDotSegments(std::string_view path) {
  std::vector<std::string> out;
  bool absolute = path.starts_with('/');
  auto parts = split(path, "/");
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    if (part == ".") {
      // An empty last part keeps the closing slash: "/a/b/." gives "/a/b/", and "/a/b/.." gives
      // "/a/".
      if (last) out.emplace_back();
    } else if (part == "..") {
      // The first part of an absolute path is empty and stands for the root; ".." must not remove
      // it, so "/../a" gives "/a".
      if (out.size() > (absolute ? 1u : 0u)) out.pop_back();
      if (last) out.emplace_back();
    } else {
      out.push_back(part);
    }
  }
  std::string joined = join(out, "/");
  if (absolute && !joined.starts_with('/')) joined.insert(0, "/");
  return joined;
}

}  // namespace

Result<URL> resolveReference(const URL& base, const std::string& reference) {
  auto ref = parseURL(reference);
  if (!ref) return ref;
  if (!ref->scheme.empty()) {
    ref->path = removeDotSegments(ref->path);
    return ref;
  }
  // Starting from the reference keeps its fragment, and the base's is not taken over.
  URL out = *ref;
  out.scheme = base.scheme;
  if (!ref->host.empty() || ref->hasUser) {
    out.path = removeDotSegments(ref->path);
    return out;
  }
  out.host = base.host;
  out.user = base.user;
  out.hasUser = base.hasUser;
  // With an empty path, "?x=1" or a bare "?" replaces the base's query, while "#f" keeps it.
  if (ref->path.empty()) {
    out.path = base.path;
    if (ref->rawQuery.empty() && !ref->forceQuery) {
      out.rawQuery = base.rawQuery;
      out.forceQuery = base.forceQuery;
    }
  } else if (ref->path.starts_with('/')) {
    out.path = removeDotSegments(ref->path);
  } else {
    // Drops what follows the base's last slash: "/a/b" with "c" gives "/a/c", and "/a/b/" with "c"
    // gives "/a/b/c".
    std::string dir =
        base.path.substr(0, base.path.rfind('/') == std::string::npos ? 0 : base.path.rfind('/') + 1);
    if (dir.empty() && !base.host.empty()) dir = "/";
    out.path = removeDotSegments(dir + ref->path);
  }
  return out;
}

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

void appendPercent(std::string& out, unsigned char c) {
  static const char* hex = "0123456789ABCDEF";
  out += '%';
  out += hex[c >> 4];
  out += hex[c & 0xF];
}

// Works byte by byte, so a character outside ASCII becomes several escapes. A real "+" turns into
// %2B, which keeps it apart from a blank.
std::string escapeQueryValue(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (isUnreserved(c))
      out += static_cast<char>(c);
    else if (c == ' ')
      out += '+';
    else
      appendPercent(out, c);
  }
  return out;
}

}  // namespace

// A name with two values is written twice, as in a=1&a=2, and one with no values not at all.
std::string encodeQuery(const QueryValues& query) {
  std::string out;
  for (const auto& [name, values] : query) {
    for (const auto& value : values) {
      if (!out.empty()) out += '&';
      out += escapeQueryValue(name) + "=" + escapeQueryValue(value);
    }
  }
  return out;
}

// A "/" becomes %2F, so the value stays one segment, and a blank becomes %20 rather than "+".
std::string escapePathSegment(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    if (isUnreserved(c) || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@') {
      out += static_cast<char>(c);
    } else {
      appendPercent(out, c);
    }
  }
  return out;
}

std::string withoutCredentials(std::string_view url) {
  auto start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  auto end = url.find_first_of("/?#", start);
  auto at = url.rfind('@', end == std::string_view::npos ? url.size() : end);
  if (at == std::string_view::npos || at < start) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(at + 1));
}

}  // namespace tavro
