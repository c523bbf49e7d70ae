// A folder with no app: on a terminal, link and deploy offer the organization's apps and a new one
// named after the folder; off a terminal the missing app stays an error.
#include <gtest/gtest.h>

#include "commands/choose_app.hpp"
#include "commands/deploy_fixture.hpp"

namespace tavro {
namespace {

using namespace deploytest;  // NOLINT: the fixture of these tests

const std::string kNew = "44444444-4444-4444-8444-444444444444";

std::string imageApp(const std::string& id, const std::string& name) {
  return R"({"id":")" + id + R"(","org_id":")" + kOrg + R"(","name":")" + name +
         R"(","source_type":"image","image":"nginx:1"})";
}

TEST(AppNameFor, AFolderNameAsAnAppName) {
  struct Case {
    std::string folder, name;
  } cases[] = {{"tokosaya", "tokosaya"},
               {"My Site_2", "my-site-2"},
               {"--x--", "x"},
               {"Ünïcode", "n-code"},
               {"...", "app"}};
  for (const auto& c : cases) EXPECT_EQ(appNameFor(c.folder), c.name) << c.folder;
}

TEST(ChooseApp, LinkCanMakeANewAppNamedAfterTheFolder) {
  Deploy t;
  t.env.vars["TAVROHUB_LANG"] = "en";
  t.env.stdinTTY = t.env.stderrTTY = true;
  t.env.stdinText = "2\n";
  t.get("/v1/orgs/" + kOrg + "/apps", R"({"items":[)" + imageApp(kApp, "web") + "]}");
  t.server.on("POST", "/v1/orgs/" + kOrg + "/apps",
              Answer::json(201, R"({"app":)" + imageApp(kNew, "work") + "}"));
  t.get("/v1/apps/" + kNew, imageApp(kNew, "work"));
  auto r = t.run({"link"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("Apps in acme:\n  1) web\n  2) create a new app named work\nNumber (1–2): "))
      << r.err;
  EXPECT_EQ(t.body("POST", "/v1/orgs/" + kOrg + "/apps"), R"({"name":"work","source":{"type":"upload"}})");
  EXPECT_EQ(r.out,
            "App work created; it gets its address with its first deployment.\n"
            "This folder is linked to the app work (" +
                t.env.tmp().join("work/.tavro/app.json") + ").\nDeploy with: tavro deploy\n");
}

TEST(ChooseApp, DeployInAnUnlinkedFolderOffersThePickOnATerminalOnly) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "off a terminal");
    Deploy t;
    t.env.vars["TAVROHUB_LANG"] = "en";
    t.env.stdinTTY = t.env.stderrTTY = terminal;
    t.env.stdinText = "1\n";
    if (terminal) {
      t.get("/v1/orgs/" + kOrg + "/apps", R"({"items":[)" + imageApp(kApp, "web") + "]}");
      t.get("/v1/apps/" + kApp, imageApp(kApp, "web"));
      t.get("/v1/apps/" + kApp, imageApp(kApp, "web"));
      t.started();
    }
    auto r = t.run({"deploy", "--no-wait"});
    if (!terminal) {
      EXPECT_EQ(r.code, 1);
      EXPECT_TRUE(r.err.starts_with("Error: no app selected\n")) << r.err;
      EXPECT_FALSE(t.env.tmp().exists("work/.tavro"));
      continue;
    }
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("This folder is linked to the app web (" +
                                  t.env.tmp().join("work/.tavro/app.json") +
                                  ").\nDeploying to web in acme\n"))
        << r.out;
    EXPECT_NE(t.body("POST", "/v1/apps/" + kApp + "/deployments"), "<none>");
  }
}

}  // namespace
}  // namespace tavro
