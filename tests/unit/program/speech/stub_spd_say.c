/* Stand-in for spd-say that records how it was called.
 *
 * Each run appends one record to the file named by SPD_STUB_LOG (else, under
 * the engine tests' runner, $VEMLO_TEST_DIR/spd-say.log), in a single write so
 * concurrent runs never interleave: its pid, its argument count, then each
 * argument, every field ended by a NUL byte.
 *
 * For a run with the single argument "-C": SPD_STUB_CANCEL_SLEEP=N sleeps N
 * seconds first (a wedged speech service), SPD_STUB_CANCEL_STATUS=N exits N.
 * SPD_STUB_HANG=N makes every run hang N seconds, together with a child of its
 * own (a client stuck on a dead service, and what it started). */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* log = getenv("SPD_STUB_LOG");
  char fallback[4096];
  const char* test_dir = getenv("VEMLO_TEST_DIR");
  if (log == NULL && test_dir != NULL) {
    snprintf(fallback, sizeof fallback, "%s/spd-say.log", test_dir);
    log = fallback;
  }
  if (log != NULL) {
    size_t size = 64;
    for (int i = 1; i < argc; ++i) size += strlen(argv[i]) + 1;
    char* record = malloc(size);
    if (record == NULL) return 70;
    int used = snprintf(record, size, "%ld%c%d%c", (long)getpid(), '\0', argc - 1, '\0');
    size_t length = (size_t)used;
    for (int i = 1; i < argc; ++i) {
      size_t arg = strlen(argv[i]) + 1;
      memcpy(record + length, argv[i], arg);
      length += arg;
    }
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, record, length) != (ssize_t)length) return 71;
    close(fd);
    free(record);
  }
  const char* hang = getenv("SPD_STUB_HANG");
  if (hang != NULL) {
    (void)fork();
    sleep((unsigned)atoi(hang));
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "-C") == 0) {
    const char* pause = getenv("SPD_STUB_CANCEL_SLEEP");
    if (pause != NULL) sleep((unsigned)atoi(pause));
    const char* status = getenv("SPD_STUB_CANCEL_STATUS");
    if (status != NULL) return atoi(status);
  }
  return 0;
}
