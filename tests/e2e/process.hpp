// Child processes for whole-process tests: on pipes or on a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tavro::testing {

class Child {
 public:
  // Starts `argv` with its standard streams on a new pseudo-terminal (pty) or on one pipe.
  static Child start(const std::vector<std::string>& argv, bool pty,
                     const std::vector<std::string>& env = {});
  ~Child();
  Child(Child&& o) noexcept;
  Child(const Child&) = delete;

  // Reads until `text` has appeared in the output (true) or the time is up (false).
  bool waitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));
  void write(const std::string& text);
  void signal(int sig);
  // Waits for the end; the raw wait status.
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(10));
  bool alive();
  const std::string& output() const { return output_; }
  // Peak resident memory of the child in KiB, once it has ended.
  long maxRSSKiB() const { return maxRSS_; }
  int controlFd() const { return fd_; }

 private:
  Child() = default;
  void readAvailable(int timeoutMs);
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string output_;
  bool reaped_ = false;
  int status_ = 0;
  long maxRSS_ = 0;
};

}  // namespace tavro::testing
