#include <gtest/gtest.h>

#include <filesystem>

#include "base/json.hpp"
#include "support/api_env.hpp"

namespace tavro {
namespace {

using testing::ApiEnv;
using testing::readWhole;

const std::string kApp = "33333333-3333-4333-8333-333333333333";
const std::string kOrg = "11111111-1111-4111-8111-111111111111";

struct Pull : ApiEnv {
  Pull() { signIn(kOrg, "acme"); }
  void vars(const std::string& items) { get("/v1/apps/" + kApp + "/env", R"({"items":[)" + items + "]}"); }
  void threeVars() {
    vars(R"({"key":"B","value":"two words","is_secret":false},{"key":"A","value":"1"},)"
         R"({"key":"C","value":"x\"y\n$z"})");
  }
  std::string file(const std::string& rel = "work/.env") const { return readWhole(env.tmp().join(rel)); }
};

const std::string kLines = "A=1\nB=\"two words\"\nC=\"x\\\"y\\n\\$z\"\n";

// The variables, revealed and sorted by key, under a header naming the app and the time; the file
// is private to its owner.
TEST(EnvPull, WritesTheRevealedVariablesSorted) {
  Pull t;
  t.threeVars();
  auto r = t.run({"env", "pull", "-a", kApp});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "3 variabel ditulis ke .env\n");
  std::string text = t.file();
  EXPECT_TRUE(text.starts_with("# tavro env pull: " + kApp + ", 20")) << text;
  EXPECT_EQ(text.substr(text.find('\n') + 1), kLines);
  EXPECT_EQ(t.server.requests().back().target, "/v1/apps/" + kApp + "/env?reveal=true");
#ifndef _WIN32
  EXPECT_EQ(testing::modeOf(t.env.tmp().join("work/.env")), 0600u);
#endif

  t.threeVars();
  auto out = t.run({"env", "pull", "-", "-a", kApp, "--lang", "en"});
  ASSERT_EQ(out.code, 0) << out.err;
  EXPECT_EQ(out.out.substr(out.out.find('\n') + 1), kLines);
  EXPECT_EQ(out.err, "3 variables written to standard output\n");

  t.threeVars();
  auto json = t.run({"env", "pull", "prod.env", "--force", "-a", kApp, "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out, "{\n  \"path\": " + writeJSON(Json(t.env.tmp().join("work/prod.env"))) +
                          ",\n  \"keys\": [\n    \"A\",\n    \"B\",\n    \"C\"\n  ]\n}\n");
  EXPECT_EQ(json.out.find("two words"), std::string::npos);
}

// An existing file is replaced only with --force; a folder never; a link to a file replaces the file
// it names. Nothing is asked of the server when the target is refused.
TEST(EnvPull, TheTargetFile) {
  Pull t;
  t.env.tmp().write("work/.env", "OLD=1\n");
  auto kept = t.run({"env", "pull", "-a", kApp, "--lang", "en"});
  EXPECT_EQ(kept.code, 1);
  EXPECT_EQ(kept.err, "Error: .env already exists\nSuggestion: Add --force to replace it.\n");
  EXPECT_EQ(t.file(), "OLD=1\n");
  EXPECT_TRUE(t.server.requests().empty());

  t.threeVars();
  ASSERT_EQ(t.run({"env", "pull", "--force", "-a", kApp}).code, 0);
  EXPECT_NE(t.file().find(kLines), std::string::npos);

  std::filesystem::create_directories(t.env.tmp().join("work/out"));
  auto folder = t.run({"env", "pull", "out", "--force", "-a", kApp, "--lang", "en"});
  EXPECT_EQ(folder.code, 1);
  EXPECT_EQ(folder.err, "Error: out is a folder\n");

  auto both = t.run({"env", "pull", "-", "--json", "-a", kApp, "--lang", "en"});
  EXPECT_EQ(both.code, 2);
  EXPECT_TRUE(both.err.starts_with("Error: --json and - both write to standard output; choose one\n"))
      << both.err;

  if (!testing::makeSymlink(t.env.tmp().join("work/out"), t.env.tmp().join("work/to-folder"), true))
    GTEST_SKIP() << "this system cannot make symbolic links";
  auto linkedFolder = t.run({"env", "pull", "to-folder", "--force", "-a", kApp, "--lang", "en"});
  EXPECT_EQ(linkedFolder.err, "Error: to-folder is a folder\n");
  t.env.tmp().write("work/shared/.env", "OLD=1\n");
  ASSERT_TRUE(
      testing::makeSymlink(t.env.tmp().join("work/shared/.env"), t.env.tmp().join("work/linked.env")));
  t.threeVars();
  ASSERT_EQ(t.run({"env", "pull", "linked.env", "--force", "-a", kApp}).code, 0);
  EXPECT_NE(t.file("work/shared/.env").find(kLines), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_symlink(t.env.tmp().join("work/linked.env")));
}

// What an env file cannot carry is refused by the variable's name, and no file is written.
TEST(EnvPull, ValuesAndNamesAFileCannotCarry) {
  struct Case {
    std::string name, item, err;
  };
  std::vector<Case> cases = {
      {"NUL", R"({"key":"K","value":"a\u0000b"})",
       "Error: the value of K holds a NUL byte, which an env file cannot carry\n"},
      {"comment name", R"({"key":"#K","value":"1"})",
       "Error: the variable #K cannot be written to an env file (its name)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pull t;
    t.vars(R"({"key":"A","value":"1"},)" + c.item);
    auto r = t.run({"env", "pull", "-a", kApp, "--lang", "en"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(t.env.tmp().join("work/.env")));
  }
}

}  // namespace
}  // namespace tavro
