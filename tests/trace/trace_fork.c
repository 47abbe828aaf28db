/* A host that forks while it calls the library on other threads: the fork runs of the trace
 * tests. Every child reports through its exit status and ends itself with SIGALRM when it has not
 * finished after a generous while, so a child that hangs counts as one instead of stopping the
 * run.
 *
 *   trace_fork LIBRARY writer FORKS   a thread calls (and writes the trace) while the main thread
 *                                     forks; each child makes one call
 *   trace_fork LIBRARY printer FORKS FOLDER
 *                                     no print handler; a thread prints ramp errors while the
 *                                     main thread forks; each child prints one ramp error to a
 *                                     file of its own in FOLDER, which must hold that message
 *                                     alone
 *   trace_fork LIBRARY both ROUNDS    the parent calls, forks, the child calls, the parent calls
 *
 * Prints "failed F of N" (children that hung or did wrong; it stops at the first) and exits 0
 * when F is 0. A child that hangs writes where it stands to standard error before it ends.
 *
 * Under the address and thread sanitizers the runs that fork while another thread calls are left
 * out, saying so: their runtimes' allocators and their fflush take locks of the runtime that a
 * fork does not hand over, and a child forked while the other thread holds one waits for ever in
 * its first allocation or flush (gdb shows the runtime's lock), whatever the library does. The
 * plain build runs them all. */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>
#include <execinfo.h>

#include "su55/host_binding.h"
#include "su55/procedure_args.h"

static su55_procedure* ramp;
static su55_procedure* spline;
static atomic_int stop;

/* Stage 7, Pbound 0.5: an error with eight lines; Pbound 3: the coefficient, no message. */
static void ramp_call(double pbound) {
  double in[4] = {1, 2, pbound, 7}, out[1] = {0}, d[4] = {0}, w[1] = {0};
  int64_t sizes[4] = {1, 1, 1, 1}, out_sizes[1] = {1}, offsets[4] = {1, 2, 3, 4};
  int64_t out_offsets[1] = {1}, status = 0, reserved = 0, ws = 0, rows = 1, columns = 4;
  double call_type = 4;
  ramp(in, sizes, out, out_sizes, offsets, out_offsets, &status, &reserved, w, &ws, d, &rows,
       &columns, &call_type);
}

static void spline_call(double q) {
  double in[33], out[1] = {0}, d[33] = {0}, w[1] = {0};
  int64_t sizes[3] = {16, 16, 1}, out_sizes[1] = {1}, offsets[3] = {1, 17, 33};
  int64_t out_offsets[1] = {1}, status = 0, reserved = 0, ws = 0, rows = 1, columns = 33;
  double call_type = 4;
  for (int i = 0; i < 16; ++i) {
    in[i] = i;
    in[16 + i] = i * i / 10.0;
  }
  in[32] = q;
  spline(in, sizes, out, out_sizes, offsets, out_offsets, &status, &reserved, w, &ws, d, &rows,
         &columns, &call_type);
}

static void* calling(void* argument) {
  (void)argument;
  for (int k = 0; !atomic_load(&stop); ++k) spline_call(0.5 + (k % 100) * 0.1);
  return NULL;
}

static void* printing(void* argument) {
  (void)argument;
  while (!atomic_load(&stop)) ramp_call(0.5);
  return NULL;
}

/* Counts the lines of `path`; the first must begin the ramp error as this child printed it. */
static int one_message(const char* path) {
  FILE* f = fopen(path, "r");
  if (f == NULL) return 0;
  char line[512];
  int lines = 0, first_ok = 0;
  while (fgets(line, sizeof line, f) != NULL) {
    if (lines == 0) first_ok = strncmp(line, "Error: ERROR: Pressure specifications", 37) == 0;
    ++lines;
  }
  fclose(f);
  return first_ok && lines == 8;
}

/* A child's watchdog: the stack of the hung call on standard error, then exit status 4. Only
 * functions safe in a signal handler are called (backtrace was loaded before the fork). */
static void hung(int signal_number) {
  (void)signal_number;
  static const char what[] = "trace_fork: a child hung; its stack:\n";
  void* frames[64];
  const int n = backtrace(frames, 64);
  if (write(STDERR_FILENO, what, sizeof what - 1) < 0) _exit(4);
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
  _exit(4);
}

static void watch_child(void) {
  signal(SIGALRM, hung);
  alarm(20);
}

static int wait_child(pid_t child) {
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return 0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: trace_fork LIBRARY writer|printer|both N [FOLDER]\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) return 2;
  void* address = dlsym(library, "SU55IF_KRCALC");
  memcpy(&ramp, &address, sizeof ramp);
  address = dlsym(library, "SU55IF_CBCSPLN");
  memcpy(&spline, &address, sizeof spline);
  {
    void* frame[1];
    backtrace(frame, 1); /* loads what backtrace needs while no other thread runs */
  }
  const char* mode = argv[2];
  const int n = atoi(argv[3]);
  int failed = 0;
  if (strcmp(mode, "both") == 0) {
    for (int k = 0; k < n; ++k) ramp_call(3 + k);
    const pid_t child = fork();
    if (child == 0) {
      watch_child();
      for (int k = 0; k < n; ++k) spline_call(1 + k);
      _exit(0);
    }
    failed += !wait_child(child);
    for (int k = 0; k < n; ++k) ramp_call(3.5 + k);
  } else {
    const int printer = strcmp(mode, "printer") == 0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    fprintf(stderr,
            "trace_fork: the %s run is left out under the sanitizers, whose runtimes' locks do "
            "not pass a fork made while another thread allocates or flushes\n",
            mode);
    return 0;
#endif
    if (printer && freopen("/dev/null", "w", stdout) == NULL) return 2;
    ramp_call(3); /* the library decides whether to trace before the threads start */
    pthread_t thread;
    pthread_create(&thread, NULL, printer ? printing : calling, NULL);
    for (int k = 0; k < n; ++k) {
      char path[4096];
      snprintf(path, sizeof path, "%s/child%d.txt", argc > 4 ? argv[4] : ".", k);
      const pid_t child = fork();
      if (child == 0) {
        watch_child();
        if (printer) {
          /* The parent's thread may have held standard output's lock, or left bytes in its
             buffer, at the fork: the child, alone now, takes the stream without its lock and
             without those bytes, so that what it finds in its file is the library's alone. */
          __fsetlocking(stdout, FSETLOCKING_BYCALLER);
          __fpurge(stdout);
          const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(2);
          ramp_call(0.5);
          fflush(stdout);
          _exit(one_message(path) ? 0 : 3);
        }
        spline_call(2.5);
        ramp_call(3);
        _exit(0);
      }
      failed += !wait_child(child);
      if (printer) remove(path);
      if (failed > 0) break; /* one is enough to tell */
    }
    atomic_store(&stop, 1);
    pthread_join(thread, NULL);
  }
  fprintf(stderr, "failed %d of %d\n", failed, strcmp(mode, "both") == 0 ? 1 : n);
  return failed == 0 ? 0 : 1;
}
