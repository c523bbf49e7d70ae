// What a server (or a configuration file) names reaches the terminal without driving it: every
// listing, field list, picker and line that shows such a name, and the documents and values a
// script reads stay byte-exact.
#include <gtest/gtest.h>

#include <functional>

#include "commands/deploy_fixture.hpp"

namespace tavro {
namespace {

using testing::Answer;
using testing::ApiEnv;

const std::string kAcme = "11111111-1111-4111-8111-111111111111";
const std::string kWeb = "33333333-3333-4333-8333-333333333333";

// A window-title escape ended by BEL, then the one-byte C1 CSI clearing the screen; as JSON and as
// the terminal must show it.
const std::string kHostile = R"(x\u001b]0;owned\u0007\u009b2J)";
const std::string kShown = "x?]0;owned??2J";

bool drivesTheTerminal(const std::string& text) {
  return text.find('\x1b') != std::string::npos || text.find('\a') != std::string::npos ||
         text.find("\xc2\x9b") != std::string::npos || text.find('\r') != std::string::npos;
}

std::string items(const std::string& item) {
  return R"({"items":[)" + item + "]}";
}

TEST(TerminalSafety, ServerNamesAreShownNotObeyed) {
  const std::string hostileApp = R"({"id":")" + kWeb + R"(","org_id":")" + kAcme + R"(","name":")" +
                                 kHostile + R"(","source_type":"github","repo":")" + kHostile +
                                 R"(","status":")" + kHostile + R"(","url":"https://web.test"})";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::function<void(ApiEnv&)> serve;
    std::string orgSlug = "acme";
    std::string typed;  // given: standard input is a terminal
    int code = 0;
  } cases[] = {
      {"orgs",
       {"orgs"},
       [](ApiEnv& t) {
         t.get("/v1/orgs", items(R"({"id":")" + kAcme + R"(","slug":")" + kHostile + R"(","name":")" +
                                 kHostile + R"(","role":")" + kHostile + R"("})"));
       }},
      {"apps", {"apps"}, [&](ApiEnv& t) { t.get("/v1/orgs/" + kAcme + "/apps", items(hostileApp)); }},
      {"apps info", {"apps", "info", kWeb}, [&](ApiEnv& t) { t.get("/v1/apps/" + kWeb, hostileApp); }},
      {"domains",
       {"domains", kWeb},
       [](ApiEnv& t) {
         t.get("/v1/apps/" + kWeb + "/domains",
               items(R"({"id":"dom-1","hostname":")" + kHostile + R"(","kind":"custom","dns_status":")" +
                     kHostile + R"(","dns_message":")" + kHostile + R"(","cert_status":"none"})"));
       }},
      {"db",
       {"db"},
       [](ApiEnv& t) {
         t.get("/v1/orgs/" + kAcme + "/databases",
               items(R"({"id":"55555555-5555-4555-8555-555555555555","name":")" + kHostile +
                     R"(","kind":"postgresql","status":")" + kHostile +
                     R"(","created_at":"2026-12-07T10:00:00Z"})"));
       }},
      {"deployments",
       {"deployments", kWeb},
       [](ApiEnv& t) {
         t.get("/v1/apps/" + kWeb, R"({"id":")" + kWeb + R"(","name":"web"})");
         t.get("/v1/apps/" + kWeb + "/deployments",
               items(R"({"id":"d1","status":")" + kHostile + R"(","trigger":")" + kHostile +
                     R"(","created_at":"2026-12-07T10:00:00Z","build":{"commit_message":")" + kHostile +
                     R"("}})"));
       }},
      {"env",
       {"env", "-a", kWeb},
       [](ApiEnv& t) {
         t.get("/v1/apps/" + kWeb + "/env", items(R"({"key":")" + kHostile + R"(","value":")" + kHostile +
                                                  R"(","source":")" + kHostile + R"("})"));
       }},
      {"the link picker's heading and names",
       {"link"},
       [&](ApiEnv& t) {
         t.get("/v1/orgs/" + kAcme + "/apps", items(hostileApp));
         t.get("/v1/apps/" + kWeb, hostileApp);
       },
       kHostile,
       "1\n"},
      {"the line after an orgs use pick",
       {"orgs", "use"},
       [](ApiEnv& t) {
         t.get("/v1/orgs", items(R"({"id":")" + kAcme + R"(","slug":")" + kHostile + R"(","name":")" +
                                 kHostile + R"("})"));
       },
       "acme",
       "1\n"},
      {"an app not found in the organization",
       {"apps", "info", "nope"},
       [&](ApiEnv& t) { t.get("/v1/orgs/" + kAcme + "/apps", items(hostileApp)); },
       kHostile,
       "",
       1},
  };
  for (const auto& c : cases) {
    for (const char* lang : {"id", "en"}) {
      SCOPED_TRACE(c.name + " (" + lang + ")");
      ApiEnv t;
      t.signIn(kAcme, c.orgSlug);
      t.env.vars["TAVROHUB_LANG"] = lang;
      t.env.stdinTTY = t.env.stderrTTY = !c.typed.empty();
      t.env.stdinText = c.typed;
      c.serve(t);
      auto r = t.run(c.args);
      EXPECT_EQ(r.code, c.code) << r.err;
      EXPECT_FALSE(drivesTheTerminal(r.out)) << r.out;
      EXPECT_FALSE(drivesTheTerminal(r.err)) << r.err;
      EXPECT_NE((r.out + r.err).find(kShown), std::string::npos) << r.out << r.err;
    }
  }
}

// Under --json, and for a variable's value, the bytes are the server's: a script reads them.
TEST(TerminalSafety, DocumentsAndValuesStayExact) {
  ApiEnv t;
  t.signIn(kAcme, "acme");
  t.get("/v1/apps/" + kWeb + "/env", items(R"({"key":"K","value":")" + kHostile + R"("})"));
  auto got = t.run({"env", "get", "K", "-a", kWeb});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.out,
            "x\x1b]0;owned\a\xc2\x9b"
            "2J\n");
  t.get("/v1/apps/" + kWeb + "/env", items(R"({"key":"K","value":")" + kHostile + R"("})"));
  auto json = t.run({"env", "-a", kWeb, "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  // JSON escapes the C0 controls and carries the C1 one as its UTF-8 bytes.
  EXPECT_NE(json.out.find(R"("value": "x\u001b]0;owned\u0007)"
                          "\xc2\x9b"
                          R"(2J")"),
            std::string::npos)
      << json.out;
}

TEST(TerminalSafety, TheDetectionBlockShowsTheServersWords) {
  deploytest::Deploy t;
  t.env.vars["TAVROHUB_LANG"] = "en";
  t.env.tmp().write("work/.tavro/app.json",
                    R"({"app_id":")" + deploytest::kApp + R"(","org_id":")" + deploytest::kOrg + R"("})");
  t.env.tmp().write("work/index.html", "<h1>hi</h1>");
  t.get("/v1/apps/" + deploytest::kApp, deploytest::appDetail("upload"));
  t.uploadFlow(R"({"upload_id":"up1","status":"ok","detection":{"framework":"django","start_command":)"
               R"("gunicorn )" +
               kHostile + R"(.wsgi","notes":[")" + kHostile + R"("]}})");
  t.started();
  auto r = t.run({"deploy", "--no-wait"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  Start:  gunicorn " + kShown + ".wsgi\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  - " + kShown + "\n"), std::string::npos) << r.out;
  EXPECT_FALSE(drivesTheTerminal(r.out)) << r.out;
}

}  // namespace
}  // namespace tavro
