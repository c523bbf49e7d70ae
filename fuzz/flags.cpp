// The flag parser and command lookup over the program's own command tree: any argument vector ends
// in a command and either success or an error that formats, never a crash. Handlers are replaced by
// ones that do nothing, so no argument vector reaches the network, the files or the terminal.
#include <cstdlib>
#include <string>
#include <vector>

#include "base/stream.hpp"
#include "base/uuid.hpp"
#include "cli/command.hpp"
#include "frame/app.hpp"
#include "frame/errors.hpp"

namespace {

// The flags of a command live in what its handler holds, so the handler is kept, never called.
void disarm(tavro::cli::Command& c) {
  if (c.run)
    c.run = [kept = std::move(c.run)](tavro::cli::Command&, const tavro::cli::Args&) {
      return tavro::Error{};
    };
  for (tavro::cli::Command* sub : c.commands()) disarm(*sub);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Words separated by NUL bytes, as a command line reaches a program.
  std::vector<std::string> args;
  std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t start = 0; start <= text.size() && args.size() < 64;) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }

  tavro::StringWriter out, err;
  tavro::StringReader in;
  tavro::Env env;
  env.Stdin = &in;
  env.Stdout = &out;
  env.Stderr = &err;
  env.Getenv = [](const std::string& name) {
    return name == "TAVROHUB_CONFIG" ? std::string("/nonexistent/tavro-fuzz/config.json") : std::string();
  };
  env.Dir = "/nonexistent/tavro-fuzz";
  // A fresh tree each time: flags keep the values a run gave them.
  tavro::app a(tavro::withDefaults(env),
               std::make_shared<tavro::KeySource>("11111111-2222-4333-8444-555555555555"));
  tavro::cli::Command root = a.rootCmd();
  disarm(root);
  tavro::cli::ExecResult result =
      tavro::cli::execute(root, args, {&in, &out, &err}, tavro::Context::background());
  if (!result.command) std::abort();
  if (result.error) {
    for (tavro::Language lang : {tavro::Language::Indonesian, tavro::Language::English})
      if (tavro::formatError(result.error, lang).empty()) std::abort();
  }
  return 0;
}
