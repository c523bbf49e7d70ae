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

}  // namespace
}  // namespace tavro::sys
