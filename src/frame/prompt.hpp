// Console interaction: hidden secret prompt, abandonable line reads, the browser, file tests.
#pragma once

#include <optional>
#include <string>
#include "base/stream.hpp"

#include "base/context.hpp"
#include "base/error.hpp"

namespace tavro {

// Prompt on the process's standard error, read a line without echo from its standard input.
// Ctrl-C (the context ending) puts the console back as it was and returns the context's error.
Result<std::string> readSecretTTY(const Context& ctx, const std::string& prompt);

// One line from `in` (to the first line feed or the end), white space trimmed. The read runs on
// a background task that is abandoned when the context ends; `in` must outlive that task.
Result<std::string> readLine(const Context& ctx, Reader& in);
// The same, telling the end of the input (none) from an empty line.
Result<std::optional<std::string>> readLineOrEnd(const Context& ctx, Reader& in);

// Whether an answer to a [y/N] question is yes ("y", "ya", "yes", any case).
bool saidYes(const std::string& answer);

// Opens an http or https address in the default browser without waiting for it.
Error openBrowser(const std::string& url);

bool fileExists(const std::string& path);

}  // namespace tavro
