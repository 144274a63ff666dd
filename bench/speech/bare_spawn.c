/* Baseline: the three processes of one speech request, started with
 * posix_spawnp and waited the same way by a bare C program:
 * "which spd-say" (waited, output to /dev/null), "spd-say -C" (waited),
 * "spd-say -r 20 -l fa -- TEXT" (not waited, output to /dev/null).
 * Prints one line per request: microseconds spent. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static pid_t start(char* const argv[], int to_null) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (to_null) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, NULL, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

static void run_waited(char* const argv[], int to_null) {
  pid_t pid = start(argv, to_null);
  if (pid > 0) waitpid(pid, NULL, 0);
}

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

int main(int argc, char** argv) {
  int count = argc > 1 ? atoi(argv[1]) : 200;
  char* probe[] = {"which", "spd-say", NULL};
  char* cancel[] = {"spd-say", "-C", NULL};
  char* speak[] = {"spd-say", "-r", "20", "-l", "fa", "--", "benchmark text", NULL};
  for (int i = 0; i < count; ++i) {
    double t0 = now_us();
    run_waited(probe, 1);
    run_waited(cancel, 0);
    start(speak, 1);
    printf("%.1f\n", now_us() - t0);
    while (waitpid(-1, NULL, WNOHANG) > 0) {
    }
  }
  return 0;
}
