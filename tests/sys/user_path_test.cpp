#include "sys/user_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
      // A quoted entry is the same folder: not added a second time, and taken out.
      {"\"C:\\Users\\budi\\AppData\\Local\\Programs\\tavro\";C:\\tools", true,
       "C:\\tools;C:\\Users\\budi\\AppData\\Local\\Programs\\tavro"},
      {"C:\\tools;\"C:\\Users\\budi\\AppData\\Local\\Programs\\tavro\\\"", false, "C:\\tools"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withPathEntry(c.list, dir, c.present), c.want) << c.list;
    // The registry's own form follows the same rules.
    std::wstring wide(c.list.begin(), c.list.end()), wantWide(c.want.begin(), c.want.end());
    EXPECT_EQ(withPathEntry(wide, std::wstring(dir.begin(), dir.end()), c.present), wantWide) << c.list;
  }
}

// Every other entry goes back unit for unit, whatever it holds: an unpaired surrogate, a NUL.
TEST(UserPath, OtherEntriesAreKeptUnitForUnit) {
  const std::wstring dir = L"C:\\Programs\\tavro";
  std::wstring odd = std::wstring(L"C:\\odd") + static_cast<wchar_t>(0xD800) + L"x";
  std::wstring withNul = std::wstring(L"C:\\a") + L'\0' + L"b";
  std::wstring list = odd + L";" + withNul + L";C:\\tools";
  EXPECT_EQ(withPathEntry(list, dir, true), list + L";" + dir);
  EXPECT_EQ(withPathEntry(list + L";" + dir, dir, false), list);
}

// What the installer hands over, made plain: the quote a "DIR\" command line leaves, separators.
TEST(UserPath, TheInstallersFolderIsMadePlain) {
  for (const auto& [given, want] : std::vector<std::pair<std::string, std::string>>{
           {"C:\\Users\\me\\AppData\\Local\\Programs\\tavro\"",
            "C:\\Users\\me\\AppData\\Local\\Programs\\tavro"},
           {"C:\\Programs\\tavro\\", "C:\\Programs\\tavro"},
           {"\"C:\\Programs\\tavro\\.\"", "C:\\Programs\\tavro"},
           {"C:\\", "C:\\"},
       })
    EXPECT_EQ(plainFolder(given), want) << given;
}

}  // namespace
}  // namespace tavro::sys
