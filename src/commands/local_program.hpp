// Running a local program for the user (env run, db connect): finding it on PATH, giving it an
// environment, and ending the run with its exit code.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/app.hpp"
#include "sys/process.hpp"

namespace tavro {

// The program `name` on the run's PATH, or none.
std::optional<std::string> findLocalProgram(const app& a, const std::string& name);

// `base` ("NAME=value" entries) with `vars` added: a variable of the same name is replaced, unless
// `keepLocal` (then the local one stays). A name that is not a shell name and a value holding a NUL
// byte are errors naming the variable.
Result<std::vector<std::string>> childEnvironment(
    std::vector<std::string> base, const std::vector<std::pair<std::string, std::string>>& vars,
    bool keepLocal);

// The "NAME=value" entries of `environment` whose name `drop` does not take.
std::vector<std::string> withoutVariables(std::vector<std::string> environment,
                                          const std::function<bool(std::string_view)>& drop);

// Runs the program in the foreground from the working folder; its exit code other than 0 ends the
// run with the same code.
Error runLocalProgram(app& a, const Context& ctx, sys::ChildSpec spec);

}  // namespace tavro
