// What this machine charges for the pages a starting program touches: per page, the first write
// to a private file mapping (what relocating a binary's pointer tables does), the same pages
// populated in one call, and fresh anonymous pages. Then the page faults of each command given,
// counted by the kernel for the child that ran it.
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

enum { kPages = 100, kPage = 4096, kRounds = 50 };

static double microseconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static void touch(volatile char* p) {
  for (int i = 0; i < kPages; i++) p[i * kPage] = 1;
}

// The best of several rounds, per page; mode 0 writes, 1 populates then writes, 2 anonymous.
static double perPage(int fd, int mode) {
  size_t size = (size_t)kPages * kPage;
  double best = 1e12;
  for (int r = 0; r < kRounds; r++) {
    char* file = mmap(0, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (file == MAP_FAILED) return -1;
    volatile char sum = 0;
    for (int i = 0; i < kPages; i++) sum += file[i * kPage];  // in the page cache, mapped
    double start = microseconds();
    if (mode == 1) madvise(file, size, MADV_POPULATE_WRITE);
    if (mode < 2) touch(file);
    if (mode == 2) {
      char* anon = mmap(0, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      touch(anon);
      munmap(anon, size);
    }
    double took = microseconds() - start;
    if (took < best) best = took;
    munmap(file, size);
  }
  return best / kPages;
}

// The command is split at spaces, with no shell between: a shell's own faults would count too. It
// is spawned without copying this process (posix_spawn shares the memory until the exec), so the
// faults counted are the command's.
static long faultsOf(const char* command) {
  char words[1024];
  char* args[32];
  int n = 0;
  snprintf(words, sizeof words, "%s", command);
  for (char* w = strtok(words, " "); w && n < 31; w = strtok(0, " ")) args[n++] = w;
  args[n] = 0;
  posix_spawn_file_actions_t streams;
  posix_spawn_file_actions_init(&streams);
  posix_spawn_file_actions_addopen(&streams, 1, "/dev/null", O_WRONLY, 0);
  pid_t child;
  int failed = posix_spawn(&child, args[0], &streams, 0, args, environ);
  posix_spawn_file_actions_destroy(&streams);
  if (failed) return -1;
  int status;
  struct rusage usage;
  wait4(child, &status, 0, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int fd = open(argv[1], O_RDONLY);  // any file of 400 KB or more
  if (fd < 0) return 1;
  printf("page cost: first write %.1f us, populated %.1f us, anonymous %.1f us\n", perPage(fd, 0),
         perPage(fd, 1), perPage(fd, 2));
  for (int i = 2; i < argc; i++) printf("page faults: %-24s %ld\n", argv[i], faultsOf(argv[i]));
  return 0;
}
