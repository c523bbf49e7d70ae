/*
 * Matches a path against a shell-style pattern. globMatch first runs checkGlob over the whole
 * pattern, then scans pattern and name together, remembering only the latest star and returning to
 * it when a later part fails. matchClass serves both passes: the check needs its verdict on
 * syntax, the match needs hit and end.
 */
#include "base/glob.hpp"

#include "base/strings.hpp"

namespace tavro {
namespace {

// One rune of the pattern after an optional backslash escape; advances `i`.
bool escapedRune(std::string_view p, size_t& i, char32_t& r) {
  if (i < p.size() && p[i] == '\\') {
    ++i;
    if (i >= p.size()) return false;
  }
  if (i >= p.size()) return false;
  Rune d = decodeRune(p.substr(i));
  r = d.value;
  i += d.width;
  return true;
}

// A class "[...]" starting at p[i] == '['. Sets `end` past the "]" and `hit` for rune r.
bool matchClass(std::string_view p, size_t i, char32_t r, size_t& end, bool& hit) {
  ++i;
  bool negate = i < p.size() && p[i] == '^';
  if (negate) ++i;
  bool matched = false;
  int ranges = 0;
  for (;;) {
    // A "]" closes the class only after at least one range, so "[]" is malformed.
    if (i < p.size() && p[i] == ']' && ranges > 0) {
      ++i;
      break;
    }
    if (i >= p.size() || p[i] == '-' || p[i] == ']') return false;
    char32_t lo, hi;
    if (!escapedRune(p, i, lo)) return false;
    hi = lo;
    if (i < p.size() && p[i] == '-') {
      ++i;
      if (i >= p.size() || p[i] == '-' || p[i] == ']') return false;
      if (!escapedRune(p, i, hi)) return false;
    }
    if (lo <= r && r <= hi) matched = true;
    ++ranges;
  }
  end = i;
  // For "[^a-c]" and 'd', matched is false and negate is true, so hit is true.
  hit = matched != negate;
  return true;
}

}  // namespace

const Error& errBadPattern() {
  static const Error e = newError("syntax error in pattern");
  return e;
}

Error checkGlob(std::string_view p) {
  for (size_t i = 0; i < p.size();) {
    if (p[i] == '\\') {
      if (i + 1 >= p.size()) return errBadPattern();
      i += 1 + decodeRune(p.substr(i + 1)).width;
    } else if (p[i] == '[') {
      size_t end;
      bool hit;
      // Only the syntax matters here, so the rune is a dummy and hit is ignored.
      if (!matchClass(p, i, 0, end, hit)) return errBadPattern();
      i = end;
    } else {
      ++i;
    }
  }
  return {};
}

Result<bool> globMatch(std::string_view p, std::string_view n) {
  // The scan below relies on this check: it ignores matchClass's return value and expects a
  // character after each backslash.
  if (Error e = checkGlob(p)) return fail(e);
  size_t pi = 0, ni = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size()) {
      char c = p[pi];
      if (c == '*') {
        // The star first takes nothing. With "*ab" on "aab", 'b' fails at the second 'a', so starN
        // moves from 0 to 1 and the retry succeeds.
        starP = ++pi;
        starN = ni;
        continue;
      }
      Rune nr = decodeRune(n.substr(ni));
      if (c == '?' && n[ni] != '/') {
        ++pi;
        ni += nr.width;
        continue;
      }
      if (c == '[') {
        size_t end;
        bool hit = false;
        matchClass(p, pi, nr.valid ? nr.value : 0xFFFD, end, hit);
        // A slash is refused even when a negated class would accept it.
        if (hit && n[ni] != '/') {
          pi = end;
          ni += nr.width;
          continue;
        }
      } else if (c == '\\') {
        size_t w = static_cast<size_t>(decodeRune(p.substr(pi + 1)).width);
        if (p.substr(pi + 1, w) == n.substr(ni, w)) {
          pi += 1 + w;
          ni += w;
          continue;
        }
      } else if (c != '?' && c == n[ni]) {
        ++pi;
        ++ni;
        continue;
      }
    }
    // Let the last "*" take one more character, never a "/".
    if (starP != std::string_view::npos && n[starN] != '/') {
      starN += decodeRune(n.substr(starN)).width;
      ni = starN;
      pi = starP;
      continue;
    }
    return false;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The name is used up, so any pattern left after trailing stars makes the match fail.
  return pi == p.size();
}

}  // namespace tavro
