#include "base/path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro::path {
namespace {

constexpr Style P = Style::Posix;
constexpr Style W = Style::Windows;

// Both systems' rules, on every build: the Windows ones need no Windows to be checked.
TEST(Path, ParentBaseAndRootInBothStyles) {
  struct Case {
    Style style;
    std::string path, parent, base;
    bool absolute;
  };
  std::vector<Case> cases = {
      {P, "/home/budi/web", "/home/budi", "web", true},
      {P, "/home/budi/web/", "/home/budi", "web", true},
      {P, "/", "/", "/", true},
      {P, "/web", "/", "web", true},
      {P, "web/promo.html", "web", "promo.html", false},
      {P, "promo.html", ".", "promo.html", false},
      {P, "a\\b", ".", "a\\b", false},  // a backslash is a name's own character here
      {W, "C:\\Users\\budi\\web", "C:\\Users\\budi", "web", true},
      {W, "C:/Users/budi/web/", "C:/Users/budi", "web", true},
      {W, "C:\\", "C:\\", "C:\\", true},
      {W, "C:\\web", "C:\\", "web", true},
      {W, "\\\\server\\share\\x", "\\\\server\\share\\", "x", true},
      {W, "web\\promo.html", "web", "promo.html", false},
      {W, "\\projects\\site", "\\projects", "site", false},  // rooted, but on no drive
      {W, "C:site", ".", "C:site", false},
      {W, "promo.html", ".", "promo.html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parent(c.path, c.style), c.parent);
    EXPECT_EQ(base(c.path, c.style), c.base);
    EXPECT_EQ(isAbsolute(c.path, c.style), c.absolute);
  }
}

TEST(Path, JoinWithinAndAbsoluteInBothStyles) {
  EXPECT_EQ(join("/a/", "/b", P), "/a/b");
  EXPECT_EQ(join("C:\\a", "b/c", W), "C:\\a\\b/c");
  EXPECT_EQ(join("", "b", W), "b");

  struct Within {
    Style style;
    std::string path, root;
    bool want;
  };
  std::vector<Within> within = {
      {P, "/proj/web", "/proj", true},
      {P, "/proj", "/proj", true},
      {P, "/project", "/proj", false},
      {P, "/Proj/web", "/proj", false},
      {P, "/anything", "/", true},
      {W, "C:\\proj\\web", "C:\\proj", true},
      {W, "c:\\PROJ\\web", "C:\\proj", true},
      {W, "C:\\project", "C:\\proj", false},
      {W, "D:\\proj\\web", "C:\\proj", false},
      {W, "C:/proj/web", "C:\\proj", true},
  };
  for (const auto& c : within)
    EXPECT_EQ(path::within(c.path, c.root, c.style), c.want) << c.path << " in " << c.root;

  struct Absolute {
    Style style;
    std::string path, cwd, want;
  };
  std::vector<Absolute> absolute = {
      {P, "site", "/work", "/work/site"},
      {P, "../x/./y//z", "/work/a", "/work/x/y/z"},
      {P, "/etc/../..", "/work", "/"},
      {W, "site", "C:\\work", "C:\\work\\site"},
      {W, "..\\x/./y", "C:\\work\\a", "C:\\work\\x\\y"},
      {W, "\\projects\\site", "Z:\\work", "Z:\\projects\\site"},  // the working folder's drive
      {W, "/projects/site", "Z:\\work", "Z:\\projects\\site"},
      {W, "\\projects", "\\\\server\\share\\work", "\\\\server\\share\\projects"},
      {W, "C:site", "C:\\work", "C:\\work\\site"},
      {W, "D:site", "C:\\work", "D:\\site"},
      {W, "c:/A/../B", "D:\\work", "c:\\B"},
  };
  for (const auto& c : absolute)
    EXPECT_EQ(path::absolute(c.path, c.cwd, c.style), c.want) << c.path << " from " << c.cwd;

  // What a user typed, as a program started in cwd reads it: relative paths stay uncleaned (a link
  // before ".." keeps its meaning), a Windows path rooted without a drive goes on cwd's drive.
  std::vector<Absolute> resolved = {
      {P, "site/../x", "/work", "/work/site/../x"},
      {P, "/srv/site", "/work", "/srv/site"},
      {W, "site\\..\\x", "C:\\work", "C:\\work\\site\\..\\x"},
      {W, "\\projects\\site", "Z:\\work", "Z:\\projects\\site"},
      {W, "/projects/site", "Z:\\work", "Z:\\projects\\site"},
      {W, "C:site", "C:\\work", "C:\\work\\site"},
      {W, "D:\\x", "C:\\work", "D:\\x"},
  };
  for (const auto& c : resolved)
    EXPECT_EQ(path::resolve(c.path, c.cwd, c.style), c.want) << c.path << " from " << c.cwd;
}

}  // namespace
}  // namespace tavro::path
