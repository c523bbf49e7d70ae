// The .tavroignore offer copies .gitignore into a file that is uploaded: a .gitignore that is a link
// is never read, so what it points at (a key outside the project) cannot end up in the upload.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/deploy_fixture.hpp"

namespace tavro {
namespace {

using namespace deploytest;  // NOLINT: the fixture of these tests

TEST(IgnoreOffer, AGitignoreThatIsALinkIsOnlyNamed) {
  Deploy t;
  t.env.vars["TAVROHUB_LANG"] = "en";
  t.env.stdinTTY = t.env.stderrTTY = true;
  t.env.stdinText = "y\n";
  t.env.tmp().write("work/.tavro/app.json", R"({"app_id":")" + kApp + R"(","org_id":")" + kOrg + R"("})");
  t.env.tmp().write("work/index.html", "<h1>hi</h1>");
  t.env.tmp().write("work/dist/app.js", "x");
  const std::string key = t.env.tmp().write("secret/id_ed25519", "dist/\nPRIVATE KEY MATERIAL\n");
  fs::create_symlink(key, t.env.tmp().join("work/.gitignore"));
  t.get("/v1/apps/" + kApp, appDetail("upload"));
  t.uploadFlow();
  t.started();
  auto r = t.run({"deploy", "--no-wait"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("Note: .gitignore is not read when deploying; .tavroignore is.")) << r.err;
  EXPECT_EQ(r.err.find("Write .tavroignore?"), std::string::npos) << r.err;
  EXPECT_FALSE(t.env.tmp().exists("work/.tavroignore"));
}

}  // namespace
}  // namespace tavro
