#include "deploy/secrets.hpp"
#include "deploy/ignore.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tavro {
namespace {

using testing::TempDir;

TEST(SecretLooking, ByNameAndByFirstLine) {
  struct Case {
    std::string rel, content;
    bool secret;
  };
  const std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n";
  std::vector<Case> cases = {
      {"id_rsa", "x", true},
      {"keys/id_ed25519", "x", true},
      {"id_rsa.pub", "ssh-rsa AAAA", false},
      {"certs/server.pem", "x", true},
      {"tls.key", "x", true},
      {"store.p12", "x", true},
      {"store.pfx", "x", true},
      {"app.jks", "x", true},
      {"deploy_key", key, true},                                     // by its first line
      {"notes.txt", "  -----BEGIN RSA PRIVATE KEY-----\r\n", true},  // spaces and CRLF
      {"readme.md", "see -----BEGIN RSA PRIVATE KEY----- below", false},
      {"public.txt", "-----BEGIN PUBLIC KEY-----\n", false},
      {".npmrc", "//registry.npmjs.org/:_authToken=abc\n", true},
      {".npmrc.d/.npmrc", "registry=https://registry.npmjs.org/\n", false},
      {".pypirc", "[pypi]\nusername = __token__\npassword = pypi-abc\n", true},
      {".netrc", "machine x", true},
      {".git-credentials", "https://u:p@host", true},
      {".aws/credentials", "[default]", true},
      {"aws/credentials", "[default]", false},
      {".docker/config.json", "{}", true},
      {"config.json", "{}", false},
      // A copy of tavro's configuration under another name, and a token anywhere in a small file.
      {"backup/settings.json", R"({"api_url":"https://x","token":"tavro_pat_9f3kQ2xLr7"})", true},
      {"notes.txt", std::string(8000, '.') + "\nexport TAVROHUB_TOKEN=tavro_pat_Ab12Cd34Ef\n", true},
      {"README.md", "tavro login --token tavro_pat_xxxxxxxx", false},  // a placeholder
      {"docs.md", "tokens start with tavro_pat_", false},
      {"credentials.json", "{}", true},
      {"infra/prod.tfstate", "{}", true},
      {"prod.env", "KEY=1", true},
      {"env.production", "KEY=1", true},
      {"secrets.yaml", "a: 1", true},
      {"environment.ts", "export {}", false},
      {"src/secret.ts", "export {}", false},
      // A memory dump holds what the process held, a token included.
      {"core",
       "\x7f"
       "ELF",
       true},
      {"api/core.12345",
       "\x7f"
       "ELF",
       true},
      {"core.js", "export {}", false},
      {"core.x1", "x", false},
      {"src/core/index.ts", "export {}", false},
  };
  TempDir dir;
  std::vector<srcFile> files;
  std::vector<std::string> want;
  for (const auto& c : cases) {
    files.push_back({c.rel, dir.write("p/" + c.rel, c.content), static_cast<int64_t>(c.content.size())});
    if (c.secret) want.push_back(c.rel);
  }
  EXPECT_EQ(secretLooking(Context::background(), files), want);
}

TEST(SecretLooking, LargeFilesAreJudgedByNameOnly) {
  TempDir dir;
  std::string big = "-----BEGIN RSA PRIVATE KEY-----\n" + std::string(64 << 10, 'A');
  std::vector<srcFile> files = {{"blob.bin", dir.write("blob.bin", big), static_cast<int64_t>(big.size())},
                                {"big.pem", dir.write("big.pem", big), static_cast<int64_t>(big.size())},
                                {"core.4242", dir.write("core.4242", big), static_cast<int64_t>(big.size())}};
  EXPECT_EQ(secretLooking(Context::background(), files), (std::vector<std::string>{"big.pem", "core.4242"}));
}

// A file that cannot be read (gone since the walk, here) is judged by its name, never an error.
TEST(SecretLooking, UnreadableFilesAreJudgedByName) {
  TempDir dir;
  std::string gone = dir.join("gone");
  std::vector<srcFile> files = {{".npmrc", gone, 40}, {"id_rsa", gone, 40}, {"deploy_key", gone, 40}};
  EXPECT_EQ(secretLooking(Context::background(), files), (std::vector<std::string>{".npmrc", "id_rsa"}));
}

TEST(IgnoreLineFor, LeavesOutExactlyThatFile) {
  EXPECT_EQ(ignoreLineFor("id_rsa"), "/id_rsa");
  EXPECT_EQ(ignoreLineFor("config/prod.env"), "/config/prod.env");
  EXPECT_EQ(ignoreLineFor("a[1]*?.key"), "/a\\[1\\]\\*\\?.key");
  EXPECT_EQ(ignoreLineFor("#x.pem"), "/#x.pem");
}

// A name holding control characters (an escape that would colour the terminal, a line end) or bytes
// that are not UTF-8 gets a line with "?" for each, which shows safely and still leaves the file out.
TEST(IgnoreLineFor, ControlCharactersBecomeAWildcardThatStillMatches) {
  struct Case {
    std::string rel, line;
  };
  std::vector<Case> cases = {
      {"k\x1b[35m/id_rsa", "/k?\\[35m/id_rsa"},
      {"a\nb.pem", "/a?b.pem"},
      {"bad\xff.key", "/bad?.key"},
      {"c1\xc2\x9b.key", "/c1?.key"},
      {"\xc3\xa9t\xc3\xa9.pem", "/\xc3\xa9t\xc3\xa9.pem"},
      // Blanks at the end, which the reader drops unless escaped; one inside stays as it is.
      {"trail.pem ", "/trail.pem\\ "},
      {"two  ", "/two\\ \\ "},
      {"in side.key", "/in side.key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    EXPECT_EQ(ignoreLineFor(c.rel), c.line);
    auto parsed = parseIgnore(ignoreLineFor(c.rel) + "\n");
    ASSERT_FALSE(parsed.err) << parsed.err.text();
    EXPECT_TRUE(ignored(parsed.rules, c.rel, false, ""));
    EXPECT_FALSE(ignored(parsed.rules, "other/" + c.rel, false, ""));
  }
}

}  // namespace
}  // namespace tavro
