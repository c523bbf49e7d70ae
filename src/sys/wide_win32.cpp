/*
 * Converts between UTF-8 and UTF-16 by calling the system twice, first for the size and then for
 * the text, and builds the long path form and the error texts on those conversions.
 */
#include "sys/wide_win32.hpp"

#include <vector>

namespace tavro::sys {

std::wstring toWide(std::string_view utf8) {
  // The system call rejects a length of zero, so empty text returns early.
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string fromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::wstring widePath(const std::string& path) {
  std::wstring w = toWide(path);
  for (auto& c : w)
    if (c == L'/') c = L'\\';
  // Short paths, and those already in the long form, go as they are.
  if (w.size() < 240 || w.starts_with(L"\\\\?\\")) return w;
  // This size counts the closing null; the second call's result does not, so the resize drops it.
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  // A share such as \\srv\x becomes \\?\UNC\srv\x.
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string windowsErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n ? fromWide(std::wstring_view(buffer, n)) : "error " + std::to_string(code);
  // The system allocated the buffer, so it is freed here, after its text was copied.
  if (buffer) LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  // "Access is" becomes "access is"; a second capital, as in an acronym, keeps the first.
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace tavro::sys
