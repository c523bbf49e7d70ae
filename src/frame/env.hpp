// The process environment a run sees: every piece of the outside world reaches handlers here.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "base/stream.hpp"

#include "base/context.hpp"
#include "base/error.hpp"

namespace tavro::sys {
class HttpTransport;
struct ChildSpec;
}  // namespace tavro::sys

namespace tavro {

struct Env {
  Reader* Stdin = nullptr;
  Writer* Stdout = nullptr;
  Writer* Stderr = nullptr;
  std::function<std::string(const std::string&)> Getenv;
  std::string Dir;
  bool StdinTTY = false;
  bool StdoutTTY = false;
  bool StderrTTY = false;
  // The width of standard error's terminal in columns, asked when a line is fitted to it; 0 unknown.
  std::function<int()> StderrColumns;
  // The transport of every API and storage request; none: the platform's default, made on first use.
  std::shared_ptr<sys::HttpTransport> HTTPClient;
  std::function<Result<std::string>(const Context&, const std::string&)> ReadSecret;
  std::function<Error(const std::string&)> OpenBrowser;
  // The whole environment as "NAME=value" entries (what a started program inherits).
  std::function<std::vector<std::string>()> Environ;
  // Runs a program in the foreground and waits for it: its exit code (sys::runChild).
  std::function<Result<int>(const Context&, const sys::ChildSpec&)> RunChild;
  Duration PollInterval{0};
  // A watch whose build log stays silent this long asks whether the deployment has ended.
  Duration QuietLogCheck{0};
  // Replaces the waits between retries: (attempt number, delay asked for by the server).
  std::function<Duration(int, Duration)> RetryWait;

  // Called once before a command's handler runs (not for help or the version): the entry starts
  // the signal watch here, so that printing help or the version starts no thread.
  std::function<void()> BeforeHandler;

  // Keeps the default streams of withDefaults alive as long as any copy of this Env.
  std::shared_ptr<void> owned;
};

// The real process: standard streams, environment, working folder, terminals, prompt, browser.
Env OSEnv();

// A copy with every missing piece filled in; never fails.
Env withDefaults(Env env);

}  // namespace tavro
