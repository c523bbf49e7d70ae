#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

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

const std::string kLines = "A=1\nB=\"two words\"\nC=\"x\\\"y\n\\$z\"\n";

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

  auto empty = t.run({"env", "pull", "", "-a", kApp, "--lang", "en"});
  EXPECT_EQ(empty.code, 2);
  EXPECT_TRUE(empty.err.starts_with("Error: the file name cannot be empty\n")) << empty.err;

  auto noFolder = t.run({"env", "pull", "missing/.env", "-a", kApp, "--lang", "en"});
  EXPECT_EQ(noFolder.code, 1);
  EXPECT_EQ(noFolder.err, "Error: the folder for missing/.env does not exist\n");
  EXPECT_EQ(t.server.requests().size(), 1u);  // only the pull that was allowed

  t.env.tmp().write("work/shared/.env", "OLD=1\n");
  if (!testing::makeSymlink("shared/.env", t.env.tmp().join("work/linked.env")))
    GTEST_SKIP() << "this system cannot make symbolic links";
  t.threeVars();
  ASSERT_EQ(t.run({"env", "pull", "linked.env", "--force", "-a", kApp}).code, 0);
  EXPECT_NE(t.file("work/shared/.env").find(kLines), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_symlink(t.env.tmp().join("work/linked.env")));
}

#ifndef _WIN32
// A link is followed only to a regular file inside the folder that holds it: a cloned project's
// `.env` pointing at ~/.bashrc, a device or a pipe is refused, --force or not, before anything is
// revealed. Nor is a device, a pipe or a socket at the path itself ever replaced.
TEST(EnvPull, LinksAndSpecialFilesAreNeverWrittenThrough) {
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    std::function<std::string(const testing::TempDir&)> plant;  // what .env points to (empty: no link)
    std::string err;
  };
  const std::string refused =
      "; env pull writes through a link only to a regular file in the same folder\n"
      "Suggestion: Remove the link, or name another file.\n";
  const std::string special =
      "Error: .env is not a regular file (a device, a pipe or a socket); env pull does not replace it\n";
  std::vector<Case> cases = {
      {"a file outside the folder",
       [](const testing::TempDir& d) {
         d.write("outside.env", "MINE=1\n");
         return std::string("../outside.env");
       },
       "Error: .env is a link to ../outside.env" + refused},
      {"a folder",
       [](const testing::TempDir& d) {
         fs::create_directories(d.join("work/sub"));
         return std::string("sub");
       },
       "Error: .env is a link to sub" + refused},
      {"nothing", [](const testing::TempDir&) { return std::string("gone.env"); },
       "Error: .env is a link to gone.env" + refused},
      {"a pipe",
       [](const testing::TempDir& d) {
         ::mkfifo(d.join("work/pipe").c_str(), 0600);
         return std::string("pipe");
       },
       "Error: .env is a link to pipe" + refused},
      {"a device",
       [](const testing::TempDir& d) {
         // A node of its own (the null device's numbers), so that a fault replaces nothing shared.
         if (::mknod(d.join("work/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) return std::string();
         return std::string("null");
       },
       "Error: .env is a link to null" + refused},
      {"a link out through a link in the folder",
       [](const testing::TempDir& d) {
         d.write("outside.env", "MINE=1\n");
         testing::makeSymlink("../outside.env", d.join("work/hop"));
         return std::string("hop");
       },
       "Error: .env is a link to hop" + refused},
      {"a name that drives the terminal", [](const testing::TempDir&) { return std::string("/x\x1b[35m"); },
       "Error: .env is a link to /x?[35m" + refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pull t;
    std::string target = c.plant(t.env.tmp());
    if (target.empty()) continue;  // not allowed to make a device here
    ASSERT_TRUE(testing::makeSymlink(target, t.env.tmp().join("work/.env")));
    auto r = t.run({"env", "pull", "--force", "-a", kApp, "--lang", "en"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(t.server.requests().empty());
    EXPECT_TRUE(fs::is_symlink(t.env.tmp().join("work/.env")));
    if (fs::exists(t.env.tmp().join("outside.env"))) {
      EXPECT_EQ(t.file("outside.env"), "MINE=1\n");
    }
  }

  Pull fifo;
  ASSERT_EQ(::mkfifo(fifo.env.tmp().join("work/.env").c_str(), 0600), 0);
  auto r = fifo.run({"env", "pull", "--force", "-a", kApp, "--lang", "en"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, special);
  EXPECT_TRUE(fs::is_fifo(fifo.env.tmp().join("work/.env")));
  EXPECT_TRUE(fifo.server.requests().empty());
}
#endif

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
  // Names a server may send that a shell would run or redirect when the file is sourced.
  for (std::string name : {"A;touch X", "$(touch x)", "`touch x`", "A|b", "A>f", "A B", "1A", "A-B", "A.B",
                           "", "\u00e9t\u00e9"}) {
    cases.push_back({name, R"({"key":)" + writeJSON(Json(name)) + R"(,"value":"1"})",
                     "Error: the variable " + name + " cannot be written to an env file (its name)\n"});
  }
  cases.push_back({"escape in the name", R"({"key":"A\u001b[31m","value":"1"})",
                   "Error: the variable A?[31m cannot be written to an env file (its name)\n"});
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
