#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "support/api_env.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::ApiEnv;

const std::string kApp = "33333333-3333-4333-8333-333333333333";
const std::string kOrg = "11111111-1111-4111-8111-111111111111";

struct Complete : ApiEnv {
  Complete() { signIn(kOrg, "acme"); }
  void apps() {
    get("/v1/orgs/" + kOrg + "/apps",
        R"({"items":[{"id":")" + kApp +
            R"(","name":"web"},{"id":"44444444-4444-4444-8444-444444444444","name":"worker"}]})");
  }
  std::string complete(std::vector<std::string> words) {
    words.insert(words.begin(), {"__complete", "--"});
    auto r = run(words);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }
  std::string cacheDir() const { return env.tmp().join("home/.cache/tavro"); }
};

// Each kind of word at the cursor: commands, flags, fixed values, file names, and live names from
// the API for the flags and arguments that take them.
TEST(Completion, CandidatesForEachKindOfWord) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    std::function<void(Complete&)> serve;
    std::string out;
  };
  auto none = [](Complete&) {};
  auto apps = [](Complete& t) { t.apps(); };
  auto orgs = [](Complete& t) {
    t.get("/v1/orgs", R"({"items":[{"id":")" + kOrg + R"(","slug":"acme"},{"id":"x","slug":"toko"}]})");
  };
  auto deployments = [](Complete& t) {
    t.get(
        "/v1/apps/" + kApp + "/deployments",
        R"({"items":[{"id":"d1aaaaaa-0000-4000-8000-000000000001"},{"id":"d2bbbbbb-0000-4000-8000-000000000002"}]})");
  };
  std::vector<Case> cases = {
      {"commands", {"lo"}, none, "login\nlogout\nlogs\n"},
      {"subcommands", {"orgs", "u"}, none, "use\n"},
      {"flags", {"apps", "info", "--a"}, none, "--app\n"},
      {"--lang", {"logs", "--lang", ""}, none, "id\nen\n"},
      {"shells", {"completion", ""}, none, "bash\nfish\npowershell\nzsh\n"},
      {"env import", {"env", "import", ""}, none, ":files\n"},
      {"env pull", {"env", "pull", "--force", ""}, none, ":files\n"},
      {"--dir", {"deploy", "--dir", "si"}, none, ":files\n"},
      {"-a", {"logs", "-a", "w"}, apps, "web\nworker\n"},
      {"logs argument", {"logs", "wo"}, apps, "worker\n"},
      {"link", {"link", ""}, apps, "web\nworker\n"},
      {"apps info", {"apps", "info", ""}, apps, "web\nworker\n"},
      {"watch", {"watch", ""}, apps, "web\nworker\n"},
      {"db create --attach", {"db", "create", "x", "--attach", ""}, apps, "web\nworker\n"},
      {"--org", {"apps", "--org", ""}, orgs, "acme\ntoko\n"},
      {"orgs use", {"orgs", "use", "t"}, orgs, "toko\n"},
      {"watch -d", {"watch", "-a", kApp, "-d", ""}, deployments, "d1aaaaaa\nd2bbbbbb\n"},
      // The line is read by the parser's own rules: --app=X, -aX and flags before the command.
      {"--app=", {"watch", "--app=" + kApp, "-d", ""}, deployments, "d1aaaaaa\nd2bbbbbb\n"},
      {"-aX", {"watch", "-a" + kApp, "--deployment", ""}, deployments, "d1aaaaaa\nd2bbbbbb\n"},
      {"flags first",
       {"--lang", "en", "--json", "watch", "-a", kApp, "-d", ""},
       deployments,
       "d1aaaaaa\nd2bbbbbb\n"},
      {"unknown flag", {"logs", "--nope", "-a", "w"}, apps, "web\nworker\n"},
      {"env run program", {"env", "run", "npm", "ru"}, none, ""},
      {"rollback --to", {"rollback", kApp, "--to", "d2"}, deployments, "d2bbbbbb\n"},
      {"domains verify",
       {"domains", "verify", "-a", kApp, ""},
       [](Complete& t) {
         t.get("/v1/apps/" + kApp + "/domains", R"({"items":[{"id":"x","hostname":"shop.test"}]})");
       },
       "shop.test\n"},
      {"db connect",
       {"db", "connect", ""},
       [](Complete& t) {
         t.get("/v1/orgs/" + kOrg + "/databases", R"({"items":[{"id":"x","name":"shopdb"}]})");
       },
       "shopdb\n"},
      {"after --", {"env", "run", "--", "np"}, none, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Complete t;
    c.serve(t);
    EXPECT_EQ(t.complete(c.words), c.out);
  }
}

// Names are kept a minute per organization, owner-only and without the token; a cache that is not
// ours is ignored and replaced.
TEST(Completion, TheCache) {
  Complete t;
  t.apps();
  EXPECT_EQ(t.complete({"logs", "-a", ""}), "web\nworker\n");
  EXPECT_EQ(t.complete({"logs", "-a", ""}), "web\nworker\n");  // no second answer is queued: the cache
  ASSERT_EQ(t.server.requests().size(), 1u);
  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(t.cacheDir())) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  std::string text = testing::readWhole(files[0].string());
  EXPECT_EQ(text.find("tavro_pat_stored"), std::string::npos);
#ifndef _WIN32
  EXPECT_EQ(testing::modeOf(files[0].string()), 0600u);
#endif
  for (const std::string& foreign :
       {std::string("{not json"), std::string(R"({"version":9,"entries":[]})"),
        std::string(R"({"version":"1","entries":{}})"),
        std::string(R"({"version":1,"entries":{"apps":{"at":"x","names":7}}})")}) {
    SCOPED_TRACE(foreign);
    std::ofstream(files[0], std::ios::binary | std::ios::trunc) << foreign;
    t.apps();
    EXPECT_EQ(t.complete({"logs", "-a", ""}), "web\nworker\n");
    EXPECT_NE(testing::readWhole(files[0].string()).find("\"worker\""), std::string::npos);
  }
}

// Names are kept per API address, account and organization: another account's are never offered.
// A cache file that others may write is not trusted.
TEST(Completion, TheCacheBelongsToOneAccountAndItsOwner) {
  Complete t;
  t.apps();
  EXPECT_EQ(t.complete({"logs", "-a", ""}), "web\nworker\n");
  t.env.vars["TAVROHUB_TOKEN"] = "tavro_pat_another_account";
  t.get("/v1/orgs/" + kOrg + "/apps", R"({"items":[{"id":"x","name":"theirs"}]})");
  EXPECT_EQ(t.complete({"logs", "-a", ""}), "theirs\n");
  EXPECT_EQ(t.server.requests().size(), 2u);
#ifndef _WIN32
  for (auto& e : fs::directory_iterator(t.cacheDir()))
    fs::permissions(e.path(), fs::perms::others_write | fs::perms::group_write, fs::perm_options::add);
  t.get("/v1/orgs/" + kOrg + "/apps", R"({"items":[{"id":"x","name":"fresh"}]})");
  EXPECT_EQ(t.complete({"logs", "-a", ""}), "fresh\n");
  EXPECT_EQ(t.server.requests().size(), 3u);
  if (::geteuid() == 0) {  // only root can give a file away: another user's file is not read
    for (auto& e : fs::directory_iterator(t.cacheDir()))
      ASSERT_EQ(::chown(e.path().c_str(), 65534, 65534), 0);
    t.get("/v1/orgs/" + kOrg + "/apps", R"({"items":[{"id":"x","name":"again"}]})");
    EXPECT_EQ(t.complete({"logs", "-a", ""}), "again\n");
  }
#endif
}

// A name with a control character is never offered: a line end would make two candidates of it, an
// escape would drive the terminal.
TEST(Completion, NamesWithControlCharactersAreNotOffered) {
  Complete t;
  t.get(
      "/v1/orgs/" + kOrg + "/apps",
      R"j({"items":[{"id":"1","name":"new\nline"},{"id":"2","name":"esc\u001b[2J"},{"id":"3","name":"tab\tx"},)j"
      R"j({"id":"4","name":"c1\u009b2J"},{"id":"5","name":"$(touch x)"},{"id":"6","name":"toko"}]})j");
  EXPECT_EQ(t.complete({"logs", "-a", ""}), "$(touch x)\ntoko\n");
}

// Offline, signed out or slow: the static candidates only, never an error, within the deadline.
TEST(Completion, WithoutAnAnswerOnlyTheStaticCandidates) {
  ApiEnv out;  // nobody signed in
  auto r = out.run({"__complete", "--", "logs", "-a", ""});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");

  Complete offline;
  offline.env.vars["TAVROHUB_API_URL"] = "http://127.0.0.1:1";
  EXPECT_EQ(offline.complete({"link", ""}), "");

  Complete slow;
  Answer late = Answer::json(200, R"({"items":[{"id":"x","name":"web"}]})");
  late.delay = std::chrono::seconds(3);
  slow.server.on("GET", "/v1/orgs/" + kOrg + "/apps", late);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(slow.complete({"link", ""}), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));  // the deadline held
}

}  // namespace
}  // namespace tavro
