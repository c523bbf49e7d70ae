// The process entry: signals cancel the run, the real environment goes in, the exit code comes out.
#include "frame/app.hpp"
#include "sys/signals.hpp"

int main(int argc, char** argv) {
  tavro::sys::ignoreBrokenPipe();
  tavro::Context run = tavro::Context::background();
  tavro::Env env = tavro::OSEnv();
  // Before any handler (and any thread of its): help and the version need no signal watch.
  env.BeforeHandler = [run] { tavro::sys::watchSignals(run); };
  int code = tavro::Main(run, std::vector<std::string>(argv + 1, argv + argc), env);
  env.Stdout->flush();
  env.Stderr->flush();
  return code;
}
