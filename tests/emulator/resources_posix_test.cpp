// The emulator's platform behaviour behind the API: sources, builds, rollbacks, variables, domains,
// databases and application logs, each where the emulator decides something.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "emulator/emulator.hpp"
#include "emulator/http_util.hpp"

namespace tavro::emulator {
namespace {

const std::string kToken = "tavro_pat_emulator_test";
const std::string kPersonal = "9a1c2b3d-0000-4000-8000-0000000000a1";
// A second organisation, needed because GitHub installations belong to one organisation: the tests
// use number 1001 here and expect it to be refused for kPersonal.
const std::string kTeam = "9a1c2b3d-0000-4000-8000-0000000000a2";

struct Answer {
  // Stays 0 when no response arrived, which no expected status can equal.
  int status = 0;
  // Null for an empty body, the raw text as a JSON string when it does not parse.
  Json body;
};

// A fast emulator (builds take milliseconds) on a free loopback port.
class Platform {
 public:
  // By the time this body runs all members are built, so the serving thread has been started and
  // waiting for it can end. The speed is the last option: higher means shorter builds.
  explicit Platform(double speed) : emulator_(Options{"127.0.0.1", 0, kToken, "", "", speed}) {
    emulator_.waitUntilServing();
    http_.set_default_headers({{"Authorization", "Bearer " + kToken}});
  }
  ~Platform() {
    // Has to come before the join, which waits for serve() to return.
    emulator_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  httplib::Client& http() { return http_; }

  Answer get(const std::string& path) { return answer(http_.Get(path.c_str())); }
  Answer post(const std::string& path, const std::string& body) {
    return answer(http_.Post(path.c_str(), body, "application/json"));
  }
  Answer put(const std::string& path, const std::string& body) {
    return answer(http_.Put(path.c_str(), body, "application/json"));
  }
  Answer del(const std::string& path) { return answer(http_.Delete(path.c_str())); }

  // Creates an app and returns the whole answer (the app and its first deployment, if any).
  Json create(const std::string& org, const std::string& body) {
    Answer a = post("/v1/orgs/" + org + "/apps", body);
    // Only records a failure and goes on, so the caller still gets the body, which may then be an
    // error without an "app".
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body;
  }
  // Polls the deployment until it has the status (or a final one) and returns it.
  Json waitFor(const std::string& id, const std::string& status) {
    // At most 500 rounds with 10 ms between them, so about 5 seconds plus the time of the
    // requests. After that a null value is returned, and the caller's check of the status fails.
    for (int i = 0; i < 500; ++i) {
      Json d = get("/v1/deployments/" + id).body;
      // "failed" ends the wait even when "live" was asked for, so callers that need the outcome
      // must look at the returned status.
      if (d["status"] == status || d["status"] == "failed") return d;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Json();
  }

 private:
  // Turns a response into an Answer without throwing: no connection gives status 0, and text that
  // is not JSON is kept as a string for the failure message.
  static Answer answer(const httplib::Result& r) {
    if (!r) return {};
    // Answers such as 204 have no body; reading them as "null" keeps them apart from text that
    // fails to parse.
    auto body = parseJSON(r->body.empty() ? "null" : r->body);
    return {r->status, body ? *body : Json(r->body)};
  }
  Emulator emulator_;
  // Declaration order is the start order: bind, then serve, then a client for the bound port.
  // Moving these members would use a port that is not known yet.
  int port_ = emulator_.bind();
  std::thread thread_{[this] { emulator_.serve(); }};
  httplib::Client http_{"127.0.0.1", port_};
};

// Handed out by pointer because the serving thread holds the address of the Platform, which
// therefore must not move.
std::unique_ptr<Platform> start(double speed = 100.0) {
  return std::make_unique<Platform>(speed);
}

// The field named by the first detail, or "" when the answer has no details, so a missing detail
// shows as a plain mismatch.
std::string detailLocation(const Answer& a) {
  return a.body.contains("details") ? a.body["details"][0].value("location", "") : "";
}

TEST(EmulatorSources, EverySourceButAnUploadDeploysAtOnce) {
  auto p = start();
  Json upload = p->create(kPersonal, R"({"name":"site","source":{"type":"upload"}})");
  // An upload has no files yet at this point, so there is nothing to deploy.
  EXPECT_FALSE(upload.contains("deployment"));

  Json tpl = p->create(kPersonal, R"({"name":"blog","source":{"type":"template","template":"nextjs"}})");
  ASSERT_TRUE(tpl.contains("deployment"));
  EXPECT_EQ(tpl["deployment"]["trigger"], "create");
  Json built = p->waitFor(tpl["deployment"]["id"], "live");
  EXPECT_EQ(built["status"], "live");
  EXPECT_EQ(built["build"]["status"], "succeeded");
  EXPECT_EQ(built["build"]["framework"], "nextjs");
  // A built image is named after the app; only the tag behind the colon is left open.
  EXPECT_TRUE(built["image"].get<std::string>().starts_with("registry.emulator.local/blog:"));
  EXPECT_TRUE(built["build"]["image_digest"].get<std::string>().starts_with("sha256:"));

  Json image = p->create(kPersonal, R"({"name":"proxy","source":{"type":"image","image":"nginx:1.27"}})");
  EXPECT_FALSE(image["deployment"].contains("build_id"));  // an image is not built
  EXPECT_EQ(p->waitFor(image["deployment"]["id"], "live")["image"], "nginx:1.27");
}

TEST(EmulatorSources, BadSourcesAreRefusedWithTheFieldThatIsWrong) {
  auto p = start();
  // The location is the path of the wrong field in the request body, as the answer must report it.
  struct Case {
    std::string org, source, location;
  };
  std::vector<Case> cases = {
      {kPersonal, R"({"type":"template","template":"rails"})", "source.template"},
      {kPersonal, R"({"type":"image","image":""})", "source.image"},
      {kTeam, R"({"type":"github","repo":"no-slash","installation_id":1001})", "source.repo"},
      {kTeam, R"({"type":"github","repo":"toko/api","installation_id":1002})", "source.installation_id"},
      {kPersonal, R"({"type":"github","repo":"toko/api","installation_id":1001})", "source.installation_id"},
      {kPersonal, R"({"type":"ftp"})", "source.type"},
  };
  for (const auto& c : cases) {
    // All rows use the name "web". If a refused request did leave an app behind, the following
    // ones could run into the duplicate name, and the list at the end would not be empty.
    Answer a = p->post("/v1/orgs/" + c.org + "/apps", R"({"name":"web","source":)" + c.source + "}");
    EXPECT_EQ(a.status, 422) << c.source;
    EXPECT_EQ(detailLocation(a), c.location) << c.source;
  }
  EXPECT_EQ(p->get("/v1/orgs/" + kPersonal + "/apps").body["items"].size(), 0u);  // nothing created
}

TEST(EmulatorSources, GitHubAppsBuildACommitOfTheirBranchOrTheGivenRef) {
  auto p = start();
  Answer installations = p->get("/v1/orgs/" + kTeam + "/github/installations");
  ASSERT_EQ(installations.body["items"].size(), 2u);
  EXPECT_EQ(installations.body["items"][1]["suspended"], true);
  // The answer must not carry the organisation's id inside an installation.
  EXPECT_FALSE(installations.body["items"][0].contains("org_id"));

  Json created = p->create(
      kTeam, R"({"name":"api","source":{"type":"github","repo":"toko/api","installation_id":1001}})");
  // The request named no branch, so "main" is what the emulator fills in.
  EXPECT_EQ(created["app"]["branch"], "main");
  std::string appID = created["app"]["id"];
  Json first = p->waitFor(created["deployment"]["id"], "live");
  std::string sha = first["build"]["commit_sha"];
  // The length of a Git SHA-1 in hexadecimal digits.
  EXPECT_EQ(sha.size(), 40u);
  EXPECT_FALSE(first["build"]["commit_message"].get<std::string>().empty());

  // Commits are made up but must be repeatable: the same branch has to give the same one each
  // time, and another ref a different one.
  Json again = p->post("/v1/apps/" + appID + "/deployments", "{}").body;
  EXPECT_EQ(again["build"]["commit_sha"], sha);  // the same branch, the same commit
  Json tagged = p->post("/v1/apps/" + appID + "/deployments", R"({"ref":"v2.0.0"})").body;
  EXPECT_NE(tagged["build"]["commit_sha"], sha);
}

TEST(EmulatorDeployments, ALaterLiveDeploymentSupersedesAndRollbackRerunsAnImage) {
  auto p = start();
  Json created = p->create(kPersonal, R"({"name":"proxy","source":{"type":"image","image":"nginx:1"}})");
  std::string appID = created["app"]["id"], first = created["deployment"]["id"];
  // The first must be live before the second starts; otherwise there would be nothing for the
  // second to supersede.
  p->waitFor(first, "live");
  Json second = p->post("/v1/apps/" + appID + "/deployments", "{}").body;
  p->waitFor(second["id"], "live");
  EXPECT_EQ(p->get("/v1/deployments/" + first).body["status"], "superseded");

  // A rollback does not revive the old deployment but adds a new one that refers to it, which is
  // why the answer is 201 and the history below has 3 entries: first, second and rollback.
  Answer rollback = p->post("/v1/apps/" + appID + "/rollback", R"({"deployment_id":")" + first + R"("})");
  ASSERT_EQ(rollback.status, 201);
  EXPECT_EQ(rollback.body["rollback_of"], first);
  EXPECT_EQ(rollback.body["trigger"], "rollback");
  EXPECT_EQ(rollback.body["image"], "nginx:1");
  p->waitFor(rollback.body["id"], "live");
  Json history = p->get("/v1/apps/" + appID + "/deployments").body["items"];
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0]["id"], rollback.body["id"]);  // newest first
  EXPECT_EQ(p->get("/v1/apps/" + appID + "/deployments?limit=1").body["items"].size(), 1u);

  // An id that does not exist is 404, while a body that is not an object is 400.
  EXPECT_EQ(p->post("/v1/apps/" + appID + "/rollback", R"({"deployment_id":"nope"})").status, 404);
  EXPECT_EQ(p->post("/v1/apps/" + appID + "/rollback", "[]").status, 400);
}

TEST(EmulatorDeployments, AFailedBuildCannotBeRolledBackTo) {
  auto p = start();
  Json created = p->create(kPersonal, R"({"name":"site","source":{"type":"upload"}})");
  std::string appID = created["app"]["id"];
  // An upload with nothing recognisable: a zip of one readme.
  const std::string zip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  // The archive has no entries at all: 4 signature bytes and 18 zeros make the 22-byte end record
  // of a zip. The announced size matches that.
  Json ticket = p->post("/v1/apps/" + appID + "/uploads", R"({"filename":"site.zip","size":22})").body;
  httplib::Client storage("127.0.0.1", p->port());
  ASSERT_EQ(storage.Put(ticket["url"].get<std::string>().c_str(), zip, "application/zip")->status, 200);
  Json done =
      p->post("/v1/orgs/" + kPersonal + "/uploads/" + ticket["upload_id"].get<std::string>() + "/complete",
              "")
          .body;
  // An empty zip is still a readable one, so the upload is accepted; the failure is meant to come
  // later, in the build.
  ASSERT_EQ(done["status"], "accepted") << done.dump();
  Json d = p->post("/v1/apps/" + appID + "/deployments",
                   R"({"upload_id":")" + done["upload_id"].get<std::string>() + R"("})")
               .body;
  // Asks for "live" but gets the deployment back as soon as it is "failed".
  Json failed = p->waitFor(d["id"], "live");
  EXPECT_EQ(failed["status"], "failed");
  EXPECT_EQ(failed["error"]["code"], "build_failed");
  EXPECT_EQ(failed["build"]["status"], "failed");
  EXPECT_FALSE(failed.contains("image"));
  Answer refused = p->post("/v1/apps/" + appID + "/rollback",
                           R"({"deployment_id":")" + d["id"].get<std::string>() + R"("})");
  // The deployment exists, so this is not a 404: it has no image that could be run again.
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body["code"], "rollback_target_invalid");
}

TEST(EmulatorEnv, SecretsAreMaskedAndAppliedChangesRedeployTheLiveImage) {
  auto p = start(5.0);  // slow enough that the first change comes before anything is live
  Json created = p->create(kPersonal, R"({"name":"proxy","source":{"type":"image","image":"nginx:1"}})");
  std::string appID = created["app"]["id"], env = "/v1/apps/" + appID + "/env";

  // Nothing live yet: an applied change starts nothing.
  Answer early = p->put(env, R"({"vars":[{"key":"DEBUG","value":"1"}],"apply":true})");
  // DEBUG is stored all the same; only the deployment is left out.
  EXPECT_FALSE(early.body.contains("deployment"));
  p->waitFor(created["deployment"]["id"], "live");

  Answer set = p->put(
      env, R"({"vars":[{"key":"API_KEY","value":"s3cret"},{"key":"DEBUG","value":"0"}],"apply":true})");
  ASSERT_EQ(set.status, 200);
  // With something live, the change starts a deployment of the same image, so new variables reach
  // the app without a build.
  EXPECT_EQ(set.body["deployment"]["trigger"], "config");
  EXPECT_EQ(set.body["deployment"]["image"], "nginx:1");
  Json vars = set.body["vars"];
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0]["key"], "DEBUG");  // kept in place, value replaced
  EXPECT_EQ(vars[0]["value"], "0");
  // The request did not mark API_KEY as a secret; the emulator decided that itself, while DEBUG is
  // shown in the clear.
  EXPECT_EQ(vars[1]["is_secret"], true);
  EXPECT_EQ(vars[1]["value"], "••••••••");
  EXPECT_EQ(p->get(env + "?reveal=true").body["items"][1]["value"], "s3cret");

  Answer saved = p->put(env, R"({"vars":[{"key":"X","value":"1"}],"apply":false})");
  EXPECT_FALSE(saved.body.contains("deployment"));
  // A key may not start with a digit. That is a readable but unacceptable value (422), whereas
  // "vars" as a string is the wrong shape (400).
  Answer badKey = p->put(env, R"({"vars":[{"key":"1X","value":"1"}],"apply":false})");
  EXPECT_EQ(badKey.status, 422);
  EXPECT_EQ(p->put(env, R"({"vars":"no"})").status, 400);
}

TEST(EmulatorEnv, UnsetIsAllOrNothingAndImportReadsAnEnvFile) {
  auto p = start();
  std::string appID = p->create(kPersonal, R"({"name":"site","source":{"type":"upload"}})")["app"]["id"];
  std::string env = "/v1/apps/" + appID + "/env";
  p->put(env, R"({"vars":[{"key":"A","value":"1"},{"key":"B","value":"2"}],"apply":false})");
  // %2C is an escaped comma, so this names the keys A and NOPE in one parameter. One unknown key
  // refuses the whole request, and the answer says which.
  Answer missing = p->del(env + "?apply=false&key=A%2CNOPE");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body["details"][0]["value"], "NOPE");
  EXPECT_EQ(p->get(env).body["items"].size(), 2u);  // A is still there
  Answer removed = p->del(env + "?apply=false&key=A%2CB");
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(removed.body["vars"].size(), 0u);

  // Six lines yield three variables: the comment and the blank line are skipped. The others cover
  // the export prefix, both kinds of quotes, a CRLF line end and spaces around "=".
  Answer imported = p->post(
      env + "/import",
      R"({"content":"# comment\n\nexport NAME=\"Toko Saya\"\r\nPORT = 8080\nQUOTED='x'\n","apply":false})");
  ASSERT_EQ(imported.status, 200) << imported.body.dump();
  Json vars = imported.body["vars"];
  ASSERT_EQ(vars.size(), 3u);
  EXPECT_EQ(vars[0]["value"], "Toko Saya");
  EXPECT_EQ(vars[1]["key"], "PORT");
  EXPECT_EQ(vars[1]["value"], "8080");
  EXPECT_EQ(vars[2]["value"], "x");
  // A last line without a line end is an entry like any other.
  Answer unterminated = p->post(env + "/import", R"({"content":"LAST=end","apply":false})");
  ASSERT_EQ(unterminated.status, 200) << unterminated.body.dump();
  // Index 3, because an import adds to the three variables already there instead of replacing
  // them.
  EXPECT_EQ(unterminated.body["vars"][3]["key"], "LAST");
  EXPECT_EQ(unterminated.body["vars"][3]["value"], "end");
  Answer bad = p->post(env + "/import", R"({"content":"OK=1\njust words\n","apply":false})");
  EXPECT_EQ(bad.status, 422);
  // Lines are counted from 1: "OK=1" is the first, and "just words", which has no "=", is the
  // second.
  EXPECT_EQ(detailLocation(bad), "content:2");
}

// The emulator looks up no real DNS for this test to depend on: "toko.test" must verify and
// "shop.example.com" must stay pending, on any machine.
TEST(EmulatorDomains, InstructionsPairsAndTheVerificationRule) {
  auto p = start();
  std::string appID = p->create(kPersonal, R"({"name":"toko","source":{"type":"upload"}})")["app"]["id"];
  std::string domains = "/v1/apps/" + appID + "/domains";
  Answer added = p->post(domains, R"({"hostname":"toko.test","redirect_www":true})");
  ASSERT_EQ(added.status, 201);
  Json items = added.body["items"];
  // redirect_www turns one request into two domains, the name itself and its www form that
  // redirects to it.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["kind"], "custom");
  // The bare name gets an A record, while the www name below gets a CNAME to the app's own
  // address.
  EXPECT_EQ(items[0]["instructions"]["records"][0]["type"], "A");
  EXPECT_EQ(items[1]["hostname"], "www.toko.test");
  EXPECT_EQ(items[1]["kind"], "redirect");
  EXPECT_EQ(items[1]["redirect_to"], "toko.test");
  Json cname = items[1]["instructions"]["records"][0];
  EXPECT_EQ(cname["type"], "CNAME");
  EXPECT_EQ(cname["name"], "www");
  EXPECT_EQ(cname["value"], "toko.apps.localhost");
  EXPECT_NE(cname["purpose"].get<std::string>().find(" / "), std::string::npos);  // both languages

  Json verified = p->post("/v1/domains/" + items[0]["id"].get<std::string>() + "/verify", "").body;
  EXPECT_EQ(verified["dns_status"], "verified");
  EXPECT_EQ(verified["cert_status"], "issued");
  EXPECT_TRUE(verified.contains("dns_checked_at"));

  Json other = p->post(domains, R"({"hostname":"shop.example.com"})").body["items"][0];
  Json pending = p->post("/v1/domains/" + other["id"].get<std::string>() + "/verify", "").body;
  // Not finding the records is no error: the domain stays attached as pending and can be checked
  // again.
  EXPECT_EQ(pending["dns_status"], "pending");
  EXPECT_EQ(pending["dns_message"], "Record DNS belum ditemukan / DNS records not found yet");

  EXPECT_EQ(p->post(domains, R"({"hostname":"toko.test"})").status, 409);
  EXPECT_EQ(p->post(domains, R"({"hostname":"Not A Host"})").status, 422);
  EXPECT_EQ(p->get("/v1/apps/" + appID).body["domains"].size(), 3u);
  EXPECT_EQ(p->del("/v1/domains/" + other["id"].get<std::string>()).status, 204);
  // The same request as before: a domain that is gone is reported as unknown and not as deleted
  // again.
  EXPECT_EQ(p->del("/v1/domains/" + other["id"].get<std::string>()).status, 404);
  EXPECT_EQ(p->get(domains).body["items"].size(), 2u);
}

TEST(EmulatorDatabases, AttachingGivesDatabaseURLAndThePasswordOnlyOnRequest) {
  auto p = start(1.0);  // provisioning is visible at normal speed
  std::string appID = p->create(kTeam, R"({"name":"shop","source":{"type":"upload"}})")["app"]["id"];
  std::string dbs = "/v1/orgs/" + kTeam + "/databases";
  Answer created = p->post(dbs, R"({"name":"tokodb","attach_to":[")" + appID + R"("]})");
  ASSERT_EQ(created.status, 201);
  EXPECT_EQ(created.body["status"], "provisioning");
  EXPECT_EQ(created.body["attachments"][0]["app_name"], "shop");
  EXPECT_EQ(created.body["attachments"][0]["env_var"], "DATABASE_URL");
  // The field is there but empty, so a client can tell a withheld password without the key being
  // absent.
  EXPECT_EQ(created.body["connection"]["password"], "");
  std::string id = created.body["id"];

  Json revealed = p->get("/v1/databases/" + id + "?reveal=true").body;
  std::string password = revealed["connection"]["password"];
  // Must hold for the searches below to mean anything: an empty string is found in every string.
  EXPECT_FALSE(password.empty());
  EXPECT_NE(revealed["connection"]["internal_url"].get<std::string>().find(password), std::string::npos);
  Json hidden = p->get("/v1/databases/" + id).body;
  // The password is also part of the URL, so hiding the password field alone would not be enough.
  EXPECT_EQ(hidden["connection"]["internal_url"].get<std::string>().find(password), std::string::npos);

  Json vars = p->get("/v1/apps/" + appID + "/env?reveal=true").body["items"];
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars[0]["key"], "DATABASE_URL");
  EXPECT_EQ(vars[0]["is_secret"], true);
  // Attaching stores the internal URL as the app's variable, marked secret; both sides must give
  // the same text.
  EXPECT_EQ(vars[0]["value"], revealed["connection"]["internal_url"]);
  EXPECT_EQ(p->get("/v1/apps/" + appID).body["database_ids"][0], id);

  EXPECT_EQ(p->post(dbs, R"({"name":"tokodb"})").status, 409);
  EXPECT_EQ(p->post(dbs, R"({"name":"Toko DB"})").status, 422);
  // One unknown app refuses the whole request, so no database is left behind without its
  // attachment.
  EXPECT_EQ(p->post(dbs, R"({"name":"other","attach_to":["no-such-app"]})").status, 404);
  EXPECT_EQ(p->get(dbs).body["items"].size(), 1u);  // the refused ones were not made
}

TEST(EmulatorLogs, LiveAppsWriteLinesThatCanBeSearchedAndFollowed) {
  auto p = start(20.0);  // a line every 100 ms
  Json created = p->create(kPersonal, R"({"name":"web","source":{"type":"image","image":"nginx:1"}})");
  std::string appID = created["app"]["id"], logs = "/v1/apps/" + appID + "/logs";
  EXPECT_EQ(p->get(logs).body["items"].size(), 0u);  // nothing live, nothing written
  p->waitFor(created["deployment"]["id"], "live");
  // At a line every 100 ms this is room for about 12 lines; only 5 are demanded below, which
  // leaves slack for a busy machine.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));

  Json lines = p->get(logs).body["items"];
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0]["message"], "Server siap di port 8080");
  std::string pod = lines[0]["pod"];
  EXPECT_TRUE(pod.starts_with("web-")) << pod;
  EXPECT_EQ(lines[0]["deployment_id"], created["deployment"]["id"]);
  EXPECT_EQ(p->get(logs + "?limit=2").body["items"].size(), 2u);
  Json lastTwo = p->get(logs + "?limit=2").body["items"];
  // A limit keeps the newest lines but still lists them oldest first. The times are compared as
  // text, which works as long as they share one fixed format.
  EXPECT_LT(lastTwo[0]["time"].get<std::string>(), lastTwo[1]["time"].get<std::string>());
  // The log grows between the two requests, so the last line here may be newer than the one
  // fetched before, but never older.
  EXPECT_GE(p->get(logs).body["items"].back()["time"].get<std::string>(),
            lastTwo[1]["time"].get<std::string>());
  Json favicon = p->get(logs + "?q=favicon").body["items"];
  EXPECT_FALSE(favicon.empty());
  // Fewer than all lines, so the search really filters.
  EXPECT_LT(favicon.size(), lines.size());
  for (const auto& line : favicon)
    EXPECT_NE(line["message"].get<std::string>().find("favicon"), std::string::npos);
  EXPECT_EQ(p->get(logs + "?since=2999-01-01T00:00:00Z").body["items"].size(), 0u);
  EXPECT_EQ(p->get(logs + "?since=yesterday").status, 422);

  // The stream: new lines as events, and keep-alive comments between them.
  std::string received;
  // The stream has no end of its own. The receiver returns true to go on while a log event or a
  // keep-alive is still missing, and false, which closes the connection, once both have been seen.
  p->http().Get((logs + "/stream").c_str(), [&](const char* data, size_t n) {
    received.append(data, n);
    return received.find(": keep-alive") == std::string::npos ||
           received.find("event: log") == std::string::npos;
  });
  EXPECT_NE(received.find("event: log\ndata: {\"time\":"), std::string::npos) << received;
  EXPECT_NE(received.find(": keep-alive\n\n"), std::string::npos);
}

// What a raw client reads back after sending only the request head.
std::string answerToHead(int port, const std::string& head) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // An empty answer stands for a failed connection, so the caller's check of the first line fails.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "";
  ::send(fd, head.data(), head.size(), 0);
  std::string answer;
  char buf[4096];
  // Reads until the other side closes. The request therefore has to ask for "Connection: close",
  // or this would wait on a connection that is kept open.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return answer;
}

TEST(EmulatorBadInput, OversizedBodiesUnknownRoutesAndEscapedSegments) {
  auto p = start();
  // A large API body is refused from its head alone, before a byte of it is read.
  std::string answer = answerToHead(
      p->port(), "POST /v1/orgs/" + kPersonal + "/apps HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                     kToken + "\r\nConnection: close\r\nContent-Length: 2097152\r\n\r\n");
  // 2097152 bytes (2 MiB) are announced and none are sent. A server that tried to read the body
  // first would wait for it instead of answering.
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
  EXPECT_NE(answer.find(R"("code":"body_too_large")"), std::string::npos) << answer;
  Answer unknown = p->get("/v1/teapots");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body["code"], "not_found");
  // The escaped slashes must not split the path into further segments; the whole is looked up as
  // one app id and not found.
  EXPECT_EQ(p->get("/v1/apps/..%2F..%2Fetc").status, 404);
  EXPECT_EQ(p->post("/v1/orgs/" + kPersonal + "/apps", R"({"name":["web"]})").status, 400);
  // Wrong types deeper in a body: a proper refusal, never a bare 500.
  for (const char* body : {R"({"name":"web","port":"x"})", R"({"name":"web","port":70000})",
                           R"({"name":"web","source":{"type":5}})"}) {
    // The name is valid and free in each row, so the refusal can only come from the port or the
    // source.
    Answer a = p->post("/v1/orgs/" + kPersonal + "/apps", body);
    EXPECT_EQ(a.status, 422) << body;
    EXPECT_EQ(a.body["code"], "invalid_input") << body;
  }
  std::string site = p->create(kPersonal, R"({"name":"site","source":{"type":"upload"}})")["app"]["id"];
  Answer odd = p->put("/v1/apps/" + site + "/env", R"({"vars":[],"apply":"yes"})");
  EXPECT_EQ(odd.status, 400);
  EXPECT_EQ(odd.body["code"], "invalid_input");
  // A source given as plain text, not an object, does not stop the app from being created.
  EXPECT_EQ(p->post("/v1/orgs/" + kPersonal + "/apps", R"({"name":"web","source":"upload"})").status, 201);
  // "site" and the "web" just made; none of the refused bodies above left an app.
  EXPECT_EQ(p->get("/v1/orgs/" + kPersonal + "/apps").body["items"].size(), 2u);
}

// Bodies are read only up to the cap, whatever the head announced: a chunked body announces no
// length at all.
TEST(EmulatorBadInput, BodiesAreReadOnlyUpToTheCap) {
  // Receives the size of the body that reached the inner handler; -1 means the handler was not
  // called.
  int called = 0;
  // Takes the limit, the handler to run with the complete body, and what to answer when the limit
  // is passed.
  auto handler = cappedBody(
      1 << 20,
      [&](const httplib::Request& req, httplib::Response&) { called = static_cast<int>(req.body.size()); },
      [](httplib::Response& res) { refuseTooLarge(res, "1 MiB"); });
  // Chunks are 512 KiB each: 2 make exactly 1 MiB, which is still allowed, and 64 make 32 MiB,
  // which is not.
  for (int chunks : {2, 64}) {
    SCOPED_TRACE(chunks);
    called = -1;
    size_t fed = 0;
    const std::string chunk(512 << 10, 'x');
    // Plays the part of the server's connection: it hands over chunk after chunk and stops as soon
    // as the receiver returns false. fed counts what was offered, including the chunk that was
    // refused.
    httplib::ContentReader reader(
        [&](httplib::ContentReceiver receive) {
          for (int i = 0; i < chunks; ++i) {
            fed += chunk.size();
            if (!receive(chunk.data(), chunk.size())) return false;
          }
          return true;
        },
        nullptr);
    httplib::Response res;
    handler(httplib::Request(), res, reader);
    if (chunks == 2) {
      EXPECT_EQ(called, 1 << 20);
      continue;
    }
    EXPECT_EQ(called, -1);
    EXPECT_EQ(res.status, 413);
    // 3 << 19 is 1572864, three chunks: two fill the limit, the third passes it, and a fourth must
    // not be asked for.
    EXPECT_LE(fed, size_t{3} << 19);  // it stopped reading at the cap
  }

  auto p = start();
  std::string body = R"({"name":"chunked","source":{"type":"upload"}})";
  char size[16];
  // Chunked encoding states sizes in hexadecimal: this body has 45 bytes, so the line reads "2d".
  // The "0" chunk after it ends the body.
  std::snprintf(size, sizeof size, "%zx", body.size());
  std::string answer = answerToHead(
      p->port(),
      "POST /v1/orgs/" + kPersonal + "/apps HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken +
          "\r\nConnection: close\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
          size + "\r\n" + body + "\r\n0\r\n\r\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 201")) << answer;
}

// Followed log streams hold their connections; every other request is still answered.
TEST(EmulatorLogs, OpenStreamsNeverStarveOtherRequests) {
  auto p = start();
  Json created = p->create(kPersonal, R"({"name":"web","source":{"type":"image","image":"nginx:1"}})");
  std::string stream = "/v1/apps/" + created["app"]["id"].get<std::string>() + "/logs/stream";
  // Keeps the sockets open for the rest of the test; nothing reads from them, so each stream goes
  // on occupying its connection.
  std::vector<int> held;
  for (int i = 0; i < 12; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(p->port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string head =
        "GET " + stream + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    held.push_back(fd);
  }
  // Gives the emulator time to take up all 12 streams, so that the request below really competes
  // with them.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  httplib::Client quick("127.0.0.1", p->port());
  quick.set_default_headers({{"Authorization", "Bearer " + kToken}});
  // If the streams used up all workers, the request would fail after 3 seconds and not hang the
  // test.
  quick.set_read_timeout(3, 0);
  auto me = quick.Get("/v1/me");
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200);
  // Closed while the emulator is still running; p is destroyed only after this, when the test
  // ends.
  for (int fd : held) ::close(fd);
}

// The list and the detail work an app's status out the same way.
TEST(EmulatorApps, TheListShowsTheSameStatusAsTheDetail) {
  auto p = start();
  Json created = p->create(kPersonal, R"({"name":"web","source":{"type":"image","image":"nginx:1"}})");
  EXPECT_EQ(p->waitFor(created["deployment"]["id"], "live")["status"], "live");
  Json detail = p->get("/v1/apps/" + created["app"]["id"].get<std::string>()).body;
  Json listed = p->get("/v1/orgs/" + kPersonal + "/apps").body["items"][0];
  EXPECT_EQ(detail["status"], "running");
  // "running" is derived from the live deployment, so the list has to look at deployments as well
  // and not just at the stored app.
  EXPECT_EQ(listed["status"], detail["status"]);
  EXPECT_EQ(listed["url"], detail["url"]);
}

TEST(EmulatorApps, DeletingAnAppTakesItsDomainsAndAttachments) {
  auto p = start();
  std::string appID = p->create(kPersonal, R"({"name":"gone","source":{"type":"upload"}})")["app"]["id"];
  p->post("/v1/apps/" + appID + "/domains", R"({"hostname":"gone.test"})");
  std::string db =
      p->post("/v1/orgs/" + kPersonal + "/databases", R"({"name":"keep","attach_to":[")" + appID + R"("]})")
          .body["id"];
  EXPECT_EQ(p->del("/v1/apps/" + appID + "?confirm=gone").status, 204);
  // The database itself outlives the app; only its link to the app is removed.
  EXPECT_EQ(p->get("/v1/databases/" + db).body["attachments"].size(), 0u);
  // A different app claims the hostname. Were it still held by the deleted one, the answer would
  // be 409, as for any hostname in use.
  std::string again = p->create(kPersonal, R"({"name":"again","source":{"type":"upload"}})")["app"]["id"];
  EXPECT_EQ(p->post("/v1/apps/" + again + "/domains", R"({"hostname":"gone.test"})").status,
            201);  // free again
}

}  // namespace
}  // namespace tavro::emulator
