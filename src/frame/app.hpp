// The per-run context every handler is a function of, and the run itself: Main, setup, report.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/format.hpp"
#include "base/json.hpp"
#include "base/key_source.hpp"
#include "base/message.hpp"
#include "base/stream.hpp"
#include "cli/command.hpp"
#include "frame/env.hpp"
#include "frame/errors.hpp"

namespace tavro {

struct Config;
namespace api {
class Client;
}

class app {
 public:
  app(Env env, std::shared_ptr<KeySource> keys) : env(std::move(env)), keys(std::move(keys)) {}

  Env env;
  std::shared_ptr<KeySource> keys;
  // The run's cancellation, for the work that no handler hands a context to (reading settings).
  Context ctx = Context::background();
  bool jsonOut = false;
  // The text given to --lang; `lang` is the language the run settled on.
  std::string langFlag;
  Language lang = Language::Indonesian;
  std::string orgFlag;
  std::string cfgPath;
  std::shared_ptr<Config> cfg;
  std::shared_ptr<tavro::api::Client> client;
  std::string linkPath;
  // The command being run and its positional words (set before its handler), for suggestions.
  const cli::Command* running = nullptr;
  cli::Args runningArgs;
  // The token this run sends: never shown, even when a server echoes it back in a message.
  std::string sentToken;

  // The run's language's text of a pair: t for a text without values, tf with them.
  std::string t(Msg<> m) const { return textIn(lang, m); }
  template <class... A>
  std::string tf(MsgFor<A...> m, const A&... args) const {
    return textIn(lang, m, args...);
  }

  // Prose results: standard output, or standard error under --json.
  Writer& out() const { return jsonOut ? *env.Stderr : *env.Stdout; }

  template <class... A>
  void say(MsgFor<A...> m, const A&... args) const {
    out() << tf<A...>(m, args...) << '\n';
  }
  template <class... A>
  void note(MsgFor<A...> m, const A&... args) const {
    *env.Stderr << tf<A...>(m, args...) << '\n';
  }

  // `text` with the run's token blotted out.
  std::string redact(std::string text) const;

  // Under --json prints the value on standard output and reports it handled: the one way a
  // document reaches standard output (two-blank indentation, <, > and & as they are, a newline at
  // the end, a failed write an error).
  Result<bool> emit(const Json& value) const;

  // The hook before every handler: settles the language.
  Error setup(cli::Command& cmd, const cli::Args& args);
  // The exit code of a failed run, after writing its report to standard error.
  int report(const Context& ctx, const cli::Command* cmd, const Error& err);

  // Defined with their own concerns (settings, commands).
  Result<std::shared_ptr<Config>> config();
  // Changes the configuration file: reads it again at the moment of writing (another tavro may have
  // changed it since this run read it, while a prompt waited), applies `change` to what it holds
  // now, replaces it whole, and makes that the run's configuration.
  Error updateConfig(const std::function<void(Config&)>& change);
  // The configuration file as it is now (also made the run's).
  Result<Config> reloadConfig();
  Result<std::string> apiURL();
  Result<std::string> token();
  // Whether the token comes from TAVROHUB_TOKEN, which wins over the one login saves.
  bool tokenFromEnvironment() const;
  Result<std::string> orgRef();
  cli::Command rootCmd();
  // The run's API client, made on first use; fails when nobody is signed in.
  Result<std::shared_ptr<tavro::api::Client>> api();
  std::shared_ptr<tavro::api::Client> newClient(const std::string& baseURL, const std::string& token);
  // The pause before reopening a dropped event stream after `fruitless` connections without news.
  Duration reconnectWait(int fruitless) const;

 private:
  void settleLanguageQuietly();
  bool languageSettled_ = false;
};

// A person is there to answer a question or choose: standard input and error are terminals and no
// JSON is asked for.
bool canPick(const app& a);

// A mistake in the command line (exit 2): the parser's and the validators' own kind, or a
// `cliError` built as one.
bool isUsageError(const Error& err);

// Runs one command line; `args` are the words after the program name (none: empty).
int Main(const Context& ctx, const std::optional<std::vector<std::string>>& args, const Env& env);

}  // namespace tavro
