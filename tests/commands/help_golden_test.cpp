// Every command's help, in both languages, against stored copies: a help text cannot drift unnoticed.
// After a deliberate change, run the test with TAVRO_UPDATE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "frame/app.hpp"
#include "support/test_env.hpp"

namespace tavro {
namespace {

// The command lines of every command in the tree, hidden ones included, parents before children.
void collectPaths(const cli::Command& c, std::vector<std::vector<std::string>>& out,
                  std::vector<std::string> path) {
  out.push_back(path);
  for (cli::Command* sub : c.commands()) {
    if (sub->isHelpCommand()) continue;
    auto next = path;
    next.push_back(sub->name());
    collectPaths(*sub, out, next);
  }
}

std::string allHelp(const std::string& lang) {
  app a(Env{}, nullptr);
  cli::Command root = a.rootCmd();
  std::vector<std::vector<std::string>> paths;
  collectPaths(root, paths, {});
  std::string all;
  for (auto args : paths) {
    std::string line = "tavro";
    for (const auto& word : args) line += " " + word;
    args.insert(args.end(), {"--help", "--lang", lang});
    testing::TestEnv env;
    auto r = env.run(args);
    all += "=== " + line + " --help (exit " + std::to_string(r.code) + ")\n" + r.out;
    if (!r.err.empty()) all += "--- standard error\n" + r.err;
  }
  return all;
}

TEST(HelpGolden, EveryCommandInBothLanguages) {
  for (const std::string lang : {"id", "en"}) {
    SCOPED_TRACE(lang);
    const std::string path = std::string(TAVRO_GOLDEN_DIR) + "/help." + lang + ".txt";
    std::string got = allHelp(lang);
    if (std::getenv("TAVRO_UPDATE_GOLDEN")) {
      std::ofstream(path, std::ios::binary) << got;
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is missing; run with TAVRO_UPDATE_GOLDEN=1 to write it";
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(got, want.str()) << "the help differs from " << path;
  }
}

// The flag fuzzer's dictionary is drawn from the tree: every command name and alias, every flag, and
// the words a command line has besides. A new command or flag fails here until the dictionary is
// written again (TAVRO_UPDATE_GOLDEN=1), so the fuzzer always knows the whole tree.
std::string flagsDictionary() {
  app a(Env{}, nullptr);
  cli::Command root = a.rootCmd();
  std::set<std::string> names, longFlags, shortFlags;
  std::function<void(const cli::Command&)> walk = [&](const cli::Command& c) {
    names.insert(c.name());
    for (const auto& alias : c.aliases) names.insert(alias);
    for (const cli::Flag* f : c.allFlags()) {
      longFlags.insert("--" + f->name());
      if (f->shorthand()) shortFlags.insert(std::string("-") + f->shorthand());
    }
    for (const cli::Command* sub : c.commands()) walk(*sub);
  };
  walk(root);
  names.insert("echo");  // a program that env run and the like may be given
  std::string text =
      "# The flag target: command names, aliases and flags of the tree (written by\n"
      "# tests/commands/help_golden_test.cpp with TAVRO_UPDATE_GOLDEN=1).\n";
  for (const auto* set : {&names, &longFlags, &shortFlags})
    for (const auto& word : *set) text += "\"" + word + "\"\n";
  return text + "\"--\"\n\"=\"\n";
}

TEST(FuzzDictionary, TheFlagTargetsWordsAreTheTrees) {
  const std::string path = std::string(TAVRO_GOLDEN_DIR) + "/../../fuzz/dict/flags.dict";
  std::string got = flagsDictionary();
  if (std::getenv("TAVRO_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << got;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str()) << "the tree's words differ from " << path;
}

}  // namespace
}  // namespace tavro
