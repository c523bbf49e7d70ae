// The forms users type beside the written ones: second names of the listings, a subcommand typed
// a letter off, a slug a letter off.
#include <gtest/gtest.h>

#include "support/api_env.hpp"

namespace tavro {
namespace {

using testing::Answer;
using testing::ApiEnv;

const std::string kOrg = "11111111-1111-4111-8111-111111111111";
const std::string kWeb = "33333333-3333-4333-8333-333333333333";

// "list" and "ls" run the listing itself, with the same request and output.
TEST(TypedForms, ListAndLsRunTheListings) {
  struct Case {
    std::vector<std::string> written;
    std::string path, body;
  } cases[] = {
      {{"apps"}, "/v1/orgs/" + kOrg + "/apps", R"({"items":[]})"},
      {{"db"}, "/v1/orgs/" + kOrg + "/databases", R"({"items":[]})"},
      {{"env", "-a", kWeb}, "/v1/apps/" + kWeb + "/env", R"({"items":[]})"},
  };
  for (const auto& c : cases) {
    ApiEnv t;
    t.signIn(kOrg, "acme");
    t.get(c.path, c.body);
    auto want = t.run(c.written);
    ASSERT_EQ(want.code, 0) << c.written[0] << ": " << want.err;
    for (const char* form : {"list", "ls"}) {
      SCOPED_TRACE(c.written[0] + " " + form);
      auto args = c.written;
      args.insert(args.begin() + 1, form);
      t.get(c.path, c.body);
      auto r = t.run(args);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.out, want.out);
      EXPECT_EQ(r.err, want.err);
    }
  }
}

// A subcommand a letter off is named as one, not answered with an argument count.
TEST(TypedForms, ASubcommandALetterOffIsSuggested) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"env", "st", "FOO=1"},
       "Error: unknown command \"st\" for \"tavro env\"\n\nDid you mean this?\n\tget\n\tset\n"},
      {{"domains", "ad", "x.test"},
       "Error: unknown command \"ad\" for \"tavro domains\"\n\nDid you mean this?\n\tadd\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ApiEnv t;
    t.signIn(kOrg, "acme");
    auto args = c.args;
    args.insert(args.end(), {"--lang", "en"});
    auto r = t.run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_TRUE(t.server.requests().empty());
  }
}

TEST(TypedForms, AnOrganizationALetterOffIsSuggested) {
  ApiEnv t;
  t.signIn(kOrg, "acme");
  t.get("/v1/orgs", R"({"items":[{"id":")" + kOrg + R"(","slug":"toko","name":"Toko"}]})");
  auto r = t.run({"orgs", "use", "tko", "--lang", "en"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "Error: organization tko not found\n\nDid you mean this?\n\ttoko\n\n"
            "Suggestion: List your organizations: tavro orgs\n");
}

}  // namespace
}  // namespace tavro
