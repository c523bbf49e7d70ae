#include <gtest/gtest.h>

#include <regex>

#include "support/api_env.hpp"

namespace tavro {
namespace {

using testing::Answer;
using testing::ApiEnv;

const std::string kApp = "33333333-3333-4333-8333-333333333333";
const std::string kOrg = "11111111-1111-4111-8111-111111111111";

// The trace lines of a run's standard error, with their timings made constant.
std::string traceOf(const std::string& err) {
  std::string out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("[trace] ")) out += std::regex_replace(line, std::regex("\\d+ ms"), "T ms") + "\n";
  return out;
}

struct Traced : ApiEnv {
  explicit Traced(const std::string& level) {
    signIn(kOrg, "acme");
    env.vars["TAVROHUB_DEBUG"] = level;
  }
};

// Each request and each answer is one line; a retry says how long it waits and why, and the next
// request says which attempt it is. Nothing is traced unless asked for.
TEST(HttpTrace, RequestsAnswersAndRetries) {
  Traced t("1");
  t.server.on("GET", "/v1/apps/" + kApp + "/env",
              Answer::json(503, R"({"status":503,"code":"unavailable","message":"x","message_en":"x"})"));
  t.get("/v1/apps/" + kApp + "/env", R"({"items":[]})");
  auto r = t.run({"env", "-a", kApp, "--lang", "en"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string url = t.server.url() + "/v1/apps/" + kApp + "/env";
  EXPECT_EQ(traceOf(r.err), "[trace] → GET " + url + " (attempt 1, 0 B sent)\n" + "[trace] ← 503 GET " + url +
                                " (attempt 1, headers after T ms), 66 B received in T ms\n" +
                                "[trace] retry: attempt 2 in T ms, after: unavailable (HTTP 503): x\n" +
                                "[trace] → GET " + url + " (attempt 2, 0 B sent)\n" + "[trace] ← 200 GET " +
                                url + " (attempt 2, headers after T ms), 12 B received in T ms\n");

  ApiEnv quiet;
  quiet.signIn(kOrg, "acme");
  quiet.get("/v1/apps/" + kApp + "/env", R"({"items":[]})");
  auto q = quiet.run({"env", "-a", kApp});
  EXPECT_EQ(q.err.find("[trace]"), std::string::npos) << q.err;
}

// With headers (level 2) the token and cookies are "[redacted]"; a storage address shows no signed
// query; no body (a revealed value) is ever shown; an idempotency key is.
TEST(HttpTrace, NeverShowsSecrets) {
  Traced t("2");
  Answer revealed = Answer::json(200, R"({"items":[{"key":"K","value":"v4lue-revealed","is_secret":true}]})");
  revealed.headers = {{"Set-Cookie", "session=c00kie"}};
  t.server.on("GET", "/v1/apps/" + kApp + "/env", revealed);
  auto r = t.run({"env", "get", "K", "--reveal", "-a", kApp});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "v4lue-revealed\n");
  for (const char* secret : {"tavro_pat_stored", "c00kie", "v4lue-revealed"})
    EXPECT_EQ(r.err.find(secret), std::string::npos) << secret << "\n" << r.err;
  EXPECT_NE(r.err.find("[trace]   > Authorization: [redacted]\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[trace]   < Set-Cookie: [redacted]\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/env?reveal=true (attempt 1"), std::string::npos) << r.err;  // the API's query

  Traced d("1");
  d.env.tmp().write("work/site/index.html", "x");
  d.get("/v1/apps/" + kApp,
        R"({"id":")" + kApp + R"(","org_id":")" + kOrg + R"(","name":"web","source_type":"upload"})");
  d.server.on("POST", "/v1/apps/" + kApp + "/uploads",
              Answer::json(200, R"({"upload_id":"up1","url":"/storage/up1?expires=9&sig=s1gnature"})"));
  d.server.on("PUT", "/storage/up1", Answer::json(200, ""));
  d.server.on("POST", "/v1/orgs/" + kOrg + "/uploads/up1/complete",
              Answer::json(200, R"({"upload_id":"up1","status":"ok"})"));
  d.server.on("POST", "/v1/apps/" + kApp + "/deployments",
              Answer::json(201, R"({"id":"d1","status":"queued"})"));
  auto u = d.run({"deploy", "-a", kApp, "--dir", "site", "--no-wait"});
  ASSERT_EQ(u.code, 0) << u.err;
  EXPECT_EQ(u.err.find("s1gnature"), std::string::npos) << u.err;
  EXPECT_NE(u.err.find("[trace] → PUT " + d.server.url() + "/storage/up1?… (attempt 1, "), std::string::npos)
      << u.err;
  EXPECT_TRUE(
      std::regex_search(u.err, std::regex("→ POST \\S+/deployments \\(attempt 1, key [0-9a-f-]{36}-3, ")))
      << u.err;
}

// A server that echoes the token back in a header gets it blotted out; a password in the API address
// is shown neither in the trace nor in the error report; a header that would drive the terminal is
// shown without its control characters.
TEST(HttpTrace, NeitherAnEchoedTokenNorTheAddressPasswordIsShown) {
  Traced t("2");
  Answer echo = Answer::json(401, R"({"status":401,"code":"unauthorized","message":"x","message_en":"x"})");
  echo.headers = {{"X-Echo-Token", "Bearer tavro_pat_stored"},
                  {"WWW-Authenticate", "Bearer realm=\"tavro_pat_stored\""},
                  {"X-Colour", "\x1b[35mpink"}};
  t.server.on("GET", "/v1/apps/" + kApp + "/env", echo);
  std::string url = t.server.url();
  t.env.vars["TAVROHUB_API_URL"] = url.substr(0, 7) + "ani:s3cretpass@" + url.substr(7);
  auto r = t.run({"env", "-a", kApp, "--lang", "en"});
  EXPECT_EQ(r.code, 1);
  for (const char* secret : {"tavro_pat_stored", "s3cretpass", "\x1b"})
    EXPECT_EQ(r.err.find(secret), std::string::npos) << secret << "\n" << r.err;
  EXPECT_NE(r.err.find("[trace]   < X-Echo-Token: Bearer [token]\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[trace] → GET " + url + "/v1/apps/" + kApp + "/env (attempt 1"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("[trace]   < X-Colour: ?[35mpink\n"), std::string::npos) << r.err;

  Traced offline("1");
  offline.env.vars["TAVROHUB_API_URL"] = "http://ani:s3cretpass@127.0.0.1:1";
  auto o = offline.run({"env", "-a", kApp, "--lang", "en"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err.find("s3cretpass"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("Error: cannot reach the API at http://127.0.0.1:1: "), std::string::npos) << o.err;
}

}  // namespace
}  // namespace tavro
