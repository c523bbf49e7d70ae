#include <gtest/gtest.h>

#include <filesystem>

#include "support/api_env.hpp"
#include "support/raw_server.hpp"
#include "sys/files.hpp"

namespace tavro {
namespace {

using testing::Answer;
using testing::ApiEnv;

const char* kOrgA =
    R"({"id":"11111111-1111-4111-8111-111111111111","slug":"acme","name":"Acme","is_personal":false,"role":"owner","status":"active"})";
const char* kOrgP =
    R"({"id":"22222222-2222-4222-8222-222222222222","slug":"budi","name":"Budi","is_personal":true,"status":"active"})";
const std::string kAcmeID = "11111111-1111-4111-8111-111111111111";
const std::string kBudiID = "22222222-2222-4222-8222-222222222222";

std::string me(const std::string& orgs) {
  return R"({"user":{"id":"u1","email":"budi@example.test","name":"Budi Santoso"},"orgs":[)" + orgs +
         R"(],"invitations":[],"is_admin":false,"is_support":false,"environment":"test"})";
}

TEST(Login, PipedTokenSignsInWithoutAPrompt) {
  ApiEnv t;
  t.env.stdinText = "  tavro_pat_piped \n";
  t.env.vars.erase("TAVROHUB_API_URL");
  t.env.vars["TAVROHUB_CONFIG"] = t.env.tmp().join("cfg/config.json");
  t.server.on("GET", "/v1/me", Answer::json(200, me(std::string(kOrgA) + "," + kOrgP)));
  auto r = t.run({"login", "--api-url", t.server.url() + "/"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Berhasil masuk sebagai Budi Santoso (budi@example.test).\n"
            "Organisasi aktif: budi (ganti: tavro orgs use <slug>)\n"
            "Token disimpan di " +
                t.env.tmp().join("cfg/config.json") + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(t.server.requests()[0].header("Authorization"), "Bearer tavro_pat_piped");
  std::string cfg = testing::readWhole(t.env.tmp().join("cfg/config.json"));
  EXPECT_EQ(cfg, "{\n  \"api_url\": \"" + t.server.url() +
                     "\",\n  \"token\": \"tavro_pat_piped\",\n  \"org_id\": \"" + kBudiID +
                     "\",\n  \"org_slug\": \"budi\"\n}\n");
  EXPECT_EQ(testing::modeOf(t.env.tmp().join("cfg/config.json")), 0600u);
}

TEST(Login, KeepsTheStoredAddressWhenNoneIsGiven) {
  ApiEnv t;
  t.env.vars["TAVROHUB_API_URL"] = "  ";  // blank counts as unset: the stored address is used and kept
  t.env.tmp().write("config/tavrohub/config.json", R"({"api_url":")" + t.server.url() + R"("})");
  t.server.on("GET", "/v1/me", Answer::json(200, me("")));
  auto r = t.run({"login", "--token", "tok", "--lang", "en"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Signed in as Budi Santoso (budi@example.test).\nToken saved to " + t.env.configFile() + "\n");
  EXPECT_EQ(t.config(), "{\n  \"api_url\": \"" + t.server.url() + "\",\n  \"token\": \"tok\"\n}\n");
}

TEST(Login, DefaultOrganizationRules) {
  struct Case {
    std::string name, configured, orgs, want;
  };
  std::vector<Case> cases = {
      {"the configured one stays", kAcmeID, std::string(kOrgP) + "," + kOrgA, kAcmeID},
      {"left organization falls back to the only one", "gone", kOrgA, kAcmeID},
      {"then the personal one", "gone", std::string(kOrgA) + "," + kOrgP, kBudiID},
      {"then the first", "", std::string(kOrgA) + "," + R"({"id":"x","slug":"x"})", kAcmeID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApiEnv t;
    t.env.tmp().write("config/tavrohub/config.json", R"({"org_id":")" + c.configured + R"("})");
    t.server.on("GET", "/v1/me", Answer::json(200, me(c.orgs)));
    auto r = t.run({"login", "--token", "tok"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(t.config().find("\"org_id\": \"" + c.want + "\""), std::string::npos) << t.config();
  }
}

TEST(Login, NoOrganizationsClearsTheDefault) {
  ApiEnv t;
  t.env.tmp().write("config/tavrohub/config.json", R"({"org_id":"old","org_slug":"old"})");
  t.server.on("GET", "/v1/me", Answer::json(200, me("")));
  auto r = t.run({"login", "--token", "tok"});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out.find("Organisasi aktif"), std::string::npos);
  EXPECT_EQ(t.config().find("org_"), std::string::npos);
  // TAVROHUB_API_URL was set, so the address is stored.
  EXPECT_NE(t.config().find("\"api_url\": \"" + t.server.url() + "\""), std::string::npos);
}

TEST(Login, RejectedTokenSavesNothing) {
  ApiEnv t;
  std::string before = R"({"token":"old-token"})";
  t.env.tmp().write("config/tavrohub/config.json", before);
  t.server.on(
      "GET", "/v1/me",
      Answer::json(
          401, R"({"code":"unauthorized","message":"Token tidak valid.","message_en":"Invalid token."})"));
  auto r = t.run({"login", "--token", "tavro_pat_bad"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Error: Token tidak valid.\nJalankan: tavro login\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(t.config(), before);
}

// A configuration folder that cannot be used (a file stands in its place) fails the sign-in,
// naming the path, and writes nothing.
TEST(Login, AConfigurationFolderThatCannotBeUsedSavesNothing) {
  ApiEnv t;
  std::string blocker = t.env.tmp().write("blocked", "a file, not a folder");
  t.env.vars["TAVROHUB_CONFIG"] = t.env.tmp().join("blocked/config.json");
#ifdef _WIN32
  // Windows reads a path through a file as missing: the sign-in goes on, and the save fails.
  t.server.on("GET", "/v1/me", Answer::json(200, me("")));
#endif
  auto r = t.run({"login", "--token", "tavro_pat_new", "--lang", "en"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
  EXPECT_NE(r.err.find(blocker), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(testing::readWhole(blocker), "a file, not a folder");
}

TEST(Login, EmptyTokenOffATerminalIsAUsageError) {
  ApiEnv t;
  auto r = t.run({"login"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "Error: token kosong\nSaran: Pakai --token tavro_pat_…, atau jalankan tavro login di terminal.\n"
            "Jalankan 'tavro login --help' untuk melihat cara pakai.\n");
  EXPECT_TRUE(t.server.requests().empty());
}

TEST(Login, HiddenPromptOnATerminal) {
  ApiEnv t;
  t.env.stdinTTY = true;
  std::string asked;
  t.env.readSecret = [&](const Context&, const std::string& prompt) -> Result<std::string> {
    asked = prompt;
    return std::string(" tavro_pat_typed ");
  };
  t.server.on("GET", "/v1/me", Answer::json(200, me(kOrgA)));
  auto r = t.run({"login", "--lang", "en"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(asked, "API token (create one in the dashboard: Account → API tokens): ");
  EXPECT_EQ(t.server.requests()[0].header("Authorization"), "Bearer tavro_pat_typed");
}

TEST(Login, CtrlCAtThePromptChangesNothing) {
  ApiEnv t;
  t.env.stdinTTY = true;
  Context ctx = Context::background();
  t.env.readSecret = [&](const Context& c, const std::string&) -> Result<std::string> {
    ctx.cancel();
    return fail(c.err());
  };
  auto r = t.env.run({"login"}, ctx);
  EXPECT_EQ(r.code, 130);
  EXPECT_EQ(r.err, "Dibatalkan.\n");
  EXPECT_FALSE(t.env.tmp().exists("config/tavrohub/config.json"));
}

TEST(Login, JsonPrintsTheWholeRecordAndTheTokenNowhere) {
  ApiEnv t;
  t.server.on("GET", "/v1/me", Answer::json(200, me(kOrgA)));
  auto r = t.run({"login", "--token", "tavro_pat_SECRET", "--json"});
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.starts_with("{\n  \"user\": {\n    \"id\": \"u1\",")) << r.out;
  EXPECT_NE(r.out.find("\"environment\": \"test\""), std::string::npos);
  EXPECT_EQ(r.out.find("SECRET"), std::string::npos);
  EXPECT_EQ(r.err.find("SECRET"), std::string::npos);
}

TEST(Login, CorruptConfigurationBlocksIt) {
  ApiEnv t;
  t.env.tmp().write("config/tavrohub/config.json", "{");
  auto r = t.run({"login", "--token", "x"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("rusak"), std::string::npos);
  EXPECT_TRUE(t.server.requests().empty());
}

TEST(Whoami, ShowsTheAccountAndTheActiveOrganization) {
  ApiEnv t;
  t.signIn();
  t.server.on("GET", "/v1/me", Answer::json(200, me(std::string(kOrgA) + "," + kOrgP)));
  auto r = t.run({"whoami", "--org", "ACME"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Nama:              Budi Santoso\n"
            "Email:             budi@example.test\n"
            "Organisasi aktif:  acme (Acme)\n"
            "API:               " +
                t.server.url() +
                "\n"
                "Token:             file " +
                t.env.configFile() + "\n");
}

// A stale token in TAVROHUB_TOKEN: login warns that the variable wins over what it saves, a refusal
// of the variable's token names the variable instead of sending the user to login again, and whoami
// says where the token comes from.
TEST(TokenVariable, IsNamedWhereverItDecides) {
  const std::string unauthorized =
      R"({"status":401,"code":"unauthorized","message":"Token tidak valid","message_en":"Invalid token"})";
  {
    ApiEnv t;
    t.env.vars["TAVROHUB_TOKEN"] = "tavro_pat_stale";
    t.times(2, "GET", "/v1/me", Answer::json(200, me(kOrgA)));
    auto r = t.run({"login", "--token", "tavro_pat_new", "--lang", "en", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err,
              "Note: TAVROHUB_TOKEN is set in the environment and is used instead of the token just saved. "
              "Unset it: unset TAVROHUB_TOKEN (sh) or Remove-Item Env:TAVROHUB_TOKEN (PowerShell).\n");
    t.env.vars["TAVROHUB_TOKEN"] = "tavro_pat_new";  // the same token: nothing to warn of
    EXPECT_EQ(t.run({"login", "--token", "tavro_pat_new"}).err, "");
  }
  for (const std::string lang : {"id", "en"}) {
    SCOPED_TRACE(lang);
    ApiEnv t;
    t.signIn();
    t.env.vars["TAVROHUB_TOKEN"] = " tavro_pat_stale ";
    t.server.on("GET", "/v1/me", Answer::json(401, unauthorized));
    auto r = t.run({"whoami", "--lang", lang});
    EXPECT_EQ(r.code, 1);
    // The written last line stays; the variable's hint follows it.
    EXPECT_EQ(r.err,
              lang == "en"
                  ? "Error: Invalid token\nRun: tavro login\nThe token comes from TAVROHUB_TOKEN, which "
                    "tavro login does not replace: update the variable or unset it.\n"
                  : "Error: Token tidak valid\nJalankan: tavro login\nToken ini dari TAVROHUB_TOKEN, yang "
                    "tidak diganti oleh tavro login: perbarui variabel itu atau hapus.\n");
  }
  {
    ApiEnv t;  // the stored token refused: signing in again is the way
    t.signIn();
    t.server.on("GET", "/v1/me", Answer::json(401, unauthorized));
    EXPECT_EQ(t.run({"whoami", "--lang", "en"}).err, "Error: Invalid token\nRun: tavro login\n");
  }
  {
    ApiEnv t;
    t.env.vars["TAVROHUB_TOKEN"] = "tavro_pat_env";
    t.times(3, "GET", "/v1/me", Answer::json(200, me(kOrgA)));
    auto r = t.run({"whoami", "--lang", "en"});
    EXPECT_NE(r.out.find("\nToken:                the TAVROHUB_TOKEN variable\n"), std::string::npos)
        << r.out;
    r = t.run({"whoami", "--json"});
    EXPECT_NE(r.out.find("\n  \"token_source\": \"environment\"\n}"), std::string::npos) << r.out;
    t.env.vars.erase("TAVROHUB_TOKEN");
    t.signIn();
    r = t.run({"whoami", "--json"});
    EXPECT_NE(r.out.find("\"token_source\": \"config_file\""), std::string::npos) << r.out;
  }
}

TEST(Whoami, NoActiveRowWithSeveralOrganizationsAndNoChoice) {
  ApiEnv t;
  t.signIn();
  t.server.on("GET", "/v1/me", Answer::json(200, me(std::string(kOrgA) + "," + kOrgP)));
  auto r = t.run({"whoami", "--lang", "en"});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out.find("Active organization"), std::string::npos);
}

TEST(Whoami, NeedsATokenAndSendsNothingWithout) {
  ApiEnv t;
  auto r = t.run({"whoami"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "Error: Anda belum login.\nSaran: Jalankan tavro login dengan token API dari dashboard (Akun → "
            "Token API), "
            "atau atur TAVROHUB_TOKEN.\n");
}

// A server (or a proxy in front of it) that echoes the request's headers in its error must not
// get the token printed: not on sign-in, not afterwards.
// A proxy variable that does not parse stops the request before anything is sent, naming it
// without its credentials.
TEST(ErrorReport, AProxyThatDoesNotParseIsNamed) {
  struct Case {
    std::string proxy, reason;
  };
  std::vector<Case> cases = {
      {"http://[bad", "Unsupported proxy syntax in 'http://[bad'"},
      {"http://proxy.test:notaport", "Unsupported proxy syntax in 'http://proxy.test:notaport'"},
      {"::::", "Unsupported proxy syntax in '::::'"},
      {"ftp://proxy.test:1", "Unsupported proxy scheme for 'ftp://proxy.test:1'"},
      // Credentials in the address are never shown.
      {"ftp://ani:s3cret@proxy.test:1", "Unsupported proxy scheme for 'ftp://proxy.test:1'"},
      {"http://ani:s3cret@proxy.test:notaport", "Unsupported proxy syntax in 'http://proxy.test:notaport'"},
  };
  for (const auto& c : cases) {
    ApiEnv t;
    t.signIn();
    t.env.vars["TAVROHUB_API_URL"] = "http://api.example.test";
    t.env.vars["HTTP_PROXY"] = c.proxy;
    auto r = t.run({"whoami", "--lang", "en"});
    EXPECT_EQ(r.code, 1) << c.proxy;
    EXPECT_EQ(r.err,
              "Error: cannot reach the API at http://api.example.test: " + c.reason +
                  "\nSuggestion: Check your internet connection and the API address (TAVROHUB_API_URL), "
                  "then try again.\n");
  }
}

TEST(ErrorReport, AServerEchoingTheTokenDoesNotGetItShown) {
  const std::string echoed =
      R"({"code":"bad_header","message":"header ditolak: Authorization: Bearer tavro_pat_stored",)"
      R"("details":[{"message":"tavro_pat_stored"}],"suggestion":"kirim ulang tavro_pat_stored"})";
  ApiEnv t;
  t.signIn();
  t.server.on("GET", "/v1/me", Answer::json(400, echoed));
  auto r = t.run({"whoami"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(
      r.err,
      "Error: header ditolak: Authorization: Bearer [token]\n  - [token]\nSaran: kirim ulang [token]\n");

  ApiEnv login;
  login.env.vars["TAVROHUB_CONFIG"] = login.env.tmp().join("cfg/config.json");
  login.server.times(5, "GET", "/v1/me", Answer::json(502, "upstream said: Bearer tavro_pat_typed_in"));
  auto l = login.run({"login", "--token", "tavro_pat_typed_in"});
  EXPECT_EQ(l.code, 1);
  EXPECT_EQ(l.err.find("tavro_pat_typed_in"), std::string::npos) << l.err;
  EXPECT_NE(l.err.find("Bearer [token]"), std::string::npos) << l.err;
}

const std::string kAppID = "33333333-3333-4333-8333-333333333333";
std::string appJSON(const std::string& name = "web") {
  return R"({"id":")" + kAppID + R"(","org_id":")" + kAcmeID + R"(","name":")" + name + R"("})";
}

TEST(Link, WritesTheFolderLinkFromTheAppRecord) {
  ApiEnv t;
  t.signIn(kAcmeID, "acme");
  t.get("/v1/orgs/" + kAcmeID + "/apps", R"({"items":[)" + appJSON() + "]}");
  t.get("/v1/apps/" + kAppID, appJSON());
  auto r = t.run({"link", "web"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string file = sys::joinPath(sys::joinPath(t.env.dir, ".tavro"), "app.json");
  EXPECT_EQ(r.out, "Folder ini terhubung ke aplikasi web (" + file + ").\nDeploy dengan: tavro deploy\n");
  EXPECT_EQ(testing::readWhole(file), "{\n  \"app_id\": \"" + kAppID + "\",\n  \"org_id\": \"" + kAcmeID +
                                          "\",\n  \"app_name\": \"web\"\n}\n");
  // A stored org_id costs no organization-list request.
  for (const auto& req : t.server.requests()) EXPECT_NE(req.target, "/v1/orgs");
}

TEST(Link, InASubfolderOfALinkedProjectMakesANewLink) {
  ApiEnv t;
  t.signIn();
  t.env.tmp().write("work/.tavro/app.json", R"({"app_id":"old","org_id":""})");
  t.env.dir += "/sub";
  std::filesystem::create_directories(t.env.dir);
  t.get("/v1/apps/" + kAppID, appJSON("api"));
  auto r = t.run({"link", kAppID, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"app_id\": \"" + kAppID + "\",\n  \"org_id\": \"" + kAcmeID +
                       "\",\n  \"app_name\": \"api\"\n}\n");
  EXPECT_TRUE(t.env.tmp().exists("work/sub/.tavro/app.json"));
  EXPECT_EQ(t.env.tmp().read("work/.tavro/app.json"), R"({"app_id":"old","org_id":""})");
}

TEST(Link, ArgumentCountAndUnknownApps) {
  ApiEnv t;
  auto none = t.run({"link"});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.err,
            "Error: accepts 1 arg(s), received 0\nJalankan 'tavro link --help' untuk melihat cara pakai.\n");
  t.signIn(kAcmeID, "acme");
  t.get("/v1/orgs/" + kAcmeID + "/apps", R"({"items":[)" + appJSON() + "]}");
  auto r = t.run({"link", "Web", "--lang", "en"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "Error: app \"Web\" not found in organization acme\n\nDid you mean this?\n\tweb\n\n"
            "Suggestion: List apps: tavro apps (or choose another organization with --org).\n");
}

}  // namespace
}  // namespace tavro

#ifndef _WIN32
namespace tavro {
namespace {

// A CA bundle that cannot be read is a TLS error that names the variables that choose one.
TEST(ErrorReport, AnUnreadableCABundleNamesTheVariables) {
  testing::RawServer tls;  // any listener: the bundle is read before the handshake
  testing::ApiEnv t;
  t.env.vars["TAVROHUB_API_URL"] = "https" + tls.url().substr(4);
  t.env.vars["TAVROHUB_TOKEN"] = "tok";
  t.env.vars["SSL_CERT_FILE"] = t.env.tmp().join("missing.pem");
  auto r = t.run({"whoami", "--lang", "en"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(
      r.err.find(": error setting certificate file: " + t.env.tmp().join("missing.pem") +
                 " (the trusted certificates come from SSL_CERT_FILE or SSL_CERT_DIR, else the system's)\n"),
      std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace tavro
#endif
