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

}  // namespace tavro::sys
