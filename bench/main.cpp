// The benchmark program. It loads the library and the bare procedure at run time, resolves
// every exported procedure and the binding functions by name, binds a print handler that only
// counts, and runs the benchmarks. Options of its own (before the benchmark library's):
//   --su55_library=PATH       the library to measure (default: the one beside this program)
//   --su55_bare_library=PATH  the library holding the bare procedure (likewise)
//   --su55_prototype_library=PATH  the library holding the prototype's spline lookup (likewise)
//   --su55_baseline_library=PATH  an earlier build of the library whose spline lookup is
//                             measured beside the current one (optional)
//   --su55_command=PATH       the su55 command whose scenario runs are measured (default: the
//                             one beside this program; none there, no scenario runs)
//   --su55_baseline_command=PATH  an earlier build of the command, measured beside it (optional)
//   --su55_run_steps=N        the steps of the scenario those runs run (default 100001)
//   --su55_ampl_module=PATH   the imported-function module (default: the build's su55_ampl)
// It exits with a failure status when a library cannot be loaded, a name is not exported or a
// benchmark's result is wrong; timings never decide it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "allocation_counter.h"
#include "benchmarks.h"
#include "host.h"
#include "procedure_catalogue.h"

namespace {

std::string beside_program(const char* file) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("./") + file : (program.parent_path() / file).string();
}

// Takes `--name=value` out of the command line, leaving the rest for the benchmark library.
std::string take_option(int& argc, char** argv, std::string_view name, std::string fallback) {
  const std::string prefix = "--" + std::string(name) + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
      fallback = argv[i] + prefix.size();
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  return fallback;
}

template <class Function>
void resolve(const su55bench::SharedLibrary& library, const char* name, Function*& entry,
             std::vector<std::string>& missing) {
  entry = reinterpret_cast<Function*>(library.symbol(name));
  if (entry == nullptr) missing.emplace_back(name);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace su55bench;
  const std::string library_path =
      take_option(argc, argv, "su55_library", beside_program(SU55_BENCH_LIBRARY));
  const std::string bare_path =
      take_option(argc, argv, "su55_bare_library", beside_program(SU55_BENCH_BARE_LIBRARY));
  const std::string prototype_path = take_option(argc, argv, "su55_prototype_library",
                                                 beside_program(SU55_BENCH_PROTOTYPE_LIBRARY));

  const std::string baseline_path = take_option(argc, argv, "su55_baseline_library", "");
  const std::string command_path = take_option(argc, argv, "su55_command", beside_program("su55"));
  const std::string baseline_command = take_option(argc, argv, "su55_baseline_command", "");
  const std::string run_steps = take_option(argc, argv, "su55_run_steps", "100001");
  const std::string ampl_path = take_option(argc, argv, "su55_ampl_module", SU55_BENCH_AMPL_MODULE);

  const SharedLibrary library(library_path);
  const SharedLibrary bare(bare_path);
  const SharedLibrary prototype(prototype_path);
  for (const SharedLibrary* l : {&library, &bare, &prototype}) {
    if (!l->loaded()) {
      std::fprintf(stderr, "su55_bench: %s\n", l->error().c_str());
      return 1;
    }
  }

  Entries& e = entries();
  std::vector<std::string> missing;
  resolve(bare, "SU55BENCH_BARE", e.bare, missing);
  resolve(prototype, "SU55BENCH_PROTOTYPE_CBCSPLN", e.prototype_spline, missing);
  for (const su55::catalogue::ProcedureSpec& p : su55::catalogue::procedures()) {
    resolve(library, std::string(p.name).c_str(), e.procedures.emplace_back(), missing);
  }
  resolve(library, "KVInitialize", e.kv_initialize, missing);
  resolve(library, "GetDLLInitializationData", e.get_initialization_data, missing);
  resolve(library, "RegisterDummyOptionsHandler", e.register_dummy_options_handler, missing);
  for (const std::string& name : missing) {
    std::fprintf(stderr, "su55_bench: %s is not exported\n", name.c_str());
  }

  if (!bind(true) || e.get_initialization_data == nullptr ||
      e.get_initialization_data()->print_handler != &print_handler()) {
    std::fprintf(stderr, "su55_bench: the counting print handler could not be bound\n");
    return 1;
  }

  register_bare_call();
  register_procedures();
  for (std::int64_t n : {4, 16, 100, 1000, 10000}) {
    register_spline(n);
    register_gsl_spline(n);
    register_chain_floor(n);
  }
  su55_procedure* baseline_spline = nullptr;
  if (!baseline_path.empty()) {
    static const SharedLibrary baseline(baseline_path);
    baseline_spline = reinterpret_cast<su55_procedure*>(baseline.symbol("SU55IF_CBCSPLN"));
    if (baseline_spline == nullptr) {
      std::fprintf(stderr, "su55_bench: %s: %s\n", baseline_path.c_str(),
                   baseline.loaded() ? "SU55IF_CBCSPLN is not exported" : baseline.error().c_str());
      return 1;
    }
  }
  register_spline_cache(baseline_spline);
  register_messages();
  register_snprintf_ramp_error();
  register_threads();
  std::error_code no_command;
  if (std::filesystem::exists(command_path, no_command))
    register_scenario_runs(command_path, baseline_command, library_path,
                           std::max<std::size_t>(2, std::strtoull(run_steps.c_str(), nullptr, 10)));
  if (!register_ampl(ampl_path)) return 1;

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("su55_library", library_path);
  benchmark::AddCustomContext("allocations_counted", counting_allocations() ? "yes" : "no");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return missing.empty() && failures() == 0 ? 0 : 1;
}
