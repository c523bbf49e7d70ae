#include "commands/env_file.hpp"

#include <algorithm>

#include "base/strings.hpp"
#include "commands/commands.hpp"
#include "frame/errors.hpp"

namespace tavro {
namespace {

// Characters a value may hold without quotes: nothing a shell or an env file reader could take for
// a quote, an escape, a comment, an expansion (a "~" is the home folder to a shell) or a blank.
bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_-.,/:@%+=").find(c) != std::string_view::npos;
}

// In double quotes, as a POSIX shell and the platform's env file reader both read them: "\", "\"",
// "\$" and "\`" stand for the character; every other byte is itself, line ends included. A carriage
// return just before a line end would be taken for a CRLF file's line end, so a line continuation
// ("\" at the end of a line, which both remove) comes between them.
std::string quoted(const std::string& value) {
  std::string out = "\"";
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
    out += c;
    if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') out += "\\\n";
  }
  return out + "\"";
}

}  // namespace

std::optional<std::pair<std::string, std::string>> parseAssignment(const std::string& arg) {
  auto eq = arg.find('=');
  if (eq == std::string::npos) return std::nullopt;
  std::string key = trimSpace(arg.substr(0, eq));
  if (!validEnvKey(key)) return std::nullopt;
  return std::make_pair(key, arg.substr(eq + 1));
}

bool shellName(const std::string& key) {
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

Result<std::string> envFileLine(const std::string& key, const std::string& value) {
  if (!shellName(key)) {
    return fail(errf({"variabel %s tidak bisa ditulis ke file env (namanya)",
                      "the variable %s cannot be written to an env file (its name)"},
                     terminalSafe(key)));
  }
  if (value.find('\0') != std::string::npos) {
    return fail(errf({"nilai variabel %s berisi byte NUL, yang tidak bisa dimuat file env",
                      "the value of %s holds a NUL byte, which an env file cannot carry"},
                     key));
  }
  bool bare = std::all_of(value.begin(), value.end(), plain);
  return key + "=" + (bare ? value : quoted(value)) + "\n";
}

Result<std::string> envFileText(const std::string& header, std::vector<api::EnvVar> vars) {
  std::sort(vars.begin(), vars.end(),
            [](const api::EnvVar& a, const api::EnvVar& b) { return a.Key < b.Key; });
  std::string text = "# " + header + "\n";
  for (const auto& v : vars) {
    auto line = envFileLine(v.Key, v.Value);
    if (!line) return line;
    text += *line;
  }
  return text;
}

}  // namespace tavro
