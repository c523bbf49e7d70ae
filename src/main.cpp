// The process entry: signals cancel the run, the real environment goes in, the exit code comes out.
#include <string>
#include <vector>

#include "frame/app.hpp"
#include "sys/process_setup.hpp"
#include "sys/signals.hpp"
#ifdef _WIN32
#include "sys/wide_win32.hpp"
#endif

namespace {

int run(std::vector<std::string> args) {
  tavro::sys::ignoreBrokenPipe();
  tavro::sys::settleAllocator();
  tavro::Context run = tavro::Context::background();
  tavro::Env env = tavro::OSEnv();
  // Before any handler (and any thread of its): help and the version need no signal watch.
  env.BeforeHandler = [run] { tavro::sys::watchSignals(run); };
  int code = tavro::Main(run, std::move(args), env);
  env.Stdout->flush();
  env.Stderr->flush();
  tavro::sys::runFinished();
  return code;
}

}  // namespace

#ifdef _WIN32
// Windows gives the arguments as UTF-16; inside, everything is UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(tavro::sys::fromWide(argv[i]));
  return run(std::move(args));
}
#else
int main(int argc, char** argv) {
  return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
