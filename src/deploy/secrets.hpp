// Files about to be uploaded that look like secrets: private keys, credential files and env files
// the default ignore rules do not already leave out. Only a warning: a deploy is never stopped.
#pragma once

#include <string>
#include <vector>

#include "base/context.hpp"
#include "deploy/collect.hpp"

namespace tavro {

// The files (their "/"-separated paths, in the given order) that look like secrets, by name or by
// their content (a private key's armour, a tavro token). Content is read only from small files (16
// KiB at most), and a file that cannot be read is judged by its name alone.
std::vector<std::string> secretLooking(const Context& ctx, const std::vector<srcFile>& files);

// The .tavroignore line that leaves out exactly `rel` (glob characters escaped).
std::string ignoreLineFor(const std::string& rel);

}  // namespace tavro
