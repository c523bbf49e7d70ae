/*
 * Runs logout against a configuration file in a temporary folder and checks the output, the exit
 * code and what is left in the file. Several tests run it twice in one environment: the second run
 * sees the state the first one left, so their order matters. Messages are Indonesian unless --lang
 * en is given.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "support/test_env.hpp"

namespace tavro {
namespace {

// A path as a JSON string (Windows paths hold backslashes, which JSON escapes).
std::string quoted(const std::string& path) {
  // The result includes the surrounding quotes, so callers add none.
  return writeJSON(Json(path), JsonStyle{0, false});
}

using testing::TestEnv;

const char* kSignedIn =
    R"({"api_url":"https://x.test","token":"tavro_pat_secret","org_id":"o1","org_slug":"acme"})";

TEST(Logout, RemovesOnlyTheTokenThenSaysNotLoggedIn) {
  TestEnv env;
  env.tmp().write("config/tavrohub/config.json", kSignedIn);
  auto first = env.run({"logout"});
  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(first.out, "Token dihapus dari " + env.configFile() + ".\n");
  EXPECT_EQ(first.err, "");
  // The file is written anew with indentation, while kSignedIn is a single line; the other keys
  // keep their values.
  EXPECT_EQ(testing::readWhole(env.configFile()),
            "{\n  \"api_url\": \"https://x.test\",\n  \"org_id\": \"o1\",\n  \"org_slug\": \"acme\"\n}\n");
  EXPECT_EQ(testing::modeOf(env.configFile()), 0600u);

  // Logging out with no token left is a success, not an error.
  auto second = env.run({"logout", "--lang", "en"});
  EXPECT_EQ(second.code, 0);
  EXPECT_EQ(second.out, "You are not logged in.\n");
}

TEST(Logout, JsonReportsWhetherATokenWasRemoved) {
  TestEnv env;
  env.tmp().write("config/tavrohub/config.json", kSignedIn);
  auto first = env.run({"logout", "--json"});
  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(first.out, "{\n  \"config\": " + quoted(env.configFile()) + ",\n  \"logged_out\": true\n}\n");
  EXPECT_EQ(first.err, "");
  auto second = env.run({"--json", "logout"});
  EXPECT_EQ(second.out, "{\n  \"config\": " + quoted(env.configFile()) + ",\n  \"logged_out\": false\n}\n");
}

TEST(Logout, NotesAnEnvironmentTokenOnStandardErrorEvenWithJson) {
  TestEnv env;
  env.vars["TAVROHUB_TOKEN"] = "tavro_pat_env";
  auto r = env.run({"logout", "--json", "--lang", "en"});
  EXPECT_EQ(r.code, 0);
  // The note goes to standard error so that standard output stays parseable JSON.
  EXPECT_EQ(r.err, "Note: TAVROHUB_TOKEN is still set in the environment.\n");
  EXPECT_TRUE(r.out.ends_with("\"logged_out\": false\n}\n"));
  auto id = env.run({"logout"});
  EXPECT_EQ(id.err, "Catatan: TAVROHUB_TOKEN masih diatur di environment.\n");
  EXPECT_EQ(id.out, "Anda belum login.\n");
  EXPECT_EQ(id.out.find("tavro_pat_env"), std::string::npos);
}

TEST(Logout, CorruptOrUnreadableConfigurationStopsIt) {
  TestEnv env;
  std::string file = env.tmp().write("config/tavrohub/config.json", "{oops");
  auto r = env.run({"logout"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("Error: file konfigurasi " + file + " rusak: parse error")) << r.err;
  EXPECT_TRUE(r.err.ends_with("Saran: Perbaiki atau hapus file itu, lalu jalankan tavro login.\n"));
  // A file that cannot be parsed must be left untouched, for the user to repair.
  EXPECT_EQ(testing::readWhole(file), "{oops");

  TestEnv folder;
  // The path names a folder, so reading fails; that must be reported, not taken for being logged
  // out.
  folder.vars["TAVROHUB_CONFIG"] = folder.tmp().path();
  auto f = folder.run({"logout"});
  EXPECT_EQ(f.code, 1);
  EXPECT_EQ(f.err, "Error: read " + folder.tmp().path() + ": is a directory\n");
}

}  // namespace
}  // namespace tavro
