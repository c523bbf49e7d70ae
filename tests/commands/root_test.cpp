#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/version.hpp"
#include "frame/app.hpp"
#include "support/test_env.hpp"

namespace tavro {
namespace {

using testing::TestEnv;

// The root's help as the help golden file holds it (its first section): the text written once.
std::string rootHelp() {
  std::ifstream in(std::string(TAVRO_GOLDEN_DIR) + "/help.id.txt", std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  const std::string heading = "=== tavro --help (exit 0)\n";
  if (!text.starts_with(heading)) return "<the golden file does not begin with the root's help>";
  return text.substr(heading.size(), text.find("\n=== ", heading.size()) + 1 - heading.size());
}

const std::string kRootHelp = rootHelp();

TEST(Root, HelpForNoArgumentsJsonAndHelpFlag) {
  for (auto args : std::vector<std::vector<std::string>>{{}, {"--json"}, {"-h"}, {"--help"}, {"help"}}) {
    TestEnv env;
    auto r = env.run(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, kRootHelp);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Root, AbsentArgumentListIsAnEmptyOne) {
  Env env;
  StringWriter out;
  env.Stdout = &out;
  EXPECT_EQ(Main(Context::background(), std::nullopt, env), 0);
  EXPECT_EQ(out.str(), kRootHelp);
}

TEST(Root, Version) {
  for (auto flag : {"-v", "--version"}) {
    TestEnv env;
    auto r = env.run({flag});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, std::string("tavro ") + kVersion + "\n");
  }
  TestEnv env;
  auto r = env.run({"logout", "--version"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "Error: unknown flag: --version\nJalankan 'tavro logout --help' untuk melihat cara pakai.\n");
}

TEST(Root, UsageErrorsGiveTheReportAndTheHelpHint) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> vars;
    std::string err;
  };
  std::vector<Case> cases = {
      {"unknown word with suggestion",
       {"lgout"},
       {},
       "Error: unknown command \"lgout\" for \"tavro\"\n\nDid you mean this?\n\tlogout\n\n"
       "Jalankan 'tavro --help' untuk melihat cara pakai.\n"},
      {"a typo of logs",
       {"lgos"},
       {},
       "Error: unknown command \"lgos\" for \"tavro\"\n\nDid you mean this?\n\tlogs\n\n"
       "Jalankan 'tavro --help' untuk melihat cara pakai.\n"},
      {"a subcommand typo",
       {"apps", "creat"},
       {},
       "Error: unknown command \"creat\" for \"tavro apps\"\n\nDid you mean this?\n\tcreate\n\n"
       "Jalankan 'tavro apps --help' untuk melihat cara pakai.\n"},
      {"a flag typo",
       {"deploy", "--dryrun"},
       {},
       "Error: unknown flag: --dryrun\n\nDid you mean this?\n\t--dry-run\n\n"
       "Jalankan 'tavro deploy --help' untuk melihat cara pakai.\n"},
      {"unknown word without suggestion",
       {"xyzzy"},
       {},
       "Error: unknown command \"xyzzy\" for \"tavro\"\nJalankan 'tavro --help' untuk melihat cara pakai.\n"},
      {"extra word, English from the environment before setup ran",
       {"logout", "now"},
       {{"TAVROHUB_LANG", "en"}},
       "Error: unknown command \"now\" for \"tavro logout\"\nRun 'tavro logout --help' for usage.\n"},
      {"unknown flag is the same in both languages",
       {"logout", "--force", "--lang", "en"},
       {},
       "Error: unknown flag: --force\nJalankan 'tavro logout --help' untuk melihat cara pakai.\n"},
      {"bad --lang",
       {"logout", "--lang", "EN"},
       {},
       "Error: --lang harus id atau en, bukan EN\nJalankan 'tavro logout --help' untuk melihat cara "
       "pakai.\n"},
      {"bad TAVROHUB_LANG is lowered",
       {"logout"},
       {{"TAVROHUB_LANG", " FR "}},
       "Error: --lang harus id atau en, bukan fr\nJalankan 'tavro logout --help' untuk melihat cara "
       "pakai.\n"},
      {"invalid UTF-8 in a flag value is shown as U+FFFD",
       {"logout", "--lang", "\xff"},
       {},
       "Error: --lang harus id atau en, bukan \uFFFD\nJalankan 'tavro logout --help' untuk melihat cara "
       "pakai.\n"},
      {"invalid UTF-8 as a command word (two bytes from db: within the suggestion distance)",
       {"\xff\xfe"},
       {},
       "Error: unknown command \"\\xff\\xfe\" for \"tavro\"\n\nDid you mean this?\n\tdb\n\n"
       "Jalankan 'tavro --help' untuk melihat cara pakai.\n"},
      {"invalid UTF-8 as a command word, no suggestion",
       {"\xff\xfe\xfd\xfc"},
       {},
       "Error: unknown command \"\\xff\\xfe\\xfd\\xfc\" for \"tavro\"\nJalankan 'tavro --help' untuk melihat "
       "cara "
       "pakai.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv env;
    for (const auto& [k, v] : c.vars) env.vars[k] = v;
    auto r = env.run(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(env.tmp().exists("config")) << "nothing is written";
  }
}

// In English the help is English, chosen by --lang or by TAVROHUB_LANG, for --help and for the
// help command alike (the Indonesian help stays the default).
TEST(Root, HelpFollowsTheLanguage) {
  TestEnv env;
  env.vars["TAVROHUB_LANG"] = " EN ";
  auto viaHelp = env.run({"help", "orgs", "use"});
  EXPECT_EQ(viaHelp.out,
            "Choose the default organization\n\nUsage:\n  tavro orgs use <slug|id> [flags]\n\nGlobal Flags:\n"
            "  -h, --help       Help for this command\n"
            "      --json       JSON output for scripts\n"
            "      --lang id    Language of messages: id or en (default id, or TAVROHUB_LANG)\n"
            "      --org slug   Organization (slug or ID); overrides the default organization\n");
  auto flagWins = env.run({"orgs", "use", "--help", "--lang", "id"});
  EXPECT_TRUE(flagWins.out.starts_with("Pilih organisasi default\n\nPenggunaan:\n")) << flagWins.out;
}

TEST(Root, EnglishFromTheEnvironmentWithBlanks) {
  TestEnv env;
  env.vars["TAVROHUB_LANG"] = "  EN ";
  auto r = env.run({"logout"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "You are not logged in.\n");
}

TEST(Root, SubcommandHelpListsTheInheritedFlags) {
  TestEnv env;
  auto r = env.run({"help", "logout"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "Hapus token API dari file konfigurasi. Token tetap berlaku sampai dicabut\n"
            "di dashboard (Akun → Token API).\n"
            "Token yang disimpan di penyimpanan kredensial sistem (login --store system)\n"
            "juga dihapus dari sana.\n"
            "\n"
            "Penggunaan:\n"
            "  tavro logout [flags]\n"
            "\n"
            "Flag global:\n"
            "  -h, --help       Bantuan untuk perintah ini\n"
            "      --json       Keluaran JSON untuk skrip (JSON output)\n"
            "      --lang id    Bahasa pesan: id atau en (default id, atau TAVROHUB_LANG)\n"
            "      --org slug   Organisasi (slug atau ID); menimpa organisasi default\n");
}

TEST(Root, UnknownHelpTopicPrintsTheRootUsage) {
  TestEnv env;
  auto r = env.run({"help", "nope"});
  EXPECT_EQ(r.code, 0);
  std::string usage = kRootHelp.substr(kRootHelp.find("Penggunaan:"));
  EXPECT_EQ(r.out, "Unknown help topic [`nope`]\n" + usage);
}

TEST(Root, CompletionIsHiddenButWorks) {
  TestEnv env;
  auto r = env.run({"completion", "bash"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("complete -F _tavro tavro"), std::string::npos);
  EXPECT_EQ(kRootHelp.find("completion"), std::string::npos);
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

TEST(Root, TheBeforeHandlerHookRunsForHandlersOnly) {
  struct Case {
    std::vector<std::string> args;
    int calls;
  };
  for (const auto& c : std::vector<Case>{{{"--version"}, 0},
                                         {{"--help"}, 0},
                                         {{"logout", "-h"}, 0},
                                         {{}, 0},
                                         {{"logout"}, 1},
                                         {{"logout", "x"}, 0}}) {
    testing::TempDir dir;
    int calls = 0;
    Env env;
    env.Getenv = [&](const std::string& n) {
      return n == "TAVROHUB_CONFIG" ? dir.join("c.json") : std::string();
    };
    env.BeforeHandler = [&] { ++calls; };
    Main(Context::background(), c.args, env);
    EXPECT_EQ(calls, c.calls) << (c.args.empty() ? "" : c.args[0]);
  }
}

}  // namespace
}  // namespace tavro
