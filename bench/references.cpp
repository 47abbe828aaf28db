// The references measured beside the library's procedures: the natural cubic spline of an
// independent numerical library doing the same work per call, the serial floor of the spline
// setup, and one formatted print of the whole ramp error text.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_interp.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "allocation_counter.h"
#include "benchmarks.h"
#include "host.h"
#include "procedure_catalogue.h"

namespace su55bench {
namespace {

int failed = 0;

void count_allocations(benchmark::State& state, std::uint64_t since) {
  if (!counting_allocations()) return;
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocation_count() - since),
                                                benchmark::Counter::kAvgIterations);
}

std::string n_suffix(std::int64_t n) {
  return "/n:" + std::to_string(n);
}

// The spline setup written out from its formulas, once, outside any timing: the elimination
// vector u for the floor, and the second derivatives the floor must reproduce.
void spline_setup(const SplineTable& t, std::vector<double>& y2, std::vector<double>& u) {
  const std::size_t n = t.x.size();
  const std::vector<double>& x = t.x;
  const std::vector<double>& y = t.y;
  y2.assign(n, 0.0);
  u.assign(n, 0.0);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const double p = sig * y2[i - 1] + 2.0;
    y2[i] = (sig - 1.0) / p;
    u[i] = (6.0 * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])) /
                (x[i + 1] - x[i - 1]) -
            sig * u[i - 1]) /
           p;
  }
  for (std::size_t k = n - 1; k-- > 1;) y2[k] = y2[k] * y2[k + 1] + u[k];
}

// The two serial recurrences of the setup and nothing else: the forward elimination of the
// second derivatives, y2[i] = (sig - 1) / (sig * y2[i-1] + 2) with sig from the table, and the
// back-substitution y2[k] = y2[k] * y2[k+1] + u[k] with u given. No implementation of the setup
// can be faster than its serial chain, so this is the setup's floor.
[[gnu::noinline]] void chain_floor(const double* x, const double* u, double* y2, std::size_t n) {
  y2[0] = 0.0;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    y2[i] = (sig - 1.0) / (sig * y2[i - 1] + 2.0);
  }
  y2[n - 1] = 0.0;
  for (std::size_t k = n - 1; k-- > 1;) y2[k] = y2[k] * y2[k + 1] + u[k];
}

// The ramp error text as one format with real line breaks: the catalogue's text of the message
// (a feed/product pressure below a rising ramp), the same words and conversions as the
// procedure prints, with the line break that ends its last line.
std::string ramp_error_format() {
  const su55::catalogue::ProcedureSpec* ramp = su55::catalogue::find("SU55IF_KRCALC");
  for (const su55::catalogue::MessageSpec& m : ramp->messages) {
    if (m.text.find("less than the ramp start pressure") != std::string_view::npos) {
      return std::string(m.text) + "\n";
    }
  }
  return {};
}

}  // namespace

void fail(benchmark::State& state, const std::string& name, const std::string& why) {
  ++failed;
  std::fprintf(stderr, "su55_bench: %s: %s\n", name.c_str(), why.c_str());
  state.SkipWithError(why.c_str());
}

int failures() {
  return failed;
}

SplineTable spline_table(std::int64_t n) {
  SplineTable t;
  t.x.resize(static_cast<std::size_t>(n));
  t.y.resize(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    const double s = static_cast<double>(i);
    t.x[i] = s + 0.25 * std::sin(s);  // strictly increasing: the slope is at least 0.75
    t.y[i] = std::sin(0.1 * t.x[i]) + 0.05 * t.x[i];
  }
  const auto k = static_cast<std::size_t>((n - 1) / 2);
  t.query = n >= 2 ? t.x[k] + 0.37 * (t.x[k + 1] - t.x[k]) : t.x[0];
  return t;
}

SplineTable spline_table_lowest_query(std::int64_t n) {
  SplineTable t = spline_table(n);
  if (n >= 2) t.query = t.x[0] + 0.37 * (t.x[1] - t.x[0]);
  return t;
}

namespace {

// The same work as the spline procedure with the table on every call: the setup, then the
// value (call types 0 and 4) and the slope (3 and 4), each with its own search of the table.
void register_gsl_spline(const std::string& name, SplineTable table, int call_type) {
  benchmark::RegisterBenchmark(
      name.c_str(), [t = std::move(table), call_type, name](benchmark::State& state) {
        const auto size = t.x.size();
        std::unique_ptr<gsl_interp, decltype(&gsl_interp_free)> interp(
            gsl_interp_alloc(gsl_interp_cspline, size), gsl_interp_free);
        if (!interp) {
          fail(state, name, "gsl_interp_alloc failed");
          return;
        }
        const double* x = t.x.data();
        const double* y = t.y.data();
        double q = t.query;
        double value = 0.0, slope = 0.0;
        int status = GSL_SUCCESS;
        const std::uint64_t allocations = allocation_count();
        for (auto _ : state) {
          keep(q);
          status |= gsl_interp_init(interp.get(), x, y, size);
          if (call_type != 3) value = gsl_interp_eval(interp.get(), x, y, q, nullptr);
          if (call_type != 0) slope = gsl_interp_eval_deriv(interp.get(), x, y, q, nullptr);
          keep(value);
          keep(slope);
        }
        count_allocations(state, allocations);
        if (status != GSL_SUCCESS || !std::isfinite(value) || !std::isfinite(slope)) {
          fail(state, name, "the reference spline failed");
        }
      });
}

}  // namespace

void register_gsl_spline(std::int64_t n) {
  gsl_set_error_handler_off();
  for (int call_type : {0, 3, 4}) {
    register_gsl_spline("gsl_cspline/ct:" + std::to_string(call_type) + n_suffix(n),
                        spline_table(n), call_type);
  }
  if (measures_lowest_query(n)) {
    register_gsl_spline("gsl_cspline/ct:4" + n_suffix(n) + kLowestQuerySuffix,
                        spline_table_lowest_query(n), 4);
  }
}

void register_chain_floor(std::int64_t n) {
  const std::string name = "chain_floor" + n_suffix(n);
  benchmark::RegisterBenchmark(name.c_str(), [n, name](benchmark::State& state) {
    const SplineTable t = spline_table(n);
    std::vector<double> expected, u;
    spline_setup(t, expected, u);
    std::vector<double> y2(static_cast<std::size_t>(n));
    const double* x = t.x.data();
    const double* uu = u.data();
    double* out = y2.data();
    const std::uint64_t allocations = allocation_count();
    for (auto _ : state) {
      keep(x);
      keep(uu);
      chain_floor(x, uu, out, y2.size());
      keep(out);
    }
    count_allocations(state, allocations);
    if (y2 != expected) fail(state, name, "the recurrences do not reproduce the setup");
  });
}

void register_snprintf_ramp_error() {
  const std::string name = "snprintf/ramp_error";
  benchmark::RegisterBenchmark(name.c_str(), [name](benchmark::State& state) {
    const std::string format = ramp_error_format();
    char buffer[512];
    double stage = kRampErrorStage, start = kRampErrorStart, end = kRampErrorEnd,
           bound = kRampErrorBound;
    int length = 0;
    const std::uint64_t allocations = allocation_count();
    for (auto _ : state) {
      keep(stage);
      keep(start);
      keep(end);
      keep(bound);
      length = std::snprintf(buffer, sizeof buffer, format.c_str(), stage, start, end, bound);
      keep(buffer);
    }
    count_allocations(state, allocations);
    // The 199 characters as the procedure stores them, one less for each of its eight escaped
    // line breaks, each pressure three characters wider than its conversion.
    if (length != 199 - 8 + 3 * (8 - 5)) {
      fail(state, name, "snprintf wrote " + std::to_string(length) + " characters");
    }
  });
}

}  // namespace su55bench
