/*
 * Tests where the configuration file is looked for, how it is read and written, and how an app
 * combines it with flags and environment variables. The free functions come first, fed with a
 * made-up environment, files in a TempDir or plain strings. The Settings fixture then goes through
 * an app whose TAVROHUB_CONFIG points into its temporary folder, so the user's own configuration
 * is not involved. Many failures are compared through formatError, which makes the wording and its
 * language part of what is checked.
 */
#include "settings/config.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "frame/app.hpp"
#include "frame/errors.hpp"
#include "support/temp_dir.hpp"

namespace tavro {
namespace {

using testing::TempDir;

// The lookup holds its own copy of the map, so it outlives the argument and does not see later
// changes to the caller's map. An absent name gives an empty string, the same as a variable set to
// nothing.
std::function<std::string(const std::string&)> envOf(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

// TAVROHUB_CONFIG comes first and is used exactly as written, even relative and with a leading
// blank. After it comes AppData on Windows; elsewhere XDG_CONFIG_HOME, then .config under HOME. A
// relative XDG_CONFIG_HOME is refused with a reason of its own.
TEST(ConfigPath, FollowsTheVariablesInOrder) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::string want;  // a path, or the error report
  };
  std::vector<Case> cases = {
      {{{"TAVROHUB_CONFIG", " rel/c.json"}, {"HOME", "/h"}}, " rel/c.json"},
#ifdef _WIN32
      {{{"AppData", "C:\\Users\\budi\\AppData\\Roaming"}, {"XDG_CONFIG_HOME", "/x"}},
       "C:\\Users\\budi\\AppData\\Roaming\\tavrohub\\config.json"},
      {{{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}},
       "Error: folder konfigurasi tidak ditemukan: %AppData% is not defined\n"
       "Saran: Atur TAVROHUB_CONFIG ke path file konfigurasi.\n"},
#else
      {{{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/x/tavrohub/config.json"},
      {{{"HOME", "/h"}}, "/h/.config/tavrohub/config.json"},
      {{{"XDG_CONFIG_HOME", "x"}},
       "Error: folder konfigurasi tidak ditemukan: path in $XDG_CONFIG_HOME is relative\n"
       "Saran: Atur TAVROHUB_CONFIG ke path file konfigurasi.\n"},
      {{},
       "Error: folder konfigurasi tidak ditemukan: neither $XDG_CONFIG_HOME nor $HOME are defined\n"
       "Saran: Atur TAVROHUB_CONFIG ke path file konfigurasi.\n"},
#endif
  };
  for (const auto& c : cases) {
    auto got = configPath(envOf(c.vars));
    // Path and error report end up in one string, so a single column serves both outcomes and a
    // mismatch shows the text that came instead.
    EXPECT_EQ(got ? *got : formatError(got.error(), Language::Indonesian), c.want);
  }
}

TEST(ConfigFile, LoadsMissingEmptyUnknownAndRejectsCorrupt) {
  TempDir dir;
  // A missing file is a successful load, since nothing has been saved before the first login.
  EXPECT_TRUE(loadConfig(dir.join("missing.json")));
  auto empty = loadConfig(dir.write("empty.json", "{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Token, "");
  auto extra = loadConfig(dir.write("extra.json", R"({"token":"t","org_slug":"a\u003cb","future":[1]})"));
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->Token, "t");
  EXPECT_EQ(extra->OrgSlug, "a<b");

  std::string corrupt = dir.write("corrupt.json", "{\"token\": ");
  auto bad = loadConfig(corrupt);
  ASSERT_FALSE(bad);
  std::string report = formatError(bad.error(), Language::English);
  // Just the start and the end are pinned down; the parser's own detail in between may change
  // freely.
  EXPECT_TRUE(report.starts_with("Error: the config file " + corrupt + " is corrupt: parse error")) << report;
  EXPECT_TRUE(report.ends_with("\nSuggestion: Fix or delete that file, then run tavro login.\n")) << report;

  auto wrongType = loadConfig(dir.write("type.json", R"({"token": 5})"));
  ASSERT_FALSE(wrongType);
  EXPECT_NE(formatError(wrongType.error(), Language::Indonesian).find("rusak: cannot unmarshal number"),
            std::string::npos);

  // A folder at that path is a failed read, not a corrupt file, so the advice to delete it does
  // not appear.
  auto folder = loadConfig(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "read " + dir.path() + ": is a directory");
}

TEST(ConfigFile, SavesAtomicallyWithPrivateModes) {
  TempDir dir;
  std::string path = dir.join("new/sub/config.json");
  // saveConfig returns an Error that is true on failure, so ASSERT_FALSE means the save worked.
  // The values are the address, token, organization ID and slug, in the order of the keys below.
  ASSERT_FALSE(saveConfig(path, {"https://x.test", "tok", "o1", "a&b<c>"}));
  EXPECT_EQ(testing::readWhole(path),
            "{\n"
            "  \"api_url\": \"https://x.test\",\n"
            "  \"token\": \"tok\",\n"
            "  \"org_id\": \"o1\",\n"
            "  \"org_slug\": \"a\\u0026b\\u003cc\\u003e\"\n"
            "}\n");
  // The file holds the token, so it is closed to other users, and so are both folders that the
  // save had to create.
  EXPECT_EQ(testing::modeOf(path), 0600u);
  EXPECT_EQ(testing::modeOf(dir.join("new/sub")), 0700u);
  EXPECT_EQ(testing::modeOf(dir.join("new")), 0700u);
  // A save replaces the whole file, and empty fields are left out rather than written as "", which
  // leaves a bare "{}".
  ASSERT_FALSE(saveConfig(path, {}));
  EXPECT_EQ(testing::readWhole(path), "{}\n");
}

TEST(ConfigFile, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  std::string target = dir.join("cfg/config.json");
  std::filesystem::create_directories(target);  // the target is a folder: the rename fails
  EXPECT_TRUE(saveConfig(target, {"", "tok", "", ""}));
  // The target folder must be the sole entry; a temporary file left beside it after the failed
  // rename would show up under another name.
  for (auto& entry : std::filesystem::directory_iterator(dir.join("cfg")))
    EXPECT_EQ(entry.path().filename(), "config.json");

  std::string blocked = dir.write("file", "old");  // a file where the folder should be
  EXPECT_TRUE(saveConfig(blocked + "/config.json", {}));
  EXPECT_EQ(testing::readWhole(blocked), "old");
}

TEST(NormalizeAPIURL, AcceptsFullHttpAddressesOnly) {
  struct Case {
    std::string in, want;
  };
  std::vector<Case> cases = {
      {"https://api.test", "https://api.test"},
      {"  HTTP://api.test:8080/base//  ", "http://api.test:8080/base"},
      {"https://api.test/v?x=1", "https://api.test/v?x=1"},
      {"ftp://api.test", "invalid"},
      {"api.test", "invalid"},
      {"https://", "invalid"},
      {"https:///path", "invalid"},
  };
  for (const auto& c : cases) {
    auto got = normalizeAPIURL(c.in);
    // The word "invalid" marks a refusal and is not an expected address. The assertions in both
    // branches guard the use of got after them, so a wrong outcome ends the test at that case.
    if (c.want == "invalid") {
      ASSERT_FALSE(got) << c.in;
      EXPECT_EQ(formatError(got.error(), Language::English),
                "Error: invalid API address: " + c.in +
                    "\nSuggestion: Use a full URL, e.g. https://api.ferrowave.com\n");
    } else {
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(*got, c.want);
    }
  }
}

class Settings : public ::testing::Test {
 protected:
  TempDir dir;
  // Must stay below dir: members are initialized in order of declaration, and this initializer
  // already calls dir.join.
  std::map<std::string, std::string> vars{{"TAVROHUB_CONFIG", dir.join("config.json")}};
  std::string flag;

  // Copies vars and flag as they are at this moment, so a test sets them before the call. An empty
  // argument writes nothing, which leaves the file missing or as an earlier call wrote it.
  app makeApp(const std::string& file = "") {
    if (!file.empty()) dir.write("config.json", file);
    Env env;
    env.Getenv = envOf(vars);
    app a(withDefaults(env), nullptr);
    a.orgFlag = flag;
    return a;
  }
};

// No file exists here, and that is no error: token and organization succeed with empty strings,
// and the API address falls back to the built-in one.
TEST_F(Settings, NothingConfiguredMeansEmptyTokenAndOrganization) {
  app a = makeApp();
  EXPECT_EQ(*a.token(), "");
  EXPECT_EQ(*a.orgRef(), "");
  EXPECT_EQ(*a.apiURL(), "https://api.ferrowave.com");
}

// The blank token variable gives way to the file's token, and the blank flag to the organization
// variable. Values that do count are trimmed, and the address also loses its trailing slash.
TEST_F(Settings, EnvironmentBeatsTheFileAndBlanksCountAsUnset) {
  vars["TAVROHUB_TOKEN"] = "   ";
  vars["TAVROHUB_API_URL"] = " https://env.test/ ";
  flag = "  ";
  vars["TAVROHUB_ORG"] = " env-org ";
  app a = makeApp(R"({"api_url":"https://file.test","token":"file-token","org_id":"id1","org_slug":"slug"})");
  EXPECT_EQ(*a.token(), "file-token");
  EXPECT_EQ(*a.apiURL(), "https://env.test");
  EXPECT_EQ(*a.orgRef(), "env-org");
}

TEST_F(Settings, FileOrganizationPrefersTheID) {
  app a = makeApp(R"({"api_url":"https://file.test//","org_id":"id1","org_slug":"slug"})");
  EXPECT_EQ(*a.orgRef(), "id1");
  EXPECT_EQ(*a.apiURL(), "https://file.test");
  // Overwrites the same config.json; without an ID, the slug is what remains to name the
  // organization.
  app b = makeApp(R"({"org_slug":"slug"})");
  EXPECT_EQ(*b.orgRef(), "slug");
}

TEST_F(Settings, TheFlagAndVariableSkipLoadingTheFile) {
  flag = "mine";
  // The content cannot be parsed, so a successful orgRef proves that the file was not read. token
  // has no other source here, must load the file and therefore fails.
  app a = makeApp("corrupt");
  EXPECT_EQ(*a.orgRef(), "mine");
  EXPECT_FALSE(a.cfg);
  EXPECT_FALSE(a.token());
  EXPECT_FALSE(a.cfg) << "a failed load leaves nothing cached";
}

TEST_F(Settings, SaveFailureIsReportedWithThePath) {
  app a = makeApp("{}");
  ASSERT_TRUE(a.config());
  // Between the fresh read and the write, a folder takes the file's place.
  Error e = a.updateConfig([&](Config& c) {
    // This callback runs after the file was read again and before it is written, the one moment at
    // which the target can be swapped. The error must then name the rename.
    c.OrgSlug = "x";
    std::filesystem::remove(dir.join("config.json"));
    std::filesystem::create_directories(dir.join("config.json/inside"));
  });
  ASSERT_TRUE(e);
  EXPECT_TRUE(formatError(e, Language::English)
                  .starts_with("Error: cannot save the config " + dir.join("config.json") + ": rename "))
      << formatError(e, Language::English);
}

// A change is made to the file as it is when it is written, not to the copy this run read first:
// what another tavro wrote meanwhile (a logout while this one waited at a prompt) stays.
TEST_F(Settings, AChangeKeepsWhatAnotherRunWroteMeanwhile) {
  app a = makeApp(R"({"api_url":"https://file.test","token":"file-token","org_slug":"old"})");
  // Makes the app load and keep the old copy first; otherwise the update could pass without
  // reading the file a second time.
  ASSERT_EQ(*a.token(), "file-token");
  dir.write("config.json", R"({"api_url":"https://file.test","org_slug":"old"})");  // logged out elsewhere
  ASSERT_FALSE(a.updateConfig([](Config& c) {
    c.OrgID = "id2";
    c.OrgSlug = "new";
  }));
  EXPECT_EQ(dir.read("config.json"),
            "{\n  \"api_url\": \"https://file.test\",\n  \"org_id\": \"id2\",\n  \"org_slug\": \"new\"\n}\n");
  // After the update the app works with what it wrote, so the token it had returned earlier is
  // gone here too.
  EXPECT_EQ(*a.token(), "");
}

}  // namespace
}  // namespace tavro
