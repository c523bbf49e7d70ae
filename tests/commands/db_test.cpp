#include <gtest/gtest.h>

#include <cstdlib>

#include "support/api_env.hpp"
#include "support/time_zone.hpp"

namespace tavro {
namespace {

using testing::Answer;
using testing::ApiEnv;

const std::string kAcme = "11111111-1111-4111-8111-111111111111";
const std::string kDBs = "/v1/orgs/" + kAcme + "/databases";
const std::string kDB = "55555555-5555-4555-8555-555555555555";

std::string database(const std::string& extra) {
  return R"({"id":")" + kDB +
         R"(","name":"tokodb","kind":"postgresql","status":"available","created_at":"2026-12-07T10:00:00Z")" +
         extra + "}";
}

struct Databases : ::testing::Test {
  void SetUp() override {
    testing::ScopedTimeZone::set("UTC0");
    t.signIn(kAcme, "acme");
    t.env.vars["TAVROHUB_LANG"] = "en";
  }
  void TearDown() override { testing::ScopedTimeZone::unset(); }
  ApiEnv t;
};

TEST_F(Databases, ListShowsSizesAgainstTheLimitAndAttachedApps) {
  t.get(
      kDBs,
      R"({"items":[)" +
          database(
              R"(,"size_bytes":1536,"size_limit_mb":1024,"attachments":[{"app_name":"web"},{"app_name":"api"}])") +
          "," + database(R"(,"name":"free","size_bytes":10,"size_limit_mb":0)") + "]}");
  auto r = t.run({"db"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "NAME    STATUS     KIND        SIZE           ATTACHED TO\n"
            "tokodb  available  postgresql  1.5 KB / 1 GB  web, api\n"
            "free    available  postgresql  10 B           -\n");
  t.get(kDBs, R"({"items":[]})");
  EXPECT_EQ(t.run({"databases"}).out, "No databases yet. Create one with: tavro db create <name>\n");
  t.get(kDBs, R"({"items":[]})");
  EXPECT_EQ(t.run({"db", "--json"}).out, "[]\n");
}

TEST_F(Databases, CreateResolvesEveryAttachFirst) {
  t.get("/v1/orgs/" + kAcme + "/apps",
        R"({"items":[{"id":"app-web","name":"web"},{"id":"app-api","name":"api"}]})");
  t.get("/v1/orgs/" + kAcme + "/apps",
        R"({"items":[{"id":"app-web","name":"web"},{"id":"app-api","name":"api"}]})");
  t.server.on(
      "POST", kDBs,
      Answer::json(
          201,
          database(R"(,"status":"provisioning","attachments":[{"app_name":"web"},{"app_name":"api"}])")));
  auto r = t.run({"db", "create", " tokodb ", "--attach", "web", "--attach", "api"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(t.server.requests().back().body, R"({"name":"tokodb","attach_to":["app-web","app-api"]})");
  EXPECT_EQ(r.out,
            "Database tokodb created (status: provisioning).\n"
            "Attached to: web, api (DATABASE_URL)\n"
            "Connection info: tavro db info tokodb\n");

  t.get("/v1/orgs/" + kAcme + "/apps", R"({"items":[{"id":"app-web","name":"web"}]})");
  auto comma = t.run({"db", "create", "other", "--attach", "web,api"});
  EXPECT_EQ(comma.code, 1);
  EXPECT_EQ(t.server.requests().back().method, "GET");  // nothing was created
}

TEST_F(Databases, InfoRowsAndThePasswordPlaceholder) {
  struct Case {
    const char* name;
    std::string record;
    bool reveal;
    std::string out;
  };
  const std::string head =
      "Name:             tokodb\n"
      "ID:               " +
      kDB + "\n";
  const std::string connection =
      R"(,"connection":{"host":"db.test","port":5432,"database":"tokodb","user":"owner","password":"",)"
      R"("internal_url":"postgresql://owner@db.test:5432/tokodb"})";
  std::vector<Case> cases = {
      {"no connection: rows 1 to 9",
       database(
           R"(,"status_message":"ready","size_bytes":2048,"external_access":true,"allowlist":["1.2.3.4/32"],)"
           R"("attachments":[{"app_name":"web","env_var":"DATABASE_URL"}])"),
       false,
       head + "Status:           available (ready)\n"
              "Kind:             postgresql\n"
              "Size:             2 KB\n"
              "External access:  yes (1.2.3.4/32)\n"
              "Attached to:      web (DATABASE_URL)\n"
              "Created:          2026-12-07 10:00\n"},
      {"withheld password: the placeholder", database(R"(,"read_only":true)" + connection), false,
       head + "Status:           available\n"
              "Kind:             postgresql\n"
              "Size:             0 B\n"
              "Read-only:        yes, over the size limit; delete data to write again\n"
              "External access:  no\n"
              "Created:          2026-12-07 10:00\n"
              "Host:             db.test\n"
              "Port:             5432\n"
              "Database:         tokodb\n"
              "User:             owner\n"
              "Password:         (masked; use --reveal)\n"
              "Internal URL:     postgresql://owner@db.test:5432/tokodb\n"},
      {"revealed but withheld: no row", database(connection), true, ""},
  };
  for (const auto& c : cases) {
    t.get(kDBs, R"({"items":[)" + database("") + "]}");
    t.get("/v1/databases/" + kDB, c.record);
    std::vector<std::string> args = {"db", "info", "tokodb"};
    if (c.reveal) args.push_back("--reveal");
    auto r = t.run(args);
    ASSERT_EQ(r.code, 0) << c.name << r.err;
    EXPECT_EQ(t.server.requests().back().target, "/v1/databases/" + kDB + (c.reveal ? "?reveal=true" : ""))
        << c.name;
    if (!c.out.empty()) {
      EXPECT_TRUE(r.out.starts_with(c.out)) << c.name << "\n" << r.out;
    }
    bool placeholder = r.out.find("Password:") != std::string::npos;
    EXPECT_EQ(placeholder, c.record.find("connection") != std::string::npos && !c.reveal) << c.name << "\n"
                                                                                          << r.out;
    if (placeholder) {
      EXPECT_NE(r.out.find("Password:         (masked; use --reveal)\n"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
}  // namespace tavro
