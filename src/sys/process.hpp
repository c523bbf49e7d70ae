// Starting a local program in the foreground: its standard streams are the run's, its exit code
// becomes the run's (env run, db connect).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

namespace tavro::sys {

struct ChildSpec {
  std::string program;                   // found with findProgram
  std::vector<std::string> args;         // after the program's name
  std::vector<std::string> environment;  // "NAME=value": the child's whole environment
  std::string dir;                       // working folder
  // Whether the run's streams are a terminal, which then sends its Ctrl-C to the program itself.
  bool onTerminal = false;
  // A helper asked a question by its exit code: its standard streams go to the null device.
  bool silent = false;
};

// The program file `name` names: a name with a folder separator as it is (when it exists), else the
// first match in the folders of `pathList` (the PATH variable's value; on Windows also with each
// extension of `pathExt`, PATHEXT's value). None: not found.
std::optional<std::string> findProgram(const std::string& name, const std::string& pathList,
                                       const std::string& pathExt = "");

// Runs the program and waits for it. Ctrl-C reaches the program (the terminal sends it there; when
// it does not, the interrupt is passed on) and the program is still waited for. Returns its exit
// code, or 128 + N when signal N ended it, as shells report it.
Result<int> runChild(const Context& ctx, const ChildSpec& spec);

// Whether two environment names are the same variable (on Windows case does not count).
bool sameEnvName(std::string_view a, std::string_view b);

// The process's own environment, as "NAME=value" entries.
std::vector<std::string> processEnvironment();

}  // namespace tavro::sys
