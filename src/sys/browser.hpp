#pragma once

#include <string>

#include "base/error.hpp"

namespace tavro::sys {

// Starts the desktop's URL handler for `url` without waiting for it; a background task reaps it.
Error launchURLHandler(const std::string& url);

}  // namespace tavro::sys
