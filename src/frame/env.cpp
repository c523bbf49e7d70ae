#include "frame/env.hpp"

#include <cstdlib>

#include "frame/prompt.hpp"
#include "sys/console.hpp"
#include "sys/files.hpp"
#include "sys/getenv.hpp"
#include "sys/process.hpp"

namespace tavro {
namespace {

constexpr Duration kDefaultPollInterval = std::chrono::seconds(2);
constexpr Duration kDefaultQuietLogCheck = std::chrono::seconds(15);

struct DefaultStreams {
  StringReader in;
  NullWriter discard;
};

// The process's standard streams, line-buffered. They live as long as the process: a prompt's
// reader may still be blocked on standard input when the run ends.
struct StandardStreams {
  SourceReader in{sys::readStdin};
  LineWriter out{sys::writeStdout, sys::lastWriteFailure};
  LineWriter err{sys::writeStderrView, sys::lastWriteFailure};
};

}  // namespace

Env OSEnv() {
  Env env;
  static StandardStreams* streams = new StandardStreams;
  env.Stdin = &streams->in;
  env.Stdout = &streams->out;
  env.Stderr = &streams->err;
  env.Getenv = sys::processGetenv();
  env.Dir = sys::currentDir();
  env.StdinTTY = sys::isTerminal(sys::StdStream::In);
  env.StdoutTTY = sys::isTerminal(sys::StdStream::Out);
  env.StderrTTY = sys::isTerminal(sys::StdStream::Err);
  env.StderrColumns = [] { return sys::terminalColumns(sys::StdStream::Err); };
  env.ReadSecret = readSecretTTY;
  env.OpenBrowser = openBrowser;
  env.Environ = sys::processEnvironment;
  return env;
}

Env withDefaults(Env env) {
  if (!env.Stdin || !env.Stdout || !env.Stderr) {
    auto streams = std::make_shared<DefaultStreams>();
    if (!env.Stdin) env.Stdin = &streams->in;
    if (!env.Stdout) env.Stdout = &streams->discard;
    if (!env.Stderr) env.Stderr = &streams->discard;
    env.owned = streams;
  }
  if (!env.Getenv) env.Getenv = [](const std::string&) { return std::string(); };
  if (env.Dir.empty()) env.Dir = sys::currentDir();
  if (!env.Environ) env.Environ = [] { return std::vector<std::string>(); };
  if (!env.StderrColumns) env.StderrColumns = [] { return 0; };
  if (!env.RunChild) env.RunChild = sys::runChild;
  if (env.PollInterval <= Duration::zero()) env.PollInterval = kDefaultPollInterval;
  if (env.QuietLogCheck <= Duration::zero()) env.QuietLogCheck = kDefaultQuietLogCheck;
  return env;
}

}  // namespace tavro
