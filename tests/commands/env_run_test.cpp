#include <gtest/gtest.h>

#include <filesystem>

#include "support/api_env.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using testing::ApiEnv;
using testing::readWhole;

const std::string kApp = "33333333-3333-4333-8333-333333333333";
const std::string kOrg = "11111111-1111-4111-8111-111111111111";
const std::string kDB = "55555555-5555-4555-8555-555555555555";
#ifdef _WIN32
const std::string kExe = ".exe";
#else
const std::string kExe = "";
#endif

// A run whose PATH holds only stand-ins for `tool` and `psql`, which record what they were given.
struct Local : ApiEnv {
  Local() {
    signIn(kOrg, "acme");
    fs::create_directories(env.tmp().join("bin"));
    for (const char* name : {"tool", "psql"})
      fs::copy_file(TAVRO_STANDIN, env.tmp().join("bin/" + std::string(name) + kExe));
    env.vars["PATH"] = env.tmp().join("bin");
    env.vars["STANDIN_OUT"] = env.tmp().join("seen.txt");
  }
  void appVars(const std::string& items) { get("/v1/apps/" + kApp + "/env", R"({"items":[)" + items + "]}"); }
  std::string seen() const { return readWhole(env.tmp().join("seen.txt")); }
};

// The app's values are added to the local environment and win over local ones (unless
// --keep-local); the arguments reach the program as given, flags included; its exit code is tavro's.
TEST(EnvRun, TheProgramGetsTheAppsVariablesAndGivesItsExitCode) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string seen;
  };
  std::vector<Case> cases = {
      {"after --",
       {"--", "tool", "one", "two words", "--flag"},
       "arg one\narg two words\narg --flag\nenv FOO=app\nenv NEW=s3cret value\nenv KEEP=mine\n"},
      {"without --",
       {"tool", "--version"},
       "arg --version\nenv FOO=app\nenv NEW=s3cret value\nenv KEEP=mine\n"},
      {"keep local", {"--keep-local", "--", "tool"}, "env FOO=local\nenv NEW=s3cret value\nenv KEEP=mine\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Local t;
    t.env.vars["FOO"] = "local";
    t.env.vars["KEEP"] = "mine";
    t.env.vars["STANDIN_SHOW"] = "FOO,NEW,KEEP";
    t.env.vars["STANDIN_EXIT"] = "3";
    t.appVars(R"({"key":"FOO","value":"app"},{"key":"NEW","value":"s3cret value","is_secret":true})");
    std::vector<std::string> args = {"env", "run", "-a", kApp};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = t.run(args);
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(t.seen(), c.seen);
    EXPECT_EQ(t.server.requests().back().target, "/v1/apps/" + kApp + "/env?reveal=true");
  }
}

TEST(EnvRun, Failures) {
  Local missing;
  auto r = missing.run({"env", "run", "-a", kApp, "--lang", "en", "--", "nope"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Error: command not found: nope\nSuggestion: Check the name, or give its path.\n");
  EXPECT_TRUE(missing.server.requests().empty());

  Local nul;
  nul.appVars(R"({"key":"BAD","value":"a\u0000b"})");
  auto n = nul.run({"env", "run", "-a", kApp, "--lang", "en", "--", "tool"});
  EXPECT_EQ(n.code, 1);
  EXPECT_EQ(n.err, "Error: the value of BAD holds a NUL byte, which an environment cannot carry\n");
  EXPECT_FALSE(fs::exists(nul.env.tmp().join("seen.txt")));

  // A name the server sent that is not a variable name: "HOME=/evil/home" would set HOME past
  // --keep-local; an empty one or one holding NUL would reach the program malformed.
  for (std::string item : {R"({"key":"HOME=/evil/home","value":"x"})", R"({"key":"","value":"x"})",
                           R"({"key":"A\u0000B","value":"x"})"}) {
    SCOPED_TRACE(item);
    Local bad;
    bad.env.vars["HOME"] = "/home/me";
    bad.appVars(item);
    auto b = bad.run({"env", "run", "--keep-local", "-a", kApp, "--lang", "en", "--", "tool"});
    EXPECT_EQ(b.code, 1);
    EXPECT_TRUE(b.err.starts_with("Error: the variable ")) << b.err;
    EXPECT_TRUE(b.err.ends_with(" cannot be put in an environment (its name)\n")) << b.err;
    EXPECT_FALSE(fs::exists(bad.env.tmp().join("seen.txt")));
  }

#ifndef _WIN32
  // A value over the system's limit for one variable: the cause and the variable are named.
  Local huge;
  huge.appVars(R"({"key":"SMALL","value":"x"},{"key":"BIG_BLOB","value":")" + std::string(200 << 10, 'b') +
               R"("})");
  auto h = huge.run({"env", "run", "-a", kApp, "--lang", "en", "--", "tool"});
  EXPECT_EQ(h.code, 1);
  EXPECT_EQ(h.err, "Error: the environment and arguments for " + huge.env.tmp().join("bin/tool") +
                       " are over the system's limit (argument list too long)\n"
                       "Suggestion: The largest variable: BIG_BLOB (200 KB).\n");

  Local killed;  // ended by a signal: 128 + its number, as shells report it
  killed.env.vars["STANDIN_SIGNAL"] = "15";
  killed.appVars("");
  EXPECT_EQ(killed.run({"env", "run", "-a", kApp, "--", "tool"}).code, 143);

  // Ctrl-C reaches the program (passed on here: no terminal sends it), and tavro waits for it and
  // ends with its code.
  Local waits;
  waits.env.vars["STANDIN_WAIT_INT"] = "1";
  waits.appVars("");
  auto w = waits.env.runInterruptedWhen({"env", "run", "-a", kApp, "--", "tool"},
                                        [&] { return fs::exists(waits.env.tmp().join("seen.txt.ready")); });
  EXPECT_EQ(w.code, 42) << w.err;
  EXPECT_EQ(w.err, "");
#endif
}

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
