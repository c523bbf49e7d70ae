#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "sys/signals.hpp"

namespace tavro::sys {

void watchSignals(const Context& run) {
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGINT);
  sigaddset(&watched, SIGTERM);
  // Blocked here, inherited by every thread started later: only the watcher takes them.
  pthread_sigmask(SIG_BLOCK, &watched, nullptr);
  std::thread([run, watched] {
    int received = 0;
    while (sigwait(&watched, &received) != 0) {
    }
    run.cancel();
    // From now on the default action applies; this thread unblocks the signals so that the
    // next one is delivered here and ends the process at once.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGINT, &dfl, nullptr);
    sigaction(SIGTERM, &dfl, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
    for (;;) pause();
  }).detach();
}

}  // namespace tavro::sys
