// Whether the Windows build runs under wine, for the few places where wine's WinHTTP differs from
// Windows' (the differences are listed in docs/ARCHITECTURE.md).
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavro::testing {

inline bool underWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

}  // namespace tavro::testing
