/*
 * Finds a program, prepares the environment it will get and runs it, turning the outcome into this
 * program's own result. The environment helpers work on "NAME=value" strings and return new lists,
 * leaving the process's own environment alone. runLocalProgram takes a finished spec, so a caller
 * does its lookup and merging first.
 */
#include "commands/local_program.hpp"

#include <algorithm>

#include "base/strings.hpp"
#include "commands/env_file.hpp"
#include "frame/errors.hpp"
#include "sys/files.hpp"

namespace tavro {

// Searches the PATH and PATHEXT held by the app's environment object, not those of the process
// directly.
std::optional<std::string> findLocalProgram(const app& a, const std::string& name) {
  return sys::findProgram(name, a.env.Getenv("PATH"), a.env.Getenv("PATHEXT"));
}

// Merges vars one by one into a copy of the base. The first unusable name or value fails the whole
// call, so a caller never gets a partly filled environment.
Result<std::vector<std::string>> childEnvironment(
    std::vector<std::string> base, const std::vector<std::pair<std::string, std::string>>& vars,
    bool keepLocal) {
  std::vector<std::string> env = std::move(base);
  for (const auto& [name, value] : vars) {
    // A name a server sent: "HOME=/x" would set HOME past --keep-local, "" or one holding NUL would
    // reach the child malformed.
    if (!shellName(name)) {
      return fail(errf({"variabel %s tidak bisa masuk environment (namanya)",
                        "the variable %s cannot be put in an environment (its name)"},
                       terminalSafe(name)));
    }
    if (value.find('\0') != std::string::npos) {
      return fail(errf({"nilai variabel %s berisi byte NUL, yang tidak bisa masuk environment",
                        "the value of %s holds a NUL byte, which an environment cannot carry"},
                       name));
    }
    // Only the part before "=" is compared, so PATH does not match PATHEXT=.EXE. An entry without
    // "=" is compared whole.
    auto same = std::find_if(env.begin(), env.end(), [&](const std::string& entry) {
      return sys::sameEnvName(std::string_view(entry).substr(0, entry.find('=')), name);
    });
    // With LANG=id in the base and LANG=en in vars, the entry becomes LANG=en in its old place, or
    // stays LANG=id under keepLocal. A name new to the base is appended either way.
    if (same == env.end()) {
      env.push_back(name + "=" + value);
    } else if (!keepLocal) {
      *same = name + "=" + value;
    }
  }
  return env;
}

std::vector<std::string> withoutVariables(std::vector<std::string> environment,
                                          const std::function<bool(std::string_view)>& drop) {
  std::erase_if(environment, [&](const std::string& entry) {
    return drop(std::string_view(entry).substr(0, entry.find('=')));
  });
  return environment;
}

// The system refused the program's arguments and environment together ("argument list too long"):
// name the cause and the largest variable, which is most likely the one that did not fit.
Error tooLargeForTheSystem(const sys::ChildSpec& spec) {
  // Null only when the environment is empty; otherwise it points into spec.environment, so no
  // large value is copied. Of entries equal in size, the first is kept.
  const std::string* largest = nullptr;
  for (const auto& entry : spec.environment)
    if (!largest || entry.size() > largest->size()) largest = &entry;
  std::string name = largest ? largest->substr(0, largest->find('=')) : "";
  // The value's size alone: "PATH=/usr/bin" is 13 bytes, less 5 for "PATH=", leaving 8. The min
  // keeps the unsigned subtraction from wrapping when an entry has no "=".
  int64_t size =
      largest ? static_cast<int64_t>(largest->size() - std::min(largest->size(), name.size() + 1)) : 0;
  return withHint(errf({"environment dan argumen untuk %s melebihi batas sistem (argument list too long)",
                        "the environment and arguments for %s are over the system's limit (argument list "
                        "too long)"},
                       spec.program),
                  {"Variabel terbesar: %s (%s).", "The largest variable: %s (%s)."}, terminalSafe(name),
                  humanBytes(size));
}

Error runLocalProgram(app& a, const Context& ctx, sys::ChildSpec spec) {
  // Replaces whatever folder the caller put in the spec.
  spec.dir = a.env.Dir;
  spec.onTerminal = a.env.StdinTTY || a.env.StdoutTTY || a.env.StderrTTY;
  // Buffered text must go out before the child starts writing to the same streams, or it would
  // appear after the child's output.
  a.env.Stdout->flush();
  a.env.Stderr->flush();
  auto code = a.env.RunChild(ctx, spec);
  // Tested before the general error return, which would otherwise pass on the system's error
  // without naming the largest variable.
  if (!code && sys::isTooLarge(code.error())) return tooLargeForTheSystem(spec);
  if (!code) return code.error();
  // The child's code travels up as an error value, so callers return it like any other failure.
  if (*code != 0) return Error(std::make_shared<childExitError>(*code));
  return {};
}

}  // namespace tavro
