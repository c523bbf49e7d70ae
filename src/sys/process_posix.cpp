/*
 * Finds a program on a colon-separated path list and runs it in the foreground with posix_spawn.
 * runChild builds the argument and environment arrays, starts the child, then alternates between
 * checking whether it has ended and checking whether the run is cancelled. After cancellation it
 * sends at most one signal and blocks until the child ends, so a child that ignores the signal
 * keeps the run waiting.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "sys/files.hpp"
#include "sys/process.hpp"
#include "sys/signals.hpp"
#include "sys/spawn_posix.hpp"

extern char** environ;

namespace tavro::sys {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  // The regular-file test is needed because a folder with search permission also passes access
  // with X_OK.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Whether the terminal sends its Ctrl-C to this process group (and so to the child) itself.
bool terminalInterruptsUs() {
  // The first stream that is a terminal decides; a run in a background process group gets false,
  // because Ctrl-C goes to the foreground group alone.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (::isatty(fd)) return ::tcgetpgrp(fd) == ::getpgrp();
  return false;
}

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGTERM (15) is reported as 128 + 15 = 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

std::optional<std::string> findProgram(const std::string& name, const std::string& pathList,
                                       const std::string&) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    return std::nullopt;
  }
  size_t start = 0;
  for (;;) {
    size_t end = pathList.find(':', start);
    std::string dir = pathList.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry means the current folder: "/bin::/usr/bin" tries /bin, then ".", then
    // /usr/bin.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
    if (end == std::string::npos) return std::nullopt;
    start = end + 1;
  }
}

Result<int> runChild(const Context& ctx, const ChildSpec& spec) {
  std::vector<std::string> argvText = {spec.program};
  argvText.insert(argvText.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  // The pointers borrow from argvText, which must be complete by now: a later insertion could move
  // the strings and leave them dangling.
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = spec.environment;
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  ChildSignalDefaults attr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!spec.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.dir.c_str());
  if (spec.silent) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  int rc = posix_spawn(&pid, spec.program.c_str(), &actions, attr.get(), argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(makeError<FileError>("fork/exec", spec.program, rc));

  // Waits while the run goes on; once it is cancelled (Ctrl-C), the child decides when it ends.
  bool passedOn = false;
  for (;;) {
    if (ctx.done() && !passedOn) {
      passedOn = true;
      // A termination request is passed on as itself; Ctrl-C only where the terminal did not send it.
      if (cancellingSignal() == SIGTERM)
        ::kill(pid, SIGTERM);
      else if (!spec.onTerminal || !terminalInterruptsUs())
        ::kill(pid, SIGINT);
    }
    int status = 0;
    // Until a signal has been handled, WNOHANG returns 0 for a running child and the loop goes
    // round again; afterwards the call blocks, and EINTR merely repeats it.
    pid_t done = ::waitpid(pid, &status, passedOn ? 0 : WNOHANG);
    if (done == pid) return exitCodeOf(status);
    if (done < 0 && errno != EINTR) return fail(makeError<FileError>("wait", spec.program, errno));
    // Without this pause the non-blocking wait would spin on the processor.
    if (!passedOn) (void)ctx.sleep(std::chrono::milliseconds(20));
  }
}

bool sameEnvName(std::string_view a, std::string_view b) {
  return a == b;
}

std::vector<std::string> processEnvironment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

}  // namespace tavro::sys
