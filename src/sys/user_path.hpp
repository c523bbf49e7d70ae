// The user's PATH as Windows keeps it (HKCU\Environment, value Path): the installer adds tavro's
// folder to it once and takes it out again, every other entry kept as it was.
#pragma once

#include <string>

#include "base/error.hpp"

namespace tavro::sys {

// `list` (entries separated by ";") with `dir` in it once at the end (`present`) or not at all.
// Entries compare without regard to case or a trailing separator; empty entries are dropped.
std::string withPathEntry(const std::string& list, const std::string& dir, bool present);

// Adds or removes `dir` in the user's PATH and tells running programs that it changed. Elsewhere
// than on Windows an error: there PATH lives in the shell's own files.
Error setUserPathEntry(const std::string& dir, bool present);

}  // namespace tavro::sys
