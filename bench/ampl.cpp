// The imported-function module (su55_ampl) measured beside the library's own calls: each
// function's value, value with gradient, and value with gradient and Hessian, at the inputs of
// the procedure's benchmark in procedures.cpp, so that the report's ratios compare like with
// like. The module is loaded at run time and registered through funcadd_ASL, as a solver does;
// its copy of the library is its own, apart from the libsu55 the other benchmarks call.
// Names: "ampl/<function>/<value|gradient|hessian>[/one_variable]".
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "benchmarks.h"
#include "host.h"

#if SU55_BENCH_HAS_AMPL
#define NO_STDIO1
#define No_AE_redefs
#include "funcadd.h"
#endif

namespace su55bench {
namespace {

#if SU55_BENCH_HAS_AMPL

std::map<std::string, rfunc>& registered() {
  static std::map<std::string, rfunc> functions;
  return functions;
}

void record(const char* name, rfunc f, int, int, void*, AmplExports*) {
  registered()[name] = f;
}

enum class Asked { kValue, kGradient, kHessian };

struct FunctionCase {
  std::string function;
  std::vector<double> args;
  double expected;             // the value
  std::vector<char> dig = {};  // empty: every partial used
  std::string suffix = {};
};

void run(benchmark::State& state, const std::string& name, const FunctionCase& c, Asked asked) {
  const auto found = registered().find(c.function);
  if (found == registered().end()) {
    fail(state, name, c.function + " is not registered");
    return;
  }
  const std::size_t n = c.args.size();
  std::vector<double> ra = c.args, derivs(n), hes(n * (n + 1) / 2);
  std::vector<char> dig = c.dig;
  arglist al{};
  al.n = al.nr = static_cast<int>(n);
  al.ra = ra.data();
  al.derivs = asked != Asked::kValue ? derivs.data() : nullptr;
  al.hes = asked == Asked::kHessian ? hes.data() : nullptr;
  al.dig = dig.empty() ? nullptr : dig.data();
  const rfunc f = found->second;
  double value = 0;
  for (auto _ : state) {
    al.Errmsg = nullptr;
    value = f(&al);
    benchmark::DoNotOptimize(value);
    benchmark::ClobberMemory();
  }
  if (al.Errmsg != nullptr) {
    fail(state, name, std::string("the function reports ") + al.Errmsg);
  } else if (!(std::fabs(value - c.expected) <= 1e-7 * (1.0 + std::fabs(c.expected)))) {
    fail(state, name, "the value is " + std::to_string(value));
  }
}

#endif

}  // namespace

bool register_ampl(const std::string& module) {
#if SU55_BENCH_HAS_AMPL
  static const SharedLibrary library(module);
  if (!library.loaded()) {
    std::fprintf(stderr, "su55_bench: %s\n", library.error().c_str());
    return false;
  }
  using Funcadd = void (*)(AmplExports*);
  const auto funcadd = reinterpret_cast<Funcadd>(library.symbol("funcadd_ASL"));
  if (funcadd == nullptr) {
    std::fprintf(stderr, "su55_bench: %s has no funcadd_ASL\n", module.c_str());
    return false;
  }
  AmplExports exports{};
  exports.Addfunc = record;
  funcadd(&exports);

  const SplineTable table = spline_table(100);
  std::vector<double> spline = table.x;
  spline.insert(spline.end(), table.y.begin(), table.y.end());
  spline.push_back(table.query);
  std::vector<char> query_only(spline.size(), 1);
  query_only.back() = 0;
  const std::vector<double> particle = {1000.0, 1.0, 0.5, 1.0, 1.0, 1.0, 0.69168567, 1.0};
  const std::vector<double> wall = {10.0, 0.0, 1.0, 1.0, 1.0, 1.0, 0.99168567, 1.0};
  const std::vector<char> velocity_only = {0, 1, 1, 1, 1, 1, 1, 1};
  const std::vector<FunctionCase> cases = {
      {"su55_krcalc", {1.0, 2.0, 3.0, 1.0}, 0.5},
      {"su55_kr1calc", {1.0, 2.0, 3.0, 1.0}, 0.5},
      {"su55_kr2calc", {1.0, 2.0, 3.0, 2.0}, 0.25},
      {"su55_cbcspln", spline, 0.0, {}},
      {"su55_cbcspln", spline, 0.0, query_only, "/query_only"},
      {"su55_fraccalc", {1.0, 1.0, -2.0, 3.0, -4.0, 5.0, 6.0, 7.0, 8.0}, 1.0 / 36.0},
      {"su55_splim", {5.0, 0.0, 10.0}, 5.0},
      {"su55_splim", {12.0, 0.0, 10.0}, 10.0, {}, "/limited"},
      {"su55_pesthtc", particle, 20.738389},
      {"su55_pesthtc", particle, 20.738389, velocity_only, "/one_variable"},
      {"su55_pesthw", wall, 6.6302977},
      {"su55_pesthw", wall, 6.6302977, velocity_only, "/one_variable"},
  };
  for (FunctionCase c : cases) {
    if (c.function == "su55_cbcspln") {
      // The value the library gives at the table's query (the procedures' spline benchmark
      // checks it against GSL).
      std::vector<double> ra = c.args;
      arglist al{};
      al.n = al.nr = static_cast<int>(ra.size());
      al.ra = ra.data();
      c.expected = registered().at(c.function)(&al);
    }
    for (const auto& [asked, what] :
         {std::pair{Asked::kValue, "value"}, std::pair{Asked::kGradient, "gradient"},
          std::pair{Asked::kHessian, "hessian"}}) {
      const std::string name = "ampl/" + c.function + "/" + what + c.suffix;
      benchmark::RegisterBenchmark(
          name.c_str(), [name, c, asked = asked](benchmark::State& s) { run(s, name, c, asked); });
    }
  }
  return true;
#else
  (void)module;
  return true;
#endif
}

}  // namespace su55bench
