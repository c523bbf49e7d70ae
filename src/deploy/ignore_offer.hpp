// A project with a .gitignore and no .tavroignore: deploy reads only the latter, so what git leaves
// out (build output, caches, logs) would be uploaded.
#pragma once

#include <string>

#include "frame/app.hpp"

namespace tavro {

// On a terminal, when a .tavroignore made from the folder's .gitignore would leave files out, says
// how many (files, bytes) and offers to write it before packing; off a terminal (or under --json)
// says that .gitignore is not read. Only the run's cancellation is an error.
Error offerIgnoreFromGitignore(app& a, const Context& ctx, const std::string& folder);

// Says that .gitignore is not read when the folder has one and no .tavroignore (what a dry run,
// which changes nothing, says instead of the offer).
void noteUnreadGitignore(const app& a, const std::string& folder);

}  // namespace tavro
