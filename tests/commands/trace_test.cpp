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

}  // namespace
}  // namespace tavro
