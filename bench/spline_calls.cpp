// A fixed number of spline lookups of one unchanged table, for counting the instructions a lookup
// takes (scripts/spline_instructions.sh runs it under callgrind with two call counts; the
// difference divided by the difference of the counts is the cost of one call, free of the
// program's start and of loading the library).
//
//   su55_spline_calls N CALLS CALL_TYPE [lowest|moving]
//
// The table is the benchmark program's (n points, query mid-table or in the lowest interval), its
// arrays laid out as a host's: the inputs one after the other, a one-row derivative matrix. With
// "moving" the mid-table query moves between two points of its interval in turn, as the
// benchmark program's moving query does, so no call can give the last call's results again.
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "su55/procedure_args.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: su55_spline_calls N CALLS CALL_TYPE [lowest|moving]\n");
    return 2;
  }
  const std::int64_t n = std::atoll(argv[1]);
  const long calls = std::atol(argv[2]);
  double call_type = std::atof(argv[3]);
  const bool lowest = argc > 4 && std::strcmp(argv[4], "lowest") == 0;
  const bool moving = argc > 4 && std::strcmp(argv[4], "moving") == 0;
  if (n < 2 || calls < 0) {
    std::fprintf(stderr, "su55_spline_calls: N must be at least 2, CALLS at least 0\n");
    return 2;
  }
  std::string path = argv[0];
  path = path.substr(0, path.find_last_of('/') + 1) + SU55_BENCH_LIBRARY;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto* spline =
      library ? reinterpret_cast<su55_procedure*>(dlsym(library, "SU55IF_CBCSPLN")) : nullptr;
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
  std::int64_t input_sizes[3] = {n, n, 1};
  std::int64_t output_sizes[1] = {1};
  std::int64_t input_offsets[3] = {1, n + 1, 2 * n + 1};
  std::int64_t output_offsets[1] = {1};
  double output[1] = {0.0};
  std::int64_t status = 1, unused = 0, workspace_size = 0, rows = 1, columns = 2 * n + 1;
  double workspace[1] = {0.0};
  std::vector<double> derivatives(static_cast<std::size_t>(columns));
  for (long c = 0; c < calls; ++c) {
    if (moving) inputs[2 * n] = queries[c & 1];
    spline(inputs.data(), input_sizes, output, output_sizes, input_offsets, output_offsets, &status,
           &unused, workspace, &workspace_size, derivatives.data(), &rows, &columns, &call_type);
  }
  return status == 1 ? 0 : 1;
}
