// Text helpers with the semantics the command line and the API rely on (UTF-8 aware).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// Surrounding white space removed (ASCII and the Unicode space characters).
std::string trimSpace(std::string_view s);
// trimSpace, except that a blank at the end escaped with a backslash stays, with all before it (an
// ignore file's way of writing a name that ends in a blank).
std::string trimSpaceUnlessEscaped(std::string_view s);
// How many bytes the run of blanks at the end of `s` takes.
size_t trailingSpaceBytes(std::string_view s);
// The first value that is not empty, or an empty one.
std::string firstNonEmpty(std::initializer_list<std::string> values);
// ASCII letters lowered; other bytes unchanged.
std::string toLowerASCII(std::string_view s);
bool equalFoldASCII(std::string_view a, std::string_view b);
bool startsWith(std::string_view s, std::string_view prefix);
std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string trimRightSpace(std::string_view s);

// One decoded code point; an invalid byte decodes as U+FFFD with width 1.
struct Rune {
  char32_t value;
  int width;
  bool valid;
};
Rune decodeRune(std::string_view s);
void appendRune(std::string& out, char32_t r);
size_t runeCount(std::string_view s);
bool validUTF8(std::string_view s);
// Invalid sequences replaced by U+FFFD.
std::string toValidUTF8(std::string_view s);
// C0 and C1 control characters (and DEL).
bool isControlRune(char32_t r);
// Text from outside (a file name, a link) fit to print on one line: invalid sequences as U+FFFD and
// every control character as "?", so a newline cannot start a line of its own nor an escape drive
// the terminal.
std::string terminalSafe(std::string_view s);
// The same, keeping line feeds and tabs (text of several lines).
std::string visibleText(std::string_view s, bool keepLineBreaks);

// Quoting as Go's %q does: double quotes, escapes, \xNN for invalid bytes, printable UTF-8 kept.
std::string quote(std::string_view s);
// A single character in single quotes, as %q prints a rune.
std::string quoteRune(char32_t r);
// Backquoted when the text allows it (%#q), else quote().
std::string quoteBackquoteIfPossible(std::string_view s);
bool isPrintRune(char32_t r);

// `text` with every occurrence of `secret` replaced by `shown`. A secret shorter than 8 bytes is left
// alone: no token is that short, and blotting short words would mangle the text.
std::string blotOut(std::string text, std::string_view secret, std::string_view shown);

// Levenshtein distance on bytes (insertions, deletions, substitutions).
int editDistance(std::string_view a, std::string_view b);

// A byte count for people: "1023 B", "1.5 KB", "200 MB" (units of 1024, one decimal at most).
std::string humanBytes(int64_t n);

// At most `maxChars` characters: a longer text keeps maxChars-1 of them and ends in "…".
std::string truncateText(const std::string& text, size_t maxChars);
// A short piece of a body for a message: its first line, trimmed, at most 200 characters; nothing when
// the bytes are not UTF-8 text.
std::string excerpt(std::string_view bytes);

}  // namespace tavro
