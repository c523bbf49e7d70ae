// The builders of the top-level commands, each defined in its family's file.
#pragma once

#include "cli/command.hpp"
#include "frame/app.hpp"

namespace tavro {

cli::Command logoutCmd(app& a);

}  // namespace tavro
