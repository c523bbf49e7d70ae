// The env subcommands beyond the basic four, each in its own file; `appFlag` is env's --app.
#pragma once

#include <string>

#include "cli/command.hpp"
#include "frame/app.hpp"

namespace tavro {

cli::Command envPullCmd(app& a, const std::string* appFlag);
cli::Command envRunCmd(app& a, const std::string* appFlag);

}  // namespace tavro
