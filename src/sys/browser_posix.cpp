#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "base/strings.hpp"
#include "sys/browser.hpp"
#include "sys/files.hpp"

extern char** environ;

namespace tavro::sys {

Error launchURLHandler(const std::string& url) {
  const char* program = "xdg-open";
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with no signal blocked and default actions, whatever the run has set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string arg = url;
  char* argv[] = {const_cast<char*>(program), arg.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program, nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc == ENOENT) return newError("exec: \"xdg-open\": executable file not found in $PATH");
  if (rc != 0) return makeError<FileError>("fork/exec", program, rc);
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace tavro::sys
