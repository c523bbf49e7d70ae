// Ctrl-C and Ctrl-Break on Windows: the console control handler cancels the run once, then
// removes itself so that the next one gets the default treatment and ends the process.
#include <windows.h>

#include <atomic>
#include <optional>

#include "sys/signals.hpp"

namespace tavro::sys {
namespace {

std::optional<Context> gRun;
std::atomic<bool> gFired{false};

BOOL WINAPI onControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  if (gFired.exchange(true)) return FALSE;
  gRun->cancel();
  SetConsoleCtrlHandler(onControl, FALSE);
  return TRUE;
}

}  // namespace

void watchSignals(const Context& run) {
  gRun = run;
  SetConsoleCtrlHandler(onControl, TRUE);
}

}  // namespace tavro::sys
