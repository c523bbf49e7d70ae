#include <gtest/gtest.h>

#include "support/api_env.hpp"

namespace tavro {
namespace {

using testing::Answer;
using testing::ApiEnv;

const std::string kOrg = "11111111-1111-4111-8111-111111111111";
const std::string kApp = "33333333-3333-4333-8333-333333333333";

// A path the user roots without a drive ("\work\site") is on the working folder's drive, as Windows
// programs take it, for each command that reads or writes a path of the user's; elsewhere the same
// test gives the absolute path itself.
std::string rootedWithoutDrive(const std::string& full) {
#ifdef _WIN32
  return full.size() > 2 && full[1] == ':' ? full.substr(2) : full;
#else
  return full;
#endif
}

TEST(UserPaths, RootedWithoutADriveIsOnTheWorkingFoldersDrive) {
  ApiEnv t;
  t.signIn(kOrg, "acme");
  t.env.tmp().write("work/site/index.html", "<h1>hi</h1>");
  t.env.tmp().write("work/vars.env", "A=1\n");
  t.get("/v1/apps/" + kApp,
        R"({"id":")" + kApp + R"(","org_id":")" + kOrg + R"(","name":"web","source_type":"upload"})");
  const std::string site = t.env.tmp().join("work/site");
  auto dry = t.run({"deploy", "-a", kApp, "--dir", rootedWithoutDrive(site), "--dry-run", "--lang", "en"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  EXPECT_NE(dry.out.find("1 file, 11 B from " + site + " (dry run"), std::string::npos) << dry.out;

  t.server.on("POST", "/v1/apps/" + kApp + "/env/import",
              Answer::json(200, R"({"vars":[{"key":"A","value":"1"}]})"));
  auto imported = t.run({"env", "import", rootedWithoutDrive(t.env.tmp().join("work/vars.env")), "-a", kApp});
  ASSERT_EQ(imported.code, 0) << imported.err;

  t.get("/v1/apps/" + kApp + "/env", R"({"items":[{"key":"B","value":"2"}]})");
  const std::string pulled = t.env.tmp().join("work/pulled.env");
  auto pull = t.run({"env", "pull", rootedWithoutDrive(pulled), "-a", kApp});
  ASSERT_EQ(pull.code, 0) << pull.err;
  EXPECT_NE(testing::readWhole(pulled).find("B=2"), std::string::npos);
}

}  // namespace
}  // namespace tavro
