/* A host that loads a library, calls it and unloads it, again and again: the reload run of the
 * trace tests. Each cycle binds a print handler, makes CALLS ramp calls and unloads the library.
 * At the end it prints how many calls it made and how many more descriptors (handles on Windows)
 * the process holds than before the first load: a library that leaves its trace open at unload
 * shows as one more per cycle.
 *
 *   trace_reload LIBRARY CYCLES CALLS */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#endif

#include "su55/host_binding.h"
#include "su55/procedure_args.h"

static int32_t print_line(su55_print_handler* self, const char* line) {
  (void)self;
  (void)line;
  return 0;
}
static int32_t end_message(su55_print_handler* self, int32_t code) {
  (void)self;
  (void)code;
  return 0;
}
static const su55_print_handler_ops print_ops = {print_line, end_message};
static su55_print_handler printer = {&print_ops};

static long descriptors(void) {
#if defined(_WIN32)
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return (long)count;
#else
  long n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == NULL) return -1;
  while (readdir(d) != NULL) ++n;
  closedir(d);
  return n;
#endif
}

typedef void (*any_function)(void);

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: trace_reload LIBRARY CYCLES CALLS\n");
    return 2;
  }
  const int cycles = atoi(argv[2]), calls = atoi(argv[3]);
  long made = 0;
  const long before = descriptors();
  for (int cycle = 0; cycle < cycles; ++cycle) {
    any_function ramp_symbol, initialize_symbol;
#if defined(_WIN32)
    HMODULE library = LoadLibraryA(argv[1]);
    if (library == NULL) return 2;
    ramp_symbol = (any_function)GetProcAddress(library, "SU55IF_KRCALC");
    initialize_symbol = (any_function)GetProcAddress(library, "KVInitialize");
#else
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
      fprintf(stderr, "trace_reload: %s\n", dlerror());
      return 2;
    }
    void* address = dlsym(library, "SU55IF_KRCALC");
    memcpy(&ramp_symbol, &address, sizeof ramp_symbol);
    address = dlsym(library, "KVInitialize");
    memcpy(&initialize_symbol, &address, sizeof initialize_symbol);
#endif
    if (ramp_symbol == NULL || initialize_symbol == NULL) return 2;
    DLLInitializationData record;
    memset(&record, 0, sizeof record);
    record.kind = 1;
    record.print_handler = &printer;
    ((int32_t(*)(DLLInitializationData*))initialize_symbol)(&record);
    su55_procedure* ramp = (su55_procedure*)ramp_symbol;
    for (int k = 0; k < calls; ++k) {
      double in[4] = {1, 2, 3, 7}, out[1] = {0}, d[4] = {0}, w[1] = {0};
      int64_t sizes[4] = {1, 1, 1, 1}, out_sizes[1] = {1}, offsets[4] = {1, 2, 3, 4};
      int64_t out_offsets[1] = {1}, status = 0, reserved = 0, ws = 0, rows = 1, columns = 4;
      double call_type = 4 + 0 * k;
      in[2] = 3 + 0.001 * (cycle * calls + k);
      ramp(in, sizes, out, out_sizes, offsets, out_offsets, &status, &reserved, w, &ws, d, &rows,
           &columns, &call_type);
      ++made;
    }
#if defined(_WIN32)
    FreeLibrary(library);
#else
    dlclose(library);
#endif
  }
  printf("calls %ld descriptors %ld\n", made, descriptors() - before);
  return 0;
}
