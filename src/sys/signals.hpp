// Interrupt and termination signals.
#pragma once

#include "base/context.hpp"

namespace tavro::sys {

// Must run before any other thread starts. The first interrupt or termination signal cancels
// `run`; a second one removes the files registered for it (sys/cleanup.hpp) and ends the process
// at once with exit code 130.
void watchSignals(const Context& run);

// The signal that cancelled the run (SIGINT or SIGTERM), so that a child can be given the same one;
// 0 before any, and always on Windows (its console sends Ctrl-C to every program on it).
int cancellingSignal();

// A closed output pipe is a failed write (which the run reports), not the end of the process.
void ignoreBrokenPipe();

// The run has ended and cleaned up after itself. On Windows, closing the console window (or logging
// off, or shutting down) ends the process as soon as the control handler returns: the handler
// cancels the run and waits for this, a few seconds at most, so the temporary archive is removed.
void runFinished();

#ifdef _WIN32
// What the console control handler does with one event (the tests drive it directly: a closed
// window cannot be simulated); `closeWait` bounds the wait for the run's cleanup.
bool handleConsoleControl(unsigned long type, Duration closeWait);
#endif

}  // namespace tavro::sys
