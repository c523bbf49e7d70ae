/*
 * Builds throwaway folders with variables pointing into them, then calls Main with in-memory
 * streams. run reads the public members when it is called, so a test sets them first. The browser
 * and retry callbacks append to the same object, and those records add up over several runs.
 */
#include "support/test_env.hpp"

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "frame/app.hpp"

namespace tavro::testing {

TestEnv::TestEnv() {
  dir = tmp_.join("work");
  std::filesystem::create_directories(dir);
  vars["XDG_CONFIG_HOME"] = tmp_.join("config");
  vars["HOME"] = tmp_.join("home");
  // vars has no XDG_CACHE_HOME, and the XDG default for it is HOME/.cache, so both ways lead to
  // the same folder.
  vars["LocalAppData"] = tmp_.join("home/.cache");
  vars["TMPDIR"] = tmp_.join("tmp");
  // The same folders under the names Windows gives them.
  vars["AppData"] = tmp_.join("config");
  vars["USERPROFILE"] = tmp_.join("home");
  vars["TMP"] = tmp_.join("tmp");
  std::filesystem::create_directories(tmp_.join("tmp"));
}

RunResult TestEnv::runInterruptedWhen(const std::vector<std::string>& args,
                                      const std::function<bool()>& ready) {
  Context ctx = Context::background();
  std::atomic<bool> ended{false};  // a run that ends on its own leaves nothing to wait for
  // ready is called on this second thread while run occupies the caller's, so it must be able to
  // read its state from there.
  std::thread canceller([&] {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended && !ready() && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ctx.cancel();
  });
  RunResult r = run(args, ctx);
  // Without this the join would wait for ready or for the 30 s limit; with it the loop ends at its
  // next check.
  ended = true;
  canceller.join();
  return r;
}

RunResult TestEnv::run(const std::vector<std::string>& args, const Context& ctx) {
  StringReader in(stdinText);
  StringWriter out, err;
  Env env;
  env.Stdin = &in;
  env.Stdout = &out;
  env.Stderr = &err;
  auto snapshot = vars;
  env.Environ = [snapshot] {
    std::vector<std::string> all;
    for (const auto& [name, value] : snapshot) all.push_back(name + "=" + value);
    return all;
  };
  env.Getenv = [snapshot](const std::string& name) {
    auto it = snapshot.find(name);
    return it == snapshot.end() ? std::string() : it->second;
  };
  env.Dir = dir;
  env.StdinTTY = stdinTTY;
  env.StdoutTTY = stdoutTTY;
  env.StderrTTY = stderrTTY;
  env.ReadSecret = readSecret;
  if (withBrowser) {
    env.OpenBrowser = [this](const std::string& url) -> Error {
      opened.push_back(url);
      return {};
    };
  }
  env.PollInterval = std::chrono::milliseconds(1);
  env.QuietLogCheck = quietLogCheck;
  // The wait asked for is only recorded; the pause returned is retryPause whatever was asked.
  env.RetryWait = [this](int attempt, Duration asked) {
    waits.emplace_back(attempt, asked);
    return retryPause;
  };
  RunResult r;
  r.code = Main(ctx, args, env);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace tavro::testing
