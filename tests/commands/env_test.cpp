#include <gtest/gtest.h>

#include "support/api_env.hpp"

namespace tavro {
namespace {

using testing::Answer;
using testing::ApiEnv;

const std::string kWeb = "33333333-3333-4333-8333-333333333333";
const std::string kEnvPath = "/v1/apps/" + kWeb + "/env";

struct EnvCommand : ::testing::Test {
  void SetUp() override {
    t.signIn();
    t.env.vars["TAVROHUB_LANG"] = "en";
  }
  const testing::Recorded& last() {
    requests = t.server.requests();
    return requests.back();
  }
  ApiEnv t;
  std::vector<testing::Recorded> requests;
};

const std::string kNoDeployment = R"({"vars":[]})";
const std::string kWithDeployment = R"({"vars":[],"deployment":{"id":"d7","status":"queued"}})";

TEST_F(EnvCommand, SetSendsEachKeyOnceInFirstOrder) {
  t.server.on("PUT", kEnvPath, Answer::json(200, kNoDeployment));
  auto r = t.run({"env", "set", "-a", kWeb, "A=1", "A=2", "B=", " C =x=y"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(
      last().body,
      R"({"vars":[{"key":"A","value":"2"},{"key":"B","value":""},{"key":"C","value":"x=y"}],"apply":true})");
  EXPECT_EQ(r.out, "3 variables saved on " + kWeb + ".\n");  // applied, but nothing started: no more
}

TEST_F(EnvCommand, MalformedArgumentsSendNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  std::vector<Case> cases = {
      {{"set", "A"}, "Error: the format is KEY=VALUE: A\n"},
      {{"set", "=x"}, "Error: the format is KEY=VALUE: =x\n"},
      {{"set", "A,B=1"}, "Error: the format is KEY=VALUE: A,B=1\n"},
      {{"set", "OK=1", "A B=1"}, "Error: the format is KEY=VALUE: A B=1\n"},
      {{"unset", "A,B"}, "Error: invalid variable name: A,B\n"},
      {{"unset", "  "}, "Error: invalid variable name: \n"},
      {{"get"}, "Error: accepts 1 arg(s), received 0\n"},
  };
  for (auto c : cases) {
    c.args.insert(c.args.begin(), "env");
    c.args.insert(c.args.end(), {"-a", kWeb});
    auto r = t.run(c.args);
    EXPECT_EQ(r.code, 2) << c.args[2];
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  EXPECT_TRUE(t.server.requests().empty());
}

TEST_F(EnvCommand, ChangesSayWhetherTheyAreApplied) {
  t.server.on("DELETE", kEnvPath, Answer::json(200, kNoDeployment));
  auto unset = t.run({"env", "unset", " A ", "B", "A", "--no-apply", "--app", kWeb});
  ASSERT_EQ(unset.code, 0) << unset.err;
  EXPECT_EQ(last().target, kEnvPath + "?apply=false&key=A%2CB%2CA");
  EXPECT_EQ(unset.out,
            "Removed from " + kWeb + ": A, B, A\nNot applied yet; the next deployment will use it.\n");

  t.server.on("PUT", kEnvPath, Answer::json(200, kWithDeployment));
  auto applied = t.run({"env", "set", "K=V", "--no-apply", "-a", kWeb, "--lang", "id"});
  EXPECT_EQ(applied.out, "1 variabel disimpan di " + kWeb +
                             ".\nDiterapkan dengan deploy d7. Pantau: tavro deployments " + kWeb +
                             "\nAtau ikuti sampai selesai: tavro watch " + kWeb + "\n");

  t.server.on("PUT", kEnvPath, Answer::json(200, kWithDeployment));
  auto json = t.run({"env", "set", "K=V", "-a", kWeb, "--json"});
  EXPECT_TRUE(json.out.starts_with("{\n  \"vars\": [],\n  \"deployment\": {\n    \"id\": \"d7\",\n"))
      << json.out;
  EXPECT_EQ(json.err, "");  // nothing but the document
}

TEST_F(EnvCommand, ImportSendsTheFileAsItIsUpToTheLimit) {
  std::string exact(256 * 1024, '#');
  t.env.tmp().write("work/exact.env", exact);
  t.env.tmp().write("work/big.env", exact + "#");
  t.server.on("POST", kEnvPath + "/import", Answer::json(200, R"({"vars":[{"key":"A","value":"1"}]})"));
  auto ok = t.run({"env", "import", "exact.env", "-a", kWeb});
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(last().body.size(), exact.size() + std::string(R"({"content":"","apply":true})").size());
  EXPECT_EQ(ok.out, "exact.env imported into " + kWeb + " (1 variables).\n");
  auto big = t.run({"env", "import", "big.env", "-a", kWeb});
  EXPECT_EQ(big.code, 1);
  EXPECT_EQ(big.err, "Error: big.env is larger than 256 KB\n");
  auto missing = t.run({"env", "import", "nope.env", "-a", kWeb});
  EXPECT_EQ(missing.code, 1);
  EXPECT_TRUE(missing.err.starts_with("Error: cannot read nope.env: open ")) << missing.err;
#ifdef _WIN32
  const std::string zero = "\\\\.\\NUL";  // a device: nothing to read, and no end to wait for either
#else
  const std::string zero = "/dev/zero";
#endif
  auto device = t.run({"env", "import", zero, "-a", kWeb});
  EXPECT_EQ(device.code, 1);
  EXPECT_EQ(device.err, "Error: cannot read " + zero + ": read " + zero + ": not a regular file\n");
  EXPECT_EQ(t.server.requests().size(), 1u);  // the refused files were not sent
}

TEST_F(EnvCommand, GetPrintsTheValueAloneAndListsAreTables) {
  const std::string vars =
      R"({"items":[{"key":"K","value":"••••","is_secret":true,"source":"user"},{"key":"PLAIN","value":"","source":"database"}]})";
  t.get(kEnvPath, vars);
  auto masked = t.run({"env", "get", "K", "-a", kWeb});
  EXPECT_EQ(masked.out, "••••\n");
  EXPECT_EQ(masked.err, "Secret values are masked; add --reveal for the real value.\n");
  EXPECT_EQ(last().target, kEnvPath);

  t.get(kEnvPath, vars);
  auto lower = t.run({"env", "get", "k", "-a", kWeb, "--reveal"});
  EXPECT_EQ(last().target, kEnvPath + "?reveal=true");
  EXPECT_EQ(lower.code, 1);
  EXPECT_EQ(lower.err, "Error: variable k is not set on " + kWeb + "\nSuggestion: List them: tavro env\n");

  t.get(kEnvPath, vars);
  auto table = t.run({"env", kWeb});
  EXPECT_EQ(table.out,
            "KEY    VALUE  SECRET  SOURCE\n"
            "K      ••••   yes     user\n"
            "PLAIN  -      -       database\n");
  t.get(kEnvPath, R"({"items":[]})");
  EXPECT_EQ(t.run({"env", kWeb, "--json"}).out, "[]\n");
}

}  // namespace
}  // namespace tavro
