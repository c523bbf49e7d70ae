// The user's PATH as Windows keeps it (HKCU\Environment, value Path): the installer adds tavro's
// folder to it once and takes it out again, every other entry kept as it was.
#pragma once

#include <string>

#include "base/error.hpp"

namespace tavro::sys {

// `list` (entries separated by ";") with `dir` in it once at the end (`present`) or not at all.
// Entries compare without regard to ASCII case, surrounding quotes or a trailing separator; empty
// entries are dropped, and every other entry is kept code unit for code unit, whatever it holds
// (an unpaired surrogate, a NUL). The wide form is the registry's own; both are the same rules.
std::wstring withPathEntry(const std::wstring& list, const std::wstring& dir, bool present);
std::string withPathEntry(const std::string& list, const std::string& dir, bool present);

// The folder as the installer hands it over, made plain: stray double quotes (a command line's
// `"C:\dir\"` reaches the program as `C:\dir"`) and trailing separators taken off.
std::string plainFolder(const std::string& dir);

// Adds or removes `dir` in the user's PATH and tells running programs that it changed. A Path
// value that is not a string (REG_SZ or REG_EXPAND_SZ) is left as it is, with an error. Elsewhere
// than on Windows an error: there PATH lives in the shell's own files.
Error setUserPathEntry(const std::string& dir, bool present);

}  // namespace tavro::sys
