#include <gtest/gtest.h>

#include <functional>

#include <filesystem>
#include <thread>

#include "commands/deploy_fixture.hpp"

namespace tavro {
namespace {

using namespace deploytest;  // NOLINT: the fixture of these tests

TEST(DeployCommand, UploadsTheLinkedProjectAndFollowsItToLive) {
  Deploy t;
  t.env.tmp().write("work/.tavro/app.json", R"({"app_id":")" + kApp + R"(","org_id":")" + kOrg + R"("})");
  t.env.tmp().write("work/index.html", "<h1>hi</h1>");
  t.env.tmp().write("work/sub/page.txt", "x");
  t.env.dir += "/sub";
  t.get("/v1/apps/" + kApp, appDetail("upload"));
  t.uploadFlow(
      R"({"upload_id":"up1","status":"ok","detection":{"framework":"static","language":"html","strategy":"static","port":8080,"notes":["served as is"]}})");
  t.started(R"({"id":"d1","status":"queued","build_id":"b1"})");
  t.server.on("GET", "/v1/builds/b1/logs/stream",
              events({logsEvent(line(1, "build", "step one\\r\\n") + "," + line(2, "build", "step two") +
                                    "," + line(3, "", "no stage") + "," + line(4, "push", "pushed"),
                                4, true)}));
  t.polls({"building", "building", "live"});
  auto r = t.run({"deploy"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Deploy ke web di acme\n"
            "Terdeteksi: static · html\n"
            "  Port:  8080\n"
            "  - served as is\n"
            "Deploy d1 dimulai.\n"
            "==> build\nstep one\nstep two\nno stage\n==> push\npushed\n"
            "Deploy berhasil. Aplikasi live di https://live.test\n");
  std::string work = t.env.tmp().join("work");
  EXPECT_EQ(r.err, "Mengemas " + work +
                       "…\n"
                       "2 file, 12 B (zip " +
                       std::to_string(std::stoi(
                           t.body("POST", "/v1/apps/" + kApp + "/uploads")
                               .substr(t.body("POST", "/v1/apps/" + kApp + "/uploads").find("size") + 6))) +
                       " B)\n"
                       "Terunggah " +
                       std::to_string(std::stoi(
                           t.body("POST", "/v1/apps/" + kApp + "/uploads")
                               .substr(t.body("POST", "/v1/apps/" + kApp + "/uploads").find("size") + 6))) +
                       " B\n"
                       "Memeriksa zip…\n"
                       "Status: build berjalan\n"
                       "Status: live\n");
  EXPECT_TRUE(
      t.body("POST", "/v1/apps/" + kApp + "/uploads").starts_with(R"({"filename":"work.zip","size":)"));
  EXPECT_EQ(t.body("POST", "/v1/apps/" + kApp + "/deployments"), R"({"upload_id":"up1"})");
  EXPECT_EQ(t.temporaries(), 0u);
}

TEST(DeployCommand, SourcesOtherThanUploads) {
  struct Case {
    std::string name, source, extra;
    std::vector<std::string> args;
    std::string out, body;
  };
  std::vector<Case> cases = {
      {"image",
       "image",
       R"(,"image":"nginx:1")",
       {"deploy", "--app", kApp, "--no-wait"},
       "Deploy ulang web dari image nginx:1…\nDeploy d1 dimulai.\nPantau dengan: tavro deployments web\n"
       "Atau ikuti sampai selesai: tavro watch web\n",
       "{}"},
      {"an organization named on the line is named again in the follow-up",
       "image",
       R"(,"image":"nginx:1")",
       {"deploy", "--app", kApp, "--no-wait", "--org", kOrg},
       "Deploy ulang web dari image nginx:1…\nDeploy d1 dimulai.\nPantau dengan: tavro deployments web "
       "--org " +
           kOrg + "\nAtau ikuti sampai selesai: tavro watch web --org " + kOrg + "\n",
       "{}"},
      {"github branch",
       "github",
       R"(,"repo":"acme/web","branch":"main")",
       {"deploy", "-a", kApp, "--no-wait"},
       "Deploy web dari GitHub acme/web@main…\nDeploy d1 dimulai.\nPantau dengan: tavro deployments web\n"
       "Atau ikuti sampai selesai: tavro watch web\n",
       "{}"},
      {"github ref",
       "github",
       R"(,"repo":"acme/web","branch":"main")",
       {"deploy", "-a", kApp, "--ref", "3f2c1a9", "--no-wait"},
       "Deploy web dari GitHub acme/web@3f2c1a9…\nDeploy d1 dimulai.\nPantau dengan: tavro deployments web\n"
       "Atau ikuti sampai selesai: tavro watch web\n",
       R"({"ref":"3f2c1a9"})"},
      {"a repository and a branch with escapes",
       "github",
       R"(,"repo":"acme/\u001b[2Jweb","branch":"m\u001b]0;x\u0007")",
       {"deploy", "-a", kApp, "--no-wait"},
       "Deploy web dari GitHub acme/?[2Jweb@m?]0;x?…\nDeploy d1 dimulai.\nPantau dengan: tavro deployments "
       "web\nAtau ikuti sampai selesai: tavro watch web\n",
       "{}"},
      {"an image with an escape",
       "image",
       R"(,"image":"nginx\u001b[31m:1")",
       {"deploy", "--app", kApp, "--no-wait"},
       "Deploy ulang web dari image nginx?[31m:1…\nDeploy d1 dimulai.\nPantau dengan: tavro deployments "
       "web\nAtau ikuti sampai selesai: tavro watch web\n",
       "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Deploy t;
    t.get("/v1/apps/" + kApp, appDetail(c.source, c.extra));
    t.started();
    auto r = t.run(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Deploy ke web di acme\n" + c.out);
    EXPECT_EQ(t.body("POST", "/v1/apps/" + kApp + "/deployments"), c.body);
  }
}

TEST(DeployCommand, MisusedFlagsStartNothing) {
  Deploy ref;
  ref.get("/v1/apps/" + kApp, appDetail("upload"));
  auto r = ref.run({"deploy", "-a", kApp, "--ref", "x", "--lang", "en"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "Error: --ref only applies to apps connected to GitHub\nRun 'tavro deploy --help' for usage.\n");

  Deploy dir;
  dir.get("/v1/apps/" + kApp, appDetail("github", R"(,"repo":"acme/web","branch":"main")"));
  auto d = dir.run({"deploy", "-a", kApp, "--dir", "."});
  EXPECT_EQ(d.code, 1);
  EXPECT_EQ(d.err,
            "Error: aplikasi web terhubung ke GitHub; kodenya tidak diunggah dari folder\n"
            "Saran: Push ke branch main, atau jalankan tavro deploy tanpa --dir (pakai --ref untuk commit "
            "lain).\n");
  auto extra = dir.run({"deploy", "now"});
  EXPECT_EQ(extra.code, 2);
}

TEST(DeployCommand, TheHomeFolderIsRefusedUnlessNamed) {
  Deploy t;
  t.env.vars["HOME"] = t.env.vars["USERPROFILE"] = t.env.dir;
  t.env.tmp().write("work/index.html", "x");
  t.get("/v1/apps/" + kApp, appDetail("upload"));
  auto r = t.run({"deploy", "-a", kApp, "--lang", "en"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");  // a refused deploy names no target
  EXPECT_EQ(r.err, "Error: refusing to upload " + t.env.dir +
                       " (home or root folder)\n"
                       "Suggestion: Run it from the project folder, or name the folder with --dir.\n");
  t.get("/v1/apps/" + kApp, appDetail("upload"));
  t.uploadFlow();
  t.started();
  auto named = t.run({"deploy", "-a", kApp, "--dir", "", "--no-wait"});
  EXPECT_EQ(named.code, 0) << named.err;

  // HOME reached through a symbolic link names the same folder.
  if (!testing::makeSymlink(t.env.dir, t.env.tmp().join("home-link"), true))
    GTEST_SKIP() << "this system cannot make symbolic links";
  t.env.vars["HOME"] = t.env.vars["USERPROFILE"] = t.env.tmp().join("home-link");
  t.get("/v1/apps/" + kApp, appDetail("upload"));
  auto linked = t.run({"deploy", "-a", kApp, "--lang", "en"});
  EXPECT_EQ(linked.code, 1);
  EXPECT_TRUE(linked.err.starts_with("Error: refusing to upload " + t.env.dir + " (home or root folder)\n"))
      << linked.err;
}

// The entry names of a zip, from its central directory.
std::vector<std::string> zipNames(const std::string& zip) {
  auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(zip[at]) | static_cast<unsigned char>(zip[at + 1])
                                                                         << 8);
  };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::vector<std::string> names;
  if (zip.size() < 22) return names;
  size_t end = zip.size() - 22, at = u32(end + 16);
  for (size_t i = 0, n = u16(end + 10); i < n && at + 46 <= zip.size(); ++i) {
    names.push_back(zip.substr(at + 46, u16(at + 28)));
    at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
  }
  return names;
}

// The configuration file holds the token: it is never packed, even when it lies in the folder
// deployed, and wherever the rules would let it in.
// The app and its organization are named before anything is packed or started: the default
// organization by the slug the configuration holds (no request), another one by its slug and name
// from the organization list, and by its ID when the list does not answer.
TEST(DeployCommand, NamesTheAppAndOrganizationFirst) {
  const std::string other = "55555555-5555-4555-8555-555555555555";
  struct Case {
    std::string name, orgID;
    int orgsStatus;  // 0: the list is not asked for
    std::string first;
    std::string orgName = "Dev Lokal";  // as the organization list sends it (JSON)
  } cases[] = {
      {"the default", kOrg, 0, "Deploying to web in acme\n"},
      {"another", other, 200, "Deploying to web in dev (Dev Lokal)\n"},
      {"unlisted", other, 403, "Deploying to web in " + other + "\n"},
      // The list is asked once, never retried: a failing list costs the deploy no waiting.
      {"the list failing", other, 503, "Deploying to web in " + other + "\n"},
      // A name that would drive the terminal reaches it without its control characters.
      {"a name with an escape", other, 200, "Deploying to web in dev (?[2JDev)\n", "\\u001b[2JDev"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Deploy t;
    std::string detail = appDetail("image", R"(,"image":"nginx:1")");
    detail.replace(detail.find(kOrg), kOrg.size(), c.orgID);
    t.get("/v1/apps/" + kApp, detail);
    if (c.orgsStatus == 200)
      t.get("/v1/orgs", R"({"items":[{"id":")" + kOrg + R"(","slug":"acme"},{"id":")" + other +
                            R"(","slug":"dev","name":")" + c.orgName + R"("}]})");
    if (c.orgsStatus == 403) t.get("/v1/orgs", R"({"status":403,"code":"forbidden","message":"x"})", 403);
    if (c.orgsStatus == 503)  // one answer: a second request would be an unexpected one
      t.get("/v1/orgs", R"({"status":503,"code":"unavailable","message":"x"})", 503);
    t.started();
    auto r = t.run({"deploy", "-a", kApp, "--no-wait", "--lang", "en"});
    ASSERT_EQ(r.code, 0) << r.err;
    size_t orgRequests = 0;
    for (const auto& request : t.server.requests()) orgRequests += request.target.starts_with("/v1/orgs");
    EXPECT_EQ(orgRequests, c.orgsStatus == 0 ? 0u : 1u);
    EXPECT_EQ(r.err.find("trying again"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, c.first +
                         "Redeploying web from the image nginx:1…\nDeployment d1 started.\n"
                         "Follow it with: tavro deployments web\nOr follow it to the end: tavro watch web\n");
  }
}

TEST(DeployCommand, TheConfigurationFileIsNeverPacked) {
  Deploy t;
  std::string config = t.env.tmp().join("work/site/tavro.json");
  t.env.tmp().write("work/site/tavro.json",
                    R"({"token":"tavro_pat_stored","org_id":")" + kOrg + R"(","org_slug":"acme"})");
  t.env.tmp().write("work/site/index.html", "<h1>hello</h1>");
  t.env.tmp().write("work/site/.tavroignore", "!tavro.json\n");
  t.env.vars["TAVROHUB_CONFIG"] = config;
  t.get("/v1/apps/" + kApp, appDetail("upload"));
  t.uploadFlow();
  t.started();
  auto r = t.run({"deploy", "-a", kApp, "--dir", "site", "--no-wait", "--lang", "en"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("2 files,"), std::string::npos) << r.err;  // .tavroignore and index.html
  std::string zip = t.body("PUT", "/storage/up1");
  EXPECT_EQ(zipNames(zip), (std::vector<std::string>{".tavroignore", "index.html"}));
  EXPECT_EQ(zip.find("tavro_pat_stored"), std::string::npos);
}

// Files that look like secrets are named before packing, five at most, with the line that leaves
// them out; the deploy goes on, and under --json the warning stays on standard error.
TEST(DeployCommand, SecretLookingFilesAreNamedAndStillDeployed) {
  Deploy t;
  t.env.tmp().write("work/site/index.html", "<h1>hello</h1>");
  for (const char* name : {"id_rsa", "b.pem", "c.key", "d.env", "secrets.json", "keys/deploy"})
    t.env.tmp().write(std::string("work/site/") + name, "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n");
  t.env.tmp().write("work/site/.npmrc", "//registry.npmjs.org/:_authToken=abc\n");
  t.get("/v1/apps/" + kApp, appDetail("upload"));
  t.uploadFlow();
  t.started();
  auto r = t.run({"deploy", "-a", kApp, "--dir", "site", "--no-wait", "--json", "--lang", "en"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("Warning: these files look like secrets and will be uploaded: .npmrc, b.pem, c.key, "
                       "d.env, id_rsa and 2 more\n"
                       "If they need not be uploaded, add them to .tavroignore, e.g. the line: /.npmrc\n"),
            std::string::npos)
      << r.err;
  EXPECT_LT(r.err.find("Warning:"), r.err.find("8 files,"));  // before packing
  EXPECT_TRUE(r.out.starts_with("{\n  \"id\": \"d1\"")) << r.out;

  Deploy id;
  id.env.tmp().write("work/site/index.html", "x");
  id.env.tmp().write("work/site/prod.env", "KEY=1");
  id.get("/v1/apps/" + kApp, appDetail("upload"));
  id.uploadFlow();
  id.started();
  auto ri = id.run({"deploy", "-a", kApp, "--dir", "site", "--no-wait"});
  ASSERT_EQ(ri.code, 0) << ri.err;
  EXPECT_NE(ri.err.find("Peringatan: file ini tampak berisi rahasia dan akan ikut diunggah: prod.env\n"
                        "Bila tidak perlu diunggah, tambahkan ke .tavroignore, mis. baris: /prod.env\n"),
            std::string::npos)
      << ri.err;
}

TEST(DeployCommand, AnImageAppWithADirUploadsIt) {
  Deploy t;
  t.env.tmp().write("work/site/index.html", "x");
  t.get("/v1/apps/" + kApp, appDetail("image", R"(,"image":"nginx:1")"));
  t.uploadFlow();
  t.started();
  auto r = t.run({"deploy", "-a", kApp, "-d", "site", "--no-wait"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(t.body("POST", "/v1/apps/" + kApp + "/deployments"), R"({"upload_id":"up1"})");
  EXPECT_TRUE(t.body("POST", "/v1/apps/" + kApp + "/uploads").starts_with(R"({"filename":"site.zip")"));
}

TEST(DeployCommand, ASinglePageIsSentWithoutAZip) {
  Deploy t;
  t.env.tmp().write("work/Promo Page.HTM", "<p>promo</p>");
  t.get("/v1/apps/" + kApp, appDetail("template"));
  t.uploadFlow();
  t.started();
  auto r = t.run({"deploy", "-a", kApp, "--dir", "Promo Page.HTM", "--no-wait", "--json", "--lang", "en"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(t.body("POST", "/v1/apps/" + kApp + "/uploads"), R"({"filename":"Promo-Page.html","size":12})");
  EXPECT_EQ(t.body("PUT", "/storage/up1"), "<p>promo</p>");
  EXPECT_TRUE(r.err.starts_with(
      "Deploying to web in acme\nPage Promo Page.HTM, 12 B (no zip)\nUploaded 12 B\nChecking the page…\n"))
      << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"id\": \"d1\",\n  \"app_id\": \"\",\n  \"status\": \"queued\",\n  \"trigger\": \"\",\n"
            "  \"created_at\": \"0001-01-01T00:00:00Z\"\n}\n");
}

// On a terminal the progress line is ended before the error, never glued to it.
TEST(DeployCommand, AnUploadFailureStartsOnALineOfItsOwn) {
  Deploy t;
  t.env.stderrTTY = true;
  t.env.tmp().write("work/site/index.html", "<h1>hello</h1>");
  t.get("/v1/apps/" + kApp, appDetail("upload"));
  t.server.on("POST", "/v1/apps/" + kApp + "/uploads",
              Answer::json(200, R"({"upload_id":"up1","url":"/s"})"));
  t.server.on("PUT", "/s", Answer::json(403, "denied"));
  auto r = t.run({"deploy", "-a", kApp, "--dir", "site", "--lang", "en"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("\rUploading 100% ("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" B)\nError: the upload to storage failed (HTTP 403): denied\n"), std::string::npos)
      << r.err;
}

TEST(DeployCommand, UploadFailures) {
  struct Case {
    std::string name;
    std::function<void(Deploy&)> setup;
    std::vector<std::string> args;
    std::string err;
  };
  std::vector<Case> cases = {
      {"rejected",
       [](Deploy& t) {
         t.uploadFlow(
             R"({"status":"rejected","error":{"code":"bad","message":"zip rusak","message_en":"broken zip","hint_en":"pack again"}})");
       },
       {"deploy", "-a", kApp, "--dir", "site", "--lang", "en"},
       "Error: Upload rejected: broken zip\nSuggestion: pack again\n"},
      {"checksum",
       [](Deploy& t) { t.uploadFlow(R"({"status":"ok","sha256":"00"})"); },
       {"deploy", "-a", kApp, "--dir", "site"},
       "Error: zip yang diterima server berbeda dari yang dikirim (checksum tidak cocok)\nSaran: Coba deploy "
       "lagi.\n"},
      {"ticket limit",
       [](Deploy& t) {
         t.server.on("POST", "/v1/apps/" + kApp + "/uploads",
                     Answer::json(200, R"({"upload_id":"up1","url":"/s","max_size":10})"));
       },
       {"deploy", "-a", kApp, "--dir", "site", "--lang", "en"},
       "limit"},
      {"storage refused",
       [](Deploy& t) {
         t.server.on("POST", "/v1/apps/" + kApp + "/uploads",
                     Answer::json(200, R"({"upload_id":"up1","url":"/s"})"));
         t.server.on("PUT", "/s", Answer::json(403, "Signature expired\nmore"));
       },
       {"deploy", "-a", kApp, "--dir", "site"},
       "Error: upload ke penyimpanan gagal (HTTP 403): Signature expired\nSaran: Coba lagi; URL upload "
       "berlaku 30 menit.\n"},
      {"storage refused with a JSON body",
       [](Deploy& t) {
         t.server.on("POST", "/v1/apps/" + kApp + "/uploads",
                     Answer::json(200, R"({"upload_id":"up1","url":"/s"})"));
         t.server.on(
             "PUT", "/s",
             Answer::json(
                 403,
                 R"({"error":{"code":"denied","message":"Tanda tangan kedaluwarsa","message_en":"Signature expired"}})"));
       },
       {"deploy", "-a", kApp, "--dir", "site", "--lang", "en"},
       "Error: the upload to storage failed (HTTP 403): Signature expired\nSuggestion: Try again; the upload "
       "URL is valid for 30 minutes.\n"},
      {"storage refused with a plain JSON message",
       [](Deploy& t) {
         t.server.on("POST", "/v1/apps/" + kApp + "/uploads",
                     Answer::json(200, R"({"upload_id":"up1","url":"/s"})"));
         t.server.on("PUT", "/s", Answer::json(400, R"({"error":"bad content type"})"));
       },
       {"deploy", "-a", kApp, "--dir", "site"},
       "Error: upload ke penyimpanan gagal (HTTP 400): bad content type\nSaran: Coba lagi; URL upload "
       "berlaku 30 menit.\n"},
      {"storage refused with escapes in its words",
       [](Deploy& t) {
         t.server.on("POST", "/v1/apps/" + kApp + "/uploads",
                     Answer::json(200, R"({"upload_id":"up1","url":"/s"})"));
         t.server.on("PUT", "/s", Answer::json(400, R"({"message":"\u001b]0;pwned\u0007denied"})"));
       },
       {"deploy", "-a", kApp, "--dir", "site"},
       "Error: upload ke penyimpanan gagal (HTTP 400): ?]0;pwned?denied\nSaran: Coba lagi; URL upload "
       "berlaku 30 menit.\n"},
      {"not a folder",
       [](Deploy&) {},
       {"deploy", "-a", kApp, "--dir", "readme.txt", "--lang", "en"},
       "Error: folder WORK/readme.txt not found\nSuggestion: Check --dir.\n"},
      {"empty page",
       [](Deploy&) {},
       {"deploy", "-a", kApp, "--dir", "empty.html", "--lang", "en"},
       "Error: file WORK/empty.html is empty\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Deploy t;
    t.env.tmp().write("work/site/index.html", "<h1>hello</h1>");
    t.env.tmp().write("work/readme.txt", "x");
    t.env.tmp().write("work/empty.html", "");
    t.get("/v1/apps/" + kApp, appDetail("upload"));
    c.setup(t);
    auto r = t.run(c.args);
    EXPECT_EQ(r.code, 1);
    std::string err = r.err.substr(r.err.find("Error: "));
    std::string want = c.err;
    if (auto at = want.find("WORK/"); at != std::string::npos) want.replace(at, 5, t.env.tmp().join("work/"));
    if (want == "limit") {
      EXPECT_TRUE(err.starts_with("Error: the zip (")) << err;
      EXPECT_TRUE(err.ends_with(
          "exceeds the 10 B limit\nSuggestion: Add folders that need not be uploaded (e.g. dist, "
          "build, data) to a .tavroignore file.\n"))
          << err;
    } else {
      EXPECT_EQ(err, want);
    }
    EXPECT_EQ(t.temporaries(), 0u);
    for (const auto& req : t.server.requests()) EXPECT_NE(req.target, "/v1/apps/" + kApp + "/deployments");
  }
}

TEST(DeployWatch, ResumesTheLogAfterTheLastLineAndPassesOverRepeats) {
  Deploy t;
  t.get("/v1/apps/" + kApp, appDetail("image", R"(,"image":"i")"));
  t.started(R"({"id":"d1","status":"queued","build_id":"b1"})");
  t.server.on("GET", "/v1/builds/b1/logs/stream",
              events({logsEvent(line(120, "build", "line 120"), 120, false)}));
  t.server.on(
      "GET", "/v1/builds/b1/logs/stream",
      events({logsEvent(line(120, "build", "line 120") + "," + line(121, "build", "line 121"), 121, true)}));
  t.polls({"live"});
  auto r = t.run({"deploy", "-a", kApp});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("==> build\nline 120\nline 121\n"), std::string::npos) << r.out;
  auto reqs = t.server.requests();
  std::vector<std::string> streams;
  for (const auto& q : reqs)
    if (q.target.starts_with("/v1/builds/")) streams.push_back(q.target);
  EXPECT_EQ(streams,
            (std::vector<std::string>{"/v1/builds/b1/logs/stream", "/v1/builds/b1/logs/stream?after=120"}));
  ASSERT_EQ(t.env.waits.size(), 1u);
  EXPECT_EQ(t.env.waits[0].first, 0);  // after an attempt that brought events
}

TEST(DeployWatch, ThreeFruitlessAttemptsEndTheLogButNotTheWatch) {
  Deploy t;
  t.get("/v1/apps/" + kApp, appDetail("image", R"(,"image":"i")"));
  t.started(R"({"id":"d1","status":"queued","build_id":"b1"})");
  t.times(3, "GET", "/v1/builds/b1/logs/stream", events({": nothing\n\n"}));
  t.polls({"queued", "live"});
  auto r = t.run({"deploy", "-a", kApp, "--lang", "en"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("Cannot show the build log: EOF\nStatus: queued\nStatus: live\n"), std::string::npos)
      << r.err;
  ASSERT_EQ(t.env.waits.size(), 2u);
  EXPECT_EQ(t.env.waits[0].first, 1);
  EXPECT_EQ(t.env.waits[1].first, 2);
}

TEST(DeployWatch, AnErrorEventEndsTheLogAtOnce) {
  Deploy t;
  t.get("/v1/apps/" + kApp, appDetail("image", R"(,"image":"i")"));
  t.started(R"({"id":"d1","status":"queued","build_id":"b1"})");
  t.server.on("GET", "/v1/builds/b1/logs/stream", events({"event: error\ndata: build log expired\n\n"}));
  t.polls({"live"});
  auto r = t.run({"deploy", "-a", kApp});
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("Log build tidak bisa ditampilkan: stream dihentikan server: build log expired\n"),
            std::string::npos)
      << r.err;
}

TEST(DeployWatch, EndingsAndJson) {
  struct Case {
    std::string name, final, extra;
    int code;
    std::string err;
  };
  std::vector<Case> cases = {
      {"failed with info", "failed", R"(,"error":{"code":"x","message":"build gagal","hint":"cek log"})", 1,
       "Error: Deploy gagal: build gagal\nSaran: cek log\n"},
      {"failed with the build's info", "failed", R"(,"build":{"error":{"code":"x","message":"npm error"}})",
       1, "Error: Deploy gagal: npm error\n"},
      {"failed without info", "failed", "", 1,
       "Error: Deploy gagal\nSaran: Lihat log aplikasi: tavro logs\n"},
      {"canceled", "canceled", "", 1, "Error: Deploy dibatalkan\n"},
      {"superseded", "superseded", "", 1, "Error: Deploy digantikan oleh deploy yang lebih baru\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Deploy t;
    t.get("/v1/apps/" + kApp, appDetail("image", R"(,"image":"i")"));
    t.started();
    t.polls({"queued", "building", "building", c.final}, c.extra);
    auto r = t.run({"deploy", "-a", kApp, "--json"});
    EXPECT_EQ(r.code, c.code);
    EXPECT_TRUE(r.err.ends_with("Status: antre\nStatus: build berjalan\nStatus: " +
                                std::string(c.final == "failed"     ? "gagal"
                                            : c.final == "canceled" ? "dibatalkan"
                                                                    : "digantikan deploy yang lebih baru") +
                                "\n" + c.err))
        << r.err;
    EXPECT_TRUE(r.out.starts_with("{\n  \"id\": \"d1\",")) << r.out;
    EXPECT_NE(r.out.find("\"status\": \"" + c.final + "\""), std::string::npos);
  }
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

using namespace deploytest;  // NOLINT: the fixture of these tests

TEST(DeployCommand, SkippedLinksAreNamedFiveAtMost) {
  Deploy t;
  t.env.tmp().write("outside", "x");
  t.env.tmp().write("work/site/index.html", "x");
  for (int i = 1; i <= 7; ++i)
    if (!testing::makeSymlink(t.env.tmp().join("outside"),
                              t.env.tmp().join("work/site/l" + std::to_string(i))))
      GTEST_SKIP() << "this system cannot make symbolic links";
  t.get("/v1/apps/" + kApp, appDetail("upload"));
  t.uploadFlow(
      R"({"status":"ok","detection":{"framework":"nextjs","language":"typescript","strategy":"nextjs","build_command":"npm run build","root_dir":"web"}})");
  t.started();
  auto r = t.run({"deploy", "-a", kApp, "--dir", "site", "--no-wait", "--json", "--lang", "en"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("Symlinks skipped (to a folder or outside the project): l1, l2, l3, l4, l5\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(
      r.err.find("Detected: nextjs · typescript\n  Build:           npm run build\n  Root directory:  web\n"),
      std::string::npos)
      << r.err;
  EXPECT_TRUE(r.out.starts_with("{\n  \"id\": \"d1\"")) << r.out;
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

using namespace deploytest;  // NOLINT: the fixture of these tests

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

using namespace deploytest;  // NOLINT: the fixture of these tests

// Past --timeout the watch stops with exit 1, saying the deployment still runs and how to follow it;
// the deployment itself is left alone.
TEST(DeployWatch, TheTimeoutEndsTheWatchNotTheDeployment) {
  Deploy t;
  t.get("/v1/apps/" + kApp, appDetail("image", R"(,"image":"i")"));
  t.started(R"({"id":"d1","status":"queued","build_id":"b1"})");
  t.server.on("GET", "/v1/builds/b1/logs/stream", Answer::quietEventStream());
  auto start = std::chrono::steady_clock::now();
  auto r = t.run({"deploy", "-a", kApp, "--timeout", "300ms", "--lang", "en"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(
      r.err.ends_with("Error: deployment d1 is still running on the server after 300ms\n"
                      "Suggestion: Follow it with: tavro watch web -d d1\n"))
      << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  for (const auto& q : t.server.requests()) EXPECT_NE(q.method, "DELETE");
}

TEST(DeployWatch, ABadTimeoutIsAUsageError) {
  for (const char* bad : {"soon", "0", "-5m", "10"}) {
    SCOPED_TRACE(bad);
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"deploy", "-a", kApp},
                                               {"rollback", kApp},
                                               {"watch", kApp},
                                               {"apps", "create", "x", "--wait"}}) {
      Deploy t;
      args.insert(args.end(), {"--timeout", bad, "--lang", "en"});
      auto r = t.run(args);
      EXPECT_EQ(r.code, 2) << args[0];
      EXPECT_TRUE(
          r.err.starts_with("Error: invalid --timeout: " + std::string(bad) + " (for example 10m, 1h30m)\n"))
          << r.err;
      EXPECT_TRUE(t.server.requests().empty());
    }
  }
}

}  // namespace
}  // namespace tavro
