// The emulator's reader of env files (what `env import` sends), as the platform reads them.
#pragma once

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>

namespace tavro::emulator {

// A variable name: a letter or "_", then letters, digits or "_", at most 256 bytes.
inline bool validKey(const std::string& key) {
  static const std::regex rule("^[A-Za-z_][A-Za-z0-9_]*$");
  return key.size() <= 256 && std::regex_match(key, rule);
}

// Reads an env file entry by entry: KEY=VALUE after an optional "export ", the value bare (up to
// the line end or a " #" comment), in single quotes (as it is) or in double quotes (with the escapes
// \\ \" \n \r \t \$ \` and, as in a shell, a backslash at the end of a line joining it to the next);
// a quoted value may span lines. Blank lines and "#" lines are passed over.
struct EnvFileReader {
  std::string_view text;
  size_t at = 0;
  size_t line = 0;  // the line the current entry starts on, from 1

  // The next line's text without its line end; the reader moves past it.
  std::string_view nextLine() {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string_view l = text.substr(at, end - at);
    at = end + 1;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return l;
  }

  // A quoted value that starts after `quote` at `rest`; the lines it spans are consumed.
  std::optional<std::string> quotedValue(std::string_view rest, char quote) {
    std::string value;
    for (;;) {
      bool joined = false;
      for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == quote) return afterQuote(rest.substr(i + 1)) ? std::optional(value) : std::nullopt;
        if (c == '\\' && quote == '"' && i + 1 == rest.size() && at < text.size()) {
          joined = true;  // a line continuation, as in a shell: neither the backslash nor the line end
          break;          // is kept
        }
        if (c == '\\' && quote == '"' && i + 1 < rest.size()) {
          char e = rest[++i];
          const std::string_view from = "nrt\"\\$`", to = "\n\r\t\"\\$`";
          auto k = from.find(e);
          if (k == std::string_view::npos) value += '\\';
          value += k == std::string_view::npos ? e : to[k];
          continue;
        }
        value += c;
      }
      if (at >= text.size()) return std::nullopt;  // never closed
      if (!joined) value += '\n';
      rest = nextLine();
    }
  }

  // After a closing quote only blanks or a comment may follow.
  static bool afterQuote(std::string_view rest) {
    size_t k = rest.find_first_not_of(" \t\r");
    return k == std::string_view::npos || rest[k] == '#';
  }

  static std::string bareValue(std::string_view rest) {
    for (size_t i = 1; i < rest.size(); ++i)
      if (rest[i] == '#' && (rest[i - 1] == ' ' || rest[i - 1] == '\t')) rest = rest.substr(0, i);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    return std::string(rest);
  }

  // The next entry; nullopt with `bad` set for a line that is not one; nullopt at the end.
  std::optional<std::pair<std::string, std::string>> next(std::string& bad) {
    while (at < text.size()) {
      ++line;
      size_t first = at;
      std::string_view l = nextLine();
      size_t lead = l.find_first_not_of(" \t");
      if (lead == std::string_view::npos || l[lead] == '#') continue;
      if (l.starts_with("export ")) l.remove_prefix(7);
      auto eq = l.find('=');
      std::string key = eq == std::string_view::npos ? "" : std::string(l.substr(0, eq));
      while (!key.empty() && key.back() == ' ') key.pop_back();
      if (eq == std::string_view::npos || !validKey(key)) {
        bad = std::string(text.substr(first, l.size()));
        return std::nullopt;
      }
      std::string_view rest = l.substr(eq + 1);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      size_t before = std::min(at, text.size());  // past the end after a last line without a line end
      std::optional<std::string> value = !rest.empty() && (rest.front() == '"' || rest.front() == '\'')
                                             ? quotedValue(rest.substr(1), rest.front())
                                             : bareValue(rest);
      if (!value) {
        bad = std::string(l);
        at = text.size();  // an open quote swallows the rest: nothing after it is read
        return std::nullopt;
      }
      // The lines a quoted value spanned.
      std::string_view spanned = text.substr(before, std::min(at, text.size()) - before);
      line += static_cast<size_t>(std::count(spanned.begin(), spanned.end(), '\n'));
      return std::make_pair(key, *value);
    }
    return std::nullopt;
  }
};

}  // namespace tavro::emulator
