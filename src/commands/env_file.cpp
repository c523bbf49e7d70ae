#include "commands/env_file.hpp"

#include <algorithm>

#include "base/strings.hpp"
#include "commands/commands.hpp"
#include "frame/errors.hpp"

namespace tavro {
namespace {

// Characters a value may hold without quotes: nothing a reader could take for a quote, an escape,
// a comment, an expansion or the end of the value.
bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_-.,/:@%+=~^").find(c) != std::string_view::npos ||
         static_cast<unsigned char>(c) >= 0x80;
}

std::string quoted(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '$':
        out += "\\$";
        break;  // never expanded by a reader that would
      default:
        out += c;
    }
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

Result<std::string> envFileLine(const std::string& key, const std::string& value) {
  if (!validEnvKey(key) || key[0] == '#') {
    return fail(errf({"variabel %s tidak bisa ditulis ke file env (namanya)",
                      "the variable %s cannot be written to an env file (its name)"},
                     key));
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
