// Whole journeys against the real binaries: the emulator as a process, tavro as a process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "e2e/process.hpp"
#include "support/temp_dir.hpp"

namespace tavro::testing {
namespace {

const std::string kPersonal = "9a1c2b3d-0000-4000-8000-0000000000a1";

struct Ran {
  int code = -1;
  std::string output;  // standard output and error together, as a terminal shows them
};

// A running tavro-emulator and a signed-in user of it.
class Journey {
 public:
  explicit Journey(const std::vector<std::string>& faults = {}, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {TAVRO_EMULATOR, "--listen", "127.0.0.1:0",   "--speed",
                                     "20",           "--data",   dir.join("data")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    for (const auto& f : faults) {
      argv.push_back("--fault");
      argv.push_back(f);
    }
    emulator_.emplace(Child::start(argv, false));
    EXPECT_TRUE(emulator_->waitFor("export TAVROHUB_TOKEN=")) << emulator_->output();
    EXPECT_TRUE(emulator_->waitFor("\n", std::chrono::seconds(2)));
    std::smatch m;
    std::string out = emulator_->output();
    if (std::regex_search(out, m, std::regex("export TAVROHUB_API_URL=(\\S+)"))) url = m[1];
    if (std::regex_search(out, m, std::regex("export TAVROHUB_TOKEN=(\\S+)"))) token = m[1];
    if (std::regex_search(out, m, std::regex("export SSL_CERT_FILE=(\\S+)"))) certFile = m[1];
  }
  ~Journey() {
    emulator_->signal(SIGINT);
    emulator_->wait();
  }

  Ran tavro(std::vector<std::string> args) {
    Child c = start(std::move(args), false);
    int status = c.wait(std::chrono::seconds(60));
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.output()};
  }
  // tavro started with the journey's environment, on a pseudo-terminal when `pty`.
  Child start(std::vector<std::string> args, bool pty) {
    args.insert(args.begin(), TAVRO_BINARY);
    std::vector<std::string> env = {"TAVROHUB_CONFIG=" + dir.join("cfg/config.json"),
                                    "TAVROHUB_API_URL=" + url,
                                    "TAVROHUB_LANG=en",
                                    "TAVROHUB_TOKEN=",
                                    "TAVROHUB_ORG=",
                                    "TMPDIR=" + dir.path(),
                                    "XDG_CACHE_HOME=" + dir.join("cache")};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return Child::start(args, pty, env);
  }
  TempDir dir;
  std::string url, token;
  std::string certFile;               // the throw-away certificate of an emulator started with --tls auto
  std::vector<std::string> extraEnv;  // NAME=value for every tavro run

 private:
  std::optional<Child> emulator_;
};

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Two tavro processes: while `orgs use` waits at its numbered pick, another signs out. The pick
// then changes the organization in the file as it is now: the token stays removed.
TEST(EmulatorProcess, APickWritesTheConfigurationAsItIsNotAsItWas) {
  Journey j;
  ASSERT_EQ(j.tavro({"login", "--token", j.token}).code, 0);
  Child pick = j.start({"orgs", "use"}, true);
  ASSERT_TRUE(pick.waitFor("Number (1–")) << pick.output();
  Ran logout = j.tavro({"logout"});
  ASSERT_EQ(logout.code, 0) << logout.output;
  ASSERT_EQ(readWhole(j.dir.join("cfg/config.json")).find(j.token), std::string::npos);
  pick.write("2\r");
  int status = pick.wait(std::chrono::seconds(20));
  ASSERT_TRUE(WIFEXITED(status)) << pick.output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << pick.output();
  std::string config = readWhole(j.dir.join("cfg/config.json"));
  EXPECT_EQ(config.find(j.token), std::string::npos) << config;
  EXPECT_NE(config.find("\"org_slug\""), std::string::npos) << config;
}

// HTTPS with a certificate the emulator makes and names: trusted through the SSL_CERT_FILE it
// prints, refused by the system's trust store alone; its key is the owner's only.
TEST(EmulatorProcess, ServesHttpsWithAThrowAwayCertificate) {
  Journey j({}, {"--tls", "auto"});
  ASSERT_TRUE(j.url.starts_with("https://127.0.0.1:")) << j.url;
  ASSERT_EQ(j.certFile, j.dir.join("data/cert.pem"));
  EXPECT_EQ(modeOf(j.dir.join("data/key.pem")), 0600u);
  j.extraEnv = {"SSL_CERT_FILE=" + j.certFile};
  Ran trusted = j.tavro({"login", "--token", j.token});
  EXPECT_EQ(trusted.code, 0) << trusted.output;
  EXPECT_NE(trusted.output.find("Signed in as"), std::string::npos) << trusted.output;
  const std::string systemBundle = "/etc/ssl/certs/ca-certificates.crt";
  if (!std::filesystem::exists(systemBundle)) return;
  j.extraEnv = {"SSL_CERT_FILE=" + systemBundle};
  Ran refused = j.tavro({"whoami"});
  EXPECT_EQ(refused.code, 1) << refused.output;
  EXPECT_NE(refused.output.find("certificate"), std::string::npos) << refused.output;
}

TEST(EmulatorProcess, SignInThenDeployAFolderATemplateAndAPage) {
  Journey j;
  ASSERT_FALSE(j.token.empty());
  Ran login = j.tavro({"login", "--token", j.token});
  ASSERT_EQ(login.code, 0) << login.output;
  EXPECT_NE(login.output.find("Signed in as Dev Lokal (dev@example.test)"), std::string::npos)
      << login.output;
  EXPECT_EQ(login.output.find(j.token), std::string::npos);  // never printed

  Ran created = j.tavro({"apps", "create", "site"});
  ASSERT_EQ(created.code, 0) << created.output;
  EXPECT_NE(created.output.find("Next: tavro link site, then tavro deploy\n"), std::string::npos)
      << created.output;
  // A template app deploys on its own, watched here to the end.
  Ran promo = j.tavro({"apps", "create", "promo", "--template", "static", "--wait"});
  ASSERT_EQ(promo.code, 0) << promo.output;
  EXPECT_NE(promo.output.find("Framework: static\n"), std::string::npos) << promo.output;
  EXPECT_NE(promo.output.find("Deployed. The app is live at http://promo.apps.localhost\n"),
            std::string::npos);
  j.dir.write("site/index.html", "<h1>halo</h1>");
  j.dir.write("page/offer.html", "<p>offer</p>");

  Ran site = j.tavro({"deploy", "-a", "site", "-d", j.dir.join("site")});
  ASSERT_EQ(site.code, 0) << site.output;
  EXPECT_NE(site.output.find("==> build\n"), std::string::npos) << site.output;
  EXPECT_NE(site.output.find("Deployed. The app is live at http://site.apps.localhost\n"), std::string::npos);

  // A second deploy, the history, and a rollback to the first one.
  ASSERT_EQ(j.tavro({"deploy", "-a", "site", "-d", j.dir.join("site")}).code, 0);
  Ran history = j.tavro({"deployments", "site"});
  ASSERT_EQ(history.code, 0) << history.output;
  EXPECT_EQ(count(history.output, "\n"), 3u) << history.output;  // the header and two deployments
  EXPECT_NE(history.output.find("\n*  "), std::string::npos) << history.output;
  EXPECT_NE(history.output.find("superseded"), std::string::npos) << history.output;
  Ran rollback = j.tavro({"rollback", "site"});
  ASSERT_EQ(rollback.code, 0) << rollback.output;
  EXPECT_NE(rollback.output.find("Rolled back. The app is live at http://site.apps.localhost\n"),
            std::string::npos)
      << rollback.output;
  EXPECT_NE(j.tavro({"releases", "site"}).output.find("rollback to "), std::string::npos);

  // A variable change is applied by a configuration redeploy; a secret is masked unless revealed.
  Ran set = j.tavro({"env", "set", "-a", "site", "DEBUG=1", "API_KEY=s3cret"});
  ASSERT_EQ(set.code, 0) << set.output;
  EXPECT_NE(set.output.find("2 variables saved on site.\nApplied by deployment "), std::string::npos)
      << set.output;
  EXPECT_EQ(j.tavro({"env", "get", "API_KEY", "-a", "site", "--reveal"}).output, "s3cret\n");
  Ran masked = j.tavro({"env", "get", "API_KEY", "-a", "site"});
  EXPECT_EQ(masked.code, 0) << masked.output;
  EXPECT_NE(masked.output.find("••••••••\n"), std::string::npos) << masked.output;
  EXPECT_EQ(masked.output.find("s3cret"), std::string::npos);

  // Domains: a host under .test verifies, another stays pending and fails the check.
  ASSERT_EQ(j.tavro({"domains", "add", "shop.test", "-a", "site"}).code, 0);
  EXPECT_EQ(j.tavro({"domains", "verify", "shop.test", "-a", "site"}).code, 0);
  ASSERT_EQ(j.tavro({"domains", "add", "www.shop.example", "-a", "site"}).code, 0);
  Ran pending = j.tavro({"domains", "verify", "www.shop.example", "-a", "site"});
  EXPECT_EQ(pending.code, 1);
  EXPECT_NE(pending.output.find("CNAME  www "), std::string::npos) << pending.output;

  // A database attached to the app: its DATABASE_URL arrives, the password only when revealed.
  Ran db = j.tavro({"db", "create", "shopdb", "--attach", "site"});
  ASSERT_EQ(db.code, 0) << db.output;
  EXPECT_NE(db.output.find("Attached to: site (DATABASE_URL)\n"), std::string::npos) << db.output;
  EXPECT_NE(j.tavro({"db", "info", "shopdb"}).output.find("Password:         (masked; use --reveal)\n"),
            std::string::npos);
  Ran revealed = j.tavro({"db", "info", "shopdb", "--reveal"});
  EXPECT_EQ(revealed.code, 0) << revealed.output;
  EXPECT_TRUE(std::regex_search(revealed.output, std::regex("\nPassword: +[0-9a-f]{20}\n")))
      << revealed.output;
  EXPECT_NE(j.tavro({"env", "-a", "site"}).output.find("DATABASE_URL"), std::string::npos);

  // The live app writes logs; a page of them, and a search.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Ran logs = j.tavro({"logs", "site", "-n", "3"});
  ASSERT_EQ(logs.code, 0) << logs.output;
  EXPECT_EQ(count(logs.output, "\n"), 3u) << logs.output;
  EXPECT_TRUE(
      std::regex_search(logs.output, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[[0-9a-f]{5}\] )")))
      << logs.output;
  Ran none = j.tavro({"logs", "site", "-q", "no such text"});
  EXPECT_EQ(none.output, "No matching logs.\n");

  Ran page = j.tavro({"deploy", "-a", "promo", "-d", j.dir.join("page/offer.html")});
  ASSERT_EQ(page.code, 0) << page.output;
  EXPECT_NE(page.output.find("Page offer.html, 12 B (no zip)"), std::string::npos) << page.output;

  EXPECT_EQ(count(j.tavro({"deployments", "promo"}).output, "\n"), 3u);  // the template's and the page's
  Ran info = j.tavro({"apps", "info", "promo"});
  ASSERT_EQ(info.code, 0) << info.output;
  EXPECT_NE(info.output.find("URL:"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("http://promo.apps.localhost"), std::string::npos) << info.output;
}

// Looking before deploying, stopping the watch early, and following the same deployment again.
TEST(EmulatorProcess, DryRunThenADeployFollowedAgainAfterItsTimeout) {
  Journey j;
  ASSERT_EQ(j.tavro({"login", "--token", j.token}).code, 0);
  ASSERT_EQ(j.tavro({"apps", "create", "site"}).code, 0);
  j.dir.write("site/index.html", "<h1>halo</h1>");
  j.dir.write("site/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
  j.dir.write("site/.tavroignore", "id_rsa\nbuild/\n");

  Ran dry = j.tavro({"deploy", "-a", "site", "-d", j.dir.join("site"), "--dry-run", "--show-ignored"});
  ASSERT_EQ(dry.code, 0) << dry.output;
  EXPECT_EQ(dry.output,
            "Deploying to site in dev\n"
            "  14 B  .tavroignore\n  13 B  index.html\nIgnored:\n  id_rsa  .tavroignore:1\n"
            "Lines of .tavroignore that matched nothing: build/ (line 2)\n"
            "2 files, 27 B from " +
                j.dir.join("site") + " (dry run: nothing was uploaded or deployed)\n");
  EXPECT_EQ(j.tavro({"deployments", "site"}).output, "No deployments yet. Start one with: tavro deploy\n");

  Ran stopped = j.tavro({"deploy", "-a", "site", "-d", j.dir.join("site"), "--timeout", "1ms"});
  EXPECT_EQ(stopped.code, 1) << stopped.output;
  std::smatch id;
  ASSERT_TRUE(
      std::regex_search(stopped.output, id,
                        std::regex("Error: deployment (\\S+) is still running on the server after 1ms\n"
                                   "Suggestion: Follow it with: tavro watch site -d (\\S+)\n")))
      << stopped.output;
  EXPECT_EQ(id[1], id[2]);

  Ran followed = j.tavro({"watch", "site", "-d", id[1].str().substr(0, 8)});
  ASSERT_EQ(followed.code, 0) << followed.output;
  EXPECT_NE(followed.output.find("Following deployment " + id[1].str()), std::string::npos)
      << followed.output;
  EXPECT_NE(followed.output.find("Done. The app is live at http://site.apps.localhost\n"), std::string::npos)
      << followed.output;
  // Afterwards the ended deployment shows its whole build log again.
  Ran again = j.tavro({"watch", "site"});
  ASSERT_EQ(again.code, 0) << again.output;
  EXPECT_EQ(count(again.output, "==> build\n"), 1u) << again.output;
}

// The everyday commands against the emulator: variables into a file and into a program, psql for a
// database (a stand-in that records what it was given), and completion of the app names.
// The token in a real Secret Service: gnome-keyring in a D-Bus session of the test's own, unlocked
// with a test password. Login keeps it there and the configuration file holds none; the token moves
// to the file and back; a store that lost the entry, holds garbage, is locked or is not running is
// an error naming the store, never a silent fall back to the file.
TEST(KeyringProcess, TheTokenInTheSecretService) {
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool", "dbus-send"}) {
    if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
  }
  Journey j;
  const std::string config = j.dir.join("cfg/config.json");
  const std::string script = j.dir.write("keyring.sh", R"SH(
set -u
printf 'testpass' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
for i in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.1
done
step() { echo "== $1"; shift; "$@" 2>&1; echo "rc=$?"; }
step login tavro login --token "$TOKEN" --store system
echo "== config"; cat "$TAVROHUB_CONFIG"
echo "== stored"; secret-tool lookup service tavro server "$TAVROHUB_API_URL"; echo
step whoami tavro whoami --json
step to-file tavro login --store file
echo "== config-file"; cat "$TAVROHUB_CONFIG"
echo "== stored-after-move"; secret-tool lookup service tavro server "$TAVROHUB_API_URL"; echo
step to-system env TAVROHUB_TOKEN_STORE=system tavro login --token "$TOKEN"
step apps tavro apps
# Garbage in place of the token, written as tavro writes it: how a keyring treats an item stored
# under another schema (secret-tool's) differs between keyring builds, so nothing is left to it.
printf 'not a token\n' | "$PROBE" store "$TAVROHUB_API_URL"
step garbage tavro apps
secret-tool clear service tavro server "$TAVROHUB_API_URL"
step missing tavro apps
step relogin tavro login --token "$TOKEN"
step logout tavro logout
echo "== stored-after-logout"; secret-tool lookup service tavro server "$TAVROHUB_API_URL"; echo
echo "== config-after-logout"; cat "$TAVROHUB_CONFIG"
# The entry a command reads, moves or removes is the one the saved configuration names, whatever
# address this run is given.
step at-a tavro login --token "$TOKEN" --store system
step elsewhere-logout env TAVROHUB_API_URL=http://127.0.0.1:9/ tavro logout
echo "== stored-after-elsewhere"; secret-tool lookup service tavro server "$TAVROHUB_API_URL"; echo
step at-a-again tavro login --token "$TOKEN" --store system
alt=$(printf '%s' "$TAVROHUB_API_URL" | sed 's/127\.0\.0\.1/localhost/')
step to-b tavro login --token "$TOKEN" --api-url "$alt"
echo "== stored-a-after-b"; secret-tool lookup service tavro server "$TAVROHUB_API_URL"; echo
echo "== stored-b"; secret-tool lookup service tavro server "$alt"; echo
step logout-b tavro logout
echo "== stored-b-after-logout"; secret-tool lookup service tavro server "$alt"; echo
# A token no store would give back as it was given is refused before anything is saved.
step blank-token tavro login --token "tavro_pat x" --store system
echo "== stored-after-blank"; secret-tool lookup service tavro server "$TAVROHUB_API_URL"; echo
# A move whose configuration cannot be written (no file may grow): the store gives the token back.
step to-file-again tavro login --token "$TOKEN" --store file
step failed-move sh -c 'ulimit -f 0; trap "" XFSZ; exec tavro login --store system'
echo "== stored-after-failed-move"; secret-tool lookup service tavro server "$TAVROHUB_API_URL"; echo
echo "== config-after-failed-move"; cat "$TAVROHUB_CONFIG"
step again tavro login --token "$TOKEN" --store system
secret-tool lock --collection=login >/dev/null 2>&1
step locked timeout 30 tavro apps
# An unlock prompt that nobody answers (the prompter never starts): Ctrl-C, or a TERM, ends the wait.
mkdir -p "$XDG_DATA_HOME/dbus-1/services"
printf '[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\nExec=/bin/sleep 40\n' \
  >"$XDG_DATA_HOME/dbus-1/services/org.gnome.keyring.SystemPrompter.service"
dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ReloadConfig >/dev/null
echo "== prompt-ended"
tavro apps 2>&1 &
waiting=$!
sleep 1.5
kill -0 "$waiting" && echo "waiting on the prompt"
started=$(date +%s%N)
kill -TERM "$waiting"
wait "$waiting"
echo "rc=$? after $(( ($(date +%s%N) - started) / 1000000 )) ms"
step no-service env DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent tavro apps
kill "$keyring"
)SH");
  const std::string bin = j.dir.join("bin");
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink(TAVRO_BINARY, bin + "/tavro");
  std::vector<std::string> env = {"TAVROHUB_CONFIG=" + config,
                                  "TAVROHUB_API_URL=" + j.url,
                                  "TAVROHUB_LANG=en",
                                  "TAVROHUB_TOKEN=",
                                  "TAVROHUB_ORG=",
                                  "TOKEN=" + j.token,
                                  std::string("PROBE=") + TAVRO_PROBE,
                                  "HOME=" + j.dir.path(),
                                  "XDG_RUNTIME_DIR=" + j.dir.path(),
                                  "XDG_DATA_HOME=" + j.dir.join("data-home"),
                                  "XDG_CACHE_HOME=" + j.dir.join("cache"),
                                  "PATH=" + bin + ":/usr/bin:/bin"};
  Child c = Child::start({"/usr/bin/dbus-run-session", "--", "/bin/sh", script}, false, env);
  int status = c.wait(std::chrono::seconds(120));
  std::string out = c.output();
  ASSERT_TRUE(WIFEXITED(status)) << out;
  auto section = [&](const std::string& name) {
    auto at = out.find("== " + name + "\n");
    if (at == std::string::npos) return std::string("<no " + name + ">");
    at += name.size() + 4;
    auto end = out.find("\n== ", at);
    return out.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
  };
  EXPECT_NE(section("login").find("Token saved to the Secret Service\nrc=0"), std::string::npos) << out;
  EXPECT_EQ(section("config").find("\"token\""), std::string::npos) << out;
  EXPECT_NE(section("config").find("\"token_store\": \"system\""), std::string::npos) << out;
  EXPECT_EQ(section("stored"), j.token + "\n");
  EXPECT_NE(section("whoami").find("\"token_source\": \"system_store\""), std::string::npos) << out;
  EXPECT_NE(section("to-file").find("rc=0"), std::string::npos) << out;
  EXPECT_NE(section("config-file").find("\"token\": \"" + j.token + "\""), std::string::npos) << out;
  EXPECT_EQ(section("stored-after-move"), "\n");
  EXPECT_NE(section("apps").find("rc=0"), std::string::npos) << out;
  EXPECT_NE(
      section("garbage").find("Error: what the Secret Service holds for " + j.url +
                              " is not a token\n"
                              "Suggestion: Sign in again: tavro login (or tavro login --store file).\nrc=1"),
      std::string::npos)
      << out;
  EXPECT_NE(section("missing").find("Error: there is no token for " + j.url + " in the Secret Service\n"),
            std::string::npos)
      << out;
  EXPECT_NE(section("relogin").find("Token saved to the Secret Service"), std::string::npos) << out;
  EXPECT_NE(section("logout").find("Token removed from the Secret Service.\nrc=0"), std::string::npos) << out;
  EXPECT_EQ(section("stored-after-logout"), "\n");
  EXPECT_EQ(section("config-after-logout").find("token"), std::string::npos) << out;
  // Another run's address does not change which entry is read or removed.
  EXPECT_NE(section("elsewhere-logout").find("Token removed from the Secret Service.\nrc=0"),
            std::string::npos)
      << out;
  EXPECT_EQ(section("stored-after-elsewhere"), "\n") << out;
  // A sign-in at another address moves the token to that address's entry, and logout removes it.
  EXPECT_NE(section("to-b").find("rc=0"), std::string::npos) << out;
  EXPECT_EQ(section("stored-a-after-b"), "\n") << out;
  EXPECT_EQ(section("stored-b"), j.token + "\n") << out;
  EXPECT_NE(section("logout-b").find("Token removed from the Secret Service.\nrc=0"), std::string::npos)
      << out;
  EXPECT_EQ(section("stored-b-after-logout"), "\n") << out;
  EXPECT_NE(section("blank-token")
                .find("Error: this token cannot be saved: it holds a blank, a control "
                      "character or invalid UTF-8, or is longer than 4,096 bytes\n"),
            std::string::npos)
      << out;
  EXPECT_NE(section("blank-token").find("rc=2"), std::string::npos) << out;
  EXPECT_EQ(section("stored-after-blank"), "\n") << out;
  EXPECT_NE(section("failed-move").find("Error: cannot save the config"), std::string::npos) << out;
  EXPECT_NE(section("failed-move").find("rc=1"), std::string::npos) << out;
  EXPECT_EQ(section("stored-after-failed-move"), "\n") << out;
  EXPECT_NE(section("config-after-failed-move").find("\"token\": \"" + j.token + "\""), std::string::npos)
      << out;
  // A locked collection whose unlock prompt cannot be shown: the entry is there, so it is not "no token".
  EXPECT_NE(
      section("locked").find(
          "Error: the Secret Service is locked, so the token for " + j.url +
          " cannot be read\n"
          "Suggestion: Unlock it (sign in to the desktop, or unlock its keyring) and try again; or sign "
          "in again: tavro login --store file.\n"),
      std::string::npos)
      << out;
  EXPECT_NE(section("locked").find("rc=1\n"), std::string::npos) << out;
  // D-Bus gives up on a prompter after 25 s; the run's cancellation ends the wait long before.
  std::smatch ended;
  std::string prompt = section("prompt-ended");
  // (Under the sanitizers, their report at exit comes between tavro's words and the status.)
  EXPECT_NE(prompt.find("waiting on the prompt\nCanceled.\n"), std::string::npos) << out;
  ASSERT_TRUE(std::regex_search(prompt, ended, std::regex("rc=130 after (\\d+) ms\n"))) << out;
  EXPECT_LT(std::stoi(ended[1]), 10000) << out;
  EXPECT_EQ(prompt.find("GLib"), std::string::npos) << out;  // libsecret's own complaints stay quiet
  EXPECT_NE(
      section("no-service").find("Error: cannot read the token from the Secret Service: Could not connect"),
      std::string::npos)
      << out;
  EXPECT_NE(section("no-service")
                .find("Suggestion: Start the Secret Service (a desktop session, or its keyring "
                      "daemon) and try again; or keep the token in the configuration file: tavro "
                      "login --store file.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(section("no-service").find("rc=1"), std::string::npos) << out;
  EXPECT_EQ(readWhole(config).find(j.token), std::string::npos);  // never fell back to the file
}

// A Secret Service whose start never finishes (D-Bus starts a program that never takes the name):
// the first Ctrl-C ends the wait, where D-Bus alone would give up only after 25 s.
TEST(KeyringProcess, CtrlCEndsAWaitForASecretServiceThatNeverStarts) {
  if (!std::filesystem::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  TempDir dir;
  dir.write("services/org.freedesktop.secrets.service",
            "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sleep 40\n");
  const std::string config = dir.write(
      "bus.conf",
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig><type>session</type><listen>unix:dir=" +
          dir.path() + "</listen><servicedir>" + dir.join("services") +
          "</servicedir><policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/>"
          "</policy></busconfig>\n");
  Child bus =
      Child::start({"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"}, false);
  ASSERT_TRUE(bus.waitFor("\n")) << bus.output();
  const std::string address = bus.output().substr(0, bus.output().find('\n'));
  dir.write("cfg/config.json", R"({"api_url":"http://127.0.0.1:9","token_store":"system"})");
  Child tavro = Child::start({TAVRO_BINARY, "apps"}, false,
                             {"TAVROHUB_CONFIG=" + dir.join("cfg/config.json"), "TAVROHUB_LANG=en",
                              "TAVROHUB_TOKEN=", "DBUS_SESSION_BUS_ADDRESS=" + address});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(tavro.alive()) << tavro.output();
  tavro.signal(SIGINT);
  int status = tavro.wait(std::chrono::seconds(8));
  ASSERT_TRUE(WIFEXITED(status)) << "still waiting after Ctrl-C: " << tavro.output();
  EXPECT_EQ(WEXITSTATUS(status), 130) << tavro.output();
  EXPECT_TRUE(tavro.output().starts_with("Canceled.\n")) << tavro.output();
  bus.signal(SIGTERM);
  bus.wait();
}

TEST(EmulatorProcess, PullRunConnectAndComplete) {
  Journey j;
  ASSERT_EQ(j.tavro({"login", "--token", j.token}).code, 0);
  ASSERT_EQ(j.tavro({"apps", "create", "web"}).code, 0);
  ASSERT_EQ(
      j.tavro({"env", "set", "-a", "web", "A=1", "B=two words", "API_SECRET=s3cret", "--no-apply"}).code, 0);

  Ran pulled = j.tavro({"env", "pull", j.dir.join("app.env"), "-a", "web"});
  ASSERT_EQ(pulled.code, 0) << pulled.output;
  EXPECT_EQ(pulled.output, "3 variables written to " + j.dir.join("app.env") + "\n");
  std::string file = readWhole(j.dir.join("app.env"));
  EXPECT_EQ(file.substr(file.find('\n') + 1), "A=1\nAPI_SECRET=s3cret\nB=\"two words\"\n");

  // Values a shell would expand, through the platform: pulled from one app, imported into another,
  // pulled again, the same.
  ASSERT_EQ(
      j.tavro({"env", "set", "-a", "web", "--no-apply", "Q=`touch ran` $(touch ran) ${HOME} ~ 'x' \"y\"",
               "M=line one\r\nline two\\", "T=~/x:a:~/b"})
          .code,
      0);
  ASSERT_EQ(j.tavro({"apps", "create", "copy"}).code, 0);
  ASSERT_EQ(j.tavro({"env", "pull", j.dir.join("web.env"), "-a", "web"}).code, 0);
  Ran imported = j.tavro({"env", "import", j.dir.join("web.env"), "-a", "copy", "--no-apply"});
  ASSERT_EQ(imported.code, 0) << imported.output;
  ASSERT_EQ(j.tavro({"env", "pull", j.dir.join("copy.env"), "-a", "copy"}).code, 0);
  std::string web = readWhole(j.dir.join("web.env")), copy = readWhole(j.dir.join("copy.env"));
  EXPECT_EQ(copy.substr(copy.find('\n')), web.substr(web.find('\n')));
  EXPECT_NE(web.find("M=\"line one\r\\\n\nline two\\\\\"\n"), std::string::npos) << web;
  EXPECT_FALSE(std::filesystem::exists(j.dir.join("ran")));
  ASSERT_EQ(j.tavro({"env", "unset", "-a", "web", "--no-apply", "Q", "M", "T"}).code, 0);

  std::filesystem::create_directories(j.dir.join("bin"));
  for (const char* name : {"tool", "psql"})
    std::filesystem::copy_file(TAVRO_STANDIN, j.dir.join(std::string("bin/") + name));
  j.extraEnv = {"PATH=" + j.dir.join("bin"), "STANDIN_OUT=" + j.dir.join("seen"),
                "STANDIN_SHOW=A,B,API_SECRET,PGHOST,PGUSER,PGPASSWORD,PGDATABASE", "STANDIN_EXIT=7"};
  Ran run = j.tavro({"env", "run", "-a", "web", "--", "tool", "--x"});
  EXPECT_EQ(run.code, 7) << run.output;
  EXPECT_EQ(readWhole(j.dir.join("seen")),
            "arg --x\nenv A=1\nenv B=two words\nenv API_SECRET=s3cret\nenv PGHOST unset\nenv PGUSER unset\n"
            "env PGPASSWORD unset\nenv PGDATABASE unset\n");

  ASSERT_EQ(j.tavro({"db", "create", "shopdb"}).code, 0);
  Ran connected;
  for (int i = 0; i < 50; ++i) {  // it provisions for a moment
    connected = j.tavro({"db", "connect", "shopdb", "--", "-c", "select 1"});
    if (connected.output.find("not available yet") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(connected.code, 7) << connected.output;
  std::string seen = readWhole(j.dir.join("seen"));
  EXPECT_TRUE(seen.starts_with("arg -c\narg select 1\n")) << seen;
  EXPECT_NE(seen.find("env PGUSER="), std::string::npos) << seen;
  EXPECT_TRUE(std::regex_search(seen, std::regex("env PGPASSWORD=\\S+"))) << seen;
  EXPECT_NE(seen.find("env PGDATABASE="), std::string::npos) << seen;

  j.extraEnv.clear();
  ASSERT_EQ(j.tavro({"apps", "create", "worker"}).code, 0);
  EXPECT_EQ(j.tavro({"__complete", "--", "logs", "-a", "w"}).output, "web\nworker\n");
}

TEST(EmulatorProcess, TheSameDeployGoesLiveThroughFaults) {
  Journey j({"GET /v1/deployments 2 status=503", "GET /v1/builds 1 cut=1", "PUT /storage 1 status=500",
             "POST /v1/orgs/" + kPersonal + "/uploads 1 drop"});
  ASSERT_EQ(j.tavro({"login", "--token", j.token}).code, 0);
  ASSERT_EQ(j.tavro({"apps", "create", "site"}).code, 0);
  j.dir.write("site/index.html", "<h1>halo</h1>");
  Ran r = j.tavro({"deploy", "-a", "site", "-d", j.dir.join("site")});
  ASSERT_EQ(r.code, 0) << r.output;
  // The build log came over two connections (the first broken off after one event): no line twice.
  for (const char* line :
       {"Framework: static\n", "Langkah 1/2: menyalin file\n", "Mengirim image ke registry\n"})
    EXPECT_EQ(count(r.output, line), 1u) << line << r.output;
  EXPECT_NE(r.output.find("Deployed. The app is live at http://site.apps.localhost\n"), std::string::npos)
      << r.output;
}

TEST(EmulatorProcess, ARestartKeepsEverythingAndBadSettingsAreRefused) {
  TempDir keep;
  std::string state = keep.join("state.json");
  std::string token;
  {
    Journey first({}, {"--state", state, "--token", "tavro_pat_fixed"});
    ASSERT_EQ(first.tavro({"login", "--token", first.token}).code, 0);
    ASSERT_EQ(first.tavro({"apps", "create", "kept"}).code, 0);
  }  // Ctrl-C
  Journey second({}, {"--state", state, "--token", "tavro_pat_fixed"});
  ASSERT_EQ(second.tavro({"login", "--token", second.token}).code, 0);
  Ran apps = second.tavro({"apps"});
  EXPECT_NE(apps.output.find("kept"), std::string::npos) << apps.output;

  // The state holds env values and database passwords: owner-only, and saved through a new file of
  // its own, so a link planted at the old fixed temporary name is never written through.
  EXPECT_EQ(modeOf(state), 0600u);
  keep.write("victim", "mine\n");
  std::filesystem::create_symlink(keep.join("victim"), state + ".tmp");
  ASSERT_EQ(second.tavro({"apps", "create", "after"}).code, 0);
  EXPECT_EQ(readWhole(keep.join("victim")), "mine\n");
  EXPECT_NE(readWhole(state).find("\"after\""), std::string::npos);
  EXPECT_EQ(modeOf(state), 0600u);

  // A second emulator on a port in use fails instead of sharing it.
  std::string port = second.url.substr(second.url.rfind(':') + 1);
  Child twin = Child::start({TAVRO_EMULATOR, "--listen", "127.0.0.1:" + port}, false);
  int twinStatus = twin.wait();
  ASSERT_TRUE(WIFEXITED(twinStatus)) << twin.output();
  EXPECT_EQ(WEXITSTATUS(twinStatus), 1);
  EXPECT_EQ(twin.output(), "cannot listen on 127.0.0.1:" + port + ": address already in use\n");

  keep.write("broken.json", "{not json");
  Child broken = Child::start({TAVRO_EMULATOR, "--state", keep.join("broken.json")}, false);
  int status = broken.wait();
  EXPECT_EQ(WEXITSTATUS(status), 1) << broken.output();
  EXPECT_EQ(readWhole(keep.join("broken.json")), "{not json");  // left as it was
  for (std::vector<std::string> bad :
       {std::vector<std::string>{"--listen", "nowhere"}, {"--speed", "0"}, {"--bogus", "1"}}) {
    bad.insert(bad.begin(), TAVRO_EMULATOR);
    Child c = Child::start(bad, false);
    EXPECT_EQ(WEXITSTATUS(c.wait()), 2) << bad[1] << c.output();
  }
}

}  // namespace
}  // namespace tavro::testing
