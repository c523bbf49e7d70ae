// Console control events on Windows. Ctrl-C and Ctrl-Break cancel the run once; the next one
// removes the registered files and ends the process with exit code 130. Closing the window, logging
// off and shutting down end the process as soon as the handler returns, so for those the handler
// cancels the run and waits (within the time Windows allows) until the run has cleaned up.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>

#include "sys/cleanup.hpp"
#include "sys/signals.hpp"

namespace tavro::sys {
namespace {

// Windows ends a process about five seconds after a close event: the cleanup gets four.
constexpr Duration kCloseWait = std::chrono::seconds(4);

std::optional<Context> gRun;
std::atomic<bool> gFired{false};
HANDLE gFinished = CreateEventW(nullptr, TRUE, FALSE, nullptr);

bool endsTheProcess(DWORD type) {
  return type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
}

BOOL WINAPI onControl(DWORD type) {
  return handleConsoleControl(type, kCloseWait) ? TRUE : FALSE;
}

}  // namespace

bool handleConsoleControl(unsigned long type, Duration closeWait) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && !endsTheProcess(type)) return false;
  if (endsTheProcess(type)) {
    if (gRun) gRun->cancel();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(closeWait).count();
    if (WaitForSingleObject(gFinished, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) removeRegisteredFiles();
    return true;
  }
  if (gFired.exchange(true)) {
    removeRegisteredFiles();
    ExitProcess(130);
  }
  if (gRun) gRun->cancel();
  return true;
}

void watchSignals(const Context& run) {
  gRun = run;
  SetConsoleCtrlHandler(onControl, TRUE);
}

void runFinished() {
  SetEvent(gFinished);
}

int cancellingSignal() {
  return 0;
}

void ignoreBrokenPipe() {}  // Windows has no such signal: a write to a closed pipe fails.

}  // namespace tavro::sys
