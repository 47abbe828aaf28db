// The cost of a traced call against a plain one, measured in one run: the plain library and each
// tracing library named are loaded side by side, each tracing library twice (once with SU55_TRACE
// unset, once tracing to a file on tmpfs, so that the disk is not in it), and the same calls are
// made through each. At the end each procedure's time through each tracing library is given as a
// ratio to its plain time. Naming two tracing libraries (an older build and this one) gives
// before and after in one run.
//
//   su55_trace_bench PLAIN TRACING [TRACING...] [benchmark options]
//   su55_trace_bench --calls LIBRARY PROCEDURE N   N calls and nothing else, for an instruction
//                                                  count (scripts/trace_instructions.sh)
//
// The trace goes to SU55_TRACE_BENCH_FOLDER (default /dev/shm, Linux's tmpfs), one file per
// library, removed at the end.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

const char* const kProcedures[] = {"SU55IF_KRCALC", "SU55IF_CBCSPLN", "SU55IF_SIMINFO", "PESTHTC"};

struct Loaded {
  std::map<std::string, su55_procedure*> procedures;
};

// A library loaded once more as a library of its own: a copy of its file, so that the loader
// does not hand back an instance already loaded (each decides at its first call whether it
// traces).
Loaded load(const std::string& path, const std::filesystem::path& copy_folder, int copy) {
  std::string file = path;
  if (copy >= 0) {
    const auto target = copy_folder / ("copy" + std::to_string(copy) + "_" +
                                       std::filesystem::path(path).filename().string());
    std::filesystem::copy_file(path, target, std::filesystem::copy_options::overwrite_existing);
    file = target.string();
  }
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "su55_trace_bench: cannot load %s: %s\n", file.c_str(), dlerror());
    std::exit(2);
  }
  Loaded l;
  for (const char* name : kProcedures) {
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

// N calls of one procedure through one library (traced when SU55_TRACE is set).
int count_calls(const char* library, const std::string& name, long n) {
  const Loaded l = load(library, {}, -1);
  su55_procedure* procedure = l.procedures.at(name);
  Arguments a = arguments_for(name);
  for (long i = 0; i < n; ++i) a.call(procedure);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--calls")
    return count_calls(argv[2], argv[3], std::atol(argv[4]));
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: su55_trace_bench PLAIN TRACING [TRACING...] [options]\n"
                 "       su55_trace_bench --calls LIBRARY PROCEDURE N\n");
    return 2;
  }
  const char* folder_env = std::getenv("SU55_TRACE_BENCH_FOLDER");
  const std::filesystem::path folder = folder_env != nullptr ? folder_env : "/dev/shm";
  struct statfs fs {};
  constexpr long kTmpfsMagic = 0x01021994;
  if (statfs(folder.c_str(), &fs) != 0 || fs.f_type != kTmpfsMagic)
    std::fprintf(stderr, "su55_trace_bench: note: %s is not a tmpfs\n", folder.c_str());
  const auto work = folder / ("su55_trace_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(work);

  std::vector<std::string> libraries;
  int first_option = 1;
  while (first_option < argc && argv[first_option][0] != '-')
    libraries.push_back(argv[first_option++]);
  struct Variant {
    std::string label;
    Loaded loaded;
  };
  std::vector<Variant> variants;
  unsetenv("SU55_TRACE");
  variants.push_back({"plain", load(libraries[0], work, -1)});
  for (std::size_t k = 1; k < libraries.size(); ++k) {
    const std::string tag = libraries.size() > 2 ? std::to_string(k) : "";
    unsetenv("SU55_TRACE");
    variants.push_back({"untraced" + tag, load(libraries[k], work, static_cast<int>(2 * k))});
    // Each decides at its first call: the untraced one has made it.
    Arguments a = arguments_for(kProcedures[0]);
    a.call(variants.back().loaded.procedures.at(kProcedures[0]));
    const auto trace = work / ("trace" + std::to_string(k) + ".su55trace");
    setenv("SU55_TRACE", trace.c_str(), 1);
    variants.push_back({"traced" + tag, load(libraries[k], work, static_cast<int>(2 * k + 1))});
  }
  for (const char* name : kProcedures)
    for (const Variant& v : variants)
      benchmark::RegisterBenchmark((v.label + "/" + name).c_str(), call_benchmark,
                                   v.loaded.procedures.at(name), std::string(name));
  int rest = argc - first_option + 1;
  argv[first_option - 1] = argv[0];
  benchmark::Initialize(&rest, argv + first_option - 1);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : kProcedures) {
    const double plain = reporter.times["plain/" + std::string(name)];
    std::printf("%s: plain %.1f ns", name, plain);
    for (std::size_t k = 1; k < variants.size(); ++k) {
      const double t = reporter.times[variants[k].label + "/" + name];
      if (plain > 0 && t > 0)
        std::printf("; %s %.1f ns (x%.2f)", variants[k].label.c_str(), t, t / plain);
    }
    std::printf("\n");
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(work);
  return 0;
}
