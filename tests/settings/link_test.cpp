/*
 * Tests findLink, which climbs from a folder to the nearest .tavro/app.json, and writeLink, which
 * creates or replaces that file. A search has two levels of result: the outer one fails on a
 * damaged or unreadable file, while the found flag inside tells whether there was a link at all.
 */
#include "settings/link.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "frame/errors.hpp"
#include "support/temp_dir.hpp"

namespace tavro {
namespace {

using testing::TempDir;

// From proj/sub/deeper the link two levels up is found, and the one in child, below the start, is
// ignored.
TEST(FindLink, SearchesUpwardOnly) {
  TempDir dir;
  dir.write("proj/.tavro/app.json", R"({"app_id":"a1","org_id":"o1","app_name":"web"})");
  dir.write("proj/sub/deeper/.keep", "");
  dir.write("proj/sub/deeper/child/.tavro/app.json", R"({"app_id":"other"})");
  auto found = findLink(dir.join("proj/sub/deeper"));
  ASSERT_TRUE(found);
  ASSERT_TRUE(found->found);
  EXPECT_EQ(found->dir, dir.join("proj"));
  EXPECT_EQ(found->link.AppID, "a1");
  EXPECT_EQ(found->link.AppName, "web");

  // Holds as long as no folder above the temporary one carries a link itself.
  auto none = findLink(dir.path());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->found);
}

TEST(FindLink, DamagedFilesStopTheSearch) {
  struct Case {
    std::string content, want;
  };
  std::vector<Case> cases = {
      {"{}", "corrupt"},
      {R"({"app_id":""})", "corrupt"},
      {"\x01\x02garbage\xff", "corrupt"},
      {R"({"app_id": 7})", "corrupt"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // A good link higher up: skipping the damaged nearer file would silently pick another app.
    dir.write(".tavro/app.json", R"({"app_id":"parent"})");
    std::string file = dir.write("w/.tavro/app.json", c.content);
    auto found = findLink(dir.join("w"));
    ASSERT_FALSE(found);
    EXPECT_EQ(formatError(found.error(), Language::English),
              "Error: the file " + file + " is corrupt\nSuggestion: Link again: tavro link <app>\n");
    EXPECT_EQ(formatError(found.error(), Language::Indonesian),
              "Error: file " + file + " rusak\nSaran: Hubungkan ulang: tavro link <app>\n");
  }
}

TEST(FindLink, AFolderInPlaceOfTheFileIsAnError) {
  TempDir dir;
  std::filesystem::create_directories(dir.join(".tavro/app.json"));
  auto found = findLink(dir.path());
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().text(), "read " + dir.join(".tavro/app.json") + ": is a directory");
}

TEST(FindLink, RelativeStartIsMadeAbsolute) {
  // The outcome depends on where the tests are run, so nothing beyond success is checked.
  auto found = findLink(".");
  ASSERT_TRUE(found);
}

// The second write leaves nothing of the first. An empty org_id is still written, while an empty
// app_name is left out.
TEST(WriteLink, ReplacesAndKeepsTheKeyRules) {
  TempDir dir;
  ASSERT_TRUE(writeLink(dir.path(), "a1", "o1", "web"));
  auto path = writeLink(dir.path(), "a2", "", "");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir.join(".tavro/app.json"));
  EXPECT_EQ(testing::readWhole(*path), "{\n  \"app_id\": \"a2\",\n  \"org_id\": \"\"\n}\n");
  EXPECT_EQ(testing::modeOf(*path), 0644u);
  EXPECT_EQ(testing::modeOf(dir.join(".tavro")), 0755u);
}

}  // namespace
}  // namespace tavro
