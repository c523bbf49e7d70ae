// A stand-in for a program that tavro starts (psql, a user's command): it records its arguments and
// the variables it was asked about to the file STANDIN_OUT, then exits with STANDIN_EXIT (or, on
// POSIX, ends by the signal STANDIN_SIGNAL, or waits for SIGINT or SIGTERM with STANDIN_WAIT_INT).
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <unistd.h>

volatile std::sig_atomic_t interrupted = 0;
#endif

int main(int argc, char** argv) {
  const char* out = std::getenv("STANDIN_OUT");
  if (out) {
    std::ofstream file(out, std::ios::binary);
    for (int i = 1; i < argc; ++i) file << "arg " << argv[i] << '\n';
    std::string names = std::getenv("STANDIN_SHOW") ? std::getenv("STANDIN_SHOW") : "";
    size_t start = 0;
    while (start < names.size()) {
      size_t end = names.find(',', start);
      if (end == std::string::npos) end = names.size();
      std::string name = names.substr(start, end - start);
      const char* value = std::getenv(name.c_str());
      file << "env " << name << (value ? "=" + std::string(value) : std::string(" unset")) << '\n';
      start = end + 1;
    }
  }
#ifndef _WIN32
  // Waits for Ctrl-C or a termination request (at most ten seconds), then ends with 42 or 43.
  if (std::getenv("STANDIN_WAIT_INT")) {
    std::signal(SIGINT, [](int) { interrupted = SIGINT; });
    std::signal(SIGTERM, [](int) { interrupted = SIGTERM; });
    if (out) std::ofstream(std::string(out) + ".ready") << "ready\n";
    for (int i = 0; i < 1000 && !interrupted; ++i) usleep(10000);
    return interrupted == SIGINT ? 42 : interrupted == SIGTERM ? 43 : 99;
  }
  if (const char* sig = std::getenv("STANDIN_SIGNAL")) {
    std::signal(std::atoi(sig), SIG_DFL);
    std::raise(std::atoi(sig));
  }
#endif
  const char* code = std::getenv("STANDIN_EXIT");
  return code ? std::atoi(code) : 0;
}
