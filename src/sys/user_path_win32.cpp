#include <windows.h>

#include "sys/user_path.hpp"
#include "sys/wide_win32.hpp"

namespace tavro::sys {
namespace {

Error registryError(const char* what, LONG code) {
  return newError(std::string("the user's PATH: ") + what + " failed (error " + std::to_string(code) + ")");
}

// Programs started from Explorer from now on see the new PATH; user32 is loaded only here, so the
// program does not import it.
void announceChange() {
  HMODULE user32 = LoadLibraryW(L"user32.dll");
  if (!user32) return;
  using Send = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR);
  auto send = reinterpret_cast<Send>(reinterpret_cast<void*>(GetProcAddress(user32, "SendMessageTimeoutW")));
  DWORD_PTR result = 0;
  if (send)
    send(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
         1000, &result);
  FreeLibrary(user32);
}

}  // namespace

Error setUserPathEntry(const std::string& dir, bool present) {
  HKEY key;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, L"Environment", 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                            nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return registryError("opening HKCU\\Environment", rc);
  DWORD type = REG_EXPAND_SZ, size = 0;
  std::wstring old;
  rc = RegQueryValueExW(key, L"Path", nullptr, &type, nullptr, &size);
  if (rc == ERROR_SUCCESS && size > 0) {
    old.resize(size / sizeof(wchar_t));
    rc = RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(old.data()), &size);
    old.resize(size / sizeof(wchar_t));
    while (!old.empty() && old.back() == L'\0') old.pop_back();
  } else if (rc == ERROR_FILE_NOT_FOUND) {
    type = REG_EXPAND_SZ;
    rc = ERROR_SUCCESS;
  }
  if (rc != ERROR_SUCCESS) {
    RegCloseKey(key);
    return registryError("reading Path", rc);
  }
  // A Path of another type is not the list Windows reads: it is not for tavro to rewrite.
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    RegCloseKey(key);
    return newError("the user's PATH (HKCU\\Environment, Path) is not a string value (type " +
                    std::to_string(type) + "); left as it is");
  }
  // Worked on as the registry's UTF-16, so that every other entry goes back unit for unit.
  std::wstring updated = withPathEntry(old, toWide(plainFolder(dir)), present);
  if (updated == old) {
    RegCloseKey(key);
    return {};
  }
  rc = updated.empty() ? RegDeleteValueW(key, L"Path")
                       : RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(updated.c_str()),
                                        static_cast<DWORD>((updated.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return registryError("writing Path", rc);
  announceChange();
  return {};
}

}  // namespace tavro::sys
