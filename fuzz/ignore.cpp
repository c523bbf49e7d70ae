// The ignore-file reader and the glob matcher: any .tavroignore text and any paths end in rules, a
// syntax error or a read error, and matching every path against every rule finishes well within a
// time bound (no pattern that compiles backtracks catastrophically).
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/glob.hpp"
#include "deploy/ignore.hpp"

namespace {

// Far above what matching these sizes takes (milliseconds under the sanitizers), far below what
// exponential backtracking needs.
constexpr auto kTimeBound = std::chrono::seconds(1);

// The folder that holds a path, on disk: one that does not exist, so the default rule that looks
// for composer.json or go.mod there reads nothing of the machine's.
const std::string kFolder = "/nonexistent/tavro-fuzz";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string text = in.ConsumeRandomLengthString(2048);
  std::string pattern = in.ConsumeRandomLengthString(256);
  std::vector<std::pair<std::string, bool>> paths;
  while (in.remaining_bytes() > 0 && paths.size() < 16)
    paths.emplace_back(in.ConsumeRandomLengthString(128), in.ConsumeBool());

  auto start = std::chrono::steady_clock::now();
  tavro::ParsedIgnore parsed = tavro::parseIgnore(text);
  // A malformed pattern leaves no rules at all.
  if (parsed.err && parsed.err.text().ends_with("syntax error in pattern") && !parsed.rules.empty())
    std::abort();
  std::vector<tavro::ignoreRule> rules = tavro::defaultIgnores();
  rules.insert(rules.end(), parsed.rules.begin(), parsed.rules.end());
  std::vector<bool> hits;
  for (const auto& [rel, isDir] : paths) {
    hits.assign(rules.size(), false);
    const tavro::ignoreRule* deciding = tavro::decidingRule(rules, rel, isDir, kFolder, &hits);
    // The deciding rule is the last one that matched, and ignored() agrees with it.
    if (deciding && !hits[static_cast<size_t>(deciding - rules.data())]) std::abort();
    bool out = tavro::ignored(rules, rel, isDir, kFolder);
    if (out != (deciding != nullptr && !deciding->negate)) std::abort();
    auto match = tavro::globMatch(pattern, rel);
    if (match.has_value() == static_cast<bool>(tavro::checkGlob(pattern))) std::abort();
  }
  if (std::chrono::steady_clock::now() - start > kTimeBound) std::abort();
  return 0;
}
