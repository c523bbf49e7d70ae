// The default browser on Windows: rundll32 hands the address to the shell's URL handler.
#include <windows.h>

#include <thread>

#include "sys/browser.hpp"
#include "sys/files.hpp"
#include "sys/wide_win32.hpp"

namespace tavro::sys {

Error launchURLHandler(const std::string& url) {
  // The address is one argument, quoted; callers pass web addresses in standard form only, which
  // hold no quote.
  std::wstring command = L"rundll32.exe url.dll,FileProtocolHandler \"" + toWide(url) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &si, &pi)) {
    return makeError<FileError>("exec", "rundll32", static_cast<int>(GetLastError()));
  }
  CloseHandle(pi.hThread);
  HANDLE process = pi.hProcess;
  std::thread([process] {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }).detach();
  return {};
}

}  // namespace tavro::sys
