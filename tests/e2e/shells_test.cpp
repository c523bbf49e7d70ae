// What tavro hands to the shells, in the real shells: completion candidates from a server that sends
// hostile names, and a pulled env file full of hostile values, sourced.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "e2e/process.hpp"
#include "emulator/env_file_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;

const std::string kOrg = "11111111-1111-4111-8111-111111111111";
const std::string kApp = "33333333-3333-4333-8333-333333333333";

// App names a hostile server sends: each would run, redirect or expand something if a shell read it
// as code, and each starts with its own letter so that one can be completed alone.
const std::vector<std::string> kHostileNames = {
    "a$(touch ran1)", "b`touch ran2`", "c$((6*7))", "d${HOME}x", "e;touch ran3",
    "f|touch ran4",   "g'q\"x",        "h~",        "i*",        "web"};
// Never offered: a line end would split a name in two, an escape would drive the terminal.
const std::vector<std::string> kControlNames = {"jnew\nline", "kesc\x1b[31mred", "ltab\tx",
                                                "m\xc2\x9b"
                                                "2J"};

std::string itemsJSON(const std::vector<std::string>& names) {
  std::string items;
  for (const auto& n : names) {
    std::string escaped;
    for (unsigned char c : n) {
      if (c == '"' || c == '\\') {
        escaped += '\\';
        escaped += static_cast<char>(c);
      } else if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        escaped += buf;
      } else {
        escaped += static_cast<char>(c);
      }
    }
    items += std::string(items.empty() ? "" : ",") + R"({"id":"x","name":")" + escaped + "\"}";
  }
  return R"({"items":[)" + items + "]}";
}

// A folder to run shells in, whose tavro (on PATH) asks `server`.
struct Shells {
  TestServer server;
  TempDir dir;
  std::vector<std::string> env;
  Shells() {
    fs::create_directories(dir.join("work"));
    std::string bin = fs::path(TAVRO_BINARY).parent_path().string();
    env = {"PATH=" + bin + ":/usr/bin:/bin",
           "TAVROHUB_API_URL=" + server.url(),
           "TAVROHUB_TOKEN=tok",
           "TAVROHUB_ORG=" + kOrg,
           "HOME=" + dir.join("home"),
           "XDG_CONFIG_HOME=" + dir.join("config"),
           "XDG_CACHE_HOME=" + dir.join("cache"),
           "TERM=xterm"};
    std::vector<std::string> all = kHostileNames;
    all.insert(all.end(), kControlNames.begin(), kControlNames.end());
    // One answer: every later completion reads the cache.
    server.on("GET", "/v1/orgs/" + kOrg + "/apps", Answer::json(200, itemsJSON(all)));
  }
  bool anythingRan() const {
    for (const char* f : {"ran1", "ran2", "ran3", "ran4"})
      if (fs::exists(dir.join("work/" + std::string(f)))) return true;
    return false;
  }
  std::string run(const std::vector<std::string>& argv) {
    Child c = Child::start(argv, false, env);
    c.wait(std::chrono::seconds(20));
    return c.output();
  }
};

std::string lines(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += w + "\n";
  return out;
}

bool have(const char* shell) {
  return fs::exists(std::string("/usr/bin/") + shell) || fs::exists(std::string("/bin/") + shell);
}

// bash: each candidate goes on the line quoted; the line then read back by bash (as pressing Enter
// would) gives the literal name, and nothing ran.
TEST(ShellCompletion, BashOffersHostileNamesAsLiteralWords) {
  Shells s;
  std::string script =
      "cd " + s.dir.join("work") +
      " && source <(tavro completion bash) && COMP_WORDS=(tavro apps info '') && "
      "COMP_CWORD=3 && _tavro && for w in \"${COMPREPLY[@]}\"; do eval \"printf '%s\\n' $w\"; done";
  EXPECT_EQ(s.run({"/bin/bash", "-c", script}), lines(kHostileNames));
  EXPECT_FALSE(s.anythingRan());

  // A prefix is matched literally, not as a pattern.
  std::string prefixed = "cd " + s.dir.join("work") +
                         " && source <(tavro completion bash) && COMP_WORDS=(tavro apps info 'i*') && "
                         "COMP_CWORD=3 && _tavro && printf '%s\\n' \"${COMPREPLY[@]}\"";
  EXPECT_EQ(s.run({"/bin/bash", "-c", prefixed}), "i\\*\n");
}

// zsh, interactive on a terminal, through compinit: the script sourced and the installed `_tavro`
// file. Tab completes a name; the line is then printed by zsh itself, so the output holds what
// pressing Enter would have run with.
TEST(ShellCompletion, ZshCompletesOnATerminalAndQuotesWhatItInserts) {
  if (!have("zsh")) GTEST_SKIP() << "zsh is not installed";
  for (bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "installed _tavro" : "sourced");
    Shells s;
    s.dir.write("functions/_tavro", s.run({TAVRO_BINARY, "completion", "zsh"}));
    Child z = Child::start({"/usr/bin/zsh", "-f", "-i"}, true, s.env);
    std::string setup = "cd " + s.dir.join("work") + "; PS1='> '; ";
    setup += installed
                 ? "fpath=(" + s.dir.join("functions") + " $fpath); autoload -Uz compinit; compinit -u -D"
                 : "autoload -Uz compinit; compinit -u -D; source <(tavro completion zsh)";
    z.write(setup + "; print READY\r");
    ASSERT_TRUE(z.waitFor("READY\r\n")) << z.output();
    for (const auto& name : kHostileNames) {
      SCOPED_TRACE(name);
      // Tab, then to the line's start to put a print in front of it, then Enter.
      z.write("tavro apps info " + name.substr(0, 1) + "\t\x01print -r -- X\r");
      bool completed = z.waitFor("Xtavro apps info " + name + "\r\n");
      EXPECT_TRUE(completed) << z.output();
      if (!completed) break;
    }
    // A folder for a flag that takes one: zsh's own file completion, without its complaints.
    std::filesystem::create_directories(s.dir.join("work/subfolder"));
    z.write("tavro deploy --dir subf\t\x01print -r -- X\r");
    EXPECT_TRUE(z.waitFor("Xtavro deploy --dir subfolder\r\n"))
        << z.output();  // (the slash zsh adds goes when the line is edited)
    z.write("exit\r");
    z.wait();
    EXPECT_EQ(z.output().find("no matches found"), std::string::npos) << z.output();
    EXPECT_EQ(z.output().find("unrecognized modifier"), std::string::npos) << z.output();
    EXPECT_EQ(z.output().find("_tavro:"), std::string::npos) << z.output();
    EXPECT_FALSE(s.anythingRan());
  }
}

// fish: its own completion machinery (complete -C) lists every literal name and runs nothing.
TEST(ShellCompletion, FishListsHostileNamesAsLiteralWords) {
  if (!have("fish")) GTEST_SKIP() << "fish is not installed";
  Shells s;
  std::string script =
      "cd " + s.dir.join("work") + "; and tavro completion fish | source; and complete -C 'tavro apps info '";
  EXPECT_EQ(s.run({"/usr/bin/fish", "--no-config", "-c", script}), lines(kHostileNames));
  EXPECT_FALSE(s.anythingRan());
}

// A value of every kind of character but NUL, written by env pull, comes back the same from dash and
// bash sourcing the file (`set -a; . ./.env`) and from the platform's env file reader (env import).
TEST(PulledEnvFile, SourcedByShellsAndImportedItGivesBackEveryValue) {
  std::mt19937 random(20261217);
  const std::vector<std::string> pieces = {"\n",
                                           "\r",
                                           "\r\n",
                                           "\t",
                                           " ",
                                           "\"",
                                           "'",
                                           "\\",
                                           "$",
                                           "`",
                                           "~",
                                           "~/x",
                                           "a:~/b",
                                           "!",
                                           "#",
                                           "$(touch ran1)",
                                           "`touch ran2`",
                                           "${HOME}",
                                           "\\n",
                                           "\\",
                                           "\xc3\xa9",
                                           "\xe6\x97\xa5",
                                           "\xf0\x9f\x9a\x80",
                                           "=",
                                           ";",
                                           "|",
                                           "&",
                                           "<",
                                           ">",
                                           "*",
                                           "?",
                                           "[",
                                           "]",
                                           "{",
                                           "}",
                                           "\x7f",
                                           "\x01",
                                           "\x1b[31m"};
  std::vector<std::pair<std::string, std::string>> vars = {
      {"EMPTY", ""},     {"LEAD", "  both ends  "}, {"CRLF", "a\r\nb\r\n"},
      {"TILDE", "~"},    {"BACKSLASH_END", "x\\"},  {"QUOTES", "'\"'"},
      {"LAST_CR", "x\r"}};
  for (int i = 0; i < 60; ++i) {
    std::string value;
    int length = static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) {
      if (random() % 3 == 0)
        value += static_cast<char>(1 + random() % 126);
      else
        value += pieces[random() % pieces.size()];
    }
    vars.emplace_back("V" + std::to_string(i), value);
  }

  TestServer server;
  std::string items;
  for (const auto& [k, v] : vars) {
    std::string escaped;
    for (unsigned char c : v) {
      char buf[8];
      if (c == '"' || c == '\\' || c < 0x20) {
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        escaped += buf;
      } else {
        escaped += static_cast<char>(c);
      }
    }
    items += std::string(items.empty() ? "" : ",") + R"({"key":")" + k + R"(","value":")" + escaped + "\"}";
  }
  server.on("GET", "/v1/apps/" + kApp + "/env", Answer::json(200, R"({"items":[)" + items + "]}"));
  TempDir dir;
  fs::create_directories(dir.join("work"));
  std::vector<std::string> env = {"TAVROHUB_API_URL=" + server.url(), "TAVROHUB_TOKEN=tok",
                                  "TAVROHUB_ORG=" + kOrg, "XDG_CONFIG_HOME=" + dir.join("config"),
                                  "HOME=" + dir.join("home")};
  Child pull = Child::start({TAVRO_BINARY, "env", "pull", dir.join("work/.env"), "-a", kApp}, false, env);
  ASSERT_EQ(pull.wait(), 0) << pull.output();
  std::string text = dir.read("work/.env");

  std::string expected;
  std::string print = "cd " + dir.join("work") + " && set -a && . ./.env && printf '%s\\0'";
  for (const auto& [k, v] : vars) {
    expected += v + std::string(1, '\0');
    print += " \"$" + k + "\"";
  }
  for (const char* shell : {"/bin/dash", "/bin/bash"}) {
    SCOPED_TRACE(shell);
    if (!fs::exists(shell)) continue;
    Child sh = Child::start({shell, "-c", print}, false, env);
    EXPECT_EQ(sh.wait(), 0);
    EXPECT_EQ(sh.output(), expected) << text;
  }
  EXPECT_FALSE(fs::exists(dir.join("work/ran1")));
  EXPECT_FALSE(fs::exists(dir.join("work/ran2")));

  emulator::EnvFileReader reader{text};
  std::string bad;
  std::map<std::string, std::string> imported;
  while (auto entry = reader.next(bad)) imported[entry->first] = entry->second;
  EXPECT_EQ(bad, "");
  ASSERT_EQ(imported.size(), vars.size());
  for (const auto& [k, v] : vars) EXPECT_EQ(imported[k], v) << k;
}

}  // namespace
}  // namespace tavro::testing
