// Keeping what tavro writes into a project out of git: the offer to add it to .gitignore.
#pragma once

#include <string>

#include "frame/app.hpp"

namespace tavro {

// After writing `entry` (".tavro/", ".env") into `folder`: inside a git work tree, on a terminal,
// when no .gitignore up to the work tree's top covers it, asks to add it to the folder's
// .gitignore. Never asks off a terminal or under --json. Only the run's cancellation is an error.
Error offerGitignore(app& a, const Context& ctx, const std::string& folder, const std::string& entry);

}  // namespace tavro
