// Every command's help, in both languages, against stored copies: a help text cannot drift unnoticed.
// After a deliberate change, run the test with TAVRO_UPDATE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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

}  // namespace
}  // namespace tavro
