// Runs whole command lines in-process: arguments in, exit code and both streams out.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "frame/env.hpp"
#include "support/temp_dir.hpp"

namespace tavro::testing {

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

class TestEnv {
 public:
  // A temporary home: the working folder is <tmp>/work, the configuration under <tmp>/config.
  TestEnv();

  std::map<std::string, std::string> vars;
  std::string stdinText;
  bool stdinTTY = false;
  bool stdoutTTY = false;
  bool stderrTTY = false;
  std::string dir;
  std::function<Result<std::string>(const Context&, const std::string&)> readSecret;
  std::vector<std::string> opened;  // addresses given to the browser opener
  bool withBrowser = true;
  std::vector<std::pair<int, Duration>> waits;  // what the retry and reconnect waits were asked
  Duration retryPause{0};                       // what each of them then waits
  Duration quietLogCheck{0};                    // 0: the program's own

  RunResult run(const std::vector<std::string>& args, const Context& ctx = Context::background());
  // A run that Ctrl-C interrupts as soon as `ready` holds (checked every few milliseconds; a run
  // still going after 30 s is interrupted anyway): a fixed pause is too short on a busy machine.
  RunResult runInterruptedWhen(const std::vector<std::string>& args, const std::function<bool()>& ready);

  const TempDir& tmp() const { return tmp_; }
  std::string configFile() const { return tmp_.join("config/tavrohub/config.json"); }

 private:
  TempDir tmp_;
};

}  // namespace tavro::testing
