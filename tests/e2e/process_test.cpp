// The real binaries: signals, the hidden prompt on a terminal, and a shell's completion.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include "base/version.hpp"
#include "e2e/process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

namespace tavro::testing {
namespace {}  // namespace

// On Linux the master side reports the settings of the terminal the child was using, so this still
// works after the child has ended and shows the state it left behind.
bool echoIsOn(int ptyMaster) {
  termios t{};
  tcgetattr(ptyMaster, &t);
  return t.c_lflag & ECHO;
}

namespace {

// The second signal ends the process at once, and takes the files registered for removal (the
// temporary archive) with it.
TEST(Signals, FirstInterruptCancelsTheRunSecondEndsTheProcess) {
  for (int sig : {SIGINT, SIGTERM}) {
    TempDir dir;
    std::string archive = dir.write("ferro-upload-1.zip", "the whole project");
    std::string other = dir.write("ferro-upload-2.zip", "forgotten again");
    // Two paths after the mode make argc 4 in the probe, which registers both and then forgets the
    // second. Only the first may disappear.
    Child c = Child::start({TAVRO_PROBE, "wait", archive, other}, false);
    // The probe prints this after it has registered the files. A signal sent earlier could end the
    // test's premise, as there might be nothing to remove yet.
    ASSERT_TRUE(c.waitFor("ready\n"));
    c.signal(sig);
    ASSERT_TRUE(c.waitFor("canceled\n")) << c.output();
    // The probe's first sleep ends with the canceled context, but its second runs on a background
    // context for up to 60 seconds, so the process is still there for the second signal.
    EXPECT_TRUE(c.alive()) << "the first signal only cancels";
    EXPECT_TRUE(dir.exists("ferro-upload-1.zip"));
    // This one is SIGINT in both rounds, so the SIGTERM round also shows that a different second
    // signal counts as the second.
    c.signal(SIGINT);
    int status = c.wait();
    // The process must leave through an exit code. Death by the signal itself would make WIFEXITED
    // false, even though a shell would show 130 for SIGINT as well.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_FALSE(dir.exists("ferro-upload-1.zip"));
    EXPECT_TRUE(dir.exists("ferro-upload-2.zip"));  // removed from the list, so left alone
  }
}

// Runs a command whose standard output is a pipe nobody reads (`tavro … | head` after head has
// gone); returns the wait status and what it wrote on standard error.
// Runs with standard output a pipe whose reader has gone, or (`full`) the device that is always
// full; standard error to a file. The wait status and what standard error got.
std::pair<int, std::string> runWithClosedOutput(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& env, const TempDir& dir,
                                                bool full = false) {
  // The read end is closed before the fork, so no process holds it and a write to the pipe raises
  // SIGPIPE or, where that is ignored, fails with EPIPE.
  int out[2];
  if (::pipe(out) != 0) return {-1, "pipe"};
  ::close(out[0]);
  if (full) {
    ::close(out[1]);
    // Opening this device works, but writes to it fail with ENOSPC, which gives a full disk
    // without filling one.
    out[1] = ::open("/dev/full", O_WRONLY);
    if (out[1] < 0) return {-1, "/dev/full"};
  }
  std::string errPath = dir.join("stderr.txt");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    // Standard error goes to a file, not a second pipe, so the child cannot block on it while the
    // parent sits in waitpid.
    FILE* err = std::fopen(errPath.c_str(), "w");
    ::dup2(fileno(err), 2);
    for (const auto& kv : env) putenv(const_cast<char*>(kv.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The file is read after waitpid has returned, so it holds all that the child wrote.
  return {status, readWhole(errPath)};
}

TEST(SecretPrompt, HidesTheTypingAndTurnsEchoBackOn) {
  Child c = Child::start({TAVRO_PROBE, "secret"}, true);
  // Typing has to wait for the prompt: the terminal itself echoes input that arrives while echo is
  // still on, and the search for the secret below would then find it.
  ASSERT_TRUE(c.waitFor("Token: "));
  c.write("tavro_pat_hidden\n");
  int status = c.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The typed text has 16 characters; the newline that ends the line is not counted. This also
  // proves that the input arrived, without which the missing echo would mean nothing.
  EXPECT_NE(c.output().find("got 16 chars"), std::string::npos) << c.output();
  EXPECT_EQ(c.output().find("tavro_pat_hidden"), std::string::npos)
      << "the secret was echoed: " << c.output();
  EXPECT_TRUE(echoIsOn(c.controlFd()));
}

TEST(SecretPrompt, CtrlCRestoresEchoAndCancels) {
  Child c = Child::start({TAVRO_PROBE, "secret"}, true);
  ASSERT_TRUE(c.waitFor("Token: "));
  c.write("half");
  // Byte 3 is what a terminal sends for Ctrl-C. It follows an unfinished line, so the prompt has
  // to give up in the middle of the typing.
  c.write("\x03");
  int status = c.wait();
  ASSERT_TRUE(WIFEXITED(status)) << c.output();
  EXPECT_EQ(WEXITSTATUS(status), 130);
  // The terminal turns \n into \r\n. The match leaves no room between the prompt and the line end,
  // so neither the typed "half" nor a ^C may show up there.
  EXPECT_NE(c.output().find("Token: \r\ncanceled"), std::string::npos) << c.output();
  EXPECT_TRUE(echoIsOn(c.controlFd()));
}

TEST(Binary, VersionAndHelpFromTheRealProcess) {
  Child v = Child::start({TAVRO_BINARY, "--version"}, false);
  // wait returns the raw status; 0 means both a normal end and exit code 0, so no WIFEXITED check
  // is needed.
  ASSERT_EQ(v.wait(), 0);
  EXPECT_EQ(v.output(), std::string("tavro ") + kVersion + "\n");
  Child bad = Child::start({TAVRO_BINARY, "logout", "--nope"}, false);
  int status = bad.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// The bash script in a real bash, asking the real program: commands, flags, fixed values, file names,
// and the app names of a server (then from the cache).
TEST(Binary, BashCompletionFromTheRealProcess) {
  TestServer server;
  const std::string org = "11111111-1111-4111-8111-111111111111";
  server.on("GET", "/v1/orgs/" + org + "/apps",
            Answer::json(200, R"({"items":[{"id":"a1","name":"web"},{"id":"a2","name":"worker"}]})"));
  const std::string app = "33333333-3333-4333-8333-333333333333";
  server.on("GET", "/v1/orgs", Answer::json(200, R"({"items":[{"id":")" + org + R"(","slug":"acme"}]})"));
  server.on("GET", "/v1/apps/" + app + "/deployments",
            Answer::json(200, R"({"items":[{"id":"d1aaaaaa-0000-4000-8000-000000000001"}]})"));
  server.on("GET", "/v1/apps/" + app + "/domains",
            Answer::json(200, R"({"items":[{"hostname":"shop.test"}]})"));
  server.on("GET", "/v1/orgs/" + org + "/databases", Answer::json(200, R"({"items":[{"name":"shopdb"}]})"));
  TempDir dir;
  // This is the sole entry in the folder the script changes to, so completing "si" or "s" as a
  // file name can give nothing else.
  dir.write("work/site.env", "A=1");
  // The script calls tavro by name, both to load the completion and from within it, so the folder
  // of the binary under test comes first in PATH.
  std::string bin = std::filesystem::path(TAVRO_BINARY).parent_path().string();
  std::vector<std::string> env = {"PATH=" + bin + ":" + std::getenv("PATH"),
                                  "TAVROHUB_API_URL=" + server.url(),
                                  "TAVROHUB_TOKEN=tok",
                                  "TAVROHUB_ORG=" + org,
                                  "XDG_CONFIG_HOME=" + dir.join("config"),
                                  "XDG_CACHE_HOME=" + dir.join("cache")};
  // Plays the part of the interactive shell: it fills COMP_WORDS and COMP_CWORD by hand, calls the
  // completion function and prints its candidates on one line. cword counts from 0 with tavro
  // itself as word 0, so in "tavro org u" the word being completed is number 2.
  auto complete = [&](const std::string& words, int cword) {
    std::string script = "cd " + dir.join("work") + " && source <(tavro completion bash); COMP_WORDS=(" +
                         words + "); COMP_CWORD=" + std::to_string(cword) +
                         "; _tavro; echo \"${COMPREPLY[*]}\"";
    Child c = Child::start({"/bin/bash", "-c", script}, false, env);
    c.wait();
    return c.output();
  };
  EXPECT_EQ(complete("tavro log", 1), "login logout logs\n");
  EXPECT_EQ(complete("tavro org u", 2), "use\n");
  EXPECT_EQ(complete("tavro apps info --a", 3), "--app\n");
  // The quoted empty string gives the array a word number 3 to complete; without it the words
  // would end at --lang.
  EXPECT_EQ(complete("tavro logs --lang ''", 3), "id en\n");
  EXPECT_EQ(complete("tavro env import si", 3), "site.env\n");
  // This has to run before the next check: it uses up the single answer for the app list and fills
  // the cache under XDG_CACHE_HOME that the next one depends on.
  EXPECT_EQ(complete("tavro logs -a w", 3), "web worker\n");
  EXPECT_EQ(complete("tavro watch wo", 2), "worker\n");  // the cache: the server had one answer
  EXPECT_EQ(complete("tavro apps --org a", 3), "acme\n");
  // The candidate is the first 8 characters of the deployment's id, not the whole id.
  EXPECT_EQ(complete("tavro watch -a " + app + " -d d", 5), "d1aaaaaa\n");
  EXPECT_EQ(complete("tavro domains verify -a " + app + " s", 5), "shop.test\n");
  EXPECT_EQ(complete("tavro db connect s", 3), "shopdb\n");
  EXPECT_EQ(complete("tavro completion f", 2), "fish\n");
  EXPECT_EQ(complete("tavro deploy --dir s", 3), "site.env\n");
}

}  // namespace
}  // namespace tavro::testing

namespace tavro::testing {
namespace {

// GCC defines this macro when it builds with AddressSanitizer, so the answer is fixed at compile
// time.
bool underSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

TEST(Upload, AGigabyteFileIsStreamedInLittleMemory) {
  if (underSanitizer()) GTEST_SKIP() << "the sanitizer's shadow memory makes the figure meaningless";
  TempDir dir;
  std::string file = dir.join("big.zip");
  // 1 << 30 is 1073741824 bytes.
  const long long size = 1LL << 30;
  {
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_EQ(ftruncate(fileno(f), size), 0);  // sparse: no disk space used
    fclose(f);
  }
  TestServer server;
  Child c =
      Child::start({TAVRO_PROBE, "upload", server.url() + "/sink/big", file, std::to_string(size)}, false);
  // The default limit of 10 seconds could be too short for a gigabyte, and wait kills the child
  // when the limit runs out.
  int status = c.wait(std::chrono::seconds(120));
  // This has to stop the test before the memory check: a child killed on timeout gives -1 and
  // leaves the recorded peak at 0, which would pass the limit below.
  ASSERT_EQ(status, 0) << c.output();
  // For this path the server's record of the body is the byte count as text, "1073741824", so the
  // test does not hold the gigabyte either.
  EXPECT_EQ(server.requests().at(0).body, std::to_string(size));
  // 32 * 1024 KiB is 32 MiB, one thirty-second of the file, so a client that loaded the whole file
  // would fail by far.
  EXPECT_LT(c.maxRSSKiB(), 32 * 1024) << "peak RSS in KiB";
  std::cout << "peak RSS of a 1 GiB upload: " << c.maxRSSKiB() << " KiB\n";
}

}  // namespace
}  // namespace tavro::testing

namespace tavro::testing {
namespace {

const char* kMeBody = R"({"user":{"id":"u1","email":"budi@example.test","name":"Budi"},"orgs":[]})";

// A private folder and server for one test, with an environment that points the program at both.
// The language and token are set even though empty, so that values from the tester's own shell do
// not reach the child. Child::start applies the entries in order with putenv, so a test can append
// the same name again and the later value wins.
struct Terminal {
  TempDir dir;
  TestServer server;
  std::vector<std::string> env() const {
    return {"TAVROHUB_CONFIG=" + dir.join("cfg/config.json"), "TAVROHUB_API_URL=" + server.url(),
            "TAVROHUB_LANG=", "TAVROHUB_TOKEN="};
  }
};

TEST(TerminalLogin, TheTokenIsNeverEchoed) {
  Terminal t;
  t.server.on("GET", "/v1/me", Answer::json(200, kMeBody));
  Child c = Child::start({TAVRO_BINARY, "login"}, true, t.env());
  ASSERT_TRUE(c.waitFor("Token API (buat di dashboard: Akun → Token API): ")) << c.output();
  c.write("tavro_pat_typedsecret\n");
  int status = c.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << c.output();
  EXPECT_NE(c.output().find("Berhasil masuk sebagai Budi (budi@example.test)."), std::string::npos)
      << c.output();
  EXPECT_EQ(c.output().find("tavro_pat_typedsecret"), std::string::npos) << c.output();
  EXPECT_TRUE(echoIsOn(c.controlFd()));
  // The file holds the token in plain text, as the next check shows, so its owner alone may read
  // or write it.
  EXPECT_EQ(modeOf(t.dir.join("cfg/config.json")), 0600u);
  EXPECT_NE(readWhole(t.dir.join("cfg/config.json")).find("tavro_pat_typedsecret"), std::string::npos);
}

TEST(TerminalLogin, CtrlCCancelsAndLeavesTheConfigurationAlone) {
  Terminal t;
  Child c = Child::start({TAVRO_BINARY, "login"}, true, t.env());
  ASSERT_TRUE(c.waitFor("Token API"));
  c.write("tavro_pat_hal");
  // The token is still incomplete and no newline was sent, so nothing may be stored from it.
  c.write("\x03");
  int status = c.wait();
  ASSERT_TRUE(WIFEXITED(status)) << c.output();
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_NE(c.output().find("Dibatalkan."), std::string::npos) << c.output();
  EXPECT_TRUE(echoIsOn(c.controlFd()));
  EXPECT_FALSE(t.dir.exists("cfg/config.json"));
}

// Ctrl-C at a numbered pick: the word goes on a line of its own, not glued to the prompt.
TEST(TerminalPick, CtrlCEndsThePromptLineFirst) {
  Terminal t;
  t.server.on(
      "GET", "/v1/orgs",
      Answer::json(200,
                   R"({"items":[{"id":"o1","slug":"acme","name":"A"},{"id":"o2","slug":"b","name":"B"}]})"));
  auto env = t.env();
  env.push_back("TAVROHUB_TOKEN=tok");
  Child c = Child::start({TAVRO_BINARY, "orgs", "use"}, true, env);
  // The range comes from the two organizations in the answer; waiting for it makes sure that
  // Ctrl-C reaches the pick and not an earlier step.
  ASSERT_TRUE(c.waitFor("Nomor (1–2): ")) << c.output();
  c.write("\x03");
  int status = c.wait();
  ASSERT_TRUE(WIFEXITED(status)) << c.output();
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_NE(c.output().find("\nDibatalkan.\r\n"), std::string::npos) << c.output();
  // A terminal echoes Ctrl-C as ^C. Without a line end first, the message would follow it directly
  // on the prompt's line.
  EXPECT_EQ(c.output().find("^CDibatalkan."), std::string::npos) << c.output();
}

// A deploy in a folder that is not linked, on a real terminal: the pick, the link, then the deploy.
TEST(TerminalPick, AnUnlinkedFolderIsLinkedAndDeployed) {
  Terminal t;
  const std::string org = "11111111-1111-4111-8111-111111111111";
  const std::string id = "33333333-3333-4333-8333-333333333333";
  const std::string web = R"({"id":")" + id + R"(","org_id":")" + org +
                          R"(","name":"web","source_type":"image","image":"nginx:1"})";
  t.server.times(2, "GET", "/v1/orgs",
                 Answer::json(200, R"({"items":[{"id":")" + org + R"(","slug":"acme"}]})"));
  t.server.on("GET", "/v1/orgs/" + org + "/apps", Answer::json(200, R"({"items":[)" + web + "]}"));
  t.server.times(2, "GET", "/v1/apps/" + id, Answer::json(200, web));
  t.server.on("POST", "/v1/apps/" + id + "/deployments",
              Answer::json(201, R"({"id":"d1","status":"queued"})"));
  const std::string folder = t.dir.join("site");
  std::filesystem::create_directories(folder);
  auto env = t.env();
  env.push_back("TAVROHUB_TOKEN=tok");
  env.push_back("TAVROHUB_ORG=acme");
  // With sh -c the words after the script become $0 and $1, so the folder and the binary need no
  // quoting inside it. exec replaces the shell, so the pid that the test waits for becomes tavro's
  // own.
  Child c = Child::start({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" deploy --no-wait", folder, TAVRO_BINARY},
                         true, env);
  ASSERT_TRUE(c.waitFor("Nomor (1–2): ")) << c.output();
  // The single app of the organization takes number 1 and the offer to create one takes number 2,
  // named after the last part of the folder's path. That makes the range 1–2.
  EXPECT_NE(c.output().find("Aplikasi di acme:\r\n  1) web\r\n  2) buat aplikasi baru bernama site\r\n"),
            std::string::npos)
      << c.output();
  c.write("1\n");
  int status = c.wait();
  ASSERT_TRUE(WIFEXITED(status)) << c.output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << c.output();
  EXPECT_NE(c.output().find("Folder ini terhubung ke aplikasi web"), std::string::npos) << c.output();
  EXPECT_NE(c.output().find("Deploy d1 dimulai."), std::string::npos) << c.output();
  // The link must be written to the folder that was deployed, not just announced in the output.
  EXPECT_TRUE(std::filesystem::exists(folder + "/.tavro/app.json"));
}

TEST(TerminalDelete, TheTypedNameConfirms) {
  Terminal t;
  const std::string id = "33333333-3333-4333-8333-333333333333";
  t.server.on("GET", "/v1/apps/" + id, Answer::json(200, R"({"id":")" + id + R"(","name":"web"})"));
  t.server.on("DELETE", "/v1/apps/" + id, Answer::json(204, ""));
  auto env = t.env();
  env.push_back("TAVROHUB_TOKEN=tavro_pat_env");
  Child c = Child::start({TAVRO_BINARY, "apps", "delete", id}, true, env);
  ASSERT_TRUE(c.waitFor("Ketik nama aplikasi (web) untuk menghapusnya: ")) << c.output();
  c.write("web\n");
  int status = c.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << c.output();
  EXPECT_NE(c.output().find("Aplikasi web dihapus."), std::string::npos);
  // The name typed at the prompt travels to the server as the confirm parameter. As the last
  // request recorded, the deletion is also the final thing the command asks for.
  EXPECT_EQ(t.server.requests().back().target, "/v1/apps/" + id + "?confirm=web");
}

}  // namespace
}  // namespace tavro::testing

namespace tavro::testing {
namespace {

// Adds 1 for a matching name and 0 for others, without looking into subfolders. The folder must
// exist, since directory_iterator throws otherwise; the tests create it before they start the
// program.
size_t leftoverArchives(const std::string& dir) {
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir))
    n += e.path().filename().string().starts_with("ferro-upload-");
  return n;
}

TEST(Interrupt, DuringPackingLeavesNoArchive) {
  Terminal t;
  const std::string id = "33333333-3333-4333-8333-333333333333";
  t.server.on("GET", "/v1/apps/" + id,
              Answer::json(200, R"({"id":")" + id + R"(","name":"web","source_type":"upload"})"));
  std::string tree = t.dir.join("tree");
  // 64 << 10 is 65536 bytes. The loop below writes 1500 such files, 75 in each of 20 folders.
  std::string chunk(64 << 10, '\0');
  uint32_t x = 12345;
  for (int i = 0; i < 1500; ++i) {
    // Unsigned arithmetic wraps in a defined way and the start value is fixed, so every run packs
    // the same bytes. x carries on from file to file, so the contents differ, and such bytes
    // hardly compress, which keeps the packing slow enough to interrupt.
    for (auto& c : chunk) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    t.dir.write("tree/d" + std::to_string(i % 20) + "/f" + std::to_string(i), chunk);
  }
  std::filesystem::create_directories(t.dir.join("tmp"));
  auto env = t.env();
  env.push_back("TAVROHUB_TOKEN=tok");
  // Sends temporary files to a folder of the test's own, so that the count at the end sees no
  // archive of another run.
  env.push_back("TMPDIR=" + t.dir.join("tmp"));
  Child c = Child::start({TAVRO_BINARY, "deploy", "--app", id, "--dir", tree}, false, env);
  ASSERT_TRUE(c.waitFor("Mengemas")) << c.output();
  c.signal(SIGINT);  // at once: packing 96 MB of random bytes takes far longer than the signal
  int status = c.wait();
  ASSERT_TRUE(WIFEXITED(status)) << c.output();
  EXPECT_EQ(WEXITSTATUS(status), 130) << c.output();
  EXPECT_NE(c.output().find("Dibatalkan."), std::string::npos);
  EXPECT_EQ(leftoverArchives(t.dir.join("tmp")), 0u);
}

// A closed output pipe is a failed write, not the end of the process: the deploy goes on and cleans
// up, and a follow or a JSON document that nobody reads any more fails without a report.
TEST(ClosedOutput, IsAFailedWriteNotTheEndOfTheProcess) {
  Terminal t;
  const std::string id = "33333333-3333-4333-8333-333333333333";
  const std::string detail = R"({"id":")" + id + R"(","org_id":"o1","name":"web","source_type":"upload"})";
  t.server.on("GET", "/v1/apps/" + id, Answer::json(200, detail));
  t.server.on("GET", "/v1/orgs", Answer::json(200, R"({"items":[{"id":"o1","slug":"acme","name":"Acme"}]})"));
  t.server.on("POST", "/v1/apps/" + id + "/uploads",
              Answer::json(200, R"({"upload_id":"up1","url":"/s/up1"})"));
  t.server.on("PUT", "/s/up1", Answer::json(200, ""));
  t.server.on("POST", "/v1/orgs/o1/uploads/up1/complete",
              Answer::json(200, R"({"status":"ok","detection":{"framework":"static"}})"));
  t.server.on("POST", "/v1/apps/" + id + "/deployments",
              Answer::json(201, R"({"id":"d1","status":"queued"})"));
  t.dir.write("site/index.html", "<h1>hi</h1>");
  std::filesystem::create_directories(t.dir.join("tmp"));
  auto env = t.env();
  env.push_back("TAVROHUB_TOKEN=tok");
  env.push_back("TMPDIR=" + t.dir.join("tmp"));
  auto [status, err] = runWithClosedOutput(
      {TAVRO_BINARY, "deploy", "--app", id, "--dir", t.dir.join("site"), "--no-wait"}, env, t.dir);
  // An unhandled SIGPIPE would kill the process on its first write to the closed pipe; WIFEXITED
  // would then be false and the message would name the signal.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  // The deploy went on to the end; that its lines could not be written is no success.
  EXPECT_EQ(WEXITSTATUS(status), 1) << err;
  EXPECT_EQ(leftoverArchives(t.dir.join("tmp")), 0u);

  Answer stream;
  stream.contentType = "text/event-stream";
  // The pauses are 50, 50 and 60000 ms, and each follows its event. After the third the stream
  // stays open for a minute, so a prompt end comes from the failed write and not from the end of
  // the stream.
  for (int i = 0; i < 3; ++i)
    stream.chunks.emplace_back(R"(event: log
data: {"time":"2024-03-05T14:07:09Z","message":"line"}

)",
                               std::chrono::milliseconds(i < 2 ? 50 : 60000));
  t.server.on("GET", "/v1/apps/" + id + "/logs/stream", stream);
  auto [followed, followErr] = runWithClosedOutput({TAVRO_BINARY, "logs", "--app", id, "-f"}, env, t.dir);
  ASSERT_TRUE(WIFEXITED(followed)) << "ended by signal " << WTERMSIG(followed);
  EXPECT_EQ(WEXITSTATUS(followed), 1);
  EXPECT_EQ(followErr, "");  // a reader that has gone is not news: the run fails quietly

  // The same for a JSON document nobody reads (`tavro env --json | head -1`).
  t.server.on("GET", "/v1/apps/" + id + "/env", Answer::json(200, R"({"items":[{"key":"A","value":"1"}]})"));
  auto [listed, listErr] = runWithClosedOutput({TAVRO_BINARY, "env", "--app", id, "--json"}, env, t.dir);
  ASSERT_TRUE(WIFEXITED(listed)) << "ended by signal " << WTERMSIG(listed);
  EXPECT_EQ(WEXITSTATUS(listed), 1);
  EXPECT_EQ(listErr, "");
}

// Output that cannot be written is no success, whatever the command: into a pipe whose reader has
// gone the run ends with 1 and says nothing; into a full device it ends with 1 and says so once.
// A command whose promise is the output (env pull -) never reports it written.
TEST(ClosedOutput, EveryCommandWithOutputFailsWhenItCannotWrite) {
  const std::string id = "33333333-3333-4333-8333-333333333333";
  const std::string app = "/v1/apps/" + id;
  const std::string detail = R"({"id":")" + id + R"(","org_id":"o1","name":"web","source_type":"upload"})";
  // One command line with the answers it needs. The word SITE stands for a folder that does not
  // exist yet when the table is built; the loop replaces it with the path in that run's own
  // temporary folder.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> answers;  // GET path, JSON body
  };
  const std::vector<Case> cases = {
      {{"--version"}, {}},
      {{"help", "deploy"}, {}},
      {{"completion", "bash"}, {}},
      {{"whoami"}, {{"/v1/me", R"({"user":{"id":"u1","email":"e@x.test","name":"E"},"orgs":[]})"}}},
      {{"env", "--app", id}, {{app + "/env", R"({"items":[{"key":"A","value":"1"}]})"}}},
      {{"env", "pull", "-", "--app", id}, {{app + "/env", R"({"items":[{"key":"A","value":"1"}]})"}}},
      {{"logs", "--app", id},
       {{app + "/logs", R"({"items":[{"time":"2026-12-07T10:00:01Z","message":"one"}]})"}}},
      {{"deploy", "--app", id, "--dir", "SITE", "--dry-run"},
       {{app, detail}, {"/v1/orgs", R"({"items":[{"id":"o1","slug":"acme","name":"Acme"}]})"}}},
  };
  // The 8 cases run against both kinds of broken output, 16 runs in all.
  for (bool full : {false, true}) {
    for (const auto& c : cases) {
      // Names the run in a failure by its output and first two words, for example "closed pipe:
      // env pull", or just "closed pipe: --version" when there is one word.
      SCOPED_TRACE((full ? "/dev/full: " : "closed pipe: ") + c.args[0] +
                   (c.args.size() > 1 ? " " + c.args[1] : ""));
      // A new server and folder for each run, so answers used up and files written by one command
      // do not affect the next.
      Terminal t;
      for (const auto& [path, body] : c.answers) t.server.on("GET", path, Answer::json(200, body));
      t.dir.write("site/index.html", "<h1>hi</h1>");
      std::vector<std::string> args = {TAVRO_BINARY};
      for (const auto& word : c.args) args.push_back(word == "SITE" ? t.dir.join("site") : word);
      auto env = t.env();
      env.push_back("TAVROHUB_TOKEN=tok");
      // Replaces the empty entry from env(), because the texts checked below are the English ones.
      env.push_back("TAVROHUB_LANG=en");
      auto [status, err] = runWithClosedOutput(args, env, t.dir, full);
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 1) << err;
      if (full) {
        EXPECT_NE(err.find("Error: write error: No space left on device\n"), std::string::npos) << err;
        // The first and the last match are at the same place, so there is exactly one; the check
        // before has already ruled out none.
        EXPECT_EQ(err.find("write error"), err.rfind("write error")) << "said once: " << err;
      } else {
        EXPECT_EQ(err.find("write error"), std::string::npos) << err;
      }
      EXPECT_EQ(err.find("variables written"), std::string::npos) << err;
    }
  }
}

// env run passes each signal on as itself: Ctrl-C (no terminal sends it here) as SIGINT, a
// termination request as SIGTERM; tavro waits for the program and ends with its code.
TEST(Interrupt, EnvRunPassesEachSignalOnAsItself) {
  const std::string id = "33333333-3333-4333-8333-333333333333";
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    Terminal t;
    t.server.on("GET", "/v1/apps/" + id + "/env", Answer::json(200, R"({"items":[]})"));
    std::filesystem::create_directories(t.dir.join("bin"));
    // Copies the helper program under the name that the command line asks for. PATH below holds
    // nothing but this folder, so no other program called tool can be picked up.
    std::filesystem::copy_file(TAVRO_STANDIN, t.dir.join("bin/tool"));
    auto env = t.env();
    env.push_back("TAVROHUB_TOKEN=tok");
    env.push_back("PATH=" + t.dir.join("bin"));
    env.push_back("STANDIN_WAIT_INT=1");
    env.push_back("STANDIN_OUT=" + t.dir.join("seen"));
    Child c = Child::start({TAVRO_BINARY, "env", "run", "-a", id, "--", "tool"}, false, env);
    // Waits up to 1000 times 10 ms, or 10 seconds, for the file that shows the helper is up. A
    // signal sent sooner could reach tavro before there is a program to pass it to. If the file
    // never comes, the test goes on and the exit code decides.
    for (int i = 0; i < 1000 && !std::filesystem::exists(t.dir.join("seen.ready")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The signal goes to tavro's pid alone, so the helper can learn of it only if tavro hands it
    // on.
    c.signal(sig);
    int status = c.wait();
    ASSERT_TRUE(WIFEXITED(status)) << c.output();
    // The helper ends with 42 after SIGINT and 43 after SIGTERM, so the code shows which signal
    // arrived as well as that tavro returned the program's own code.
    EXPECT_EQ(WEXITSTATUS(status), sig == SIGINT ? 42 : 43) << c.output();
  }
}

TEST(Interrupt, DuringTheWatchSaysTheDeploymentKeepsRunning) {
  Terminal t;
  const std::string id = "33333333-3333-4333-8333-333333333333";
  t.server.on(
      "GET", "/v1/apps/" + id,
      Answer::json(200, R"({"id":")" + id + R"(","name":"web","source_type":"image","image":"nginx"})"));
  t.server.on("POST", "/v1/apps/" + id + "/deployments",
              Answer::json(201, R"({"id":"d1","status":"queued","build_id":"b1"})"));
  Answer stream;
  stream.contentType = "text/event-stream";
  // The pause follows the event: the line arrives at once, and the stream then stays open for a
  // minute, so the watch is still going on when the signal comes.
  stream.chunks.emplace_back(
      "event: logs\ndata: {\"lines\":[{\"seq\":1,\"line\":\"building\"}],\"next_seq\":1}\n\n",
      std::chrono::milliseconds(60000));
  t.server.on("GET", "/v1/builds/b1/logs/stream", stream);
  auto env = t.env();
  env.push_back("TAVROHUB_TOKEN=tok");
  Child c = Child::start({TAVRO_BINARY, "deploy", "--app", id}, false, env);
  // Seeing the build's line means that the deployment has been created and its log is being
  // followed, so the signal can no longer land before the request that starts it.
  ASSERT_TRUE(c.waitFor("building\n")) << c.output();
  c.signal(SIGINT);
  int status = c.wait();
  ASSERT_TRUE(WIFEXITED(status)) << c.output();
  EXPECT_EQ(WEXITSTATUS(status), 130);
  // The hint names the app as web, which comes from the server's answer, although the command was
  // given the id.
  EXPECT_NE(
      c.output().find("Dibatalkan.\nDeploy tetap berjalan di server. Pantau dengan: tavro deployments web\n"),
      std::string::npos)
      << c.output();
}

}  // namespace
}  // namespace tavro::testing
