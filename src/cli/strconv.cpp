#include "cli/strconv.hpp"

#include "base/format.hpp"

namespace tavro::cli {
namespace {

Error syntaxError(const char* fn, const std::string& text) {
  return errorf("strconv.%s: parsing %q: invalid syntax", fn, text);
}

Error rangeError(const char* fn, const std::string& text) {
  return errorf("strconv.%s: parsing %q: value out of range", fn, text);
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Underscores may only separate digits, and only after a base prefix.
bool underscoresOK(const std::string& s) {
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) ++i;
  bool hex = false;
  if (s.size() - i >= 2 && s[i] == '0') {
    char p = static_cast<char>(s[i + 1] | 0x20);
    if (p == 'x' || p == 'o' || p == 'b') {
      hex = p == 'x';
      i += 2;
      saw = '0';
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'))) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

}  // namespace

Result<int64_t> parseInt(const std::string& text, int bits) {
  const char* fn = "ParseInt";
  if (text.empty()) return fail(syntaxError(fn, text));
  std::string s = text;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s = s.substr(1);
  }
  int base = 10;
  bool prefixed = false;
  if (s.size() >= 1 && s[0] == '0') {
    if (s.size() >= 3 && (s[1] | 0x20) == 'x')
      base = 16, s = s.substr(2), prefixed = true;
    else if (s.size() >= 3 && (s[1] | 0x20) == 'o')
      base = 8, s = s.substr(2), prefixed = true;
    else if (s.size() >= 3 && (s[1] | 0x20) == 'b')
      base = 2, s = s.substr(2), prefixed = true;
    else
      base = 8, s = s.substr(1), prefixed = true;
  }
  if (s.empty() && !(prefixed && base == 8)) return fail(syntaxError(fn, text));
  bool sawUnderscore = false;
  const uint64_t cutoff = uint64_t{1} << (bits - 1);
  uint64_t value = 0;
  bool overflow = false;
  for (char c : s) {
    if (c == '_' && prefixed) {
      sawUnderscore = true;
      continue;
    }
    int d = digitValue(c);
    if (d >= base) return fail(syntaxError(fn, text));
    if (value > (UINT64_MAX - d) / base) {
      overflow = true;
      continue;
    }
    value = value * base + d;
  }
  if (sawUnderscore && !underscoresOK(text)) return fail(syntaxError(fn, text));
  if (overflow || (!negative && value >= cutoff) || (negative && value > cutoff)) {
    return fail(rangeError(fn, text));
  }
  return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

Result<bool> parseBool(const std::string& text) {
  if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" || text == "True")
    return true;
  if (text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" || text == "False")
    return false;
  return fail(syntaxError("ParseBool", text));
}

}  // namespace tavro::cli
