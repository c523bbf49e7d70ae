/*
 * Handles text as UTF-8 held in byte strings: trimming, splitting, quoting, cleaning for display
 * and shortening. `decodeRune` is the base of it: functions that walk by character take one rune,
 * act on it and advance by its width, which is at least 1, so bad input can't stall them.
 * `lastRune` does the same from the end for the trimming functions. Case folding, `split` and
 * `editDistance` work on bytes instead.
 */
#include "base/strings.hpp"

#include <cstdio>

#include <algorithm>

namespace tavro {
namespace {

bool isSpaceRune(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// The last rune of s (invalid trailing bytes count as one-byte runes).
Rune lastRune(std::string_view s) {
  // `s` must not be empty, or this would wrap around. The loop then steps back over continuation
  // bytes to a possible lead byte.
  size_t start = s.size() - 1;
  for (size_t back = 0; back < 4 && start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80;
       ++back) {
    --start;
  }
  Rune r = decodeRune(s.substr(start));
  // The rune must end exactly where `s` ends. For C3 A9 80 the walk reaches C3, whose rune is 2
  // bytes wide and leaves 80 over, so that last byte counts as invalid.
  if (start + r.width != s.size()) return {0xFFFD, 1, false};
  return r;
}

const char kHex[] = "0123456789abcdef";

void appendEscaped(std::string& out, char32_t r, char quoteChar) {
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\\':
      out += "\\\\";
      return;
    default:
      break;
  }
  // Only the quote in use is escaped: an apostrophe stays bare inside double quotes.
  if (r == static_cast<char32_t>(quoteChar)) {
    out += '\\';
    out += quoteChar;
    return;
  }
  if (isPrintRune(r)) {
    appendRune(out, r);
    return;
  }
  if (r < 0x80 || (r < 0x100 && r < ' ')) {
    out += "\\x";
    out += kHex[(r >> 4) & 0xF];
    out += kHex[r & 0xF];
  } else if (r < 0x10000) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
  } else {
    out += "\\U";
    for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
  }
}

std::string_view withoutLeadingSpace(std::string_view s) {
  while (!s.empty()) {
    Rune r = decodeRune(s);
    if (!r.valid || !isSpaceRune(r.value)) break;
    s.remove_prefix(r.width);
  }
  return s;
}

}  // namespace

std::string trimSpace(std::string_view s) {
  s = withoutLeadingSpace(s);
  while (!s.empty()) {
    Rune r = lastRune(s);
    // An invalid byte is not space, so trimming stops there and keeps it.
    if (!r.valid || !isSpaceRune(r.value)) break;
    s.remove_suffix(r.width);
  }
  return std::string(s);
}

// Counts bytes, not characters, so the result can be cut off the end directly: one U+3000 counts
// 3.
size_t trailingSpaceBytes(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    Rune r = lastRune(s);
    if (!r.valid || !isSpaceRune(r.value)) break;
    s.remove_suffix(r.width);
    n += r.width;
  }
  return n;
}

std::string trimSpaceUnlessEscaped(std::string_view s) {
  s = withoutLeadingSpace(s);
  while (!s.empty()) {
    Rune r = lastRune(s);
    if (!r.valid || !isSpaceRune(r.value)) break;
    // Escaped: an odd number of backslashes right before it.
    std::string_view before = s.substr(0, s.size() - r.width);
    size_t lastOther = before.find_last_not_of('\\');
    size_t slashes = before.size() - (lastOther == std::string_view::npos ? 0 : lastOther + 1);
    if (slashes % 2 == 1) break;
    s.remove_suffix(r.width);
  }
  return std::string(s);
}

std::string trimRightSpace(std::string_view s) {
  while (!s.empty()) {
    Rune r = lastRune(s);
    if (!r.valid || !isSpaceRune(r.value)) break;
    s.remove_suffix(r.width);
  }
  return std::string(s);
}

std::string toLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Bytes of multi-byte characters are all 0x80 or above, so UTF-8 passes through unharmed.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equalFoldASCII(std::string_view a, std::string_view b) {
  return toLowerASCII(a) == toLowerASCII(b);
}

bool startsWith(std::string_view s, std::string_view prefix) {
  // `substr` stops at the end of `s`, so a shorter `s` simply compares unequal.
  return s.substr(0, prefix.size()) == prefix;
}

// Keeps empty parts: "a,,b" gives three and an empty `s` gives one. `sep` must not be empty, since
// it would match at 0 without consuming anything and the loop would not end.
std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> parts;
  size_t pos;
  while ((pos = s.find(sep)) != std::string_view::npos) {
    parts.emplace_back(s.substr(0, pos));
    s.remove_prefix(pos + sep.size());
  }
  parts.emplace_back(s);
  return parts;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

Rune decodeRune(std::string_view s) {
  // Width 1 lets a caller skip just the bad byte and pick up again at the next.
  constexpr Rune kBad{0xFFFD, 1, false};
  if (s.empty()) return kBad;
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1, true};
  int need;
  char32_t r;
  // The smallest value that needs this many bytes; anything lower is an overlong spelling.
  char32_t min;
  // C0 and C1 are left out because they could only begin overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, r = b0 & 0x07, min = 0x10000;
  } else {
    return kBad;
  }
  // Checked before the loop, which then indexes without further bounds tests; a sequence cut short
  // at the end is invalid.
  if (s.size() < static_cast<size_t>(need + 1)) return kBad;
  for (int i = 1; i <= need; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return kBad;
    r = (r << 6) | (b & 0x3F);
  }
  // Refuses what the bit patterns alone let through: E0 80 80 decodes to 0, ED A0 80 to the
  // surrogate D800, and F4 90 80 80 to 0x110000.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return kBad;
  return {r, need + 1, true};
}

void appendRune(std::string& out, char32_t r) {
  // Replacing unencodable values here means valid UTF-8 is appended whatever the caller passes.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    // U+00E9, for example, becomes C3 A9.
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// An invalid byte counts as one, and a combining mark counts apart from its letter.
size_t runeCount(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(decodeRune(s).width);
    ++n;
  }
  return n;
}

bool validUTF8(std::string_view s) {
  while (!s.empty()) {
    Rune r = decodeRune(s);
    if (!r.valid) return false;
    s.remove_prefix(r.width);
  }
  return true;
}

std::string toValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    Rune r = decodeRune(s);
    if (r.valid) {
      out.append(s.substr(0, r.width));
    } else {
      // Each bad byte gets its own replacement of three bytes, so the result may outgrow the
      // reserved size.
      appendRune(out, 0xFFFD);
    }
    s.remove_prefix(r.width);
  }
  return out;
}

bool isControlRune(char32_t r) {
  // The second range is DEL and the C1 controls, which terminals may obey just as they do the ones
  // below 0x20.
  return r < 0x20 || (r >= 0x7F && r <= 0x9F);
}

std::string visibleText(std::string_view s, bool keepLineBreaks) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s.front());
    // Printable ASCII is copied without decoding; the rest goes through `decodeRune`. There C2 9B,
    // an encoded control, becomes "?", while a lone 9B is invalid and becomes U+FFFD.
    if ((c >= 0x20 && c < 0x7F) || (keepLineBreaks && (c == '\n' || c == '\t'))) {
      out += s.front();
      s.remove_prefix(1);
      continue;
    }
    Rune r = decodeRune(s);
    if (!r.valid)
      appendRune(out, 0xFFFD);
    else if (isControlRune(r.value))
      out += '?';
    else
      out.append(s.substr(0, r.width));
    s.remove_prefix(r.width);
  }
  return out;
}

std::string terminalSafe(std::string_view s) {
  return visibleText(s, false);
}

std::string blotOut(std::string text, std::string_view secret, std::string_view shown) {
  constexpr size_t kShortestSecret = 8;
  // Shorter secrets leave the text unchanged. This also keeps out an empty one, which `find` would
  // match at every position.
  if (secret.size() < kShortestSecret) return text;
  // The search resumes after the inserted text, so a `shown` that contains the secret is not
  // replaced over and over.
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + shown.size()))
    text.replace(at, secret.size(), shown);
  return text;
}

// Letters, marks, numbers, punctuation, symbols and the ASCII blank. Without the full Unicode
// tables this treats every assigned-looking code point as printable except controls, the
// non-ASCII spaces, format characters, private use, surrogates and non-characters.
bool isPrintRune(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r >= 0x80 && r <= 0xA0) return false;
  if (r == 0xAD) return false;
  if (r >= 0x600 && r <= 0x605) return false;
  if (r == 0x61C || r == 0x6DD || r == 0x70F || r == 0x180E || r == 0x1680) return false;
  if (r >= 0x2000 && r <= 0x200F) return false;
  if (r >= 0x2028 && r <= 0x202F) return false;
  if (r >= 0x205F && r <= 0x206F) return false;
  if (r == 0x3000 || r == 0xFEFF) return false;
  // Surrogates and the private use area lie side by side, so one range covers both.
  if (r >= 0xD800 && r <= 0xF8FF) return false;
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  // Matches the last two code points of every plane, such as U+FFFE and U+1FFFF, which are
  // non-characters.
  if ((r & 0xFFFE) == 0xFFFE) return false;
  if (r >= 0xFDD0 && r <= 0xFDEF) return false;
  if (r >= 0xE0000 && r <= 0xE007F) return false;
  if (r >= 0xF0000) return false;
  return r <= 0x10FFFF;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    Rune r = decodeRune(s);
    if (!r.valid) {
      // Writes the byte itself, so broken input stays distinct from a genuine U+FFFD, which is
      // printable and appears as it is.
      auto b = static_cast<unsigned char>(s[0]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      appendEscaped(out, r.value, '"');
    }
    s.remove_prefix(r.width);
  }
  out += '"';
  return out;
}

std::string quoteRune(char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  std::string out = "'";
  appendEscaped(out, r, '\'');
  out += '\'';
  return out;
}

std::string quoteBackquoteIfPossible(std::string_view s) {
  std::string_view rest = s;
  while (!rest.empty()) {
    Rune r = decodeRune(rest);
    // Nothing can be escaped between backquotes, so one such rune sends the whole text to `quote`.
    // Tab is allowed, a line feed is not.
    if (!r.valid || r.value == '`' || r.value == 0xFEFF || (r.value < ' ' && r.value != '\t') ||
        r.value == 0x7F) {
      return quote(s);
    }
    rest.remove_prefix(r.width);
  }
  return "`" + std::string(s) + "`";
}

// Levenshtein distance over bytes, keeping a single row of the table: "cat" and "cut" are 1 apart,
// but "é" and "e" are 2, since "é" has two bytes.
int editDistance(std::string_view a, std::string_view b) {
  std::vector<int> row(b.size() + 1);
  // Row for an empty `a`: reaching the first j bytes of `b` takes j insertions.
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, as the next column needs it for its diagonal step.
      int above = row[j];
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string humanBytes(int64_t n) {
  if (n < 1024) return std::to_string(n) + " B";
  static const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
  int index = 0;
  double divisor = 1024;
  int64_t m = n / 1024;
  // Whole-number division only picks the unit, and the figure is computed from `n`: 1536 gives
  // "1.5 KB", 1048576 gives "1 MB". Beyond PB the unit stays and the figure grows.
  while (m >= 1024 && index < 4) {
    m /= 1024;
    divisor *= 1024;
    ++index;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(n) / divisor);
  std::string figure = buf;
  if (figure.ends_with(".0")) figure.resize(figure.size() - 2);
  return figure + " " + units[index];
}

std::string firstNonEmpty(std::initializer_list<std::string> values) {
  for (const auto& v : values)
    if (!v.empty()) return v;
  return {};
}

std::string truncateText(const std::string& text, size_t maxChars) {
  if (runeCount(text) <= maxChars) return text;
  std::string out;
  std::string_view rest = text;
  // Keeps one character fewer than the limit to leave room for the ellipsis: "abcdefg" at 5 gives
  // "abcd…". Cutting by rune never splits a multi-byte character.
  for (size_t i = 0; i + 1 < maxChars && !rest.empty(); ++i) {
    int w = decodeRune(rest).width;
    out.append(rest.substr(0, w));
    rest.remove_prefix(w);
  }
  return out + "…";
}

std::string excerpt(std::string_view bytes) {
  // Binary data yields an empty excerpt, not a garbled one.
  if (!validUTF8(bytes)) return {};
  // Trimming comes first, or leading blank lines would leave an empty first line. Without a line
  // break the next step keeps the whole text.
  std::string text = trimSpace(bytes);
  text = text.substr(0, text.find_first_of("\r\n"));
  return truncateText(text, 200);
}

}  // namespace tavro
