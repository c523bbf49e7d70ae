#include <gtest/gtest.h>

#include <filesystem>

#include "commands/local_program_fixture.hpp"

namespace tavro {
namespace {

using namespace localtest;  // NOLINT: the fixture of these tests

std::string database(const std::string& status, const std::string& connection, bool external = true) {
  return R"({"id":")" + kDB + R"(","name":"shopdb","kind":"postgresql","status":")" + status + "\"" +
         (external ? R"(,"external_access":true)" : "") + connection + "}";
}

// psql gets the connection through its environment, never its arguments; the arguments after --
// are its own, and its exit code is tavro's.
// The caller's own PG* variables that steer a connection (another host, no TLS, a service or password
// file) are cleared, so the revealed password goes only where the server said; those that only
// choose how results look stay.
TEST(DbConnect, PsqlGetsTheConnectionThroughItsEnvironment) {
  Local t;
  t.env.vars["STANDIN_SHOW"] =
      "PGHOST,PGPORT,PGUSER,PGPASSWORD,PGDATABASE,PGSSLMODE,PGHOSTADDR,PGSERVICE,PGSERVICEFILE,PGOPTIONS,"
      "PGPASSFILE,PGSSLROOTCERT,PGTZ";
  t.env.vars["STANDIN_EXIT"] = "2";
  t.env.vars["PGPASSWORD"] = "stale";
  t.env.vars["PGHOSTADDR"] = "203.0.113.9";
  t.env.vars["PGSERVICE"] = "evil";
  t.env.vars["PGSERVICEFILE"] = "/tmp/evil.conf";
  t.env.vars["PGSSLMODE"] = "disable";
  t.env.vars["PGOPTIONS"] = "-c x=y";
  t.env.vars["PGPASSFILE"] = "/tmp/pgpass";
  t.env.vars["PGSSLROOTCERT"] = "/tmp/ca.pem";
  t.env.vars["PGTZ"] = "Asia/Jakarta";
  t.get("/v1/orgs/" + kOrg + "/databases", R"({"items":[)" + database("available", "") + "]}");
  t.get(
      "/v1/databases/" + kDB,
      database(
          "available",
          R"(,"connection":{"host":"db.fields","port":5432,"user":"owner","password":"p@ss w0rd",)"
          R"("database":"shop","internal_url":"postgresql://app%40x:p%40ss%20w0rd@db.internal:6543/shop%2Fa?sslmode=require"})"));
  auto r = t.run({"db", "connect", "shopdb", "--", "-c", "select 1"});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(t.seen(),
            "arg -c\narg select 1\nenv PGHOST=db.internal\nenv PGPORT=6543\nenv PGUSER=app@x\n"
            "env PGPASSWORD=p@ss w0rd\nenv PGDATABASE=shop/a\nenv PGSSLMODE=require\nenv PGHOSTADDR unset\n"
            "env PGSERVICE unset\nenv PGSERVICEFILE unset\nenv PGOPTIONS unset\nenv PGPASSFILE unset\n"
            "env PGSSLROOTCERT unset\nenv PGTZ=Asia/Jakarta\n");
  EXPECT_EQ(t.server.requests().back().target, "/v1/databases/" + kDB + "?reveal=true");
}

TEST(DbConnect, Failures) {
  Local waiting;
  waiting.get("/v1/orgs/" + kOrg + "/databases", R"({"items":[)" + database("provisioning", "") + "]}");
  waiting.get("/v1/databases/" + kDB, database("provisioning", ""));
  auto w = waiting.run({"db", "connect", "shopdb", "--lang", "en"});
  EXPECT_EQ(w.code, 1);
  EXPECT_EQ(w.err,
            "Error: the database shopdb is not available yet (status: provisioning)\n"
            "Suggestion: Check again in a moment: tavro db info shopdb\n");

  // Without external access the address is one inside the platform: said before psql starts.
  Local internal;
  internal.get("/v1/orgs/" + kOrg + "/databases", R"({"items":[)" + database("available", "", false) + "]}");
  internal.get("/v1/databases/" + kDB,
               database("available", R"(,"connection":{"host":"shopdb.internal","port":5432})", false));
  auto i = internal.run({"db", "connect", "shopdb", "--lang", "en"});
  EXPECT_EQ(i.code, 1);
  EXPECT_EQ(
      i.err,
      "Error: the database shopdb cannot be reached from outside the platform (external access is "
      "off)\nSuggestion: Turn on external access for this database in the dashboard, then try again.\n");
  EXPECT_FALSE(fs::exists(internal.env.tmp().join("seen.txt")));

  Local none;
  none.env.vars["PATH"] = none.env.tmp().join("empty");
  auto n = none.run({"db", "connect", "shopdb", "--lang", "en"});
  EXPECT_EQ(n.code, 1);
  EXPECT_TRUE(
      n.err.starts_with("Error: psql was not found on PATH\nSuggestion: Install the PostgreSQL client "
                        "(Debian/Ubuntu: sudo apt install postgresql-client;"))
      << n.err;
  EXPECT_TRUE(none.server.requests().empty());
}

}  // namespace
}  // namespace tavro
