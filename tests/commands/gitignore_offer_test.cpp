/*
 * Runs link, env pull and deploy as a user would and checks what they say and do about .gitignore.
 * The offer tests share one path: sign in, write work/.git/HEAD so that work/ passes for a work
 * tree, register the server's answers, set the terminal flags and the typed text, run, then
 * compare standard error and the file left behind. The last test does the same for deploy's note,
 * which asks nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/api_env.hpp"

namespace tavro {
namespace {

using testing::ApiEnv;

const std::string kOrg = "11111111-1111-4111-8111-111111111111";
const std::string kApp = "33333333-3333-4333-8333-333333333333";
// Joined from kOrg and kApp, so it has to stay below them: globals of one file are initialised in
// the order they are defined.
const std::string kDetail = R"({"id":")" + kApp + R"(","org_id":")" + kOrg + R"(","name":"web"})";

// Writing .tavro/ or a pulled .env inside a git work tree offers, on a terminal, to add it to the
// folder's .gitignore, unless a .gitignore up to the work tree's top already covers it.
TEST(GitignoreOffer, AddsWhatTavroWroteWhenAsked) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::function<void(ApiEnv&)> arrange;
    bool terminal;
    std::string typed, prompt, gitignore;  // gitignore: its text afterwards ("-": none)
  } cases[] = {
      {"link, yes",
       {"link", kApp, "--lang", "en"},
       [](ApiEnv&) {},
       true,
       "y\n",
       "Add .tavro/ to .gitignore? [y/N] ",
       ".tavro/\n"},
      {"link, no",
       {"link", kApp},
       [](ApiEnv&) {},
       true,
       "\n",
       "Tambahkan .tavro/ ke .gitignore? [y/N] ",
       "-"},
      {"appended to what is there",
       {"link", kApp},
       [](ApiEnv& t) { t.env.tmp().write("work/.gitignore", "node_modules"); },
       true,
       "ya\n",
       "Tambahkan .tavro/ ke .gitignore? [y/N] ",
       "node_modules\n.tavro/\n"},
      {"covered by the top's .gitignore",
       {"link", kApp},
       [](ApiEnv& t) {
         // The command runs one folder below this file. The rule is anchored and has no trailing
         // slash, yet it covers work/sub/.tavro/, so no question may come.
         t.env.tmp().write("work/.gitignore", "/sub/.tavro\n");
         t.env.tmp().write("work/sub/x", "");
         t.env.dir += "/sub";
       },
       true,
       "",
       "",
       "-"},
      {"off a terminal", {"link", kApp}, [](ApiEnv&) {}, false, "y\n", "", "-"},
      {"outside a work tree",
       {"link", kApp},
       [](ApiEnv& t) { std::filesystem::remove_all(t.env.tmp().join("work/.git")); },
       true,
       "y\n",
       "",
       "-"},
      {"env pull",
       {"env", "pull", "-a", kApp, "--lang", "en"},
       [](ApiEnv& t) { t.get("/v1/apps/" + kApp + "/env", R"({"items":[]})"); },
       true,
       "y\n",
       "Add .env to .gitignore? [y/N] ",
       ".env\n"},
      {"env pull covered by a pattern",
       {"env", "pull", ".env.local", "-a", kApp},
       [](ApiEnv& t) {
         t.env.tmp().write("work/.gitignore", ".env*\n");
         t.get("/v1/apps/" + kApp + "/env", R"({"items":[]})");
       },
       true,
       "",
       "",
       ".env*\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApiEnv t;
    t.signIn(kOrg, "acme");
    t.env.tmp().write("work/.git/HEAD", "ref: refs/heads/main\n");
    // The env pull cases register their own answer in arrange, for the app's /env path.
    if (c.args[0] == "link") t.get("/v1/apps/" + kApp, kDetail);
    c.arrange(t);
    t.env.stdinTTY = t.env.stderrTTY = c.terminal;
    t.env.stdinText = c.typed;
    auto r = t.run(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    // Both languages end the question with this tail, so a case with an empty prompt fails on a
    // question in either one.
    EXPECT_EQ(r.err.find("? [y/N] ") != std::string::npos, !c.prompt.empty()) << r.err;
    if (!c.prompt.empty()) {
      EXPECT_NE(r.err.find(c.prompt), std::string::npos) << r.err;
    }
    const std::string gitignore = t.env.tmp().join("work/.gitignore");
    // "-" also accepts a .gitignore that arrange wrote, as long as no .tavro/ line was added:
    // "/sub/.tavro\n" does not contain ".tavro/\n".
    if (c.gitignore == "-") {
      EXPECT_FALSE(t.env.tmp().exists("work/.gitignore") &&
                   testing::readWhole(gitignore).find(".tavro/\n") != std::string::npos);
    } else {
      // Compares the whole text, so line ends count: "node_modules" without its newline must
      // become "node_modules\n.tavro/\n", not "node_modules.tavro/\n".
      EXPECT_EQ(testing::readWhole(gitignore), c.gitignore);
    }
  }
}

#ifndef _WIN32
// A .gitignore that is a link is never written through.
TEST(GitignoreOffer, ALinkedGitignoreIsLeftAsItIs) {
  ApiEnv t;
  t.signIn(kOrg, "acme");
  t.env.tmp().write("work/.git/HEAD", "x");
  t.env.tmp().write("elsewhere", "keep\n");
  ASSERT_TRUE(testing::makeSymlink(t.env.tmp().join("elsewhere"), t.env.tmp().join("work/.gitignore")));
  t.get("/v1/apps/" + kApp, kDetail);
  t.env.stdinTTY = t.env.stderrTTY = true;
  // A yes is ready on a terminal, so it is the link, not a refusal, that keeps the file unchanged.
  t.env.stdinText = "y\n";
  auto r = t.run({"link", kApp, "--lang", "en"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find(t.env.tmp().join("work/.gitignore") + " is not a regular file; left as it is.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(testing::readWhole(t.env.tmp().join("elsewhere")), "keep\n");
}
#endif

// A folder to deploy with a .gitignore and no .tavroignore: the dry run and the deploy say that
// .gitignore is not read, once.
TEST(GitignoreNote, SaidWhenOnlyAGitignoreIsThere) {
  for (bool withTavroignore : {false, true}) {
    SCOPED_TRACE(withTavroignore);
    ApiEnv t;
    t.signIn(kOrg, "acme");
    t.env.tmp().write("work/site/index.html", "x");
    t.env.tmp().write("work/site/.gitignore", "dist/\n");
    if (withTavroignore) t.env.tmp().write("work/site/.tavroignore", "dist/\n");
    // The detail needs source_type "upload" here, which kDetail does not carry.
    t.get("/v1/apps/" + kApp,
          R"({"id":")" + kApp + R"(","org_id":")" + kOrg + R"(","name":"web","source_type":"upload"})");
    auto r = t.run({"deploy", "-a", kApp, "--dir", "site", "--dry-run", "--lang", "en"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string note =
        "Note: .gitignore is not read when deploying; .tavroignore is. Make one from it: cp .gitignore "
        ".tavroignore (PowerShell: Copy-Item .gitignore .tavroignore)\n";
    // Equality on the whole of standard error proves both halves: the note appears a single time,
    // and nothing is printed once a .tavroignore exists.
    EXPECT_EQ(r.err, withTavroignore ? "" : note);
  }
}

}  // namespace
}  // namespace tavro
