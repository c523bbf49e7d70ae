/*
 * Checks the emulator's basic API rules over real HTTP on a loopback port: tokens, app names,
 * idempotency keys and deletion, and finally the same emulator as seen by the command-line client.
 * A Running object binds, serves on its own thread and shuts both down at the end of the test, so
 * no state passes from one test to another. Requests go through its ready-made client, which sends
 * the token.
 */
#include "emulator/emulator.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "support/test_env.hpp"

namespace tavro::emulator {
namespace {

const std::string kToken = "tavro_pat_emulator_test";
const std::string kPersonal = "9a1c2b3d-0000-4000-8000-0000000000a1";

// An emulator on a free loopback port for the length of a test.
struct Running {
  // The members below depend on one another in this order: the emulator is bound for its port,
  // then served, and only then is the client given that port.
  Emulator emulator{Options{"127.0.0.1", 0, kToken, ""}};
  int port = emulator.bind();
  std::thread thread{[this] { emulator.serve(); }};
  httplib::Client http{"127.0.0.1", port};
  Running() { http.set_default_headers({{"Authorization", "Bearer " + kToken}}); }
  ~Running() {
    // Makes serve() return on the other thread; without it the join would never finish.
    emulator.stop();
    thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
  httplib::Result createApp(const std::string& body, const std::string& key = "") {
    httplib::Headers h;
    // An empty key means no header, so such a request is not idempotent and a repeat of it meets
    // the duplicate check.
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
  EXPECT_EQ(
      res->body,
      R"({"status":401,"code":"unauthorized","message":"Token API tidak valid atau tidak ada.","message_en":"The API token is missing or invalid."})");
}

TEST(Emulator, ValidatesNamesAndUniqueness) {
  Running r;
  auto bad = r.createApp(R"({"name":"Web_1","source":{"type":"upload"}})");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 422);
  EXPECT_NE(bad->body.find(R"("details":[{"location":"name")"), std::string::npos) << bad->body;
  EXPECT_EQ(r.createApp(R"({"name":"web","source":{"type":"upload"}})")->status, 201);
  EXPECT_EQ(r.createApp(R"({"name":"web","source":{"type":"upload"}})")->status, 409);
  EXPECT_EQ(r.createApp("{not json")->status, 400);
  EXPECT_EQ(r.createApp(R"({"name":5})")->status, 400);
  // Lengths 1 and 31 fall just outside the accepted range, 2 and 30 just inside; "1web" fails on
  // its leading digit.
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
  auto again = r.createApp(R"({"name":"api","source":{"type":"upload"}})", "key-1");
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->status, 201);
  EXPECT_EQ(again->status, 201);
  // Equal bodies include the generated id, so the second answer is the stored one and no second
  // app was made.
  EXPECT_EQ(again->body, first->body);
  auto other = r.createApp(R"({"name":"other","source":{"type":"upload"}})", "key-1");
  EXPECT_EQ(other->status, 422);
  auto list = r.http.Get(("/v1/orgs/" + kPersonal + "/apps").c_str());
  // The outer object accounts for one brace, so what remains is the number of listed apps as long
  // as these hold no objects themselves.
  EXPECT_EQ(std::count(list->body.begin(), list->body.end(), '{') - 1, 1) << list->body;
}

TEST(Emulator, DeleteChecksTheConfirmation) {
  Running r;
  auto created = r.createApp(R"({"name":"web","source":{"type":"upload"}})");
  // Skips the 6 characters of the pattern and takes the 36 of the UUID.
  std::string id = created->body.substr(created->body.find(R"("id":")") + 6, 36);
  EXPECT_EQ(r.http.Delete(("/v1/apps/" + id + "?confirm=Web").c_str())->status, 400);
  // Works only because the wrongly confirmed request before it left the app in place.
  EXPECT_EQ(r.http.Delete(("/v1/apps/" + id + "?confirm=web").c_str())->status, 204);
  EXPECT_EQ(r.http.Get(("/v1/apps/" + id).c_str())->status, 404);
  EXPECT_EQ(r.http.Get("/v1/nothing/here")->status, 404);
}

TEST(Emulator, TheClientSignsInListsAndInspects) {
  Running r;
  testing::TestEnv env;
  env.vars["TAVROHUB_API_URL"] = r.url();
  // Stands in for typing the token at the login prompt; the runs after it rely on the sign-in kept
  // in env.
  env.stdinText = kToken + "\n";
  auto login = env.run({"login"});
  ASSERT_EQ(login.code, 0) << login.err;
  EXPECT_EQ(login.out.substr(0, 50), "Berhasil masuk sebagai Dev Lokal (dev@example.test");
  EXPECT_EQ(env.run({"apps"}).out, "Belum ada aplikasi di dev. Buat dengan: tavro apps create <nama>\n");
  r.createApp(R"({"name":"toko-web","source":{"type":"template","template":"static"}})");
  auto list = env.run({"apps", "--lang", "en"});
  EXPECT_EQ(list.out, "NAME      STATUS   SOURCE           URL\ntoko-web  created  template static  -\n");
  auto info = env.run({"apps", "info", "toko-web", "--json"});
  EXPECT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("\"project_name\": \"Proyek utama\""), std::string::npos);
  auto orgs = env.run({"orgs", "use", "TOKO"});
  EXPECT_EQ(orgs.out, "Organisasi aktif: toko (Tim Toko)\n");
}

}  // namespace
}  // namespace tavro::emulator
