#include "deploy/ignore.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/glob.hpp"
#include "frame/errors.hpp"
#include "support/temp_dir.hpp"
#include "sys/files.hpp"

namespace tavro {
namespace {

std::vector<ignoreRule> withFile(const std::string& text) {
  auto parsed = parseIgnore(text);
  EXPECT_FALSE(parsed.err) << parsed.err.text();
  auto rules = defaultIgnores();
  rules.insert(rules.end(), parsed.rules.begin(), parsed.rules.end());
  return rules;
}

TEST(Glob, MatchesLikeAShell) {
  struct Case {
    std::string pattern, name;
    bool want;
  };
  std::vector<Case> cases = {
      {"*.log", "a.log", true},
      {"*.log", "x/a.log", false},
      {"a*", "a/b", false},
      {"?", "é", true},
      {"?", "/", false},
      {"[a-c]x", "bx", true},
      {"[^a-c]x", "dx", true},
      {"[^a-c]x", "ax", false},
      {"[!]", "!", true},
      {"[\\]]", "]", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"buil\\d", "build", true},
      {"*.LOG", "a.log", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*", "", true},
      {"[a-]", "a", false},
  };
  for (const auto& c : cases) {
    auto got = globMatch(c.pattern, c.name);
    if (c.pattern == "[a-]") {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got) << c.pattern;
    EXPECT_EQ(*got, c.want) << c.pattern << " vs " << c.name;
  }
  for (const char* bad : {"[abc", "[]", "[a-]", "abc\\", "[^]"})
    EXPECT_TRUE(checkGlob(bad).is(errBadPattern())) << bad;
}

TEST(Ignore, Decisions) {
  struct Case {
    std::string file, path;
    bool isDir;
    bool want;
  };
  std::vector<Case> cases = {
      {"", ".git", true, true},
      {"", "src/node_modules", true, true},
      {"", ".env.local", false, true},
      {"", "src/.tavro", false, true},
      {"", "main.go", false, false},
      {"", ".tavroignore", false, false},
      {"*.log", "a.log", false, true},
      {"*.log", "logs/x/b.log", false, true},
      {"/a.log", "a.log", false, true},
      {"/a.log", "sub/a.log", false, false},
      {"logs/*.log", "logs/a.log", false, true},
      {"logs/*.log", "logs/x/a.log", false, false},
      {"logs/*.log", "src/logs/a.log", false, false},
      {"dist/", "dist", true, true},
      {"dist/", "web/dist", true, true},
      {"dist/", "dist", false, false},
      {"/dist", "dist", false, true},
      {"/dist", "web/dist", true, false},
      {"build\\out", "buildout", false, true},
      {"build\\out", "x/buildout", false, true},
      {"!.env.example", ".env.example", false, false},
      {"!.env.example", ".env", false, true},
      {"!.env.example", ".env.local", false, true},
      {"*.txt\n!keep.txt", "keep.txt", false, false},
      {"!keep.txt\n*.txt", "keep.txt", false, true},
      {"*.LOG", "a.log", false, false},
      {"# comment\n\n   \n", "a.log", false, false},
      {"a # b", "a # b", false, true},
      {"\\#notes", "#notes", false, true},
      {"!\n/\n!/\n//", "x", false, false},
      {"  spaced/  ", "spaced", true, true},
      {"x\r\n", "x", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " | " + c.path);
    EXPECT_EQ(ignored(withFile(c.file), c.path, c.isDir, "/nowhere"), c.want);
  }
}

TEST(Ignore, VendorOnlyNextToComposerOrGoModules) {
  testing::TempDir dir;
  dir.write("php/composer.json", "{}");
  dir.write("go/sub/go.mod", "module x");
  dir.write("plain/x", "");
  dir.write("folder/composer.json/x", "");  // a folder named like the file does not count
  auto rules = defaultIgnores();
  EXPECT_TRUE(ignored(rules, "php/vendor", true, dir.join("php")));
  EXPECT_TRUE(ignored(rules, "go/sub/vendor", true, dir.join("go/sub")));
  EXPECT_FALSE(ignored(rules, "go/vendor", true, dir.join("go")));
  EXPECT_FALSE(ignored(rules, "plain/vendor", true, dir.join("plain")));
  EXPECT_FALSE(ignored(rules, "php/vendor", false, dir.join("php")));
  EXPECT_FALSE(ignored(rules, "folder/vendor", true, dir.join("folder")));
}

TEST(Ignore, FileErrors) {
  struct Case {
    std::string text, want;
  };
  std::vector<Case> cases = {
      {"ok\n  [x\nlater", "invalid .tavroignore pattern: \"  [x\": syntax error in pattern"},
      {"!/[abc/\n", "invalid .tavroignore pattern: \"!/[abc/\": syntax error in pattern"},
      {std::string(70 * 1024, 'a') + "\n", "invalid .tavroignore pattern: line longer than 64 KiB"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    dir.write(".tavroignore", c.text);
    auto rules = rulesFor(dir.path());
    ASSERT_FALSE(rules);
    EXPECT_EQ(formatError(rules.error(), Language::English), "Error: " + c.want + "\n");
  }
  testing::TempDir none;
  EXPECT_EQ(rulesFor(none.path())->size(), 8u);
  testing::TempDir folderInstead;
  std::filesystem::create_directories(folderInstead.join(".tavroignore"));
  auto e = rulesFor(folderInstead.path());
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(),
            "read " + sys::joinPath(folderInstead.path(), ".tavroignore") + ": is a directory");
}

TEST(Ignore, ExactlyASixtyFourKiBLineIsRead) {
  std::string in = std::string(64 * 1024 - 1, 'a') + "\n";
  auto parsed = parseIgnore(in);
  EXPECT_FALSE(parsed.err);
  EXPECT_EQ(parsed.rules.size(), 1u);
}

}  // namespace
}  // namespace tavro
