#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "sys/signals.hpp"

namespace tavro::sys {
namespace {

struct Watch {
  Context run;
  sigset_t signals;
};

void* watch(void* arg) {
  Watch* task = static_cast<Watch*>(arg);
  int received = 0;
  while (sigwait(&task->signals, &received) != 0) {
  }
  task->run.cancel();
  // From now on the default action applies; this thread unblocks the signals so that the next
  // one is delivered here and ends the process at once.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGINT, &dfl, nullptr);
  sigaction(SIGTERM, &dfl, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &task->signals, nullptr);
  for (;;) pause();
}

}  // namespace

void watchSignals(const Context& run) {
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGINT);
  sigaddset(&watched, SIGTERM);
  // Blocked here, inherited by every thread started later: only the watcher takes them.
  pthread_sigmask(SIG_BLOCK, &watched, nullptr);
  // A plain thread with a small stack; it lives as long as the process.
  auto* task = new Watch{run, watched};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  pthread_create(&thread, &attr, &watch, task);
  pthread_attr_destroy(&attr);
}

}  // namespace tavro::sys
