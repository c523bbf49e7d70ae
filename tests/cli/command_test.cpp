#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <sstream>

#include "cli/command.hpp"
#include "cli/usage.hpp"
#include "support/temp_dir.hpp"

namespace tavro::cli {
namespace {

struct Opts {
  bool b = false;
  std::string s;
  int n = 0;
  int32_t small = 0;
  int64_t big = 0;
  std::vector<std::string> tags;
  bool json = false;
  bool help = false;
};

// A small tree of its own: root (groups, persistent --json/--help) with run, logs, login, hidden.
struct Tree {
  Command root;
  std::shared_ptr<Opts> opts = std::make_shared<Opts>();
  Args ranWith;
  std::string ran;
  StringWriter out, err;
  StringReader in;

  Tree() {
    root.use = "prog";
    root.shortDesc = Text::same("a test program");
    root.persistentFlags().boolVar(&opts->json, "json", 0, false, Text::same("JSON output"));
    root.persistentFlags().boolVar(&opts->help, "help", 'h', false, Text::same("help for this command"));
    root.addGroup({"main", Text::same("Main:")});

    Command run;
    run.use = "run <thing>";
    run.shortDesc = Text::same("runs a thing");
    run.aliases = {"r"};
    run.example = "  prog run x";
    run.groupID = "main";
    auto& f = run.flags();
    f.boolVar(&opts->b, "b", 'b', false, Text::same("a switch"));
    f.stringVar(&opts->s, "s", 's', "", Text::same("some `text`"));
    f.intVar(&opts->n, "n", 'n', 0, Text::same("a number"));
    f.int32Var(&opts->small, "small", 0, 0, Text::same("a 32-bit number"));
    f.int64Var(&opts->big, "big", 0, 0, Text::same("a 64-bit number"));
    f.stringArrayVar(&opts->tags, "tag", 't', {}, Text::same("repeatable"));
    run.markFlagsMutuallyExclusive({"tag", "s"});
    run.run = [this](Command& c, const Args& a) -> Error {
      ran = c.commandPath();
      ranWith = a;
      return {};
    };
    root.addCommand(std::move(run));

    for (const char* name : {"logs", "login", "secret"}) {
      Command c;
      c.use = name;
      c.shortDesc = Text::same(std::string("the ") + name + " command");
      c.hidden = std::string(name) == "secret";
      c.groupID = "main";
      c.args = noArgs();
      c.run = [this](Command& self, const Args&) -> Error {
        ran = self.commandPath();
        return {};
      };
      root.addCommand(std::move(c));
    }
    root.initDefaultCompletionCmd();
    root.initDefaultHelpCmd();
  }

  ExecResult exec(Args args) { return execute(root, args, {&in, &out, &err}, Context::background()); }
};

TEST(Flags, ParseTheUsualForms) {
  struct Case {
    std::string name;
    Args args;
    std::function<void(const Opts&, const Args&)> check;
  };
  std::vector<Case> cases = {
      {"long with =", {"run", "--s=v"}, [](auto& o, auto&) { EXPECT_EQ(o.s, "v"); }},
      {"long then value", {"run", "--s", "v w"}, [](auto& o, auto&) { EXPECT_EQ(o.s, "v w"); }},
      {"short then value", {"run", "-s", "v"}, [](auto& o, auto&) { EXPECT_EQ(o.s, "v"); }},
      {"short glued", {"run", "-sv"}, [](auto& o, auto&) { EXPECT_EQ(o.s, "v"); }},
      {"short with =", {"run", "-s=v"}, [](auto& o, auto&) { EXPECT_EQ(o.s, "v"); }},
      {"grouped booleans then a value",
       {"run", "-bt", "x"},
       [](auto& o, auto&) {
         EXPECT_TRUE(o.b);
         EXPECT_EQ(o.tags, Args{"x"});
       }},
      {"bool set false", {"run", "--b=false"}, [](auto& o, auto&) { EXPECT_FALSE(o.b); }},
      {"list repeats without splitting",
       {"run", "-t", "a", "--tag", "b,c"},
       [](auto& o, auto&) {
         EXPECT_EQ(o.tags, (Args{"a", "b,c"}));
       }},
      {"flags between arguments",
       {"run", "one", "-n", "3", "two"},
       [](auto& o, auto& a) {
         EXPECT_EQ(o.n, 3);
         EXPECT_EQ(a, (Args{"one", "two"}));
       }},
      {"double dash ends flags",
       {"run", "--", "-n", "--x"},
       [](auto& o, auto& a) {
         EXPECT_EQ(o.n, 0);
         EXPECT_EQ(a, (Args{"-n", "--x"}));
       }},
      {"base prefixes",
       {"run", "--n=0x10", "--big=-9223372036854775808"},
       [](auto& o, auto&) {
         EXPECT_EQ(o.n, 16);
         EXPECT_EQ(o.big, INT64_MIN);
       }},
      {"flag before the command word",
       {"--json", "run", "x"},
       [](auto& o, auto& a) {
         EXPECT_TRUE(o.json);
         EXPECT_EQ(a, Args{"x"});
       }},
      {"alias", {"r", "y"}, [](auto&, auto& a) { EXPECT_EQ(a, Args{"y"}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    auto r = t.exec(c.args);
    ASSERT_FALSE(r.error) << r.error.text();
    EXPECT_EQ(t.ran, "prog run");
    c.check(*t.opts, t.ranWith);
  }
}

TEST(Flags, ReportParseErrorsWithTheParserTexts) {
  struct Case {
    Args args;
    std::string want;
  };
  std::vector<Case> cases = {
      {{"run", "--nope"}, "unknown flag: --nope"},
      {{"run", "-xyz"}, "unknown shorthand flag: 'x' in -xyz"},
      {{"run", "-bx"}, "unknown shorthand flag: 'x' in -x"},
      {{"run", "--s"}, "flag needs an argument: --s"},
      {{"run", "-s"}, "flag needs an argument: 's' in -s"},
      {{"run", "-n", "x"},
       "invalid argument \"x\" for \"-n, --n\" flag: strconv.ParseInt: parsing \"x\": invalid syntax"},
      {{"run", "--small=3000000000"},
       "invalid argument \"3000000000\" for \"--small\" flag: strconv.ParseInt: parsing \"3000000000\": "
       "value out of "
       "range"},
      {{"run", "--big=1_0"},
       "invalid argument \"1_0\" for \"--big\" flag: strconv.ParseInt: parsing \"1_0\": invalid syntax"},
      {{"run", "--b=maybe"},
       "invalid argument \"maybe\" for \"-b, --b\" flag: strconv.ParseBool: parsing \"maybe\": invalid "
       "syntax"},
      {{"run", "---x"}, "bad flag syntax: ---x"},
      {{"run", "--=x"}, "bad flag syntax: --=x"},
      {{"run", "-s", "a", "-t", "b"},
       "if any flags in the group [tag s] are set none of the others can be; [s tag] were all set"},
      {{"logs", "extra"}, "unknown command \"extra\" for \"prog logs\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    Tree t;
    auto r = t.exec(c.args);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error.text(), c.want);
    EXPECT_EQ(t.ran, "");
  }
}

TEST(Flags, TheFlagErrorFunctionSeesEveryParseError) {
  Tree t;
  t.root.flagError = [](const Command& c, const Error& e) { return newError(c.name() + ": " + e.text()); };
  EXPECT_EQ(t.exec({"run", "--zzz"}).error.text(), "run: unknown flag: --zzz");
}

TEST(Validators, CountArguments) {
  Command c;
  c.use = "x";
  EXPECT_EQ(exactArgs(1)(c, {}).text(), "accepts 1 arg(s), received 0");
  EXPECT_EQ(maximumNArgs(1)(c, {"a", "b"}).text(), "accepts at most 1 arg(s), received 2");
  EXPECT_EQ(minimumNArgs(2)(c, {"a"}).text(), "requires at least 2 arg(s), only received 1");
  EXPECT_FALSE(exactArgs(2)(c, {"a", "b"}));
  EXPECT_FALSE(noArgs()(c, {}));
}

TEST(Commands, UnknownTopLevelWordsGetSuggestions) {
  struct Case {
    std::string word, want;
  };
  std::vector<Case> cases = {
      {"lgos", "unknown command \"lgos\" for \"prog\"\n\nDid you mean this?\n\tlogs\n"},
      {"LO", "unknown command \"LO\" for \"prog\"\n\nDid you mean this?\n\tlogin\n\tlogs\n"},
      {"xyzzy", "unknown command \"xyzzy\" for \"prog\""},
      {"secre", "unknown command \"secre\" for \"prog\""},  // hidden commands are never suggested
      {"hel", "unknown command \"hel\" for \"prog\""},      // nor is help
  };
  for (const auto& c : cases) {
    Tree t;
    auto r = t.exec({c.word});
    EXPECT_EQ(r.error.text(), c.want);
    EXPECT_EQ(r.command, &t.root);
  }
}

TEST(Commands, FoundCommandIsReportedEvenWhenItsFlagsFail) {
  Tree t;
  auto r = t.exec({"--json", "run", "--nope"});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.command->commandPath(), "prog run");
}

TEST(Commands, OrderOfChecksHelpBeforeArgumentsBeforeHook) {
  int hooks = 0;
  auto run = [&](Args args) {
    Tree t;
    t.root.preRun = [&](Command&, const Args&) -> Error {
      ++hooks;
      return newError("hook failed");
    };
    auto r = t.exec(args);
    EXPECT_EQ(t.ran, "");
    return r.error.text();
  };
  EXPECT_EQ(run({"logs", "extra", "--help"}), "");
  EXPECT_EQ(run({"logs", "extra"}), "unknown command \"extra\" for \"prog logs\"");
  EXPECT_EQ(hooks, 0);
  EXPECT_EQ(run({"logs"}), "hook failed");
  EXPECT_EQ(hooks, 1);
}

TEST(Help, UsageBlockLayout) {
  Tree t;
  std::string help = helpText(*t.root.findChild("run"));
  EXPECT_EQ(help,
            "runs a thing\n"
            "\n"
            "Usage:\n"
            "  prog run <thing> [flags]\n"
            "\n"
            "Aliases:\n"
            "  run, r\n"
            "\n"
            "Examples:\n"
            "  prog run x\n"
            "\n"
            "Flags:\n"
            "  -b, --b                 a switch\n"
            "      --big int           a 64-bit number\n"
            "  -n, --n int             a number\n"
            "  -s, --s text            some text\n"
            "      --small int32       a 32-bit number\n"
            "  -t, --tag stringArray   repeatable\n"
            "\n"
            "Global Flags:\n"
            "  -h, --help   help for this command\n"
            "      --json   JSON output\n");
}

TEST(Help, DefaultsAreShownWhenNotZero) {
  Command c;
  c.use = "x";
  std::string s;
  int n;
  std::vector<std::string> list;
  c.flags().stringVar(&s, "mode", 0, "fast", Text::same("the mode"));
  c.flags().intVar(&n, "limit", 'n', 100, Text::same("how many"));
  c.flags().stringArrayVar(&list, "env", 0, {}, Text::same("values"));
  EXPECT_EQ(flagUsages(c.localFlags(), Language::Indonesian),
            "      --env stringArray   values\n"
            "  -n, --limit int         how many (default 100)\n"
            "      --mode string       the mode (default \"fast\")\n");
}

TEST(Help, RootListsGroupsThenOthersAndHidesHiddenCommands) {
  Tree t;
  auto r = t.exec({"--help"});
  ASSERT_FALSE(r.error);
  EXPECT_EQ(t.out.str(),
            "a test program\n"
            "\n"
            "Usage:\n"
            "  prog [command]\n"
            "\n"
            "Main:\n"
            "  login       the login command\n"
            "  logs        the logs command\n"
            "  run         runs a thing\n"
            "\n"
            "Additional Commands:\n"
            "  help        Help about any command\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for this command\n"
            "      --json   JSON output\n"
            "\n"
            "Use \"prog [command] --help\" for more information about a command.\n");
}

TEST(Help, HelpCommandFindsCommandsOrReportsAnUnknownTopic) {
  Tree t;
  ASSERT_FALSE(t.exec({"help", "r"}).error);
  EXPECT_TRUE(t.out.str().starts_with("runs a thing\n\nUsage:\n  prog run <thing> [flags]\n"));
  Tree u;
  ASSERT_FALSE(u.exec({"help", "nope", "more"}).error);
  EXPECT_TRUE(
      u.out.str().starts_with("Unknown help topic [`nope` `more`]\nUsage:\n  prog [command]\n\nMain:\n"));
}

// The scripts ask the program: "prog __complete -- WORD..." with the words up to the cursor; its
// lines are the candidates, and ":files" asks for file names.
TEST(Completion, TheBashScriptAsksTheProgram) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the script in bash, which Windows does not have";
#endif
  Tree t;
  ASSERT_FALSE(t.exec({"completion", "bash"}).error);
  testing::TempDir dir;
  std::string script = dir.write("prog.bash", t.out.str());
  // The program: records its arguments, answers with files for "f", else three words.
  dir.write("bin/prog",
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + dir.join("args") +
                "\nif [ \"$3\" = f ]; then echo :files; else printf 'login\\nlogs\\nlogout\\n'; fi\n");
  std::filesystem::permissions(dir.join("bin/prog"), std::filesystem::perms::owner_all);
  dir.write("work/file-one", "x");
  auto complete = [&](const std::string& words, int cword) {
    std::string cmd = "cd " + dir.join("work") + " && PATH=" + dir.join("bin") + ":$PATH bash -c 'source " +
                      script + "; COMP_WORDS=(" + words + "); COMP_CWORD=" + std::to_string(cword) +
                      "; _prog; echo \"${COMPREPLY[*]}\"'";
    std::string result;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    while (fgets(buf, sizeof buf, p)) result += buf;
    pclose(p);
    return result;
  };
  EXPECT_EQ(complete("prog run lo", 2), "login logs logout\n");
  EXPECT_EQ(testing::readWhole(dir.join("args")), "__complete\n--\nrun\nlo\n");
  EXPECT_EQ(complete("prog run \"\"", 2), "login logs logout\n");
  EXPECT_EQ(testing::readWhole(dir.join("args")), "__complete\n--\nrun\n\n");
  EXPECT_EQ(complete("prog f fi", 2), "file-one\n");
  for (const char* shell : {"zsh", "fish", "powershell"}) {
    Tree other;
    ASSERT_FALSE(other.exec({"completion", shell}).error);
    EXPECT_NE(other.out.str().find("__complete --"), std::string::npos) << shell;
  }
}

}  // namespace
}  // namespace tavro::cli
