#include <gtest/gtest.h>

#include <functional>

#include "commands/deploy_fixture.hpp"

namespace tavro {
namespace {

using namespace deploytest;  // NOLINT: the fixture of these tests
using std::chrono::milliseconds;
using testing::Answer;

// A running deployment, the latest by default, is followed as deploy follows it: the build log, the
// status, the ending.
TEST(WatchCommand, FollowsTheLatestDeploymentToLive) {
  Watch w;
  w.history({kD1});
  w.get("/v1/deployments/" + kD1, deployment(kD1, "building"));
  w.buildLog();
  w.get("/v1/deployments/" + kD1, deployment(kD1, "deploying"));
  w.get("/v1/deployments/" + kD1, deployment(kD1, "live"));
  auto r = w.run({"watch", "-a", kApp, "--lang", "en"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "Following deployment " + kD1 +
          " (building)…\n==> build\nnpm ci\nnpm run build\nDone. The app is live at https://web.test\n");
  EXPECT_EQ(r.err, "Status: starting the new version\nStatus: live\n");
}

// A deployment that already ended shows its whole build log and its ending: a failed one exits 1.
TEST(WatchCommand, AnEndedDeploymentShowsItsLogAndEnding) {
  Watch t;
  t.history({kD2, kD1});
  t.get("/v1/deployments/" + kD1, deployment(kD1, "failed"));
  t.buildLog();
  t.get("/v1/deployments/" + kD1, deployment(kD1, "failed"));
  auto r = t.run({"watch", "-a", kApp, "-d", "d1aa", "--lang", "en"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("==> build\nnpm ci\nnpm run build\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Status: failed\nError: Deployment failed\n"), std::string::npos) << r.err;
}

TEST(WatchCommand, PrefixesAndErrors) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  std::vector<Case> cases = {
      {"ambiguous",
       {"-d", "d1aa"},
       2,
       "Error: the prefix d1aa matches several deployments; type more of it\n"},
      {"unknown",
       {"-d", "ffff"},
       1,
       "Error: deployment ffff not found in the history of web\nSuggestion: See the history: tavro "
       "deployments "
       "web\n"},
      {"too short",
       {"-d", "d1"},
       2,
       "Error: -d is too short; give the deployment ID or at least its first 4 characters\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Watch t;
    if (c.name != "too short") t.history({kD2, kD1, "d1aa0000-0000-4000-8000-000000000003"});
    std::vector<std::string> args = {"watch", "-a", kApp, "--lang", "en"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = t.run(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  Watch none;
  none.history({});
  auto r = none.run({"watch", "-a", kApp, "--lang", "en"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Error: web has no deployments yet\nSuggestion: Start one with: tavro deploy\n");
}

// A server may leave the build log of an ended deployment open without a word: once the log has been
// silent a while the watch asks for the deployment, opens the log again while it runs, and goes on to
// its ending once it has ended.
TEST(WatchCommand, ASilentBuildLogEndsWhenTheDeploymentHas) {
  Watch t;
  t.env.quietLogCheck = milliseconds(100);
  t.history({kD1});
  t.get("/v1/deployments/" + kD1, deployment(kD1, "building"));
  t.server.on("GET", "/v1/builds/b1/logs/stream", Answer::quietEventStream());
  t.get("/v1/deployments/" + kD1, deployment(kD1, "building"));  // silent, still running: the log again
  t.server.on("GET", "/v1/builds/b1/logs/stream", Answer::quietEventStream());
  t.get("/v1/deployments/" + kD1, deployment(kD1, "live"));  // silent and ended: the log is over
  t.get("/v1/deployments/" + kD1, deployment(kD1, "live"));
  auto r = t.run({"watch", "-a", kApp, "--lang", "en"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Following deployment " + kD1 + " (building)…\nDone. The app is live at https://web.test\n");
  EXPECT_EQ(r.err, "Status: live\n");
}

// Ctrl-C while a deployment is watched, from deploy or from watch, ends the run with 130 and leaves
// the deployment running, saying how to follow it.
TEST(DeployWatch, CtrlCWhileWatchingLeavesTheDeploymentRunning) {
  struct Case {
    std::string name;
    std::function<testing::RunResult()> interrupt;
  };
  std::vector<Case> cases = {
      {"deploy",
       [] {
         Deploy t;
         t.get("/v1/apps/" + kApp, appDetail("image", R"(,"image":"i")"));
         t.started(R"({"id":"d1","status":"queued","build_id":"b1"})");
         t.server.on("GET", "/v1/builds/b1/logs/stream", Answer::quietEventStream());
         return t.env.runInterruptedWhen({"deploy", "-a", kApp, "--lang", "en"}, [&] {
           return t.server.received("GET", "/v1/builds/b1/logs/stream");
         });
       }},
      {"watch",
       [] {
         Watch t;
         t.history({kD1});
         t.get("/v1/deployments/" + kD1, deployment(kD1, "building"));
         t.server.on("GET", "/v1/builds/b1/logs/stream", Answer::quietEventStream());
         return t.env.runInterruptedWhen({"watch", "-a", kApp, "--lang", "en"}, [&] {
           return t.server.received("GET", "/v1/builds/b1/logs/stream");
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.interrupt();
    EXPECT_EQ(r.code, 130);
    EXPECT_TRUE(r.err.ends_with(
        "Canceled.\nThe deployment keeps running on the server. Follow it with: tavro deployments web\n"
        "Or follow it to the end: tavro watch web\n"))
        << r.err;
  }
}

}  // namespace
}  // namespace tavro
