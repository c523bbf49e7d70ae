// posix_spawn attributes for the programs tavro starts (POSIX half only).
#pragma once

#include <signal.h>
#include <spawn.h>

namespace tavro::sys {

// The child starts with no signal blocked and default actions, whatever the run has set (the run
// blocks SIGINT and SIGTERM for its watcher and ignores SIGPIPE).
class ChildSignalDefaults {
 public:
  ChildSignalDefaults() {
    posix_spawnattr_init(&attr_);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~ChildSignalDefaults() { posix_spawnattr_destroy(&attr_); }
  ChildSignalDefaults(const ChildSignalDefaults&) = delete;
  ChildSignalDefaults& operator=(const ChildSignalDefaults&) = delete;

  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

}  // namespace tavro::sys
