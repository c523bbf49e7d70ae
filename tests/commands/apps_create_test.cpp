/*
 * Runs the apps create command against prepared server answers and checks its exit code, its two
 * output streams and the JSON it posts. The fixture signs in to one organization and sets English
 * text. A test then registers its answers before it starts the command, because the command asks
 * for them while it runs, and afterwards reads back the requests the server recorded. The cases
 * range from flag errors that send no request to a wait for the first deployment that is
 * interrupted.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/json.hpp"
#include "support/api_env.hpp"

namespace tavro {
namespace {

using testing::Answer;
using testing::ApiEnv;

const std::string kAcme = "11111111-1111-4111-8111-111111111111";
const std::string kNewApp = "44444444-4444-4444-8444-444444444444";
// Must stay below kAcme: constants in one file are initialized in the order they are written, so a
// path built earlier would read a string that is not yet constructed.
const std::string kCreatePath = "/v1/orgs/" + kAcme + "/apps";
const std::string kInstallations = "/v1/orgs/" + kAcme + "/github/installations";

// The name is pasted unescaped into both the JSON and the host name, so pass a plain lowercase
// word such as toko.
std::string appJSON(const std::string& name) {
  return R"({"id":")" + kNewApp + R"(","org_id":")" + kAcme + R"(","name":")" + name +
         R"(","url":"https://)" + name + R"(.test"})";
}

struct Create : ::testing::Test {
  void SetUp() override {
    t.signIn(kAcme, "acme");
    t.env.vars["TAVROHUB_LANG"] = "en";
  }
  // Gives the body of the first POST, not the latest, so a test that creates twice must read the
  // second body another way. An empty string means that no POST was sent, or one without a body.
  std::string sentBody() {
    for (const auto& r : t.server.requests())
      if (r.method == "POST") return r.body;
    return "";
  }
  ApiEnv t;
};

TEST_F(Create, FlagRulesAreCheckedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Passing 0 to --installation still breaks the rule, so what counts is that the flag was given,
  // not its value.
  std::vector<Case> cases = {
      {{"apps", "create", "web", "--template", "nextjs", "--image", "nginx:1.27"},
       "Error: if any flags in the group [template image github] are set none of the others can be; [image "
       "template] "
       "were all set\n"},
      {{"apps", "create", "web", "--branch", "dev"},
       "Error: --branch and --installation only apply with --github\n"},
      {{"apps", "create", "web", "--installation", "0"},
       "Error: --branch and --installation only apply with --github\n"},
      {{"apps", "create"}, "Error: accepts 1 arg(s), received 0\n"},
  };
  for (const auto& c : cases) {
    auto r = t.run(c.args);
    EXPECT_EQ(r.code, 2) << c.args[3];
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  // Checked once after the loop, since the four runs share one server: a request from an earlier
  // case would still show here.
  EXPECT_TRUE(t.server.requests().empty());
}

// An app the server has no address for yet: the line says when it comes, in both languages.
TEST_F(Create, AnAppWithoutAnAddressYetSaysWhenItComes) {
  // --lang has to win over the English set in SetUp, or the id pass would print the wrong
  // sentence.
  for (const std::string lang : {"en", "id"}) {
    SCOPED_TRACE(lang);
    t.server.on("POST", kCreatePath,
                Answer::json(201, R"({"app":{"id":")" + kNewApp + R"(","org_id":")" + kAcme +
                                      R"(","name":"toko","url":""}})"));
    auto r = t.run({"apps", "create", "toko", "--lang", lang});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(lang == "en"
                                      ? "App toko created; it gets its address with its first deployment.\n"
                                      : "Aplikasi toko dibuat; alamatnya ada setelah deploy pertama.\n"))
        << r.out;
  }
}

TEST_F(Create, AnUploadAppIsCreatedTrimmedAndLinked) {
  t.server.on("POST", kCreatePath, Answer::json(201, R"({"app":)" + appJSON("toko") + "}"));
  // --wait changes nothing here: the answer holds no deployment to follow, so the run ends with
  // the advice to deploy. The blanks around the name must be gone from the body sent.
  auto r = t.run({"apps", "create", "  toko ", "--link", "--wait"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(sentBody(), R"({"name":"toko","source":{"type":"upload"}})");
  EXPECT_EQ(r.out,
            "App toko created: https://toko.test\n"
            "This folder is linked to toko.\n"
            "Next: tavro deploy\n");
  EXPECT_NE(testing::readWhole(t.env.dir + "/.tavro/app.json").find(kNewApp), std::string::npos);

  // A second environment without the fixture's language setting, so the text is Indonesian.
  // Without --link the advice names the link step first. --port adds a number to the body, while
  // the run above sends no port field at all.
  ApiEnv plain;
  plain.signIn(kAcme, "acme");
  plain.server.on("POST", kCreatePath, Answer::json(201, R"({"app":)" + appJSON("toko") + "}"));
  EXPECT_TRUE(plain.run({"apps", "create", "toko", "--port", "3000"})
                  .out.ends_with("Langkah berikutnya: tavro link toko, lalu tavro deploy\n"));
  EXPECT_EQ(plain.server.requests().back().body, R"({"name":"toko","source":{"type":"upload"},"port":3000})");
}

// Installation 7 is suspended and drops out, so 9 is the single candidate and goes into the body
// without --installation.
TEST_F(Create, GitHubUsesTheOnlyActiveInstallation) {
  t.get(
      kInstallations,
      R"({"items":[{"id":7,"account_login":"old","suspended":true},{"id":9,"account_login":"acme-gh","suspended":false}]})");
  t.server.on(
      "POST", kCreatePath,
      Answer::json(201, R"({"app":)" + appJSON("api") + R"(,"deployment":{"id":"d1","status":"queued"}})"));
  auto r = t.run({"apps", "create", "api", "--github", "acme/api", "--branch", "dev"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(
      sentBody(),
      R"({"name":"api","source":{"type":"github","repo":"acme/api","branch":"dev","installation_id":9}})");
  EXPECT_EQ(r.out,
            "App api created: https://api.test\nFirst deployment started (d1).\nFollow it with: tavro "
            "deployments api\nOr follow it to the end: tavro watch api\n");
}

// Two active installations are a usage error (code 2), because a flag can settle the choice. A
// suspended one counts as none, which no flag can mend, so that run ends with code 1.
TEST_F(Create, GitHubInstallationsThatCannotBeChosen) {
  t.get(
      kInstallations,
      R"({"items":[{"id":7,"account_login":"one","suspended":false},{"id":9,"account_login":"two","suspended":false}]})");
  auto several = t.run({"apps", "create", "api", "--github", "acme/api"});
  EXPECT_EQ(several.code, 2);
  EXPECT_TRUE(several.err.starts_with(
      "Error: there are several GitHub installations; choose one with --installation: 7 (one), 9 (two)\n"))
      << several.err;
  t.get(kInstallations, R"({"items":[{"id":7,"account_login":"one","suspended":true}]})");
  auto none = t.run({"apps", "create", "api", "--github", "acme/api"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err,
            "Error: no GitHub App is installed in this organization\n"
            "Suggestion: Install the GitHub App from the dashboard, then try again.\n");
  EXPECT_EQ(sentBody(), "");  // nothing was created
}

TEST_F(Create, WaitWithJsonPrintsOnlyTheFinalResult) {
  t.server.on(
      "POST", kCreatePath,
      Answer::json(201, R"({"app":)" + appJSON("blog") + R"(,"deployment":{"id":"d1","status":"queued"}})"));
  // The create answer says queued and this one says live, so the status checked below shows that
  // the printed result was brought up to date. The trailing slash tells the two addresses apart:
  // the created line uses the app's, the last line the deployment's.
  t.get("/v1/deployments/d1", R"({"id":"d1","status":"live","url":"https://blog.test/"})");
  auto r = t.run({"apps", "create", "blog", "--template", "nextjs", "--wait", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(sentBody(), R"({"name":"blog","source":{"type":"template","template":"nextjs"}})");
  auto doc = parseJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ((*doc)["deployment"]["status"], "live");
  EXPECT_EQ((*doc)["app"]["name"], "blog");
  // Progress goes to stderr, which leaves stdout as one JSON document that a script can parse.
  EXPECT_NE(r.err.find("App blog created: https://blog.test\nFirst deployment started (d1).\n"),
            std::string::npos);
  EXPECT_TRUE(r.err.ends_with("Deployed. The app is live at https://blog.test/\n")) << r.err;
}

// The app exists once created: a watch that Ctrl-C ends still leaves its ID for the script.
TEST_F(Create, WaitWithJsonInterruptedStillPrintsTheCreatedApp) {
  t.server.on("POST", kCreatePath,
              Answer::json(201, R"({"app":)" + appJSON("blog") +
                                    R"(,"deployment":{"id":"d1","status":"queued","build_id":"b1"}})"));
  t.server.on("GET", "/v1/builds/b1/logs/stream", Answer::quietEventStream());
  // The interruption is tied to the arrival of the stream request. By then the POST has been
  // answered, so there is an app ID to print.
  auto r = t.env.runInterruptedWhen({"apps", "create", "blog", "--template", "nextjs", "--wait", "--json"},
                                    [&] { return t.server.received("GET", "/v1/builds/b1/logs/stream"); });
  // 130 follows the shell convention for Ctrl-C: 128 plus signal number 2.
  EXPECT_EQ(r.code, 130);
  auto doc = parseJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ((*doc)["app"]["id"], kNewApp);
  EXPECT_EQ((*doc)["deployment"]["id"], "d1");
  EXPECT_TRUE(r.err.ends_with(
      "Canceled.\nThe deployment keeps running on the server. Follow it with: tavro deployments blog\n"
      "Or follow it to the end: tavro watch blog\n"))
      << r.err;
}

}  // namespace
}  // namespace tavro
