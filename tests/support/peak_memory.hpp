// The test process's peak resident memory, for checks that a stream is read in constant memory.
#pragma once

#ifdef _WIN32
#include <windows.h>
// After windows.h, which psapi.h needs.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace tavro::testing {

inline long peakMemoryKiB() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
#endif
}

}  // namespace tavro::testing
