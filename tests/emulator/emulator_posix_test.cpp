/*
 * Exercises the emulator over real HTTP on a loopback port, partly with direct requests and partly
 * by running the command-line client against it through TestEnv. An emulator is bound first,
 * because bind() is what yields the port, then serves on a second thread, and has to be stopped
 * before that thread is joined. Tests share only the token and organisation constants; the apps,
 * keys and faults live in an emulator of the test's own. The journeys follow a deployment from
 * local files through upload, build and log output to the final line the client prints.
 */
#include "emulator/emulator.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "support/test_env.hpp"

namespace tavro::emulator {
namespace {

// Has to be the same string in the Options and in the bearer header, or requests to the API end in
// 401.
const std::string kToken = "tavro_pat_emulator_test";
// No test creates this organisation, so the emulator must start out with it. The client knows it
// by the name dev.
const std::string kPersonal = "9a1c2b3d-0000-4000-8000-0000000000a1";

// An emulator on a free loopback port for the length of a test.
struct Running {
  // Members are initialised in the order they are declared, and this order matters: port needs the
  // emulator, the thread needs it bound, and http needs the port. Port 0 lets the system choose a
  // free one, so tests can run side by side.
  Emulator emulator{Options{"127.0.0.1", 0, kToken, ""}};
  int port = emulator.bind();
  // The lambda holds this, so a Running must stay where it was built. It touches only emulator,
  // which is complete by now; http is not yet.
  std::thread thread{[this] { emulator.serve(); }};
  httplib::Client http{"127.0.0.1", port};
  // Default headers go out with each request of this client, so a test that wants to be anonymous
  // must build a client of its own.
  Running() { http.set_default_headers({{"Authorization", "Bearer " + kToken}}); }
  ~Running() {
    // serve() has to return before join() can, so stopping comes first; the other way round the
    // destructor would wait forever.
    emulator.stop();
    thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
  // Posts to the personal organisation. An empty key sends no Idempotency-Key header at all. The
  // Result is empty when no response came, so check it before using -> where the connection itself
  // is in doubt.
  httplib::Result createApp(const std::string& body, const std::string& key = "") {
    httplib::Headers h;
    if (!key.empty()) h.emplace("Idempotency-Key", key);
    return http.Post(("/v1/orgs/" + kPersonal + "/apps").c_str(), h, body, "application/json");
  }
};

TEST(Emulator, RefusesMissingOrWrongTokensWithTheErrorBody) {
  Running r;
  httplib::Client anonymous("127.0.0.1", r.port);
  auto res = anonymous.Get("/v1/me");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  // The whole body is compared as text, so the order of the fields and both languages of the
  // message are part of what is fixed here.
  EXPECT_EQ(
      res->body,
      R"({"status":401,"code":"unauthorized","message":"Token API tidak valid atau tidak ada.","message_en":"The API token is missing or invalid."})");
}

// Separates three kinds of refusal: 400 for a body that cannot be read as the expected shape, 422
// for a readable but unacceptable name, and 409 for a name already taken.
TEST(Emulator, ValidatesNamesAndUniqueness) {
  Running r;
  auto bad = r.createApp(R"({"name":"Web_1","source":{"type":"upload"}})");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 422);
  // The first detail must point at the name field, so that a client can show which input was
  // wrong.
  EXPECT_NE(bad->body.find(R"("details":[{"location":"name")"), std::string::npos) << bad->body;
  EXPECT_EQ(r.createApp(R"({"name":"web","source":{"type":"upload"}})")->status, 201);
  EXPECT_EQ(r.createApp(R"({"name":"web","source":{"type":"upload"}})")->status, 409);
  EXPECT_EQ(r.createApp("{not json")->status, 400);
  // This is valid JSON, but a number where a string belongs counts as malformed (400), unlike the
  // badly spelled "Web_1" above (422).
  EXPECT_EQ(r.createApp(R"({"name":5})")->status, 400);
  // Both sides of each limit: 1 character is refused and 2 pass, 30 pass and 31 are refused, and a
  // leading digit is refused while a later digit or hyphen is fine.
  for (const char* name : {"a", "ab", "web-2", "1web", "w" /*short*/, "abcdefghijabcdefghijabcdefghij",
                           "abcdefghijabcdefghijabcdefghijk"}) {
    bool want = std::string(name) == "ab" || std::string(name) == "web-2" ||
                std::string(name) == "abcdefghijabcdefghijabcdefghij";
    EXPECT_EQ(validName(name), want) << name;
  }
}

TEST(Emulator, IdempotencyKeysReplayOrRefuse) {
  Running r;
  auto first = r.createApp(R"({"name":"api","source":{"type":"upload"}})", "key-1");
  // Without the key this second request would be a 409, since the name is taken by now; a 201 can
  // only be the replay.
  auto again = r.createApp(R"({"name":"api","source":{"type":"upload"}})", "key-1");
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->status, 201);
  EXPECT_EQ(again->status, 201);
  EXPECT_EQ(again->body, first->body);
  // The name "other" is free, so the refusal comes from the key alone: it is already bound to a
  // different body.
  auto other = r.createApp(R"({"name":"other","source":{"type":"upload"}})", "key-1");
  EXPECT_EQ(other->status, 422);
  auto list = r.http.Get(("/v1/orgs/" + kPersonal + "/apps").c_str());
  // Counts objects by their opening braces. With one app the list has two, the outer object and
  // the app, and 2 - 1 = 1. This relies on a listed app having no nested object.
  EXPECT_EQ(std::count(list->body.begin(), list->body.end(), '{') - 1, 1) << list->body;
}

// Keys are remembered for a while and up to a number, the oldest forgotten first: a forgotten key
// may carry another request.
TEST(Emulator, IdempotencyKeysAreForgottenOldestFirst) {
  struct Case {
    std::string name;
    std::chrono::milliseconds lifetime;
    // How many keys the emulator may remember at once. With 2, storing k3 pushes out k1.
    size_t maxKeys;
    // Slept between the last replay and the reuse of k1; it matters only in the row about age,
    // where 1200 ms outlasts the lifetime of 1000 ms.
    std::chrono::milliseconds pause;
    int firstKeyAgain;  // the status of another request under the first key
    // 64 MiB, far above what four small answers need, so rows that leave it out are not limited by
    // bytes.
    size_t maxKeyBytes = 64u << 20;
  };
  // Each row but the first makes exactly one limit tight. While k1 is remembered, "four" under it
  // clashes with the stored "one" (422); once k1 is forgotten, the same request counts as new
  // (201).
  std::vector<Case> cases = {
      {"remembered", std::chrono::hours(24), 10, std::chrono::milliseconds(0), 422},
      {"too many", std::chrono::hours(24), 2, std::chrono::milliseconds(0), 201},
      {"too old", std::chrono::milliseconds(1000), 10, std::chrono::milliseconds(1200), 201},
      // Bounded in bytes too: three answers of an app each (some hundred bytes) are over 1 KB.
      {"too many bytes", std::chrono::hours(24), 10, std::chrono::milliseconds(0), 201, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Running has fixed options, so the emulator is built by hand here: the limits must be set
    // before it is constructed.
    Options options{"127.0.0.1", 0, kToken, ""};
    options.keyLifetime = c.lifetime;
    options.maxKeys = c.maxKeys;
    options.maxKeyBytes = c.maxKeyBytes;
    Emulator emulator(options);
    int port = emulator.bind();
    std::thread thread([&] { emulator.serve(); });
    emulator.waitUntilServing();
    httplib::Client http("127.0.0.1", port);
    // Returns -1 when no response arrived, so a broken connection shows up as a wrong status
    // instead of a dereferenced empty result.
    auto create = [&](const std::string& name, const std::string& key) {
      httplib::Headers h = {{"Authorization", "Bearer " + kToken}, {"Idempotency-Key", key}};
      auto res = http.Post(("/v1/orgs/" + kPersonal + "/apps").c_str(), h,
                           R"({"name":")" + name + R"(","source":{"type":"upload"}})", "application/json");
      return res ? res->status : -1;
    };
    EXPECT_EQ(create("one", "k1"), 201);
    EXPECT_EQ(create("two", "k2"), 201);
    EXPECT_EQ(create("three", "k3"), 201);
    EXPECT_EQ(create("three", "k3"), 201);  // the latest is always replayed
    std::this_thread::sleep_for(c.pause);
    // The name "four" has not been used before, so a forgotten key gives 201 and not a 409 for a
    // duplicate name.
    EXPECT_EQ(create("four", "k1"), c.firstKeyAgain);
    // The checks in this loop are EXPECTs, which carry on after a failure, so these two lines are
    // still reached. Destroying a thread that was not joined would end the whole process.
    emulator.stop();
    thread.join();
  }
}

TEST(Emulator, AKeyWhoseFirstRequestIsStillRunningIsAConflict) {
  Options options{"127.0.0.1", 0, kToken, ""};
  // Whichever of the two requests arrives first takes the delay and holds the key; the other
  // arrives while it waits. Neither order is assumed: a busy machine may start either first.
  options.faults.push_back(*parseFault("POST /v1/orgs 1 delay=1500"));
  Emulator emulator(options);
  int port = emulator.bind();
  std::thread serving([&] { emulator.serve(); });
  emulator.waitUntilServing();
  // Each call builds its own client, so the two threads use separate connections and the requests
  // can really overlap.
  auto post = [&] {
    httplib::Client http("127.0.0.1", port);
    return http.Post(("/v1/orgs/" + kPersonal + "/apps").c_str(),
                     {{"Authorization", "Bearer " + kToken}, {"Idempotency-Key", "slow-1"}},
                     R"({"name":"slow","source":{"type":"upload"}})", "application/json");
  };
  // Written by the second thread and read only after running.join(), so it needs no lock.
  std::optional<httplib::Result> other;
  std::thread running([&] { other = post(); });
  auto mine = post();
  running.join();
  ASSERT_TRUE(mine && *other);
  // The status tells who held the key: the winner creates the app (201), and the one that came
  // during the 1500 ms delay is refused (409). If both had the same status, one of the checks
  // below would fail.
  bool mineWasFirst = mine->status == 201;
  const auto& done = mineWasFirst ? mine : *other;
  const auto& meanwhile = mineWasFirst ? *other : mine;
  EXPECT_EQ(done->status, 201);
  EXPECT_EQ(meanwhile->status, 409);
  EXPECT_NE(meanwhile->body.find(R"("code":"idempotency_conflict")"), std::string::npos);
  // The fault was armed for one request and is used up, and the key now has a finished answer, so
  // this third request is replayed and no longer conflicts.
  auto after = post();
  EXPECT_EQ(after->status, 201);
  EXPECT_EQ(after->body, done->body);  // the stored answer
  emulator.stop();
  serving.join();
}

TEST(Emulator, DeleteChecksTheConfirmation) {
  Running r;
  auto created = r.createApp(R"({"name":"web","source":{"type":"upload"}})");
  // Cuts the id out of the raw text: the searched pattern is 6 characters long, and the 36 after
  // it are the UUID.
  std::string id = created->body.substr(created->body.find(R"("id":")") + 6, 36);
  // The confirmation must match the name exactly, including case: "Web" does not confirm "web",
  // and the app is still there for the next call to delete.
  EXPECT_EQ(r.http.Delete(("/v1/apps/" + id + "?confirm=Web").c_str())->status, 400);
  EXPECT_EQ(r.http.Delete(("/v1/apps/" + id + "?confirm=web").c_str())->status, 204);
  EXPECT_EQ(r.http.Get(("/v1/apps/" + id).c_str())->status, 404);
  EXPECT_EQ(r.http.Get("/v1/nothing/here")->status, 404);
}

TEST(Emulator, TheClientSignsInListsAndInspects) {
  Running r;
  testing::TestEnv env;
  env.vars["TAVROHUB_API_URL"] = r.url();
  // login reads the token from standard input. The later runs pass no token, so they depend on
  // this env keeping the sign-in between runs.
  env.stdinText = kToken + "\n";
  auto login = env.run({"login"});
  ASSERT_EQ(login.code, 0) << login.err;
  // The first 50 characters end right after the address, so whatever follows it is left open.
  EXPECT_EQ(login.out.substr(0, 50), "Berhasil masuk sebagai Dev Lokal (dev@example.test");
  EXPECT_EQ(env.run({"apps"}).out, "Belum ada aplikasi di dev. Buat dengan: tavro apps create <nama>\n");
  r.createApp(R"({"name":"toko-web","source":{"type":"template","template":"static"}})");
  auto list = env.run({"apps", "--lang", "en"});
  // Column widths follow the longest cell: "toko-web" has 8 characters, so NAME is padded to 8
  // plus two spaces. An app without an address shows a hyphen.
  EXPECT_EQ(list.out, "NAME      STATUS   SOURCE           URL\ntoko-web  created  template static  -\n");
  auto info = env.run({"apps", "info", "toko-web", "--json"});
  EXPECT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("\"project_name\": \"Proyek utama\""), std::string::npos);
  // Given in capitals, the organisation is still found and then printed in its own spelling.
  auto orgs = env.run({"orgs", "use", "TOKO"});
  EXPECT_EQ(orgs.out, "Organisasi aktif: toko (Tim Toko)\n");
}

}  // namespace
}  // namespace tavro::emulator

namespace tavro::emulator {
namespace {

// Returns "" for a body that is not JSON, a missing key and a value that is not a string alike, so
// a caller cannot tell these apart.
std::string field(const std::string& body, const std::string& key) {
  auto j = parseJSON(body);
  return j && j->contains(key) && (*j)[key].is_string() ? (*j)[key].get<std::string>() : "";
}

// The address itself carries the permission to upload: a client without a token may use it, but
// only with its signature and expiry as issued.
TEST(EmulatorStorage, SignedAddressesOnly) {
  Running r;
  auto app = r.createApp(R"({"name":"web","source":{"type":"upload"}})");
  std::string appID = parseJSON(app->body)->at("app").at("id");
  auto ticket = r.http.Post(("/v1/apps/" + appID + "/uploads").c_str(), R"({"filename":"web.zip","size":3})",
                            "application/json");
  ASSERT_EQ(ticket->status, 200);
  std::string url = field(ticket->body, "url");
  EXPECT_TRUE(url.starts_with("/storage/")) << url;
  httplib::Client storage("127.0.0.1", r.port);  // no API token
  EXPECT_EQ(storage.Put(url.c_str(), "abc", "application/zip")->status, 200);
  // Drops everything from the signature on and puts a wrong one in its place; the path and the
  // expiry stay as issued.
  std::string forged = url.substr(0, url.find("&sig=")) + "&sig=00";
  EXPECT_EQ(storage.Put(forged.c_str(), "abc", "application/zip")->status, 403);
  std::string expired = url;
  // "expires=" is 8 characters long, so the 10 digits after it are replaced. The signature is left
  // alone, and the upload must be refused whichever of the two is checked first.
  expired.replace(expired.find("expires=") + 8, 10, "1000000000");
  EXPECT_EQ(storage.Put(expired.c_str(), "abc", "application/zip")->status, 403);
  // Values that are hard to read as a number: too large for 64 bits, negative, with letters at the
  // end, and empty. Each must end in a plain 403 and not in a server error.
  for (const char* odd : {"99999999999999999999999", "-5", "12ab", ""}) {
    std::string bad = url;
    bad.replace(bad.find("expires=") + 8, 10, odd);
    EXPECT_EQ(storage.Put(bad.c_str(), "abc", "application/zip")->status, 403) << odd;
  }
  // Completion is where the content is judged: the upload itself got a 200 for "abc", and the
  // rejection arrives in the status field of this answer.
  auto done = r.http.Post(
      ("/v1/orgs/" + kPersonal + "/uploads/" + field(ticket->body, "upload_id") + "/complete").c_str(), "",
      "application/json");
  EXPECT_EQ(field(done->body, "status"), "rejected") << done->body;  // "abc" is not a zip
  EXPECT_NE(done->body.find("\"message_en\":\"The file is not a readable zip.\""), std::string::npos);
}

// One emulator serves the whole chain, and later steps build on earlier ones: "empty" first fails
// and then deploys, and "site" must be live before it is deployed again.
TEST(EmulatorJourney, DeploysAFolderAPageAndAnImageToLive) {
  // A fast emulator for the journey.
  Emulator fast(Options{"127.0.0.1", 0, kToken, "", "", 40.0});
  int port = fast.bind();
  std::thread serving([&] { fast.serve(); });
  fast.waitUntilServing();
  testing::TestEnv env;
  env.vars["TAVROHUB_API_URL"] = "http://127.0.0.1:" + std::to_string(port);
  env.vars["TAVROHUB_TOKEN"] = kToken;
  // The apps are created under kPersonal, so the client has to be pointed at the same organisation
  // by its short name.
  env.vars["TAVROHUB_ORG"] = "dev";
  httplib::Client http("127.0.0.1", port);
  http.set_default_headers({{"Authorization", "Bearer " + kToken}});
  for (const char* body : {R"({"name":"site","source":{"type":"upload"}})",
                           R"({"name":"promo","source":{"type":"template","template":"static"}})",
                           R"({"name":"proxy","source":{"type":"image","image":"nginx:1"}})",
                           R"({"name":"empty","source":{"type":"upload"}})"}) {
    ASSERT_EQ(http.Post(("/v1/orgs/" + kPersonal + "/apps").c_str(), body, "application/json")->status, 201);
  }
  // 13 bytes: 4 for the opening tag, 4 for the text and 5 for the closing tag. The client's "1
  // file, 13 B" below therefore shows that nothing else was packed.
  env.tmp().write("work/site/index.html", "<h1>halo</h1>");
  env.tmp().write("work/site/.env", "SECRET=1");
  env.tmp().write("work/promo.html", "<p>promo</p>");
  env.tmp().write("work/nothing/readme.txt", "no framework here");

  auto site = env.run({"deploy", "--app", "site", "--dir", "site"});
  ASSERT_EQ(site.code, 0) << site.err;
  EXPECT_NE(site.out.find("==> build\n"), std::string::npos) << site.out;
  EXPECT_TRUE(site.out.ends_with("Deploy berhasil. Aplikasi live di http://site.apps.localhost\n"))
      << site.out;
  EXPECT_NE(site.err.find("1 file, 13 B"), std::string::npos) << site.err;  // .env left out

  auto page = env.run({"deploy", "-a", "promo", "-d", "promo.html", "--lang", "en"});
  ASSERT_EQ(page.code, 0) << page.err;
  EXPECT_NE(page.err.find("Page promo.html, 12 B (no zip)"), std::string::npos);

  // No directory is given: an app made from an image has no files to send and is deployed again
  // from that image.
  auto image = env.run({"deploy", "-a", "proxy"});
  ASSERT_EQ(image.code, 0) << image.err;
  EXPECT_TRUE(
      image.out.starts_with("Deploy ke proxy di dev (Dev Lokal)\nDeploy ulang proxy dari image nginx:1…\n"))
      << image.out;

  auto failed = env.run({"deploy", "-a", "empty", "-d", "nothing", "--lang", "en"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_TRUE(failed.err.ends_with(
      "Error: Deployment failed: The build failed: no framework was recognised.\n"
      "Suggestion: Recognised: index.html (a static site); package.json with a start script, or server.js, "
      "index.js or app.js (Node.js); requirements.txt naming Flask, Django or FastAPI with the app's file "
      "(app.py, main.py, wsgi.py or manage.py); composer.json with artisan (Laravel).\n"))
      << failed.err;

  // A plain Node app, read from the zip the client packed (deflated): started by its own file.
  env.tmp().write("work/api/package.json", R"({"name":"api","version":"1.0.0"})");
  env.tmp().write("work/api/server.js",
                  "require('http').createServer((q, s) => s.end('ok')).listen(3000);\n");
  // The app whose build just failed is used again, so this also shows that a failed deployment
  // does not block the next one. package.json has no start script, which leaves server.js to
  // decide the start command.
  auto node = env.run({"deploy", "-a", "empty", "-d", "api", "--lang", "en"});
  ASSERT_EQ(node.code, 0) << node.err;
  EXPECT_NE(node.out.find("Detected: node · javascript\n  Start:  node server.js\n  Port:   3000\n"),
            std::string::npos)
      << node.out;

  auto again = env.run({"deploy", "--app", "site", "--dir", "site", "--no-wait", "--json"});
  ASSERT_EQ(again.code, 0);
  // With --no-wait the second deployment may still be under way. The app must read as running
  // either way, because the first one is live.
  auto info = env.run({"apps", "info", "site"});
  EXPECT_NE(info.out.find("running\nURL:           http://site.apps.localhost\n"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("Deploy aktif:  "), std::string::npos) << info.out;
  fast.stop();
  serving.join();
}

}  // namespace
}  // namespace tavro::emulator

namespace tavro::emulator {
namespace {

// A fault is written as method, path, number of requests and action. The first half checks the
// parser alone, the second half arms one over HTTP.
TEST(EmulatorFaults, ParsedFromTheCommandLineAndArmedAtRunTime) {
  auto f = parseFault("GET /v1/deployments 3 status=503");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->status, 503);
  EXPECT_EQ(f->count, 3);
  EXPECT_TRUE(parseFault("POST /v1 1 drop")->drop);
  EXPECT_EQ(parseFault("GET /v1/builds 1 cut=2")->cutAfter, 2);
  // An unknown action and a spec that breaks off early both give an empty result, so callers must
  // check it before dereferencing.
  EXPECT_FALSE(parseFault("GET /v1 1 explode"));
  EXPECT_FALSE(parseFault("GET"));

  Running r;
  EXPECT_EQ(r.http.Post("/_emulator/faults", "GET /v1/me 1 status=503", "text/plain")->status, 204);
  // Armed for one request: the first gets the 503, the second is answered normally.
  EXPECT_EQ(r.http.Get("/v1/me")->status, 503);
  EXPECT_EQ(r.http.Get("/v1/me")->status, 200);
  httplib::Client anonymous("127.0.0.1", r.port);
  EXPECT_EQ(anonymous.Post("/_emulator/faults", "GET /v1/me 1 status=503", "text/plain")->status, 401);
}

TEST(EmulatorJourney, ADeployGoesLiveThroughFaults) {
  Options options{"127.0.0.1", 0, kToken, "", "", 20.0};
  for (const char* spec :
       {"GET /v1/deployments 3 status=503", "GET /v1/builds 1 cut=0", "PUT /storage 1 status=500"}) {
    options.faults.push_back(*parseFault(spec));
  }
  // Of the requests made here only the completion of an upload starts with this path. Creating the
  // app goes to /apps under the organisation, and the upload ticket is asked for under /v1/apps.
  options.faults.push_back(*parseFault("POST /v1/orgs/" + kPersonal + "/uploads 1 drop"));
  Emulator emulator(options);
  int port = emulator.bind();
  std::thread serving([&] { emulator.serve(); });
  emulator.waitUntilServing();
  httplib::Client http("127.0.0.1", port);
  http.set_default_headers({{"Authorization", "Bearer " + kToken}});
  ASSERT_EQ(http.Post(("/v1/orgs/" + kPersonal + "/apps").c_str(),
                      R"({"name":"site","source":{"type":"upload"}})", "application/json")
                ->status,
            201);
  testing::TestEnv env;
  env.vars["TAVROHUB_API_URL"] = "http://127.0.0.1:" + std::to_string(port);
  env.vars["TAVROHUB_TOKEN"] = kToken;
  env.vars["TAVROHUB_ORG"] = "dev";
  env.tmp().write("work/site/index.html", "<h1>halo</h1>");
  auto r = env.run({"deploy", "--app", "site", "--dir", "site"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The build log is cut once and read again, so each of these lines must be there exactly once:
  // missing means output was lost, twice means the second reading repeated it.
  for (const char* line : {"Menyiapkan sumber…\n", "Framework: static\n", "Mengirim image ke registry\n"}) {
    size_t first = r.out.find(line);
    ASSERT_NE(first, std::string::npos) << line << r.out;
    EXPECT_EQ(r.out.find(line, first + 1), std::string::npos) << "printed twice: " << line << r.out;
  }
  EXPECT_TRUE(r.out.ends_with("Deploy berhasil. Aplikasi live di http://site.apps.localhost\n")) << r.out;
  // Every fault was met and waited out: storage 500 (1), dropped completion (1), the build log
  // broken off before its first event (1 fruitless attempt), three 503s while polling (1, 2, 3).
  EXPECT_EQ(env.waits.size(), 6u);
  emulator.stop();
  serving.join();
}

}  // namespace
}  // namespace tavro::emulator

namespace tavro::emulator {
namespace {

// What env pull writes, env import reads back unchanged: every character a value may hold.
TEST(EmulatorEnvFile, PullThenImportGivesTheSameValues) {
  Running r;
  r.createApp(R"({"name":"from","source":{"type":"upload"}})");
  r.createApp(R"({"name":"to","source":{"type":"upload"}})");
  testing::TestEnv env;
  env.vars["TAVROHUB_API_URL"] = r.url();
  env.stdinText = kToken + "\n";
  ASSERT_EQ(env.run({"login"}).code, 0);
  const std::vector<std::pair<std::string, std::string>> values = {
      {"PLAIN", "abc-1.2_x/y:z@h%2B+~^,="},
      {"EMPTY", ""},
      {"SPACES", "  two  spaces  "},
      {"HASH", "a #not a comment"},
      {"LEADING_HASH", "#x"},
      {"DOUBLE", R"(say "hi")"},
      {"SINGLE", "it's"},
      {"BOTH_QUOTES", R"('"mixed"')"},
      {"BACKSLASH", R"(C:\path\n\t\\end\)"},
      {"NEWLINES", "line one\nline two\r\nline three\n"},
      {"TAB", "a\tb"},
      {"DOLLAR", "$HOME ${PATH} $(whoami) `id`"},
      {"UNICODE", "héllo – “ok” 日本"},
      {"EXPORT_LIKE", "export X=1"},
      {"EQUALS", "=a=b="},
      {"API_SECRET", "s3cr3t!&*;|<>"},
  };
  std::vector<std::string> set = {"env", "set", "-a", "from", "--no-apply"};
  // Values may hold "=" themselves: EQUALS becomes "EQUALS==a=b=", so only the first "=" may
  // separate key from value.
  for (const auto& [k, v] : values) set.push_back(k + "=" + v);
  auto s = env.run(set);
  ASSERT_EQ(s.code, 0) << s.err;
  auto pulled = env.run({"env", "pull", "-a", "from", "--lang", "en"});
  ASSERT_EQ(pulled.code, 0) << pulled.err;
  // The number is the count of entries in values; adding one means changing it here too.
  EXPECT_EQ(pulled.err, "16 variables written to .env\n");
  auto imported = env.run({"env", "import", ".env", "-a", "to", "--no-apply"});
  ASSERT_EQ(imported.code, 0) << imported.err;
  // "-" sends the file to standard output, so the second pull does not overwrite the first one,
  // which is still to be compared.
  auto back = env.run({"env", "pull", "-", "-a", "to"});
  ASSERT_EQ(back.code, 0) << back.err;
  // The same lines (after the header, which names the app and the time).
  std::string first = testing::readWhole(env.tmp().join("work/.env"));
  EXPECT_EQ(back.out.substr(back.out.find('\n')), first.substr(first.find('\n')));
  for (const auto& [k, v] : values) {
    // Read back as JSON, where trailing spaces and line ends are unambiguous; --reveal is needed
    // because secrets are masked otherwise.
    auto got = env.run({"env", "get", k, "-a", "to", "--reveal", "--json"});
    ASSERT_EQ(got.code, 0) << k << got.err;
    EXPECT_EQ((*parseJSON(got.out))["value"], v) << k;
  }
}

}  // namespace
}  // namespace tavro::emulator
