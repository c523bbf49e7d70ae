#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/json.hpp"
#include "support/api_env.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using testing::ApiEnv;

const std::string kApp = "33333333-3333-4333-8333-333333333333";
const std::string kOrg = "11111111-1111-4111-8111-111111111111";
#ifdef _WIN32
constexpr const char* kExecMode = "0644";  // no execute bit to keep
#else
constexpr const char* kExecMode = "0755";
#endif

std::string appDetail(const std::string& source, const std::string& extra = "") {
  return R"({"id":")" + kApp + R"(","org_id":")" + kOrg + R"(","name":"web","source_type":")" + source +
         R"(","url":"https://web.test")" + extra + "}";
}

struct DryRun : ApiEnv {
  explicit DryRun(const std::string& source = "upload", const std::string& extra = "") {
    signIn(kOrg, "acme");
    get("/v1/apps/" + kApp, appDetail(source, extra));
  }
  // A project with files kept, files and a folder left out by each kind of rule, the configuration
  // file and a private key.
  void project() {
    env.tmp().write("work/site/index.html", "<h1>hello</h1>");
    env.tmp().write("work/site/assets/logo.png", std::string(2048, 'p'));
    fs::permissions(env.tmp().write("work/site/run.sh", "#!/bin/sh\n"), fs::perms::owner_exec,
                    fs::perm_options::add);
    env.tmp().write("work/site/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    env.tmp().write("work/site/.tavroignore", "dist/\n*.log\n/coverage\n");
    env.tmp().write("work/site/dist/app.js", "x");
    env.tmp().write("work/site/debug.log", "x");
    env.tmp().write("work/site/.git/HEAD", "x");
    env.tmp().write("work/site/.env", "KEY=1");
    env.tmp().write("work/site/tavro.json",
                    R"({"token":"tavro_pat_stored","org_id":")" + kOrg + R"(","org_slug":"acme"})");
    env.vars["TAVROHUB_CONFIG"] = env.tmp().join("work/site/tavro.json");
  }
  // Only reads reached the server, and no archive was left behind.
  void expectNothingChanged() const {
    for (const auto& r : server.requests()) EXPECT_EQ(r.method, "GET") << r.target;
    for (auto& e : fs::directory_iterator(env.tmp().join("tmp")))
      EXPECT_FALSE(e.path().filename().string().starts_with("ferro-upload-")) << e.path();
  }
};

#ifndef _WIN32  // Windows has no file names with control characters
// File names from a cloned project reach the terminal without their control characters: in the
// secret warning, its suggested line and the skipped links.
TEST(DeployDryRun, FileNamesThatWouldDriveTheTerminalAreShownSafely) {
  DryRun t;
  t.env.tmp().write("work/site/index.html", "x");
  t.env.tmp().write("work/site/k\x1b[35m/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
  t.env.tmp().write("outside", "x");
  if (!testing::makeSymlink(t.env.tmp().join("outside"), t.env.tmp().join("work/site/l\x1b]0;pwned\x07")))
    GTEST_SKIP() << "this system cannot make symbolic links";
  auto r = t.run({"deploy", "-a", kApp, "--dir", "site", "--dry-run", "--lang", "en"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err,
            "Warning: these files look like secrets and will be uploaded: k?[35m/id_rsa\n"
            "If they need not be uploaded, add them to .tavroignore, e.g. the line: /k?\\[35m/id_rsa\n"
            "Symlinks skipped (to a folder or outside the project): l?]0;pwned?\n");
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
}
#endif

TEST(DeployDryRun, ListsTheFilesAndWhatWasLeftOutAndSendsNothing) {
  DryRun t;
  t.project();
  auto r = t.run({"deploy", "-a", kApp, "--dir", "site", "--dry-run", "--show-ignored", "--lang", "en"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string site = t.env.tmp().join("work/site");
  EXPECT_EQ(r.out,
            "Deploying to web in acme\n"
            "  22 B  .tavroignore\n"
            "  2 KB  assets/logo.png\n"
            "  36 B  id_rsa\n"
            "  14 B  index.html\n"
            "  10 B  run.sh\n"
            "Ignored:\n"
            "  .env       .env*\n"
            "  .git/      .git\n"
            "  debug.log  .tavroignore:2\n"
            "  dist/      .tavroignore:1\n"
            "Never uploaded: tavro.json (the tavro configuration file, which holds the token)\n"
            "Lines of .tavroignore that matched nothing: /coverage (line 3)\n"
            "5 files, 2.1 KB from " +
                site + " (dry run: nothing was uploaded or deployed)\n");
  EXPECT_EQ(r.err,
            "Warning: these files look like secrets and will be uploaded: id_rsa\n"
            "If they need not be uploaded, add them to .tavroignore, e.g. the line: /id_rsa\n");
  t.expectNothingChanged();

  // Without --show-ignored the ignored paths are not listed; the rest is, in the run's language.
  t.get("/v1/apps/" + kApp, appDetail("upload"));
  auto id = t.run({"deploy", "-a", kApp, "--dir", "site", "--dry-run"});
  ASSERT_EQ(id.code, 0) << id.err;
  EXPECT_EQ(id.out.find("Diabaikan"), std::string::npos) << id.out;
  EXPECT_NE(id.out.find("  10 B  run.sh\n"
                        "Tidak pernah diunggah: tavro.json (file konfigurasi tavro, berisi token)\n"
                        "Baris .tavroignore yang tidak cocok dengan apa pun: /coverage (baris 3)\n"
                        "5 file, 2.1 KB dari " +
                        site + " (simulasi: tidak ada yang diunggah atau di-deploy)\n"),
            std::string::npos)
      << id.out;
  EXPECT_TRUE(id.err.starts_with("Peringatan: file ini tampak berisi rahasia")) << id.err;
}

TEST(DeployDryRun, JsonIsOneDocumentAndTheWarningStaysOnStandardError) {
  DryRun t;
  t.project();
  auto r = t.run({"deploy", "-a", kApp, "--dir", "site", "--dry-run", "--json", "--lang", "en"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string site = t.env.tmp().join("work/site");
  EXPECT_EQ(r.out, R"({
  "app": "web",
  "source": "folder",
  "path": )" + writeJSON(Json(site)) +
                       R"(,
  "files": [
    {
      "path": ".tavroignore",
      "size": 22,
      "mode": "0644"
    },
    {
      "path": "assets/logo.png",
      "size": 2048,
      "mode": "0644"
    },
    {
      "path": "id_rsa",
      "size": 36,
      "mode": "0644"
    },
    {
      "path": "index.html",
      "size": 14,
      "mode": "0644"
    },
    {
      "path": "run.sh",
      "size": 10,
      "mode": ")" + std::string(kExecMode) +
                       R"("
    }
  ],
  "file_count": 5,
  "total_size": 2130,
  "ignored": [
    {
      "path": ".env",
      "dir": false,
      "rule": ".env*"
    },
    {
      "path": ".git",
      "dir": true,
      "rule": ".git"
    },
    {
      "path": "debug.log",
      "dir": false,
      "rule": ".tavroignore:2"
    },
    {
      "path": "dist",
      "dir": true,
      "rule": ".tavroignore:1"
    }
  ],
  "withheld": [
    "tavro.json"
  ],
  "skipped_links": [],
  "unused_patterns": [
    {
      "line": 3,
      "pattern": "/coverage"
    }
  ],
  "secret_looking": [
    "id_rsa"
  ]
}
)");
  // The target is named once the folder has been read and checked, after what reading it warned of.
  EXPECT_TRUE(r.err.starts_with("Warning: these files look like secrets")) << r.err;
  EXPECT_TRUE(r.err.ends_with("\nDeploying to web in acme\n")) << r.err;
  t.expectNothingChanged();
}

TEST(DeployDryRun, APageAndTheAppsThatBuildElsewhere) {
  struct Case {
    std::string name, source, extra;
    std::vector<std::string> args;
    std::string out;
  };
  std::vector<Case> cases = {
      {"page",
       "template",
       "",
       {"--dir", "Promo.html"},
       "  12 B  Promo.html\n1 file, 12 B from PAGE (dry run: "
       "nothing was uploaded or deployed)\n"},
      {"github",
       "github",
       R"(,"repo":"acme/web","branch":"main")",
       {},
       "Would deploy web from GitHub acme/web@main (dry run: nothing was deployed)\n"},
      {"github ref",
       "github",
       R"(,"repo":"acme/web","branch":"main")",
       {"--ref", "3f2c1a9"},
       "Would deploy web from GitHub acme/web@3f2c1a9 (dry run: nothing was deployed)\n"},
      {"github json",
       "github",
       R"(,"repo":"acme/web","branch":"main")",
       {"--json"},
       "{\n  \"app\": \"web\",\n  \"source\": \"github\",\n  \"repo\": \"acme/web\",\n  \"ref\": "
       "\"main\"\n}\n"},
      {"image",
       "image",
       R"(,"image":"nginx:1")",
       {},
       "Would redeploy web from the image nginx:1 (dry run: nothing was deployed)\n"},
      {"image json",
       "image",
       R"(,"image":"nginx:1")",
       {"--json"},
       "{\n  \"app\": \"web\",\n  \"source\": \"image\",\n  \"image\": \"nginx:1\"\n}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DryRun t(c.source, c.extra);
    t.env.tmp().write("work/Promo.html", "<p>promo</p>");
    std::vector<std::string> args = {"deploy", "-a", kApp, "--dry-run", "--lang", "en"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = t.run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    std::string want = c.out;
    if (auto at = want.find("PAGE"); at != std::string::npos)
      want.replace(at, 4, t.env.tmp().join("work/Promo.html"));
    // The target is named first, on the prose stream: standard error under --json.
    const bool json = want.starts_with("{");
    EXPECT_EQ(r.out, json ? want : "Deploying to web in acme\n" + want);
    EXPECT_EQ(r.err, json ? "Deploying to web in acme\n" : "");
    t.expectNothingChanged();
  }
}

// Whatever stops a deploy before its upload stops the dry run, with the same error and exit code.
TEST(DeployDryRun, RefusesWhatDeployRefuses) {
  struct Case {
    std::string name;
    std::function<void(DryRun&)> arrange;
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  std::vector<Case> cases = {
      {"empty folder",
       [](DryRun& t) { t.env.tmp().write("work/site/.env", "x"); },
       {"--dir", "site", "--dry-run"},
       1,
       "Error: there are no files to upload in SITE\n"
       "Suggestion: Check the folder (--dir) and the .tavroignore rules.\n"},
      {"missing folder",
       [](DryRun&) {},
       {"--dir", "site", "--dry-run"},
       1,
       "Error: folder SITE not found\nSuggestion: Check --dir.\n"},
      {"empty page",
       [](DryRun& t) { t.env.tmp().write("work/site.html", ""); },
       {"--dir", "site.html", "--dry-run"},
       1,
       "Error: file SITE.html is empty\n"},
      {"home folder",
       [](DryRun& t) {
         t.env.vars["HOME"] = t.env.vars["USERPROFILE"] = t.env.dir;
         t.env.tmp().write("work/a", "x");
       },
       {"--dry-run"},
       1,
       "Error: refusing to upload WORK (home or root folder)\n"
       "Suggestion: Run it from the project folder, or name the folder with --dir.\n"},
      {"huge .tavroignore",
       [](DryRun& t) {
         t.env.tmp().write("work/site/a", "x");
         t.env.tmp().write("work/site/.tavroignore", std::string((1 << 20) + 1, '#'));
       },
       {"--dir", "site", "--dry-run"},
       1,
       "Error: read IGNORE: larger than 1 MB, the limit for this file\n"},
      {"binary .tavroignore",
       [](DryRun& t) {
         t.env.tmp().write("work/site/a", "x");
         t.env.tmp().write("work/site/.tavroignore", std::string("\x7f"
                                                                 "ELF\x02\x01\0\0\x1b[31m\n\xff\xfe[",
                                                                 16));
       },
       {"--dir", "site", "--dry-run"},
       1,
       "Error: invalid .tavroignore pattern: \"\\x7fELF\\x02\\x01\\x00\\x00\\x1b[31m\": syntax error in "
       "pattern\n"},
  };
#ifndef _WIN32
  std::string limitHint =
      "Suggestion: Add folders that need not be uploaded (e.g. dist, build, data) to a .tavroignore file.\n";
  // Under wine each file costs milliseconds to make: the limit itself is checked with small figures
  // in both builds, the real one here.
  cases.push_back({"too many files",
                   [](DryRun& t) {
                     fs::create_directories(t.env.tmp().join("work/site"));
                     for (int i = 0; i <= 50000; ++i)
                       std::ofstream(t.env.tmp().join("work/site/f" + std::to_string(i)));
                   },
                   {"--dir", "site", "--dry-run"},
                   1,
                   "Error: the folder has more than 50000 files (the upload limit)\n" + limitHint});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DryRun t;
    c.arrange(t);
    std::vector<std::string> args = {"deploy", "-a", kApp, "--lang", "en"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = t.run(args);
    EXPECT_EQ(r.code, c.code);
    std::string want = c.err;
    for (auto [mark, path] : {std::pair{"IGNORE", "work/site/.tavroignore"}, std::pair{"SITE", "work/site"},
                              std::pair{"WORK", "work"}})
      if (auto at = want.find(mark); at != std::string::npos)
        want.replace(at, std::string_view(mark).size(), t.env.tmp().join(path));
    EXPECT_EQ(r.err, want);
    EXPECT_EQ(r.out, "");  // the target is named only once the local checks have passed
    t.expectNothingChanged();
  }

#ifndef _WIN32
  // A .tavroignore that leads to a device is refused at once, never read without end.
  DryRun device;
  device.env.tmp().write("work/site/a", "x");
  ASSERT_EQ(::symlink("/dev/zero", device.env.tmp().join("work/site/.tavroignore").c_str()), 0);
  auto d = device.run({"deploy", "-a", kApp, "--dir", "site", "--dry-run", "--lang", "en"});
  EXPECT_EQ(d.code, 1);
  EXPECT_EQ(d.err,
            "Error: read " + device.env.tmp().join("work/site/.tavroignore") + ": not a regular file\n");
#endif

  ApiEnv alone;  // a usage error: nothing is asked of the server
  alone.signIn(kOrg, "acme");
  auto a = alone.run({"deploy", "-a", kApp, "--show-ignored", "--lang", "en"});
  EXPECT_EQ(a.code, 2);
  EXPECT_EQ(a.err,
            "Error: --show-ignored only applies with --dry-run\nRun 'tavro deploy --help' for usage.\n");

  DryRun github("github", R"(,"repo":"acme/web","branch":"main")");
  auto g = github.run({"deploy", "-a", kApp, "--dir", ".", "--dry-run", "--lang", "en"});
  EXPECT_EQ(g.code, 1);
  EXPECT_TRUE(g.err.starts_with("Error: the app web is connected to GitHub")) << g.err;
}

}  // namespace
}  // namespace tavro
