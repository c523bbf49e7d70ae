// Closing the console window ends the process when the control handler returns: the handler
// cancels the run and waits, bounded, for the run to clean up. A closed window cannot be simulated
// under wine, so the handler is driven directly.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/temp_dir.hpp"
#include "sys/cleanup.hpp"
#include "sys/files.hpp"
#include "sys/signals.hpp"

namespace tavro::sys {
namespace {

TEST(ConsoleClose, CancelsTheRunAndWaitsForItsCleanup) {
  testing::TempDir dir;
  Context run = Context::background().withCancel();
  watchSignals(run);

  // No cleanup within the bound: the handler removes the registered files itself and returns.
  std::string stray = dir.write("ferro-upload-1.zip", "zip");
  removeOnForcedExit(stray);
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(handleConsoleControl(CTRL_CLOSE_EVENT, std::chrono::milliseconds(300)));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
  EXPECT_TRUE(run.done());
  EXPECT_FALSE(fileExists(stray));

  // The run cleans up and says so: the handler returns only after that.
  std::string archive = dir.write("ferro-upload-2.zip", "zip");
  std::atomic<bool> cleaned{false}, returnedAfterCleanup{false};
  std::thread handler([&] {
    handleConsoleControl(CTRL_SHUTDOWN_EVENT, std::chrono::seconds(20));
    returnedAfterCleanup = cleaned.load();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  (void)removeFile(archive);
  cleaned = true;
  runFinished();
  handler.join();
  EXPECT_TRUE(returnedAfterCleanup);
  EXPECT_FALSE(handleConsoleControl(CTRL_LOGOFF_EVENT + 100, std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace tavro::sys
