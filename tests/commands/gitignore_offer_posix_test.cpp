// The .gitignore offer against a real git, and the file it appends to keeping its identity.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "support/api_env.hpp"

namespace tavro {
namespace {

using testing::ApiEnv;

const std::string kOrg = "11111111-1111-4111-8111-111111111111";
const std::string kApp = "33333333-3333-4333-8333-333333333333";

bool haveGit() {
  return std::system("git --version >/dev/null 2>&1") == 0;
}

// env pull into `folder` (under work/) of a real repository at work/, on a terminal, answering `typed`.
testing::RunResult pullInto(ApiEnv& t, const std::string& folder, const std::string& typed) {
  t.env.vars["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  t.env.dir = t.env.tmp().join(folder);
  std::filesystem::create_directories(t.env.dir);
  t.get("/v1/apps/" + kApp + "/env", R"({"items":[]})");
  t.env.stdinTTY = t.env.stderrTTY = true;
  t.env.stdinText = typed;
  return t.run({"env", "pull", "-a", kApp, "--lang", "en"});
}

// Where git would commit the file, the offer is made, whatever a line-by-line reading would think;
// where git leaves it out, none is.
TEST(GitignoreOfferWithGit, GitSaysWhetherTheFileIsLeftOut) {
  if (!haveGit()) GTEST_SKIP() << "git is not installed";
  struct Case {
    std::string name, folder, topIgnore, folderIgnore;
    bool offered;
  } cases[] = {
      {"ignored", "work", ".env\n", "", false},
      {"ignored, then kept again", "work", ".env\n!.env\n", "", true},
      {"folders only", "work", ".env/\n", "", true},
      {"the top's anchored rule", "work/sub", "/.env\n", "", true},
      {"kept again for the folder", "work/sub", ".env\n!/sub/.env\n", "", true},
      {"the folder's own rule", "work/sub", "", ".env\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApiEnv t;
    t.signIn(kOrg, "acme");
    ASSERT_EQ(std::system(("git init -q " + t.env.tmp().join("work")).c_str()), 0);
    if (!c.topIgnore.empty()) t.env.tmp().write("work/.gitignore", c.topIgnore);
    if (!c.folderIgnore.empty()) t.env.tmp().write(c.folder + "/.gitignore", c.folderIgnore);
    auto r = pullInto(t, c.folder, "n\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("Add .env to .gitignore? [y/N] ") != std::string::npos, c.offered) << r.err;
  }
}

// The line is appended to the file in place: its mode and its other names (a hard link) stay, and
// a last line without its end gets one first.
TEST(GitignoreOfferWithGit, AppendsInPlaceKeepingTheFile) {
  ApiEnv t;
  t.signIn(kOrg, "acme");
  t.env.tmp().write("work/.git/HEAD", "ref: refs/heads/main\n");
  const std::string path = t.env.tmp().write("work/.gitignore", "node_modules");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  std::filesystem::create_hard_link(path, t.env.tmp().join("other-name"));
  auto r = pullInto(t, "work", "y\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(testing::readWhole(path), "node_modules\n.env\n");
  EXPECT_EQ(testing::readWhole(t.env.tmp().join("other-name")), "node_modules\n.env\n");
  EXPECT_EQ(testing::modeOf(path), 0600u);
  EXPECT_EQ(std::filesystem::hard_link_count(path), 2u);
}

}  // namespace
}  // namespace tavro
