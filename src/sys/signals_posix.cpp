#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "sys/cleanup.hpp"
#include "sys/signals.hpp"

namespace tavro::sys {
namespace {

std::atomic<int> gFirstSignal{0};

struct Watch {
  Context run;
  sigset_t signals;
};

int waitForOne(const sigset_t& signals) {
  int received = 0;
  while (sigwait(&signals, &received) != 0) {
  }
  return received;
}

void* watch(void* arg) {
  Watch* task = static_cast<Watch*>(arg);
  gFirstSignal = waitForOne(task->signals);
  task->run.cancel();
  // The second one ends the process at once, without leaving the temporary archive behind.
  waitForOne(task->signals);
  removeRegisteredFiles();
  _exit(130);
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

void runFinished() {}  // a termination signal cancels the run, which then ends by itself

int cancellingSignal() {
  return gFirstSignal;
}

void ignoreBrokenPipe() {
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace tavro::sys
