// A fixed number of spline lookups, for counting the instructions a lookup takes
// (scripts/spline_instructions.sh runs it under callgrind with two call counts; the difference
// divided by the difference of the counts is the cost of one call, free of the program's start
// and of loading the library).
//
//   su55_spline_calls N CALLS CALL_TYPE [mid|lowest|moving|random|changing|new|fresh [LIBRARY
//                     [PROCEDURE]]]
//
// The table is the benchmark program's (n points, query mid-table or in the lowest interval), its
// arrays laid out as a host's: the inputs one after the other, a one-row derivative matrix. The
// table is unchanged from call to call, except:
//   moving  the mid-table query moves between two points of its interval in turn, as the
//           benchmark program's moving query does, so no call can give the last call's results
//           again;
//   random  the query at random in the table (1024 queries drawn once, taken in turn), as the
//           benchmark program's random query;
//   changing each call looks up the same table at the same addresses with one ordinate changed,
//           so every call sets the table up again in the block it is kept in;
//   new     each call looks up a table the thread has not seen (the same values at addresses of
//           their own), after one lookup of another table, so the thread's store exists;
//   fresh   each call is the first lookup of a new thread that has done its own work first
//           (an allocation), as a host's worker thread has.
// For the last two, the count to compare is the inclusive cost of SU55IF_CBCSPLN (the threads'
// creation is the program's, not the lookup's). LIBRARY (a file beside the program, by default the
// library) and PROCEDURE (by default SU55IF_CBCSPLN) name another lookup with the same argument
// list to count, such as the benchmark's prototype (libsu55_bench_prototype.so,
// SU55BENCH_PROTOTYPE_CBCSPLN) or an earlier build of the library.
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "su55/procedure_args.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(
        stderr,
        "usage: su55_spline_calls N CALLS CALL_TYPE [mid|lowest|moving|random|changing|new|fresh "
        "[LIBRARY [PROCEDURE]]]\n");
    return 2;
  }
  const std::int64_t n = std::atoll(argv[1]);
  const long calls = std::atol(argv[2]);
  double call_type = std::atof(argv[3]);
  const bool lowest = argc > 4 && std::strcmp(argv[4], "lowest") == 0;
  const bool moving = argc > 4 && std::strcmp(argv[4], "moving") == 0;
  const bool random = argc > 4 && std::strcmp(argv[4], "random") == 0;
  const bool fresh = argc > 4 && std::strcmp(argv[4], "fresh") == 0;
  const bool new_tables = argc > 4 && std::strcmp(argv[4], "new") == 0;
  const bool changing = argc > 4 && std::strcmp(argv[4], "changing") == 0;
  if (n < 2 || calls < 0) {
    std::fprintf(stderr, "su55_spline_calls: N must be at least 2, CALLS at least 0\n");
    return 2;
  }
  std::string path = argv[0];
  path = path.substr(0, path.find_last_of('/') + 1) + (argc > 5 ? argv[5] : SU55_BENCH_LIBRARY);
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* name = argc > 6 ? argv[6] : "SU55IF_CBCSPLN";
  auto* spline = library ? reinterpret_cast<su55_procedure*>(dlsym(library, name)) : nullptr;
  if (spline == nullptr) {
    std::fprintf(stderr, "su55_spline_calls: %s: %s\n", path.c_str(), dlerror());
    return 2;
  }
  // x, y and q in one array, as the benchmark program's table.
  std::vector<double> inputs(static_cast<std::size_t>(2 * n + 1));
  for (std::int64_t i = 0; i < n; ++i) {
    const double s = static_cast<double>(i);
    inputs[i] = s + 0.25 * std::sin(s);
    inputs[n + i] = std::sin(0.1 * inputs[i]) + 0.05 * inputs[i];
  }
  const std::int64_t k = lowest ? 0 : (n - 1) / 2;
  inputs[2 * n] = inputs[k] + 0.37 * (inputs[k + 1] - inputs[k]);
  const double queries[2] = {inputs[2 * n], inputs[2 * n] + 0.25 * (inputs[1] - inputs[0])};
  std::vector<double> at_random(1024);
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> in(inputs[0], inputs[n - 1]);
  for (double& q : at_random) q = in(rng);
  std::int64_t input_sizes[3] = {n, n, 1};
  std::int64_t output_sizes[1] = {1};
  std::int64_t input_offsets[3] = {1, n + 1, 2 * n + 1};
  std::int64_t output_offsets[1] = {1};
  double output[1] = {0.0};
  std::int64_t status = 1, unused = 0, workspace_size = 0, rows = 1, columns = 2 * n + 1;
  double workspace[1] = {0.0};
  std::vector<double> derivatives(static_cast<std::size_t>(columns));
  const auto call = [&](double* table) {
    spline(table, input_sizes, output, output_sizes, input_offsets, output_offsets, &status,
           &unused, workspace, &workspace_size, derivatives.data(), &rows, &columns, &call_type);
  };
  if (fresh) {
    for (long c = 0; c < calls; ++c) {
      std::thread([&] {
        const auto work = std::make_unique<volatile double[]>(64);  // the thread's own work
        work[0] = 1.0;
        call(inputs.data());
      }).join();
    }
  } else if (new_tables) {
    // Every table of its own, made before the first call; the first call warms the thread.
    std::vector<std::vector<double>> tables(static_cast<std::size_t>(calls) + 1, inputs);
    for (auto& table : tables) call(table.data());
  } else {
    for (long c = 0; c < calls; ++c) {
      if (moving) inputs[2 * n] = queries[c & 1];
      if (random) inputs[2 * n] = at_random[static_cast<std::size_t>(c) & 1023];
      if (changing) inputs[n] = (c & 1) != 0 ? 0.5 : 0.25;
      call(inputs.data());
    }
  }
  return status == 1 ? 0 : 1;
}
