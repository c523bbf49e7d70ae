// Interrupt and termination signals.
#pragma once

#include "base/context.hpp"

namespace tavro::sys {

// Must run before any other thread starts. The first interrupt or termination signal cancels
// `run`; after that the signals get their default treatment, so a second one ends the process.
void watchSignals(const Context& run);

}  // namespace tavro::sys
