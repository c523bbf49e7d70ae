// A folder with a .gitignore and no .tavroignore, deployed from a terminal: the offer to write a
// .tavroignore from it, with what it would leave out; off a terminal, the note.
#include <gtest/gtest.h>

#include "commands/deploy_fixture.hpp"

namespace tavro {
namespace {

using namespace deploytest;  // NOLINT: the fixture of these tests

TEST(IgnoreOffer, ATavroignoreFromTheGitignoreOnATerminal) {
  const std::string ask =
      "This folder has a .gitignore and no .tavroignore. A .tavroignore made from it leaves out 2 files "
      "(110 B). Write .tavroignore? [y/N] ";
  const std::string note =
      "Note: .gitignore is not read when deploying; .tavroignore is. Make one from it: cp .gitignore "
      ".tavroignore (PowerShell: Copy-Item .gitignore .tavroignore)\n";
  const std::string askID =
      "Folder ini punya .gitignore tanpa .tavroignore. .tavroignore dari .gitignore menyisihkan 2 file "
      "(110 B). Tulis .tavroignore? [y/N] ";
  struct Case {
    const char* name;
    bool terminal;
    std::string typed;
    bool written;
    int packed;
    std::string lang = "en";
  } cases[] = {
      {"accepted", true, "y\n", true, 3},
      {"accepted in Indonesian", true, "ya\n", true, 3, "id"},
      {"declined", true, "\n", false, 4},
      {"off a terminal", false, "", false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Deploy t;
    t.env.vars["TAVROHUB_LANG"] = c.lang;
    t.env.stdinTTY = t.env.stderrTTY = c.terminal;
    t.env.stdinText = c.typed;
    t.env.tmp().write("work/.tavro/app.json", R"({"app_id":")" + kApp + R"(","org_id":")" + kOrg + R"("})");
    t.env.tmp().write("work/.gitignore", "dist/\n*.log\n");
    t.env.tmp().write("work/index.html", "<h1>hi</h1>");
    t.env.tmp().write("work/dist/app.js", std::string(100, 'x'));
    t.env.tmp().write("work/debug.log", std::string(10, 'x'));
    t.get("/v1/apps/" + kApp, appDetail("upload"));
    t.uploadFlow();
    t.started();
    auto r = t.run({"deploy", "--no-wait"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string tavroignore = t.env.tmp().join("work/.tavroignore");
    const bool english = c.lang == "en";
    const std::string written =
        tavroignore + (english ? " written from .gitignore.\n" : " ditulis dari .gitignore.\n");
    const std::string said = c.terminal ? (english ? ask : askID) + (c.written ? written : "") : note;
    EXPECT_TRUE(r.err.starts_with(said)) << r.err;
    // The files the upload held (the ignore files among them): dist/ and the log stay out once written.
    EXPECT_NE(r.err.find("\n" + std::to_string(c.packed) + (english ? " files, " : " file, ")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(t.env.tmp().exists("work/.tavroignore"), c.written);
    if (c.written) {
      EXPECT_EQ(testing::readWhole(tavroignore), "# Made by tavro from .gitignore\ndist/\n*.log\n");
    }
  }
}

}  // namespace
}  // namespace tavro
