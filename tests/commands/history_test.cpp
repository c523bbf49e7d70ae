/*
 * Checks how the deployment history is shown and how a rollback picks its target. previousLive is
 * tested directly on built lists; the deployments and rollback commands run against a test server
 * whose answers are registered before the run. The tests then read back the recorded requests as
 * well as the output, since the limit sent and the deployment_id posted show which choice was
 * made. Histories are listed newest first, and kC is the current deployment unless a case says
 * otherwise.
 */
#include "commands/history.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/api_env.hpp"
#include "support/time_zone.hpp"

namespace tavro {
namespace {

using testing::Answer;
using testing::ApiEnv;

// The three deployment IDs differ from their first character on, so a four-character prefix such
// as "bbbb" picks out one of them.
const std::string kWeb = "33333333-3333-4333-8333-333333333333";
const std::string kA = "aaaa1111-0000-4000-8000-000000000001";
const std::string kB = "bbbb2222-0000-4000-8000-000000000002";
const std::string kC = "cccc3333-0000-4000-8000-000000000003";

api::Deployment deployment(const std::string& id, const std::string& status,
                           const std::string& image = "img") {
  api::Deployment d;
  d.ID = id;
  d.Status = status;
  d.Image = image;
  return d;
}

// Eligible is a deployment listed after the current one, with status live or superseded and a
// non-empty image. In the second case "d" stands before kC and is passed over, kB failed, so kA is
// the answer. With the current ID empty or not in the list, the search covers the whole list.
TEST(PreviousLive, TheNewestEarlierDeploymentThatWentLiveWithAnImage) {
  struct Case {
    const char* name;
    std::vector<api::Deployment> history;
    std::string current;
    std::optional<std::string> want;
  };
  std::vector<Case> cases = {
      {"the one before the current",
       {deployment(kC, "live"), deployment(kB, "superseded"), deployment(kA, "superseded")},
       kC,
       kB},
      {"newer ones and failed ones are not eligible",
       {deployment("d", "failed"), deployment(kC, "live"), deployment(kB, "failed"),
        deployment(kA, "superseded")},
       kC,
       kA},
      {"no current deployment: the whole list", {deployment(kB, "failed"), deployment(kA, "live")}, "", kA},
      {"without an image nothing qualifies",
       {deployment(kC, "live"), deployment(kB, "superseded", ""), deployment(kA, "canceled")},
       kC,
       std::nullopt},
      {"a current one outside the history",
       {deployment(kB, "live"), deployment(kA, "superseded")},
       "elsewhere",
       kB},
  };
  for (const auto& c : cases) EXPECT_EQ(previousLive(c.history, c.current), c.want) << c.name;
}

// extra is spliced in before the closing brace, so it must be empty or begin with a comma.
std::string item(const std::string& id, const std::string& status, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","status":")" + status +
         R"(","trigger":"cli","image":"img","created_at":"2026-12-07T10:00:00Z")" + extra + "}";
}
std::string listOf(const std::vector<std::string>& items) {
  std::string out = R"({"items":[)";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]}";
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Created times are printed in local time; a fixed UTC zone makes 10:00:00Z show as 10:00 on
    // every machine.
    testing::ScopedTimeZone::set("UTC0");
    t.signIn();
    t.env.vars["TAVROHUB_LANG"] = "en";
  }
  // The zone belongs to the process, not to the fixture, so it is taken back before other tests
  // run.
  void TearDown() override { testing::ScopedTimeZone::unset(); }
  void app(const std::string& currentID = kC) {
    t.get("/v1/apps/" + kWeb, R"({"id":")" + kWeb +
                                  R"(","name":"web","url":"https://web.test","current_deployment_id":")" +
                                  currentID + R"("})");
  }
  // The target includes the query string, which is how the tests see the limit. An empty list is
  // handled first because back() on it would be undefined.
  std::string lastTarget() {
    auto requests = t.server.requests();
    return requests.empty() ? "" : requests.back().target;
  }
  ApiEnv t;
};

TEST_F(HistoryTest, TableMarksTheServingDeploymentAndExplainsEachRow) {
  app();
  // Far longer than the column allows: the 200 characters are cut to 79 plus the ellipsis, 80 in
  // total.
  std::string longError(200, 'x');
  t.get(
      "/v1/apps/" + kWeb + "/deployments",
      listOf(
          {item(kC, "live", R"(,"rollback_of":")" + kA + "\""),
           item(
               kB, "failed",
               R"(,"build":{"commit_sha":"0123456789abcdef","commit_message":"Fix the cart\n\nLonger text","error":{"message":"gagal","message_en":")" +
                   longError + R"("}})"),
           item(kA, "superseded", R"(,"build":{"commit_sha":"abc","commit_message":"  short  "})")}));
  auto r = t.run({"deployments", kWeb, "-n", "5"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lastTarget(), "/v1/apps/" + kWeb + "/deployments?limit=5");
  std::string want79 = std::string(79, 'x') + "…";
  // The star marks the row whose ID equals current_deployment_id. Details shorten IDs to 8
  // characters and commits to 7, take the first line of the commit message, and prefer message_en
  // over message in English. In the last row "abc" is followed by the separating space and the
  // message's own two leading spaces; its trailing ones are gone.
  EXPECT_EQ(r.out,
            "   ID                                    STATUS      TRIGGER  CREATED           DETAILS\n"
            "*  " +
                kC +
                "  live        cli      2026-12-07 10:00  rollback to aaaa1111\n"
                "   " +
                kB + "  failed      cli      2026-12-07 10:00  0123456 Fix the cart · " + want79 +
                "\n"
                "   " +
                kA + "  superseded  cli      2026-12-07 10:00  abc   short\n");
}

TEST_F(HistoryTest, JsonEmptyAndTheLimitLeftToTheServer) {
  app();
  t.get("/v1/apps/" + kWeb + "/deployments", listOf({}));
  // A limit of 0 means none is sent, so the target checked below has no query and the server's
  // default applies.
  auto json = t.run({"releases", "--app", kWeb, "--json", "--limit", "0"});
  EXPECT_EQ(json.out, "[]\n");
  EXPECT_EQ(lastTarget(), "/v1/apps/" + kWeb + "/deployments");
  app();
  t.get("/v1/apps/" + kWeb + "/deployments", listOf({}));
  EXPECT_EQ(t.run({"deployments", kWeb, "--lang", "id"}).out,
            "Belum ada deploy. Mulai dengan: tavro deploy\n");
  // Naming the app both ways is a usage error, exit code 2, not the 1 of a failed lookup.
  auto twice = t.run({"deployments", kWeb, "--app", "api"});
  EXPECT_EQ(twice.code, 2);
  EXPECT_TRUE(twice.err.starts_with("Error: name the app once: as an argument or with --app\n")) << twice.err;
}

TEST_F(HistoryTest, RollbackTargetsTheEarlierLiveDeploymentAndWatchesIt) {
  app();
  t.get("/v1/apps/" + kWeb + "/deployments",
        listOf({item(kC, "live"), item(kB, "superseded"), item(kA, "superseded")}));
  t.server.on("POST", "/v1/apps/" + kWeb + "/rollback", Answer::json(201, item("new", "queued")));
  // The rollback is answered as queued, but this answer is already live, so the watch can reach
  // its end.
  t.get("/v1/deployments/new", item("new", "live", R"(,"url":"https://web.test/")"));
  auto r = t.run({"rollback", kWeb});
  ASSERT_EQ(r.code, 0) << r.err;
  // Requests are recorded in order: the app at 0, its history at 1, the rollback at 2. An extra
  // request before these would shift the indexes.
  EXPECT_EQ(t.server.requests()[1].target, "/v1/apps/" + kWeb + "/deployments?limit=100");
  EXPECT_EQ(t.server.requests()[2].body, R"({"deployment_id":")" + kB + R"("})");
  EXPECT_TRUE(r.out.starts_with("Rolling web back to deployment " + kB + "…\nDeployment new started.\n"))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("Rolled back. The app is live at https://web.test/\n")) << r.out;
}

TEST(Rollback, TargetByPrefixOrFullID) {
  struct Case {
    std::string to;
    int code;
    std::string err;     // standard error
    std::string target;  // the deployment asked for, when the rollback is sent
    // False where the outcome must not depend on the history: a prefix under 4 characters is
    // refused, and a full ID is sent as given, even one not among the items.
    bool readsHistory;
  };
  // Shares its first eight characters with kA, so "aaaa" is ambiguous. It is a failed deployment,
  // and it still counts as a match.
  const std::string other = "aaaa1111-0000-4000-8000-000000000002";
  std::vector<Case> cases = {
      {"abc", 2, "Error: --to is too short; give the deployment ID or at least its first 4 characters\n", "",
       false},
      {" bbbb ", 0, "", kB, true},
      {"cccc3333-0000-4000-8000-000000000009", 0, "", "cccc3333-0000-4000-8000-000000000009", false},
      {"dddd", 1,
       "Error: deployment dddd not found in the history of web\nSuggestion: See the history: tavro "
       "deployments web\n",
       "", true},
      {"BBBB", 1,
       "Error: deployment BBBB not found in the history of web\nSuggestion: See the history: tavro "
       "deployments web\n",
       "", true},
      {"aaaa", 2, "Error: the prefix aaaa matches several deployments; type more of it\n", "", true},
  };
  for (const auto& c : cases) {
    // A fresh server per case keeps the requests of one out of the next.
    ApiEnv t;
    t.signIn();
    t.env.vars["TAVROHUB_LANG"] = "en";
    t.get("/v1/apps/" + kWeb,
          R"({"id":")" + kWeb + R"(","name":"web","current_deployment_id":")" + kC + R"("})");
    if (c.readsHistory) {
      t.get("/v1/apps/" + kWeb + "/deployments", listOf({item(kC, "live"), item(kB, "superseded"),
                                                         item(kA, "superseded"), item(other, "failed")}));
    }
    if (!c.target.empty())
      t.server.on("POST", "/v1/apps/" + kWeb + "/rollback", Answer::json(201, item("new", "queued")));
    auto r = t.run({"rollback", kWeb, "--to", c.to, "--no-wait"});
    EXPECT_EQ(r.code, c.code) << c.to << r.err;
    if (c.code != 0) {
      EXPECT_TRUE(r.err.starts_with(c.err)) << c.to << "\n" << r.err;
    } else {
      // That the rollback is the last request also shows that --no-wait follows up with no status
      // read.
      EXPECT_EQ(t.server.requests().back().body, R"({"deployment_id":")" + c.target + R"("})") << c.to;
      EXPECT_TRUE(
          r.out.ends_with("Deployment new started.\nFollow it with: tavro deployments web\nOr follow it to "
                          "the end: tavro watch web\n"))
          << r.out;
    }
  }
}

// kC is the current deployment and kB failed, which leaves no candidate. No language is set, so
// the messages are the Indonesian ones.
TEST(Rollback, NothingEarlierToRollBackTo) {
  ApiEnv t;
  t.signIn();
  t.get("/v1/apps/" + kWeb,
        R"({"id":")" + kWeb + R"(","name":"web","current_deployment_id":")" + kC + R"("})");
  t.get("/v1/apps/" + kWeb + "/deployments", listOf({item(kC, "live"), item(kB, "failed")}));
  auto r = t.run({"rollback", kWeb});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "Error: tidak ada deploy sebelumnya yang bisa dipakai untuk rollback\n"
            "Saran: Hanya deploy yang pernah live yang bisa dipakai. Lihat riwayat: tavro deployments web\n");
}

}  // namespace
}  // namespace tavro
