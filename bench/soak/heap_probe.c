// Preloaded into the process under test (LD_PRELOAD): answers each line read
// on descriptor 3 with the process's heap in use (glibc's mallinfo2, every
// arena and the mapped blocks) and its anonymous resident memory, so the
// runner can measure both programs from outside in the same way.
//
// Only the process that loads it first: LD_PRELOAD is dropped from the
// environment, so the web and network processes it starts run without it.
#define _GNU_SOURCE
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const int kChannel = 3;

static long anonymous_rss_kib(void) {
  FILE* status = fopen("/proc/self/status", "re");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, status)) {
    if (strncmp(line, "RssAnon:", 8) == 0) {
      kib = strtol(line + 8, NULL, 10);
      break;
    }
  }
  fclose(status);
  return kib;
}

static void* serve(void* unused) {
  (void)unused;
  char request[64];
  for (;;) {
    ssize_t got = read(kChannel, request, sizeof request);
    if (got <= 0) return NULL;
    struct mallinfo2 info = mallinfo2();
    char answer[128];
    int length = snprintf(answer, sizeof answer, "%zu %ld\n", info.uordblks + info.hblkhd, anonymous_rss_kib());
    if (write(kChannel, answer, (size_t)length) != length) return NULL;
  }
}

__attribute__((constructor)) static void start_probe(void) {
  unsetenv("LD_PRELOAD");
  if (fcntl(kChannel, F_SETFD, FD_CLOEXEC) != 0) return;
  pthread_t thread;
  if (pthread_create(&thread, NULL, serve, NULL) == 0) pthread_detach(thread);
}
