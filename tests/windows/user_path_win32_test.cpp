// The installer's PATH entry in the registry: added once, removed again, the rest kept.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>

#include "sys/user_path.hpp"
#include "sys/wide_win32.hpp"

namespace tavro::sys {
namespace {

std::optional<std::wstring> userPath(DWORD* type = nullptr) {
  wchar_t buffer[8192];
  DWORD size = sizeof buffer, kind = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Environment", L"Path",
                   RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &kind, buffer,
                   &size) != ERROR_SUCCESS)
    return std::nullopt;
  if (type) *type = kind;
  return std::wstring(buffer);
}

void setUserPath(const std::optional<std::wstring>& value) {
  HKEY key;
  RegCreateKeyExW(HKEY_CURRENT_USER, L"Environment", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (value)
    RegSetValueExW(key, L"Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                   static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
  else
    RegDeleteValueW(key, L"Path");
  RegCloseKey(key);
}

TEST(WindowsUserPath, AddedOnceRemovedAgainTheRestKept) {
  auto saved = userPath();
  setUserPath(L"%USERPROFILE%\\bin;C:\\tools");
  const std::string dir = "C:\\Users\\me\\AppData\\Local\\Programs\\tavro\\";
  ASSERT_FALSE(setUserPathEntry(dir, true));
  ASSERT_FALSE(setUserPathEntry(dir, true));
  DWORD type = 0;
  EXPECT_EQ(userPath(&type), L"%USERPROFILE%\\bin;C:\\tools;C:\\Users\\me\\AppData\\Local\\Programs\\tavro");
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  ASSERT_FALSE(setUserPathEntry(dir, false));
  EXPECT_EQ(userPath(), L"%USERPROFILE%\\bin;C:\\tools");
  setUserPath(saved);
}

// The raw value, NULs and all, and its type.
std::wstring rawUserPath(DWORD* type) {
  HKEY key;
  RegOpenKeyExW(HKEY_CURRENT_USER, L"Environment", 0, KEY_QUERY_VALUE, &key);
  std::wstring value(4096, L'\0');
  DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  RegQueryValueExW(key, L"Path", nullptr, type, reinterpret_cast<BYTE*>(value.data()), &size);
  RegCloseKey(key);
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return value;
}

void setRawUserPath(const std::wstring& value, DWORD type) {
  HKEY key;
  RegCreateKeyExW(HKEY_CURRENT_USER, L"Environment", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// Whatever the user's entries hold comes back as it was; a quoted entry of the folder counts as
// the folder; the folder as the installer's command line leaves it ("…\tavro\"" read as …\tavro")
// goes in plain; a Path that is not a string is left alone with an error.
TEST(WindowsUserPath, EveryEntryKeptExactly) {
  auto saved = userPath();
  const std::wstring odd = std::wstring(L"C:\\odd") + static_cast<wchar_t>(0xDC00) + L"x";
  const std::wstring nul = std::wstring(L"C:\\a") + L'\0' + L"b";
  const std::wstring others = odd + L";" + nul + L";\"C:\\Users\\me\\AppData\\Local\\Programs\\tavro\"";
  setRawUserPath(others, REG_SZ);
  ASSERT_FALSE(setUserPathEntry("C:\\Users\\me\\AppData\\Local\\Programs\\tavro\"", true));
  DWORD type = 0;
  EXPECT_EQ(rawUserPath(&type), odd + L";" + nul + L";C:\\Users\\me\\AppData\\Local\\Programs\\tavro");
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  ASSERT_FALSE(setUserPathEntry("C:\\Users\\me\\AppData\\Local\\Programs\\tavro\\", false));
  EXPECT_EQ(rawUserPath(&type), odd + L";" + nul);

  setRawUserPath(L"C:\\tools", REG_MULTI_SZ);
  Error refused = setUserPathEntry("C:\\Programs\\tavro", true);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused.text().find("is not a string value"), std::string::npos) << refused.text();
  EXPECT_EQ(rawUserPath(&type), L"C:\\tools");
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  setUserPath(saved);
}

}  // namespace
}  // namespace tavro::sys
