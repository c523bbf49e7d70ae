#include "sys/user_path.hpp"

#include <gtest/gtest.h>

namespace tavro::sys {
namespace {

// The folder goes in once, at the end, and comes out wherever and however often it stands; every
// other entry stays as it was written (%VARIABLES% included).
TEST(UserPath, TheFolderOnceAndEveryOtherEntryKept) {
  const std::string dir = "C:\\Users\\budi\\AppData\\Local\\Programs\\tavro\\";
  struct Case {
    std::string list;
    bool present;
    std::string want;
  } cases[] = {
      {"", true, "C:\\Users\\budi\\AppData\\Local\\Programs\\tavro"},
      {"%USERPROFILE%\\bin;C:\\tools", true,
       "%USERPROFILE%\\bin;C:\\tools;C:\\Users\\budi\\AppData\\Local\\Programs\\tavro"},
      {"c:\\users\\BUDI\\appdata\\local\\programs\\tavro;C:\\tools", true,
       "C:\\tools;C:\\Users\\budi\\AppData\\Local\\Programs\\tavro"},
      {"C:\\tools;;C:\\Users\\budi\\AppData\\Local\\Programs\\tavro\\;%USERPROFILE%\\bin", false,
       "C:\\tools;%USERPROFILE%\\bin"},
      {"C:\\Users\\budi\\AppData\\Local\\Programs\\tavro", false, ""},
      {"C:\\Users\\budi\\AppData\\Local\\Programs\\tavro-old", false,
       "C:\\Users\\budi\\AppData\\Local\\Programs\\tavro-old"},
  };
  for (const auto& c : cases) EXPECT_EQ(withPathEntry(c.list, dir, c.present), c.want) << c.list;
}

}  // namespace
}  // namespace tavro::sys
