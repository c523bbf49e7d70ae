// Ctrl-C and Ctrl-Break on Windows: the console control handler cancels the run once; the next
// one removes the registered files and ends the process with exit code 130.
#include <windows.h>

#include <atomic>
#include <optional>

#include "sys/cleanup.hpp"
#include "sys/signals.hpp"

namespace tavro::sys {
namespace {

std::optional<Context> gRun;
std::atomic<bool> gFired{false};

BOOL WINAPI onControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  if (gFired.exchange(true)) {
    removeRegisteredFiles();
    ExitProcess(130);
  }
  gRun->cancel();
  return TRUE;
}

}  // namespace

void watchSignals(const Context& run) {
  gRun = run;
  SetConsoleCtrlHandler(onControl, TRUE);
}

int cancellingSignal() {
  return 0;
}

void ignoreBrokenPipe() {}  // Windows has no such signal: a write to a closed pipe fails.

}  // namespace tavro::sys
