/*
 * Checks how an app turns an error into an exit code and a message on standard error, how plain
 * and JSON output are split between the two streams, and which gaps withDefaults fills in an Env.
 * Where an app is needed, an Env over an in-memory or failing writer goes through withDefaults
 * into its constructor. Fields such as langFlag, linkPath and jsonOut are then assigned by hand,
 * so no command line is parsed.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "frame/app.hpp"

namespace tavro {
namespace {

struct Reported {
  int code;
  std::string err;
};

// Builds a new app for this one call, so the cases cannot influence one another through leftover
// state. An empty linkPath stands for an app without a link file.
Reported report(const Error& err, std::string lang = "", bool cancelled = false, std::string linkPath = "",
                std::string envLang = "") {
  StringWriter errStream;
  Env env;
  env.Stderr = &errStream;
  // Answers for TAVROHUB_LANG alone, which keeps the language cases independent of the machine's
  // own environment.
  env.Getenv = [envLang](const std::string& n) { return n == "TAVROHUB_LANG" ? envLang : std::string(); };
  app a(withDefaults(env), nullptr);
  a.langFlag = lang;
  a.linkPath = linkPath;
  Context ctx = Context::background();
  if (cancelled) ctx.cancel();
  int code = a.report(ctx, nullptr, err);
  return {code, errStream.str()};
}

// A 404 answer: the app's own by default, or another thing's.
std::shared_ptr<APIError> notFound(const std::string& code = "not_found",
                                   const std::string& message = "Aplikasi tidak ditemukan.",
                                   const std::string& messageEN = "App not found.") {
  auto e = std::make_shared<APIError>();
  e->Status = 404;
  e->Code = code;
  e->Message = message;
  e->MessageEN = messageEN;
  return e;
}

// Three codes are expected: 130 for cancelled or interrupted, 2 for wrong usage, 1 for the rest.
// The link hint needs both a link path and the code not_found; env_not_found with the same path
// gets just its message. The language value is trimmed and read without regard to case, so " En "
// gives English, while "fr" ends in Indonesian.
TEST(Report, MapsEveryOutcomeToItsExitCode) {
  struct Case {
    std::string name;
    Reported got;
    int code;
    std::string err;
  };
  // The report calls run while this table is built; the loop below merely compares what they
  // returned.
  std::vector<Case> cases = {
      {"cancelled context wins over any error", report(newError("read: connection reset"), "id", true), 130,
       "Dibatalkan.\n"},
      {"interrupted with a note",
       report(interrupted("Deploy tetap berjalan.", "The deploy keeps running."), "en"), 130,
       "Canceled.\nThe deploy keeps running.\n"},
      {"quiet interruption", report(interrupted("", "", true), "id"), 130, ""},
      {"usage error without a command", report(usageErrf({"salah", "wrong"}), "id"), 2,
       "Error: salah\nJalankan 'tavro --help' untuk melihat cara pakai.\n"},
      {"the framework's usage error", report(cli::usageErrorf("accepts 1 arg(s), received 0"), "en"), 2,
       "Error: accepts 1 arg(s), received 0\nRun 'tavro --help' for usage.\n"},
      {"404 without a link", report(Error(notFound()), "id"), 1, "Error: Aplikasi tidak ditemukan.\n"},
      {"404 from the link file", report(Error(notFound()), "en", false, "/p/.tavro/app.json"), 1,
       "Error: App not found.\nThe app comes from /p/.tavro/app.json; if it was deleted, link again: tavro "
       "link <app>\n"},
      {"a 404 about something else than the linked app",
       report(Error(notFound("env_not_found", "Variabel tidak ditemukan.", "Variable not found.")), "en",
              false, "/p/.tavro/app.json"),
       1, "Error: Variable not found.\n"},
      {"other error", report(newError("boom")), 1, "Error: boom\n"},
      {"language settled from the environment", report(errf({"gagal", "failed"}), "", false, "", " En "), 1,
       "Error: failed\n"},
      {"unknown language falls back quietly", report(errf({"gagal", "failed"}), "", false, "", "fr"), 1,
       "Error: gagal\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.code, c.code);
    EXPECT_EQ(c.got.err, c.err);
  }
}

// A usage error is known by its kind: the parser's and validators' own, or a cliError marked as one;
// the same words in any other error are not one.
TEST(UsageError, IsKnownByItsKindNotItsWords) {
  EXPECT_TRUE(isUsageError(cli::usageErrorf("unknown flag: --%s", "x")));
  EXPECT_TRUE(isUsageError(usageErrf({"salah", "wrong"})));
  // The kind must survive wrapping, so isUsageError has to look past the outermost error.
  EXPECT_TRUE(isUsageError(wrapError("context", cli::usageErrorf("accepts 1 arg(s), received 2"))));
  for (const char* text : {"unknown command \"x\"", "accepts 1 arg(s)", "invalid argument \"x\""})
    EXPECT_FALSE(isUsageError(newError(text))) << text;
  EXPECT_FALSE(isUsageError(errf({"gagal", "failed"})));
}

// With jsonOut set, say moves to standard error so that standard output holds nothing but the
// document. "result 1" precedes the JSON here because it was said before the switch.
TEST(Messages, SayFollowsJsonAndNoteAlwaysGoesToStandardError) {
  StringWriter out, err;
  Env env;
  env.Stdout = &out;
  env.Stderr = &err;
  app a(withDefaults(env), nullptr);
  a.lang = Language::English;
  a.say({"hasil %d", "result %d"}, 1);
  a.note({"catatan", "note"});
  a.jsonOut = true;
  a.say({"hasil %d", "result %d"}, 2);
  auto handled = a.emit(Json::object({{"url", "https://x.test/?a=1&b=2"}}));
  // Two answers in one: the outer value tells whether writing worked, the inner one whether JSON
  // mode took the output. The assertion must come before the dereference.
  ASSERT_TRUE(handled);
  EXPECT_TRUE(*handled);
  EXPECT_EQ(out.str(), "result 1\n{\n  \"url\": \"https://x.test/?a=1&b=2\"\n}\n");
  EXPECT_EQ(err.str(), "note\nresult 2\n");
  a.jsonOut = false;
  EXPECT_FALSE(*a.emit(Json::object()));
  EXPECT_EQ(a.t({"satu", "one"}), "one");
}

TEST(Messages, AJsonDocumentThatCannotBeWrittenIsAnError) {
  // Takes the bytes without complaint and admits the failure through failed() alone. Since write
  // returns nothing, emit has to ask afterwards, or lost output would count as success.
  struct ClosedPipe : Writer {
    void write(std::string_view) override {}
    bool failed() const override { return true; }
  } closed;
  Env env;
  env.Stdout = &closed;
  app a(withDefaults(env), nullptr);
  a.jsonOut = true;
  auto handled = a.emit(Json::object());
  ASSERT_FALSE(handled);
  EXPECT_EQ(handled.error().text(), "write error");
}

TEST(Env, DefaultsFillOnlyWhatIsMissing) {
  Env bare = withDefaults(Env{});
  EXPECT_NE(bare.Stdin, nullptr);
  // The default lookup does not read the real environment: this must hold even on a machine where
  // HOME is set.
  EXPECT_EQ(bare.Getenv("HOME"), "");
  EXPECT_FALSE(bare.Dir.empty());
  EXPECT_EQ(bare.PollInterval, std::chrono::seconds(2));
  *bare.Stdout << "discarded";  // a sink, not a crash
  Env given;
  // An interval below zero counts as missing: -5 ms becomes two seconds, while 7 ms further down
  // is kept.
  given.PollInterval = std::chrono::milliseconds(-5);
  EXPECT_EQ(withDefaults(given).PollInterval, std::chrono::seconds(2));
  given.PollInterval = std::chrono::milliseconds(7);
  given.Dir = "/somewhere";
  EXPECT_EQ(withDefaults(given).PollInterval, std::chrono::milliseconds(7));
  EXPECT_EQ(withDefaults(given).Dir, "/somewhere");
}

}  // namespace
}  // namespace tavro
