/*
 * Spawns xdg-open from the PATH with the URL as its one argument, and leaves the waiting to a
 * detached thread.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "base/strings.hpp"
#include "sys/browser.hpp"
#include "sys/files.hpp"
#include "sys/spawn_posix.hpp"

extern char** environ;

namespace tavro::sys {

Error launchURLHandler(const std::string& url) {
  const char* program = "xdg-open";
  ChildSignalDefaults attr;
  std::string arg = url;
  char* argv[] = {const_cast<char*>(program), arg.data(), nullptr};
  pid_t pid = 0;
  // The error number comes back as the result, not in errno.
  int rc = posix_spawnp(&pid, program, nullptr, attr.get(), argv, environ);
  if (rc == ENOENT) return newError("exec: \"xdg-open\": executable file not found in $PATH");
  if (rc != 0) return makeError<FileError>("fork/exec", program, rc);
  // The wait keeps the ended child from staying a zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace tavro::sys
