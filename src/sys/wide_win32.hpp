// UTF-8 inside, UTF-16 at the Windows API: the conversions, and paths the API takes whole.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tavro::sys {

std::wstring toWide(std::string_view utf8);
std::string fromWide(std::wstring_view wide);
// `path` for the wide file API: backslashes, and a long absolute path in the "\\?\" form that lifts
// the 260-character limit.
std::wstring widePath(const std::string& path);
// The system's text for a Windows error code, first letter lower-cased, without the final period.
std::string windowsErrorText(DWORD code);

}  // namespace tavro::sys
