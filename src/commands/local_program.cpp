#include "commands/local_program.hpp"

#include <algorithm>

#include "frame/errors.hpp"

namespace tavro {

std::optional<std::string> findLocalProgram(const app& a, const std::string& name) {
  return sys::findProgram(name, a.env.Getenv("PATH"), a.env.Getenv("PATHEXT"));
}

Result<std::vector<std::string>> childEnvironment(
    const app& a, const std::vector<std::pair<std::string, std::string>>& vars, bool keepLocal) {
  std::vector<std::string> env = a.env.Environ();
  for (const auto& [name, value] : vars) {
    if (value.find('\0') != std::string::npos) {
      return fail(errf({"nilai variabel %s berisi byte NUL, yang tidak bisa masuk environment",
                        "the value of %s holds a NUL byte, which an environment cannot carry"},
                       name));
    }
    auto same = std::find_if(env.begin(), env.end(), [&](const std::string& entry) {
      return sys::sameEnvName(std::string_view(entry).substr(0, entry.find('=')), name);
    });
    if (same == env.end()) {
      env.push_back(name + "=" + value);
    } else if (!keepLocal) {
      *same = name + "=" + value;
    }
  }
  return env;
}

Error runLocalProgram(app& a, const Context& ctx, sys::ChildSpec spec) {
  spec.dir = a.env.Dir;
  spec.onTerminal = a.env.StdinTTY || a.env.StdoutTTY || a.env.StderrTTY;
  a.env.Stdout->flush();
  a.env.Stderr->flush();
  auto code = a.env.RunChild(ctx, spec);
  if (!code) return code.error();
  if (*code != 0) return Error(std::make_shared<childExitError>(*code));
  return {};
}

}  // namespace tavro
