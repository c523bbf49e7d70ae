/*
 * Runs a program in a forked process and gathers its output through one descriptor, the read end
 * of a pipe or the master of a pseudo-terminal. start hands back the owner of the pid and the
 * descriptor; waitFor and wait then poll that descriptor in short slices, so the output grows only
 * while one of them runs. alive reaps the process, and reaped_ keeps a later wait or the
 * destructor from touching a pid the system may have given out again.
 */
#include "e2e/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace tavro::testing {

Child Child::start(const std::vector<std::string>& argv, bool pty, const std::vector<std::string>& env) {
  Child c;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2] = {-1, -1};
  pid_t pid;
  if (pty) {
    int master = -1;
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    c.fd_ = master;
  } else {
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid = fork();
    c.fd_ = fds[0];
  }
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // The mask of blocked signals survives execv, so it is cleared here; otherwise a signal sent
    // by a test could stay pending in the new program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!pty) {
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
    }
    for (const auto& kv : env) putenv(const_cast<char*>(kv.c_str()));
    execv(args[0], args.data());
    _exit(127);
  }
  if (!pty) close(fds[1]);
  c.pid_ = pid;
  return c;
}

Child::Child(Child&& o) noexcept
    : pid_(o.pid_), fd_(o.fd_), output_(std::move(o.output_)), reaped_(o.reaped_), status_(o.status_) {
  o.pid_ = -1;
  o.fd_ = -1;
}

Child::~Child() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) close(fd_);
}

void Child::readAvailable(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return;
  char buf[4096];
  ssize_t n = read(fd_, buf, sizeof buf);
  // Once the other end is closed poll returns at once, so the pause keeps the callers' loops from
  // spinning.
  if (n > 0)
    output_.append(buf, static_cast<size_t>(n));
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
}

bool Child::waitFor(const std::string& text, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (output_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    readAvailable(20);
  }
  return true;
}

void Child::write(const std::string& text) {
  ssize_t ignored = ::write(fd_, text.data(), text.size());
  (void)ignored;
}

void Child::signal(int sig) {
  kill(pid_, sig);
}

bool Child::alive() {
  if (reaped_) return false;
  rusage usage{};
  pid_t r = wait4(pid_, &status_, WNOHANG, &usage);
  if (r == pid_) {
    reaped_ = true;
    maxRSS_ = usage.ru_maxrss;
  }
  return !reaped_;
}

int Child::wait(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (alive()) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      reaped_ = true;
      // -1 has its low seven bits set, so WIFEXITED is false for it and callers see a timeout as a
      // failure.
      return -1;
    }
    readAvailable(10);
  }
  readAvailable(10);
  return status_;
}

}  // namespace tavro::testing
