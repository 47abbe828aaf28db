// The cost of a traced call against a plain one, measured in one run: the plain library and the
// tracing library are both loaded, and the same calls are made through each. The tracing library
// writes its trace to the null device here (SU55_TRACE=/dev/null unless set), so what is measured
// is the recording and the write itself, not the disk. At the end each procedure's traced time
// is given as a ratio to its plain time.
//
//   su55_trace_bench PLAIN_LIBRARY TRACING_LIBRARY [benchmark options]
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "su55/host_binding.h"
#include "su55/procedure_args.h"

namespace {

class SilentPrinter final : public PrintHandler {
 public:
  std::int32_t PrintLine(const char*) override { return 0; }
  std::int32_t EndMessage(std::int32_t) override { return 0; }
};

class Answers final : public QRVOptionsHandler {
 public:
  std::int32_t Request(std::int32_t code, std::int32_t* integer, double* real,
                       const char**) override {
    *real = code == 31 ? 2.5 : 0.5;
    *integer = 1;
    return 2;
  }
};

SilentPrinter printer;
Answers answers;

struct Loaded {
  std::map<std::string, su55_procedure*> procedures;
};

Loaded load(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "su55_trace_bench: cannot load %s: %s\n", path, dlerror());
    std::exit(2);
  }
  Loaded l;
  for (const char* name : {"SU55IF_KRCALC", "SU55IF_CBCSPLN", "SU55IF_SIMINFO", "PESTHTC"}) {
    void* symbol = dlsym(handle, name);
    su55_procedure* procedure;
    std::memcpy(&procedure, &symbol, sizeof procedure);
    l.procedures[name] = procedure;
  }
  void* symbol = dlsym(handle, "KVInitialize");
  std::int32_t (*initialize)(DLLInitializationData*);
  std::memcpy(&initialize, &symbol, sizeof initialize);
  DLLInitializationData record{};
  record.kind = 1;
  record.print_handler = &printer;
  record.options_handler = &answers;
  initialize(&record);
  return l;
}

struct Arguments {
  std::vector<double> inputs = std::vector<double>(40, 0.0);
  std::vector<std::int64_t> input_sizes = std::vector<std::int64_t>(8, 1);
  std::vector<double> outputs = std::vector<double>(4, 0.0);
  std::vector<std::int64_t> output_sizes = std::vector<std::int64_t>(4, 1);
  std::vector<std::int64_t> input_offsets = std::vector<std::int64_t>(8, 1);
  std::vector<std::int64_t> output_offsets = std::vector<std::int64_t>(4, 1);
  std::int64_t status = 0, reserved = 0, workspace_size = 2, rows = 1, columns = 4;
  std::vector<double> workspace = std::vector<double>(8, 0.0);
  std::vector<double> derivatives = std::vector<double>(64, 0.0);
  double call_type = 4;

  void call(su55_procedure* p) {
    p(inputs.data(), input_sizes.data(), outputs.data(), output_sizes.data(), input_offsets.data(),
      output_offsets.data(), &status, &reserved, workspace.data(), &workspace_size,
      derivatives.data(), &rows, &columns, &call_type);
  }
};

Arguments arguments_for(const std::string& name) {
  Arguments a;
  if (name == "SU55IF_KRCALC") {
    a.inputs = {1, 2, 3, 7};
    a.input_offsets = {1, 2, 3, 4};
  } else if (name == "SU55IF_CBCSPLN") {
    // A 16-point table, the query inside it.
    a.inputs.assign(33, 0.0);
    for (int i = 0; i < 16; ++i) {
      a.inputs[i] = i;
      a.inputs[16 + i] = i * i / 10.0;
    }
    a.inputs[32] = 7.3;
    a.input_sizes = {16, 16, 1};
    a.input_offsets = {1, 17, 33};
    a.columns = 33;
  } else if (name == "PESTHTC") {
    a.inputs = {0.3, 2, 0.0015, 1, 1, 1.8e-5, 1010, 0.026};
    a.input_offsets = {0, 1, 2, 3, 4, 5, 6, 7};
    a.output_offsets = {0};
    a.call_type = 0;
  } else {
    a.output_offsets = {1, 2};
    a.call_type = 0;
  }
  return a;
}

void call_benchmark(benchmark::State& state, su55_procedure* procedure, std::string name) {
  Arguments a = arguments_for(name);
  for (auto _ : state) {
    a.call(procedure);
    benchmark::DoNotOptimize(a.outputs.data());
    benchmark::ClobberMemory();
  }
}

// Keeps each run's time per iteration, for the ratios.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: su55_trace_bench PLAIN_LIBRARY TRACING_LIBRARY [options]\n");
    return 2;
  }
  setenv("SU55_TRACE", "/dev/null", 0);
  const Loaded plain = load(argv[1]);
  const Loaded traced = load(argv[2]);
  for (const auto& [name, procedure] : plain.procedures) {
    benchmark::RegisterBenchmark(("plain/" + name).c_str(), call_benchmark, procedure, name);
    benchmark::RegisterBenchmark(("traced/" + name).c_str(), call_benchmark,
                                 traced.procedures.at(name), name);
  }
  int rest = argc - 2;
  argv[2] = argv[0];
  benchmark::Initialize(&rest, argv + 2);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [name, procedure] : plain.procedures) {
    const double p = reporter.times["plain/" + name], t = reporter.times["traced/" + name];
    if (p > 0 && t > 0) std::printf("traced/plain %s: %.1f\n", name.c_str(), t / p);
  }
  benchmark::Shutdown();
  return 0;
}
