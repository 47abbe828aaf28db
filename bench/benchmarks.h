// The benchmark groups and what they share. Names follow one scheme, which the report script
// reads: "<procedure>/ct:<call type>[/n:<table size>][/<message>]" for the library's
// procedures, and "bare_call", "gsl_cspline/ct:<c>/n:<n>", "chain_floor/n:<n>" and
// "snprintf/ramp_error" for the references.
#ifndef SU55_BENCH_BENCHMARKS_H
#define SU55_BENCH_BENCHMARKS_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "su55/procedure_args.h"

namespace su55bench {

// Marks the benchmark as failed: the run's result is wrong or could not be checked. The program
// exits with a failure status when any benchmark failed.
void fail(benchmark::State& state, const std::string& name, const std::string& why);
int failures();

// A smooth table with unevenly spaced abscissae, and a query inside it, away from the knots
// and from both ends, so that every call type takes its ordinary path.
struct SplineTable {
  std::vector<double> x, y;
  double query = 0.0;
};
SplineTable spline_table(std::int64_t n);
// The same table with its query in the lowest interval, where the lookup's back-substitution
// runs all the way down (the query of spline_table sits mid-table).
SplineTable spline_table_lowest_query(std::int64_t n);
// The name suffix of the variant with the query in the lowest interval.
inline constexpr char kLowestQuerySuffix[] = "/lowest_interval";
// Table sizes at which that variant is measured too.
inline bool measures_lowest_query(std::int64_t n) {
  return n >= 100;
}

// The pieces of a ramp error message (stage 3, Pstart 1, Pend 2, Pbound 0.5).
inline constexpr double kRampErrorStage = 3.0;
inline constexpr double kRampErrorStart = 1.0;
inline constexpr double kRampErrorEnd = 2.0;
inline constexpr double kRampErrorBound = 0.5;

// Registration, group by group, in the order of the report.
void register_bare_call();
void register_procedures();
void register_spline(std::int64_t n);
void register_gsl_spline(std::int64_t n);
void register_chain_floor(std::int64_t n);
// The spline lookup with its setups kept, beside `baseline` (an earlier build's lookup; null
// when none was loaded), GSL and the floor of reading the table.
void register_spline_cache(su55_procedure* baseline);
void register_messages();
void register_snprintf_ramp_error();
// Several host threads at once: "threads/<procedure>/ct:<c>[/<message>]/threads:<n>".
void register_threads();
// `su55 run` of the demo over `steps` steps with `command` and, unless empty, `baseline` (an
// earlier build of the command), both loading `library`: "scenario_run/<format>/<command>".
void register_scenario_runs(const std::string& command, const std::string& baseline,
                            const std::string& library, std::size_t steps);
// The imported-function module at `module`: "ampl/<function>/<value|gradient|hessian>[/<case>]".
// False when the module cannot be loaded.
bool register_ampl(const std::string& module);

}  // namespace su55bench

#endif  // SU55_BENCH_BENCHMARKS_H
