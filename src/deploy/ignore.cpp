/*
 * Turns .tavroignore and a set of built-in patterns into one ordered rule list, and decides with
 * it whether a path is left out. rulesFor puts the defaults first and the parsed lines after them,
 * and decidingRule lets the last match win, so a project's own lines can override the defaults. A
 * path is ignored when its deciding rule exists and is not negated.
 */
#include "deploy/ignore.hpp"

#include "base/format.hpp"
#include "base/glob.hpp"
#include "base/strings.hpp"
#include "frame/errors.hpp"
#include "frame/prompt.hpp"
#include "sys/files.hpp"

namespace tavro {
namespace {

constexpr size_t kMaxIgnoreLine = 64 * 1024;

// Gives the name that unanchored patterns are matched against: `src/app.js` becomes `app.js`, and
// `src/lib/` becomes `lib`.
std::string lastElement(const std::string& rel) {
  std::string p = rel;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return ".";
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Reads one line (to "\n" or the end) of at most 64 KiB with its line end.
bool readIgnoreLine(std::string_view& rest, std::string& line, Error& err) {
  line.clear();
  bool any = false;
  while (!rest.empty()) {
    char c = rest.front();
    rest.remove_prefix(1);
    any = true;
    // The line end counts too: 65535 characters and a "\n" pass, 65536 characters and a "\n" do
    // not. The caller must look at `err`, since false also means the end of the text.
    if (line.size() + 1 > kMaxIgnoreLine) {
      err = newError("line longer than 64 KiB");
      return false;
    }
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // True for a last line without "\n", false when nothing was left to read, so a final line end
  // does not add an empty line.
  return any;
}

}  // namespace

// An unanchored `*.log` matches `a/b/x.log` by its last element, while an anchored pattern must
// match the whole path. `when` is asked last because it may look at the disk.
bool ignoreRule::match(const std::string& rel, bool isDir, const std::string& folder) const {
  if (dirOnly && !isDir) return false;
  auto hit = globMatch(pattern, anchored ? rel : lastElement(rel));
  if (!hit || !*hit) return false;
  return !when || when(folder);
}

std::string ignoreRule::source() const {
  return line > 0 ? ".tavroignore:" + std::to_string(line) : pattern;
}

const ignoreRule* decidingRule(const std::vector<ignoreRule>& rules, const std::string& rel, bool isDir,
                               const std::string& folder, std::vector<bool>* hits) {
  const ignoreRule* last = nullptr;
  // Does not stop at the first match: later rules override earlier ones, and `hits` must also mark
  // the overridden ones. `hits` needs one element per rule, and the returned pointer is valid only
  // while `rules` is unchanged.
  for (size_t i = 0; i < rules.size(); ++i) {
    if (!rules[i].match(rel, isDir, folder)) continue;
    last = &rules[i];
    if (hits) (*hits)[i] = true;
  }
  return last;
}

bool ignored(const std::vector<ignoreRule>& rules, const std::string& rel, bool isDir,
             const std::string& folder) {
  const ignoreRule* rule = decidingRule(rules, rel, isDir, folder);
  return rule && !rule->negate;
}

std::vector<ignoreRule> defaultIgnores() {
  std::vector<ignoreRule> rules;
  // These come before the project's rules, so `!.env.example` in .tavroignore brings back a file
  // that `.env*` leaves out.
  for (const char* name : {".git", "node_modules", ".venv", "__pycache__", ".DS_Store", ".tavro", ".env*"}) {
    rules.push_back({name, false, false, false, nullptr});
  }
  // Applies only where composer.json or go.mod lies in the same folder as `vendor`; elsewhere a
  // folder of that name is uploaded.
  rules.push_back({"vendor", false, true, false, [](const std::string& folder) {
                     return fileExists(sys::joinPath(folder, "composer.json")) ||
                            fileExists(sys::joinPath(folder, "go.mod"));
                   }});
  return rules;
}

ParsedIgnore parseIgnore(std::string_view text) {
  ParsedIgnore out;
  std::string raw;
  int number = 0;
  while (readIgnoreLine(text, raw, out.err)) {
    // Counted before blank lines and comments are passed over, so the number is the line's real
    // place in the file.
    ++number;
    // A blank at the end is kept when escaped ("name\\ "), as a name that ends in one is written.
    std::string line = trimSpaceUnlessEscaped(raw);
    if (line.empty() || line[0] == '#') continue;
    ignoreRule rule;
    // The order of these steps matters. `!/build/` loses its `!`, then the end slash, then the
    // leading one, giving a negated, folder-only, anchored `build`. Because the end slash goes
    // before the search for inner slashes, `docs/` matches at any depth while `docs/tmp` is
    // anchored.
    if (line[0] == '!') {
      rule.negate = true;
      line.erase(0, 1);
    }
    if (line.ends_with("/")) {
      rule.dirOnly = true;
      while (line.ends_with("/")) line.pop_back();
    }
    if (line.starts_with("/")) {
      rule.anchored = true;
      size_t first = line.find_first_not_of('/');
      line = first == std::string::npos ? "" : line.substr(first);
    }
    if (line.find('/') != std::string::npos) rule.anchored = true;
    if (line.empty()) continue;
    // One bad pattern rejects the whole file: no rules are returned, and the error quotes the line
    // as written.
    if (Error e = checkGlob(line)) return {{}, errorf("%q: %w", raw, e)};
    rule.pattern = line;
    rule.line = number;
    rule.text = trimSpace(raw);
    out.rules.push_back(std::move(rule));
  }
  return out;
}

Result<std::vector<ignoreRule>> rulesFor(const std::string& folder, const Context& ctx) {
  auto rules = defaultIgnores();
  std::string path = sys::joinPath(folder, ".tavroignore");
  auto text = sys::readFile(path, kMaxIgnoreFileBytes, ctx);
  if (!text) {
    // Having no .tavroignore is normal and leaves the defaults; other read errors are passed on,
    // so that the folder is not collected without its rules.
    if (sys::isNotExist(text.error())) return rules;
    return fail(text.error());
  }
  ParsedIgnore parsed = parseIgnore(*text);
  if (parsed.err) {
    std::string text = parsed.err.text();
    return fail(errf({"pola .tavroignore tidak valid: %s", "invalid .tavroignore pattern: %s"}, text));
  }
  rules.insert(rules.end(), parsed.rules.begin(), parsed.rules.end());
  return rules;
}

}  // namespace tavro
