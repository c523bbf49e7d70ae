#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "commands/local_program_fixture.hpp"

namespace tavro {
namespace {

using namespace localtest;  // NOLINT: the fixture of these tests
using testing::readWhole;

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
  // QEMU's user emulator (the arm64 build's tests) runs posix_spawn's child as a fork, which cannot
  // hand exec's refusal back: there the child just ends with 127.
  if (std::getenv("TAVRO_TEST_EMULATED") == nullptr) {
    EXPECT_EQ(h.code, 1);
    EXPECT_EQ(h.err, "Error: the environment and arguments for " + huge.env.tmp().join("bin/tool") +
                         " are over the system's limit (argument list too long)\n"
                         "Suggestion: The largest variable: BIG_BLOB (200 KB).\n");
  }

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

}  // namespace
}  // namespace tavro
