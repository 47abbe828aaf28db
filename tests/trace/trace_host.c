/* A host in C that loads a library at run time and calls every procedure from several threads,
 * with its own print and options handlers bound: the traced run of the trace tests.
 *
 *   trace_host LIBRARY THREADS ROUNDS [KILL_AFTER]
 *   trace_host LIBRARY large N      one TEARVECTOR1D call of N values
 *   trace_host LIBRARY priorities ROUNDS
 *                                   a thread at real-time priority 1 calling without end and one
 *                                   at 50 calling ROUNDS times, both on one processor; exits 77
 *                                   where the system does not allow it
 *
 * Each thread makes the same calls round after round, with inputs that depend on the thread and
 * the round, so every thread's results are the same in every run. At the end the host prints one
 * digest of every output, status, workspace and derivative cell and of every message line: the
 * same digest from two libraries means bit-identical results. With KILL_AFTER, the first thread
 * writes the number of calls completed so far to standard error after that many rounds and
 * kills the process with SIGKILL. */
#if defined(__linux__)
#define _GNU_SOURCE /* pthread_attr_setaffinity_np, sched_getaffinity */
#endif
#include <inttypes.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sched.h>
#include <time.h>
#endif

#include "su55/host_binding.h"
#include "su55/procedure_args.h"

typedef int32_t (*initialize_fn)(DLLInitializationData*);

/* Set once by main before the threads start and only read afterwards, so the lookups in find need
   no lock. */
static void* library;
/* Shared by the worker threads and changed only through atomic builtins, since volatile alone
   would let simultaneous increments get lost. */
static volatile long completed_calls;
/* Guards lines_digest, which the print handlers update on whichever thread the library calls them. */
static pthread_mutex_t digest_lock = PTHREAD_MUTEX_INITIALIZER;
static uint64_t lines_digest;

typedef void (*any_function)(void);

/* Resolves an exported name on each use and ends the whole process with status 2 if it is missing,
   so callers never see NULL. */
static any_function find(const char* name) {
  any_function symbol;
#if defined(_WIN32)
  symbol = (any_function)GetProcAddress((HMODULE)library, name);
#else
  void* address = dlsym(library, name);
  /* The bytes are copied because ISO C defines no conversion from an object pointer to a function
     pointer. */
  memcpy(&symbol, &address, sizeof symbol);
#endif
  if (symbol == NULL) {
    fprintf(stderr, "trace_host: %s not exported\n", name);
    exit(2);
  }
  return symbol;
}

/* One FNV-1a pass: xor in a byte, then multiply by the prime, modulo 2^64. The result depends on
   the starting h, so chained calls are sensitive to order; a size of 0 returns h unchanged. */
static uint64_t mix(uint64_t h, const void* data, size_t size) {
  const unsigned char* p = (const unsigned char*)data;
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

/* Lines are summed, so that the digest does not depend on how the threads interleave. */
static int32_t print_line(su55_print_handler* self, const char* line) {
  (void)self;
  pthread_mutex_lock(&digest_lock);
  /* Each line is hashed from the same constant and not from the running sum, which would bring the
     order of arrival back in. */
  lines_digest += mix(1469598103934665603ull, line, strlen(line));
  pthread_mutex_unlock(&digest_lock);
  return 0;
}
static int32_t end_message(su55_print_handler* self, int32_t code) {
  (void)self;
  pthread_mutex_lock(&digest_lock);
  /* The code is a separate summand with its own start value, so the sum does not record which
     lines it closed. */
  lines_digest += mix(7, &code, sizeof code);
  pthread_mutex_unlock(&digest_lock);
  return 0;
}
static const su55_print_handler_ops print_ops = {print_line, end_message};
static su55_print_handler printer = {&print_ops};

/* 31 the time, 32 the step, 18 the run mode, 35 no reset; anything else unanswered. */
static int32_t request(su55_options_handler* self, int32_t code, int32_t* integer, double* real,
                       const char** text) {
  (void)self;
  (void)text;
  /* The result tells which output was filled: 2 for real, 1 for integer, -1 for neither. */
  switch (code) {
    case 31:
      *real = 12.5;
      return 2;
    case 32:
      *real = 0.25;
      return 2;
    case 18:
      *integer = 1;
      return 1;
    case 35:
      *integer = 0;
      return 1;
    default:
      return -1;
  }
}
static const su55_options_handler_ops options_ops = {request};
static su55_options_handler options = {&options_ops};

/* One argument list, laid out from element 3 of each array (offsets from 1 or from 0). */
typedef struct {
  /* Elements 0 and 1 stay zero. The builder functions below do not check capacity, so a call must
     fit 96 input elements, 16 inputs, 16 output elements and 8 outputs. */
  double in[96];
  int64_t in_sizes[16], in_offsets[16];
  double out[16];
  int64_t out_sizes[8], out_offsets[8];
  int64_t status, reserved;
  double derivatives[64];
  int64_t rows, columns;
  double call_type;
  /* next_in and next_out are C indices of the next free element; origin is added to them only when
     an offset is recorded. */
  int inputs, outputs, next_in, next_out, origin;
} Call;

/* Resets everything, so no value from an earlier call reaches the digest. The status of 99 and the
   derivative cells of -1 are start values that show up in the digest when a procedure leaves them
   alone. */
static void start(Call* c, int origin, double call_type, int64_t rows, int64_t columns) {
  memset(c, 0, sizeof *c);
  c->origin = origin;
  c->next_in = 2;
  c->next_out = 2;
  c->status = 99;
  c->reserved = 5;
  c->call_type = call_type;
  c->rows = rows;
  c->columns = columns;
  for (int i = 0; i < 64; ++i) c->derivatives[i] = -1.0;
}
static void input(Call* c, const double* values, int n) {
  /* With origin 1 the first input, at C index 2, is recorded as offset 3; with origin 0 it is
     recorded as 2. */
  c->in_offsets[c->inputs] = c->next_in + c->origin;
  c->in_sizes[c->inputs++] = n;
  memcpy(c->in + c->next_in, values, sizeof(double) * (size_t)n);
  /* Leaves one zero element between arguments: 16 values from index 2 fill 2 to 17 and the next
     input starts at 19. */
  c->next_in += n + 1;
}
static void scalar(Call* c, double v) {
  input(c, &v, 1);
}
/* Stores a string as 40 blank-padded characters filling five doubles, hence the size of 5 and the
   step of 6 with the gap. The string must not be longer than 40 characters. */
static void text(Call* c, const char* s) {
  char padded[40];
  memset(padded, ' ', sizeof padded);
  memcpy(padded, s, strlen(s));
  c->in_offsets[c->inputs] = c->next_in + c->origin;
  c->in_sizes[c->inputs++] = 5;
  memcpy(c->in + c->next_in, padded, sizeof padded);
  c->next_in += 6;
}
/* Only reserves room; the elements stay zero until the procedure writes them. */
static void output(Call* c, int n) {
  c->out_offsets[c->outputs] = c->next_out + c->origin;
  c->out_sizes[c->outputs++] = n;
  c->next_out += n + 1;
}
/* Makes one call and folds its results into the caller's digest, which is returned. Work chains
   these digests, so changing the order or number of calls changes the final figure. */
static uint64_t run(Call* c, const char* name, double* workspace, int64_t workspace_size,
                    uint64_t digest) {
  su55_procedure* procedure = (su55_procedure*)find(name);
  procedure(c->in, c->in_sizes, c->out, c->out_sizes, c->in_offsets, c->out_offsets, &c->status,
            &c->reserved, workspace, &workspace_size, c->derivatives, &c->rows, &c->columns,
            &c->call_type);
  /* Counted after the procedure returns, so a call cut short by the kill is not included. */
  __sync_fetch_and_add(&completed_calls, 1);
  digest = mix(digest, name, strlen(name));
  /* The whole array is hashed, gaps and unused elements included, so a write outside the reserved
     elements changes the digest too. */
  digest = mix(digest, c->out, sizeof c->out);
  digest = mix(digest, &c->status, sizeof c->status);
  digest = mix(digest, c->derivatives, sizeof c->derivatives);
  if (workspace != NULL) digest = mix(digest, workspace, sizeof(double) * (size_t)workspace_size);
  return digest;
}

/* One per thread: main fills the inputs before the thread starts and reads digest only after
   joining it. */
typedef struct {
  int thread, rounds, kill_after;
  uint64_t digest;
} Work;

static void* work(void* argument) {
  Work* w = (Work*)argument;
  /* These workspaces live for the whole thread, so each round continues from the state the
     previous round left, and no two threads share one. */
  double delay[5] = {0}, siminfo[2] = {0}, band[6] = {0}, manual[8] = {0};
  double table_x[16], table_y[16];
  for (int i = 0; i < 16; ++i) {
    table_x[i] = i * 2.0;
    table_y[i] = i * i / 10.0;
  }
  uint64_t d = 1469598103934665603ull;
  for (int r = 0; r < w->rounds; ++r) {
    /* Thread 2 in round 3 gets x = 3.5. */
    const double t = w->thread, x = r + 0.25 * t;
    Call c;
    static const double bounds[3] = {0.5, 1.5, 3.0};
    start(&c, 1, 4, 1, 4);
    scalar(&c, 1);
    scalar(&c, 2);
    /* Thread 1 in round 4 picks index 5 % 3 = 2, the value 3.0. */
    scalar(&c, bounds[(r + w->thread) % 3]);
    scalar(&c, 7);
    output(&c, 1);
    d = run(&c, "SU55IF_KRCALC", NULL, 0, d);

    start(&c, 1, 4, 1, 4);
    scalar(&c, 5);
    scalar(&c, 1.2);
    scalar(&c, 1 + 0.1 * r);
    scalar(&c, 40);
    output(&c, 1);
    d = run(&c, "SU55IF_KR2CALC", NULL, 0, d);

    /* Rounds 0, 5, 10 and so on pass a call type that is not a whole number. The 33 columns are
       the 16 + 16 + 1 input values. */
    start(&c, 1, r % 5 == 0 ? 3.9 : 4, 1, 33);
    input(&c, table_x, 16);
    input(&c, table_y, 16);
    /* For thread 0 this runs from -3.5 to 35.5 over 40 rounds, past both ends of the table, whose
       x values span 0 to 30. */
    scalar(&c, (r % 40) - 3.5 + 0.1 * t);
    output(&c, 1);
    d = run(&c, "SU55IF_CBCSPLN", NULL, 0, d);

    start(&c, 1, 4, 1, 2);
    scalar(&c, r);
    /* Switches every three rounds: 0 in rounds 0 to 2, 1 in rounds 3 to 5. */
    scalar(&c, (r / 3) % 2);
    output(&c, 1);
    d = run(&c, "SU55IF_ATDLY", delay, 5, d);

    start(&c, 1, 0, 0, 0);
    output(&c, 1);
    output(&c, 1);
    d = run(&c, "SU55IF_SIMINFO", siminfo, 2, d);

    start(&c, 1, 0, 0, 0);
    output(&c, 1);
    d = run(&c, "SU55IF_SPRMOD", NULL, 0, d);

    /* Call type 1 goes only with the first round; later rounds pass 0 and keep the workspace. */
    start(&c, 1, r == 0 ? 1 : 0, 0, 0);
    scalar(&c, x);
    scalar(&c, 10);
    scalar(&c, 0.5);
    scalar(&c, 1);
    scalar(&c, 2);
    output(&c, 1);
    d = run(&c, "SU55IF_SPDBAND", band, 6, d);

    start(&c, 1, r == 0 ? 1 : 0, 0, 0);
    text(&c, r % 2 ? "Yes" : "No");
    text(&c, "Yes");
    for (int k = 0; k < 9; ++k) scalar(&c, k + x);
    text(&c, "Direct");
    output(&c, 1);
    output(&c, 1);
    output(&c, 1);
    d = run(&c, "SU55IF_SPMANW", manual, 8, d);

    start(&c, 1, 0, 0, 0);
    {
      const double v[3] = {x, -2, 3};
      input(&c, v, 3);
    }
    output(&c, 3);
    c.out_sizes[0] = 3;
    d = run(&c, "SU55IF_FRACCALC", NULL, 0, d);

    start(&c, 1, 4, 3, 3);
    {
      const double v[3] = {x, 2, -3};
      input(&c, v, 3);
    }
    output(&c, 3);
    d = run(&c, "SU55IF_TEARVECTOR1D", NULL, 0, d);

    start(&c, 1, 4, 1, 3);
    scalar(&c, x - 5);
    scalar(&c, 0);
    scalar(&c, 10);
    output(&c, 1);
    d = run(&c, "SU55IF_SPLIM", NULL, 0, d);

    /* Origin 0 makes the recorded offsets count from 0 for the two procedures called with this
       list. */
    start(&c, 0, 0, 0, 0);
    {
      const double v[8] = {0.1 + 0.01 * x, 2, 0.0015, 1, 1, 1.8e-5, 1010, 0.026};
      for (int k = 0; k < 8; ++k) scalar(&c, v[k]);
    }
    output(&c, 1);
    d = run(&c, "PESTHTC", NULL, 0, d);
    /* The list is reused without start, so the second call begins with the outputs and status left
       by the first. The offset points far outside the array, so any use of it would go out of
       bounds. */
    c.in_offsets[1] = 1000000; /* input 2 is not read */
    d = run(&c, "PESTHW", NULL, 0, d);

    if (w->kill_after > 0 && w->thread == 0 && r + 1 == w->kill_after) {
      /* Adding 0 reads the counter atomically; other threads may complete more calls before the
         process dies. */
      fprintf(stderr, "completed %ld\n", __sync_fetch_and_add(&completed_calls, 0));
      /* SIGKILL runs no exit handlers, so nothing still buffered would be written. */
      fflush(stderr);
#if defined(_WIN32)
      TerminateProcess(GetCurrentProcess(), 9);
#else
      kill(getpid(), SIGKILL);
#endif
    }
  }
  w->digest = d;
  return NULL;
}

/* One TEARVECTOR1D call of n values, its n x n derivative block preset to -1. */
static int large_call(int n) {
  const size_t cells = (size_t)n * (size_t)n;
  double* in = malloc(sizeof(double) * (size_t)n);
  double* out = malloc(sizeof(double) * (size_t)n);
  double* d = malloc(sizeof(double) * cells);
  if (in == NULL || out == NULL || d == NULL) return 2;
  for (int i = 0; i < n; ++i) in[i] = 0.5 * i;
  for (size_t i = 0; i < cells; ++i) d[i] = -1.0;
  int64_t sizes[1] = {n}, out_sizes[1] = {n}, offsets[1] = {1}, out_offsets[1] = {1};
  int64_t status = 99, reserved = 0, rows = n, columns = n;
  double call_type = 4;
  su55_procedure* procedure = (su55_procedure*)find("SU55IF_TEARVECTOR1D");
  procedure(in, sizes, out, out_sizes, offsets, out_offsets, &status, &reserved, NULL, NULL, d,
            &rows, &columns, &call_type);
  uint64_t digest =
      mix(mix(1469598103934665603ull, out, sizeof(double) * (size_t)n), d, sizeof(double) * cells);
  printf("large %d digest %016" PRIx64 "\n", n, digest);
  free(in);
  free(out);
  free(d);
  return 0;
}

#if defined(__linux__)
static volatile int low_stop;

/* One KRCALC call of call type 4 (pressures that print nothing). */
static void krcalc_once(void) {
  Call c;
  start(&c, 1, 4, 1, 4);
  scalar(&c, 1);
  scalar(&c, 2);
  scalar(&c, 3);
  scalar(&c, 7);
  output(&c, 1);
  run(&c, "SU55IF_KRCALC", NULL, 0, 0);
}

static void* low_priority_work(void* unused) {
  (void)unused;
  while (!__atomic_load_n(&low_stop, __ATOMIC_RELAXED)) krcalc_once();
  return NULL;
}

/* Sleeps a little before each call, so that it wakes at every point of the low thread's call,
 * the trace's locks held among them, and preempts it there. */
static void* high_priority_work(void* argument) {
  const int rounds = *(const int*)argument;
  for (int r = 0; r < rounds; ++r) {
    const struct timespec pause = {0, 1000L * (20 + r % 37)};
    nanosleep(&pause, NULL);
    krcalc_once();
  }
  __atomic_store_n(&low_stop, 1, __ATOMIC_RELAXED);
  return NULL;
}

/* Starts `body` at SCHED_FIFO `priority` on processor `cpu`; nonzero when refused. */
static int start_at_priority(pthread_t* id, int priority, int cpu, void* (*body)(void*),
                             void* argument) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
  struct sched_param param;
  memset(&param, 0, sizeof param);
  param.sched_priority = priority;
  pthread_attr_setschedparam(&attr, &param);
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_attr_setaffinity_np(&attr, sizeof set, &set);
  const int made = pthread_create(id, &attr, body, argument);
  pthread_attr_destroy(&attr);
  return made;
}

/* The priorities run: both threads end when the high one has made its calls; a waiter that never
 * lets the low thread finish what it holds hangs here, which the caller's watchdog reports. */
static int priorities(int rounds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  fprintf(stderr, "trace_host: the sanitizer's runtime takes spin locks of its own\n");
  return 77;
#endif
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) {
    fprintf(stderr, "trace_host: needs two processors\n");
    return 77;
  }
  int cpu = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed)) cpu = c;
  cpu_set_t others = allowed;
  CPU_CLR(cpu, &others);
  sched_setaffinity(0, sizeof others, &others);
  pthread_t low, high;
  if (start_at_priority(&low, 1, cpu, low_priority_work, NULL) != 0) {
    fprintf(stderr, "trace_host: needs the right to run threads at real-time priority\n");
    return 77;
  }
  if (start_at_priority(&high, 50, cpu, high_priority_work, &rounds) != 0) {
    __atomic_store_n(&low_stop, 1, __ATOMIC_RELAXED);
    pthread_join(low, NULL);
    fprintf(stderr, "trace_host: needs the right to run threads at real-time priority\n");
    return 77;
  }
  pthread_join(high, NULL);
  pthread_join(low, NULL);
  printf("priorities calls %ld\n", __sync_fetch_and_add(&completed_calls, 0));
  return 0;
}
#endif

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr,
            "usage: trace_host LIBRARY THREADS ROUNDS [KILL_AFTER]\n"
            "       trace_host LIBRARY large N\n"
            "       trace_host LIBRARY priorities ROUNDS\n");
    return 2;
  }
#if defined(_WIN32)
  library = (void*)LoadLibraryA(argv[1]);
#else
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
#endif
  if (library == NULL) {
    fprintf(stderr, "trace_host: cannot load %s\n", argv[1]);
    return 2;
  }
  if (strcmp(argv[2], "large") == 0) return large_call(atoi(argv[3]));
#if defined(__linux__)
  if (strcmp(argv[2], "priorities") == 0) return priorities(atoi(argv[3]));
#endif
  const int threads = atoi(argv[2]), rounds = atoi(argv[3]);
  const int kill_after = argc > 4 ? atoi(argv[4]) : 0;
  DLLInitializationData record;
  memset(&record, 0, sizeof record);
  record.kind = 1;
  record.print_handler = &printer;
  record.options_handler = &options;
  if (((initialize_fn)find("KVInitialize"))(&record) != 1) return 2;
  Work work_of[16];
  pthread_t ids[16];
  const int n = threads < 1 ? 1 : threads > 16 ? 16 : threads;
  for (int i = 0; i < n; ++i) {
    work_of[i].thread = i;
    work_of[i].rounds = rounds;
    work_of[i].kill_after = kill_after;
    pthread_create(&ids[i], NULL, work, &work_of[i]);
  }
  uint64_t digest = 0;
  for (int i = 0; i < n; ++i) {
    pthread_join(ids[i], NULL);
    digest = mix(digest, &work_of[i].digest, sizeof work_of[i].digest);
  }
  printf("calls %ld digest %016" PRIx64 " lines %016" PRIx64 "\n", completed_calls, digest,
         lines_digest);
  return 0;
}
