// The default browser on Windows: rundll32 hands the address to the shell's URL handler.
#include <windows.h>

#include <thread>

#include "sys/browser.hpp"
#include "sys/files.hpp"

namespace tavro::sys {

Error launchURLHandler(const std::string& url) {
  std::string command = "rundll32 url.dll,FileProtocolHandler " + url;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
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
