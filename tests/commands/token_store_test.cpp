#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/api_env.hpp"

namespace tavro {
namespace {

using testing::Answer;
using testing::ApiEnv;

const std::string kMe =
    R"({"user":{"id":"u1","email":"budi@example.test","name":"Budi"},"orgs":[],"invitations":[],"is_admin":false})";

// A configuration file without "token_store" keeps its token itself, as always; TAVROHUB_TOKEN wins
// over both stores, so a store is never asked while it is set.
TEST(TokenStore, TheFileAsBeforeAndTheVariableOverBoth) {
  ApiEnv t;
  t.signIn();
  t.server.on("GET", "/v1/me", Answer::json(200, kMe));
  EXPECT_EQ(t.run({"whoami"}).code, 0);
  EXPECT_EQ(t.server.requests().back().header("Authorization"), "Bearer tavro_pat_stored");

  t.env.tmp().write("config/tavrohub/config.json", R"({"token_store":"system"})");
  t.env.vars["TAVROHUB_TOKEN"] = "tavro_pat_env";
  t.server.on("GET", "/v1/me", Answer::json(200, kMe));
  auto r = t.run({"whoami", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(t.server.requests().back().header("Authorization"), "Bearer tavro_pat_env");
}

TEST(TokenStore, OnlyFileOrSystem) {
  ApiEnv t;
  auto r = t.run({"login", "--token", "x", "--store", "vault", "--lang", "en"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.starts_with("Error: the token store must be file or system, not vault\n")) << r.err;
  t.env.vars["TAVROHUB_TOKEN_STORE"] = "keychain";
  EXPECT_EQ(t.run({"login", "--token", "x"}).code, 2);
  EXPECT_TRUE(t.server.requests().empty());
}

// A token no store would give back as it was given is refused before it is sent or saved: the
// file keeps what it held.
TEST(TokenStore, LoginRefusesATokenNoStoreGivesBack) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a blank inside", "tavro_pat_a b"},
      {"a tab inside", "tavro_pat_a\tb"},
      {"a control character", "tavro_pat_\x1b[31m"},
      {"invalid UTF-8", "tavro_pat_\xff\xfe"},
      {"over 4,096 bytes", "tavro_pat_" + std::string(4090, 'x')},
  };
  for (const auto& [name, token] : cases) {
    SCOPED_TRACE(name);
    ApiEnv t;
    t.signIn();
    const std::string before = t.config();
    auto r = t.run({"login", "--token", token, "--lang", "en"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(
        r.err,
        "Error: this token cannot be saved: it holds a blank, a control character or invalid UTF-8, or is "
        "longer than 4,096 bytes\n"
        "Suggestion: Copy the token again from Account → API tokens.\n"
        "Run 'tavro login --help' for usage.\n");
    EXPECT_TRUE(t.server.requests().empty());
    EXPECT_EQ(t.config(), before);
  }
  // Blanks around the token are trimmed as always, and the longest token is taken.
  ApiEnv t;
  t.server.on("GET", "/v1/me", Answer::json(200, kMe));
  auto longest = "tavro_pat_" + std::string(4086, 'y');
  ASSERT_EQ(t.run({"login", "--token", "  " + longest + " \n"}).code, 0);
  EXPECT_NE(t.config().find(longest), std::string::npos);
}

#ifdef _WIN32
// The Windows half: the Credential Manager (wine keeps it in its registry).
TEST(TokenStore, TheCredentialManager) {
  ApiEnv t;
  t.times(3, "GET", "/v1/me", Answer::json(200, kMe));  // login's check and two whoami
  auto login = t.run({"login", "--token", "tavro_pat_cm", "--store", "system", "--lang", "en"});
  ASSERT_EQ(login.code, 0) << login.err;
  EXPECT_NE(login.out.find("Token saved to the Windows Credential Manager\n"), std::string::npos)
      << login.out;
  EXPECT_EQ(t.config().find("tavro_pat_cm"), std::string::npos) << t.config();
  auto who = t.run({"whoami", "--lang", "en"});
  ASSERT_EQ(who.code, 0) << who.err;
  EXPECT_EQ(t.server.requests().back().header("Authorization"), "Bearer tavro_pat_cm");
  EXPECT_NE(who.out.find("the Windows Credential Manager"), std::string::npos) << who.out;
  auto whoId = t.run({"whoami", "--lang", "id"});
  EXPECT_NE(whoId.out.find("Windows Credential Manager\n"), std::string::npos) << whoId.out;
  EXPECT_EQ(whoId.out.find("the Windows"), std::string::npos) << whoId.out;
  auto out = t.run({"logout", "--lang", "en"});
  EXPECT_EQ(out.out, "Token removed from the Windows Credential Manager.\n");
  auto after = t.run({"whoami", "--lang", "en"});
  EXPECT_EQ(after.code, 1);
  EXPECT_TRUE(after.err.starts_with("Error: You are not logged in.")) << after.err;
}
#else
// No Secret Service to talk to: login fails loudly, naming the store, and the token does not go to
// the file instead.
TEST(TokenStore, NoSecretServiceIsAnErrorNotAFallBack) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string previous = saved ? saved : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  struct Case {
    const char* lang;
    const char* error;
    const char* hint;
  };
  for (const Case& c : {
           Case{"en", "Error: cannot save the token in the Secret Service: ",
                "Suggestion: Try again, or keep it in the configuration file: tavro login --store file.\n"},
           Case{"id", "Error: token tidak bisa disimpan di Secret Service: ",
                "Saran: Coba lagi, atau simpan di file konfigurasi: tavro login --store file.\n"},
       }) {
    ApiEnv t;
    t.server.on("GET", "/v1/me", Answer::json(200, kMe));
    auto r = t.run({"login", "--token", "tavro_pat_x", "--store", "system", "--lang", c.lang});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.starts_with(c.error)) << r.err;
    EXPECT_NE(r.err.find(c.hint), std::string::npos) << r.err;
    EXPECT_FALSE(t.env.tmp().exists("config/tavrohub/config.json"));
  }
  if (saved)
    setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
#endif

}  // namespace
}  // namespace tavro
