// Ignore rules: which paths of a project folder stay out of the upload.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

namespace tavro {

struct ignoreRule {
  std::string pattern;
  bool anchored = false;
  bool dirOnly = false;
  bool negate = false;
  // An extra condition on the folder that directly contains the path (default rules only).
  std::function<bool(const std::string& folder)> when;
  int line = 0;      // the line of .tavroignore the rule came from; 0 for a default rule
  std::string text;  // that line as written, without surrounding white space

  // Where the rule comes from: ".tavroignore:LINE", or a default rule's pattern.
  std::string source() const;

  // Whether this one rule matches `rel` ("/"-separated, relative to the project root).
  bool match(const std::string& rel, bool isDir, const std::string& folder) const;
};

// The rules of an ignore file. A malformed pattern: no rules and the error "%q: syntax error in
// pattern"; a read failure (a line over 64 KiB included): the rules so far and the error.
struct ParsedIgnore {
  std::vector<ignoreRule> rules;
  Error err;
};
ParsedIgnore parseIgnore(std::string_view text);

// The last matching rule decides; no match keeps the path.
bool ignored(const std::vector<ignoreRule>& rules, const std::string& rel, bool isDir,
             const std::string& folder);
// The rule that decides for the path (the last that matches), or none. Every rule that matches is
// marked in `hits` (one flag per rule) when it is given.
const ignoreRule* decidingRule(const std::vector<ignoreRule>& rules, const std::string& rel, bool isDir,
                               const std::string& folder, std::vector<bool>* hits = nullptr);

std::vector<ignoreRule> defaultIgnores();

// The defaults followed by the folder's own .tavroignore.
// A .tavroignore larger than this is refused rather than read.
inline constexpr int64_t kMaxIgnoreFileBytes = 1 << 20;
Result<std::vector<ignoreRule>> rulesFor(const std::string& folder,
                                         const Context& ctx = Context::background());

}  // namespace tavro
