/*
 * Checks the path helpers with tables of literal paths, split by _WIN32 so that each build tests
 * its own platform's separators, roots and case rules. Nothing here creates the paths. Rows of a
 * table share the same EXPECT lines, so each failure prints its path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sys/files.hpp"

namespace tavro::sys {
namespace {

// A root is its own parent and base. A bare name has the parent ".". A trailing separator does not
// count: "/home/budi/web/" gives "/home/budi" and "web".
struct PathCase {
  std::string path, parent, base;
  bool absolute;
};

TEST(Paths, ParentBaseAndAbsoluteFollowThePlatform) {
  std::vector<PathCase> cases = {
#ifdef _WIN32
      {"C:\\Users\\budi\\web", "C:\\Users\\budi", "web", true},
      {"C:/Users/budi/web/", "C:/Users/budi", "web", true},
      {"C:\\", "C:\\", "C:\\", true},
      {"C:\\web", "C:\\", "web", true},
      {"\\\\server\\share\\x", "\\\\server\\share\\", "x", true},
      {"web\\promo.html", "web", "promo.html", false},
#else
      {"/home/budi/web", "/home/budi", "web", true},
      {"/home/budi/web/", "/home/budi", "web", true},
      {"/", "/", "/", true},
      {"/web", "/", "web", true},
      {"web/promo.html", "web", "promo.html", false},
#endif
      {"promo.html", ".", "promo.html", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parentDir(c.path), c.parent) << c.path;
    EXPECT_EQ(baseName(c.path), c.base) << c.path;
    EXPECT_EQ(isAbsolutePath(c.path), c.absolute) << c.path;
  }
}

TEST(Paths, WithinComparesWholeElements) {
  struct Case {
    std::string path, root;
    bool want;
  };
  // A shared text prefix is not enough: "/project" starts with "/proj" but lies outside it. A root
  // is within itself, and case is ignored on Windows alone.
  std::vector<Case> cases = {
#ifdef _WIN32
      {"C:\\proj\\web", "C:\\proj", true},  {"c:\\PROJ\\web", "C:\\proj", true},
      {"C:\\proj", "C:\\proj", true},       {"C:\\project", "C:\\proj", false},
      {"D:\\proj\\web", "C:\\proj", false},
#else
      {"/proj/web", "/proj", true},  {"/proj", "/proj", true}, {"/project", "/proj", false},
      {"/Proj/web", "/proj", false}, {"/anything", "/", true},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(isWithin(c.path, c.root), c.want) << c.path << " in " << c.root;
}

TEST(Paths, JoinAndCleanUseThePlatformSeparator) {
#ifdef _WIN32
  EXPECT_EQ(joinPath("C:\\a", "b"), "C:\\a\\b");
  EXPECT_EQ(joinPath("C:\\a\\", "\\b"), "C:\\a\\b");
  EXPECT_EQ(*absolutePath("C:\\a\\.\\b\\..\\c"), "C:\\a\\c");
  EXPECT_EQ(*absolutePath("C:/a/b/"), "C:\\a\\b");
  EXPECT_EQ(*absolutePath("C:\\..\\x"), "C:\\x");
#else
  EXPECT_EQ(joinPath("/a", "b"), "/a/b");
  EXPECT_EQ(joinPath("/a/", "/b"), "/a/b");
  EXPECT_EQ(*absolutePath("/a/./b/../c"), "/a/c");
  EXPECT_EQ(*absolutePath("/a/b/"), "/a/b");
  // A ".." at the root has nothing to climb to and is dropped.
  EXPECT_EQ(*absolutePath("/../x"), "/x");
#endif
}

}  // namespace
}  // namespace tavro::sys
