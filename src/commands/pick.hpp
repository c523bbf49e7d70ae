// Choosing from a numbered list on a terminal, where a command's one argument was left out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "frame/app.hpp"

namespace tavro {

// Exactly one argument, or none when the person at the terminal will pick it from a list.
cli::ArgsValidator oneArgumentOrPicked(const app& a);

// Shows the choices numbered from 1 under `heading` on standard error and reads the number; the
// index of the one chosen. `current` (the active organization, the linked app) is marked. A number
// off the list is said and asked again, three times at most; the end of the input ends the pick.
Result<size_t> pickNumbered(app& a, const Context& ctx, const std::string& heading,
                            const std::vector<std::string>& choices,
                            std::optional<size_t> current = std::nullopt);

}  // namespace tavro
