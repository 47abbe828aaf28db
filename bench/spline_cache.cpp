// The spline lookup as a host calls it: the same table at every call (its setup kept), a table
// that changes at every call, two, eight and up to 32 instances taking turns in three layouts,
// and many threads at once, beside the
// lookup that sets its table up on every call (the library before it kept setups, loaded from
// --su55_baseline_library), GSL with its setup done once and on every call, and the floor of
// reading the table. Also the derivative's accuracy against |q|, and the stack one lookup uses.
//
// Names: "spline_cache/<case>/n:<n>[/lowest_interval]" with <case> one of unchanged, changing,
// alternating, baseline, baseline_changing, gsl_eval, read_floor, unchanged_ct0, baseline_ct0,
// moving and moving_ct0 (the query between two points), random and random_ct0 (the query at
// random in the table), each also with the prefix prototype_ (the earlier prototype's design,
// bench/prototype_spline.cpp) and baseline_, eight (eight instances in turn), floor,
// memcmp_floor, first_on_thread, new_table, new_table_cold, first_block_on_thread, gsl_setup (see
// register_floors and register_first_lookups); "spline_cache/threads/n:<n>" and
// "spline_cache/threads_gsl_eval/n:<n>" run at 1 and 8 threads;
// "spline_cliffs/<layout>/k:<k>/n:<n>" and the same under "spline_cliffs_baseline" and
// "spline_cliffs_floor" (see register_cliffs); "spline_accuracy/<library>/B:<B>";
// "spline_stack/<path>".
#include <pthread.h>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_interp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "benchmarks.h"
#include "host.h"

namespace su55bench {
namespace {

constexpr double kLookup = 4.0;  // call type: the value, then the derivative

// The lookup's arguments for one instance: the two tables and the query, one output, a
// 1 x (2n + 1) row.
ArgumentList lookup_arguments(const SplineTable& table, double call_type = kLookup) {
  ArgumentList args;
  args.add_input(table.x);
  args.add_input(table.y);
  args.add_input({table.query});
  args.add_output(1);
  args.set_derivatives(1, static_cast<std::int64_t>(2 * table.x.size() + 1));
  args.set_call_type(call_type);
  args.set_status(0);
  return args;
}

std::string suffix(std::int64_t n, bool lowest) {
  return "/n:" + std::to_string(n) + (lowest ? kLowestQuerySuffix : "");
}

void count_allocations(benchmark::State& state, std::uint64_t since) {
  if (!counting_allocations()) return;
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocation_count() - since),
                                                benchmark::Counter::kAvgIterations);
}

// How the instances change between calls.
enum class Turn {
  kUnchanged,    // one instance, its table the same at every call
  kChanging,     // one instance, its middle ordinate changed in place before every call
  kAlternating,  // two instances with tables of their own, called in turn
  kMoving,       // one instance, its table the same, its query between two points in turn
  kRandom,       // one instance, its table the same, its query at random in the table
  kEight,        // eight instances with tables of their own, called in turn
};

// Queries at random in the table (drawn once, the same for every library), taken in turn.
std::vector<double> random_queries(const SplineTable& table) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> in(table.x.front(), table.x.back());
  std::vector<double> queries(1024);
  for (double& q : queries) q = in(rng);
  return queries;
}

// The same lookups for every library: the first call of each instance is made before the timing.
void register_lookups(const std::string& name, su55_procedure* procedure, std::int64_t n,
                      bool lowest, Turn turn, double call_type = kLookup) {
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    const SplineTable table = lowest ? spline_table_lowest_query(n) : spline_table(n);
    std::vector<ArgumentList> instances = {lookup_arguments(table, call_type)};
    const int count = turn == Turn::kAlternating ? 2 : turn == Turn::kEight ? 8 : 1;
    for (int i = 1; i < count; ++i) {
      SplineTable other = table;
      for (double& y : other.y) y = (1.0 + i) - y;
      instances.push_back(lookup_arguments(other, call_type));
    }
    for (ArgumentList& args : instances) args.call(procedure);
    double* changed = instances[0].input_values(2) + n / 2;
    const double values[2] = {*changed, *changed + 0.125};
    double* query = instances[0].input_values(3);
    const double queries[2] = {*query, *query + 0.25 * (table.x[1] - table.x[0])};
    const std::vector<double> at_random = random_queries(table);
    std::size_t k = 0;
    const std::uint64_t allocations = allocation_count();
    for (auto _ : state) {
      if (turn == Turn::kChanging) *changed = values[++k & 1];
      if (turn == Turn::kMoving) *query = queries[++k & 1];
      if (turn == Turn::kRandom) *query = at_random[++k & 1023];
      ArgumentList& args = instances[count > 1 ? ++k % count : 0];
      args.call(procedure);
    }
    count_allocations(state, allocations);
    for (const ArgumentList& args : instances) {
      if (args.status() != 0 || !std::isfinite(args.output(1)) ||
          (call_type != 0.0 && !std::isfinite(args.derivative(1, 2 * n + 1)))) {
        fail(state, name, "the lookup failed");
      }
    }
  });
}

// Threads calling at once, each with an instance of its own; the throughput of 8 threads over
// that of one is the scaling.
void register_threads(su55_procedure* procedure, std::int64_t n) {
  const std::string name = "spline_cache/threads" + suffix(n, false);
  benchmark::RegisterBenchmark(name.c_str(),
                               [=](benchmark::State& state) {
                                 ArgumentList args = lookup_arguments(spline_table(n));
                                 args.call(procedure);
                                 for (auto _ : state) args.call(procedure);
                                 state.SetItemsProcessed(state.iterations());
                                 if (args.status() != 0) fail(state, name, "the lookup failed");
                               })
      ->Threads(1)
      ->Threads(8)
      ->UseRealTime();
}

using GslSpline = std::unique_ptr<gsl_interp, decltype(&gsl_interp_free)>;

// GSL's cubic spline through the table `t`, set up once; the table must outlive it. Null, with
// `state` failed, when GSL cannot set it up.
GslSpline gsl_spline(benchmark::State& state, const std::string& name, const SplineTable& t) {
  const auto size = t.x.size();
  GslSpline interp(gsl_interp_alloc(gsl_interp_cspline, size), gsl_interp_free);
  if (!interp || gsl_interp_init(interp.get(), t.x.data(), t.y.data(), size) != GSL_SUCCESS) {
    fail(state, name, "the reference spline could not be set up");
    interp.reset();
  }
  return interp;
}

// The same threads evaluating GSL's spline, set up once per thread: work that shares nothing
// either, as the measure of how far the machine lets 8 threads scale.
void register_threads_reference(std::int64_t n) {
  const std::string name = "spline_cache/threads_gsl_eval" + suffix(n, false);
  benchmark::RegisterBenchmark(
      name.c_str(),
      [=](benchmark::State& state) {
        const SplineTable t = spline_table(n);
        const GslSpline interp = gsl_spline(state, name, t);
        if (!interp) return;
        double q = t.query;
        double value = 0.0;
        for (auto _ : state) {
          keep(q);
          value = gsl_interp_eval(interp.get(), t.x.data(), t.y.data(), q, nullptr) +
                  gsl_interp_eval_deriv(interp.get(), t.x.data(), t.y.data(), q, nullptr);
          keep(value);
        }
        state.SetItemsProcessed(state.iterations());
      })
      ->Threads(1)
      ->Threads(8)
      ->UseRealTime();
}

// GSL with its setup made once: what evaluating a kept spline costs there.
void register_gsl_eval(std::int64_t n, bool lowest) {
  const std::string name = "spline_cache/gsl_eval" + suffix(n, lowest);
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    const SplineTable t = lowest ? spline_table_lowest_query(n) : spline_table(n);
    const GslSpline interp = gsl_spline(state, name, t);
    if (!interp) return;
    double q = t.query;
    double value = 0.0, slope = 0.0;
    for (auto _ : state) {
      keep(q);
      value = gsl_interp_eval(interp.get(), t.x.data(), t.y.data(), q, nullptr);
      slope = gsl_interp_eval_deriv(interp.get(), t.x.data(), t.y.data(), q, nullptr);
      keep(value);
      keep(slope);
    }
    if (!std::isfinite(value) || !std::isfinite(slope)) fail(state, name, "GSL failed");
  });
}

// The floor of any lookup that checks its table: reading the 2n table values once, compared
// with a copy of them.
void register_read_floor(std::int64_t n) {
  const std::string name = "spline_cache/read_floor" + suffix(n, false);
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    const SplineTable t = spline_table(n);
    const SplineTable copy = t;
    const std::size_t bytes = t.x.size() * sizeof(double);
    const double* x = t.x.data();
    const double* y = t.y.data();
    int differ = 0;
    for (auto _ : state) {
      keep(x);
      keep(y);
      differ |= std::memcmp(x, copy.x.data(), bytes) | std::memcmp(y, copy.y.data(), bytes);
      keep(differ);
    }
    if (differ != 0) fail(state, name, "the copy differs");
  });
}

// Every bit of `count` REALs read once, sixteen bytes at a time into four independent
// accumulators (as fast as the loads go), folded into one word.
std::uint64_t read_once(const double* p, std::size_t count) {
  using Lane = std::uint64_t __attribute__((vector_size(16)));
  const auto load = [&](std::size_t i) {
    Lane v;
    std::memcpy(&v, p + i, sizeof v);
    return v;
  };
  Lane a = {0, 0}, b = a, c = a, d = a;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    a |= load(i);
    b |= load(i + 2);
    c |= load(i + 4);
    d |= load(i + 6);
  }
  const Lane all = a | b | c | d;
  std::uint64_t acc = all[0] | all[1];
  for (; i < count; ++i) {
    std::uint64_t v;
    std::memcpy(&v, p + i, sizeof v);
    acc |= v;
  }
  return acc;
}

// The two floors of a lookup of an unchanged table: one pass over the 2n + 1 inputs plus
// clearing the 2n + 1 cells of the derivative row ("floor"), and comparing x and y with a copy of
// them plus clearing the row ("memcmp_floor"), the least a check of every bit can do.
void register_floors(std::int64_t n) {
  const auto cells = static_cast<std::size_t>(2 * n + 1);
  benchmark::RegisterBenchmark(("spline_cache/floor" + suffix(n, false)).c_str(),
                               [=](benchmark::State& state) {
                                 const SplineTable t = spline_table(n);
                                 std::vector<double> inputs(t.x);
                                 inputs.insert(inputs.end(), t.y.begin(), t.y.end());
                                 inputs.push_back(t.query);
                                 std::vector<double> row(cells, 1.0);
                                 std::uint64_t seen = 0;
                                 for (auto _ : state) {
                                   const double* in = inputs.data();
                                   keep(in);
                                   const std::uint64_t acc = read_once(in, cells);
                                   double* out = row.data();
                                   keep(out);
                                   std::memset(out, 0, cells * sizeof(double));
                                   seen |= acc;
                                   keep(seen);
                                 }
                               });
  benchmark::RegisterBenchmark(
      ("spline_cache/memcmp_floor" + suffix(n, false)).c_str(), [=](benchmark::State& state) {
        const SplineTable t = spline_table(n);
        const SplineTable copy = t;
        const std::size_t bytes = t.x.size() * sizeof(double);
        std::vector<double> row(cells, 1.0);
        int differ = 0;
        for (auto _ : state) {
          const double* x = t.x.data();
          const double* y = t.y.data();
          keep(x);
          keep(y);
          differ |= std::memcmp(x, copy.x.data(), bytes) | std::memcmp(y, copy.y.data(), bytes);
          double* out = row.data();
          keep(out);
          std::memset(out, 0, cells * sizeof(double));
          keep(differ);
        }
        if (differ != 0) fail(state, "memcmp_floor", "the copy differs");
      });
}

// Touches 64 KiB of the calling thread's stack, as a thread that has done some work has.
[[gnu::noinline]] void use_stack() {
  volatile char block[64 * 1024];
  for (std::size_t i = 0; i < sizeof block; i += 512) block[i] = 1;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point begin) {
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

// The first lookup on a thread that has made none before (the thread's store is taken then), on
// a thread that has done its own work first: its allocations, the stack a host's solver uses.
void first_on_thread(benchmark::State& state, su55_procedure* procedure, std::int64_t n) {
  const SplineTable t = spline_table(n);
  for (auto _ : state) {
    double elapsed = 0.0;
    std::thread([&] {
      ArgumentList args = lookup_arguments(t);
      use_stack();
      const auto begin = Clock::now();
      args.call(procedure);
      elapsed = seconds(begin);
    }).join();
    state.SetIterationTime(elapsed);
  }
}

// The allocator's part of a first lookup on a fresh thread: the same thread as first_on_thread's,
// timing one request of the size of the kept block that lookup takes (as kept_setups.h lays it
// out: a head of 288 bytes, then units of 32 bytes, 3 for the entry and one per point, at least
// 22 in all) and the write of its head.
void first_block_on_thread(benchmark::State& state, std::int64_t n) {
  const std::size_t bytes = 288 + 32 * static_cast<std::size_t>(std::max<std::int64_t>(22, 3 + n));
  for (auto _ : state) {
    double elapsed = 0.0;
    std::thread([&] {
      ArgumentList args = lookup_arguments(spline_table(n));
      use_stack();
      const auto begin = Clock::now();
      void* block = std::malloc(bytes);
      std::memset(block, 0, 288);
      keep(block);
      elapsed = seconds(begin);
      std::free(block);
    }).join();
    state.SetIterationTime(elapsed);
  }
}

// The first lookup of a table on a thread that has made many: 256 tables in turn, more than a
// thread keeps, so that each call is its table's first. `cold`: the thread walks 64 KiB of its
// stack before each call, as the fresh thread does, so that the caches are as cold as its.
void new_table(benchmark::State& state, su55_procedure* procedure, std::int64_t n, bool cold) {
  const SplineTable t = spline_table(n);
  std::vector<ArgumentList> tables;
  for (int i = 0; i < 256; ++i) tables.push_back(lookup_arguments(t));
  for (ArgumentList& args : tables) args.call(procedure);
  std::size_t k = 0;
  for (auto _ : state) {
    ArgumentList& args = tables[++k % tables.size()];
    if (cold) use_stack();
    const auto begin = Clock::now();
    args.call(procedure);
    state.SetIterationTime(seconds(begin));
  }
}

// GSL setting up the same table, timed the same way.
void gsl_setup(benchmark::State& state, std::int64_t n) {
  const SplineTable t = spline_table(n);
  const GslSpline interp = gsl_spline(state, "gsl_setup", t);
  if (!interp) return;
  for (auto _ : state) {
    const auto begin = Clock::now();
    gsl_interp_init(interp.get(), t.x.data(), t.y.data(), t.x.size());
    state.SetIterationTime(seconds(begin));
  }
}

// The cost of a first lookup, timed call by call ("first_on_thread", "new_table",
// "new_table_cold"), with the prefix `library` ("" or "baseline_"), and beside them the
// allocator's part ("first_block_on_thread") and GSL's setup of the table ("gsl_setup").
void register_first_lookups(const std::string& library, su55_procedure* procedure, std::int64_t n) {
  const std::string s = suffix(n, false);
  // Each iteration starts a thread, which takes far longer than the lookup timed in it: a fixed
  // count keeps the run short.
  benchmark::RegisterBenchmark(
      ("spline_cache/" + library + "first_on_thread" + s).c_str(),
      [=](benchmark::State& state) { first_on_thread(state, procedure, n); })
      ->UseManualTime()
      ->Iterations(2000);
  for (const bool cold : {false, true}) {
    benchmark::RegisterBenchmark(
        ("spline_cache/" + library + (cold ? "new_table_cold" : "new_table") + s).c_str(),
        [=](benchmark::State& state) { new_table(state, procedure, n, cold); })
        ->UseManualTime();
  }
  if (!library.empty()) return;
  benchmark::RegisterBenchmark(("spline_cache/first_block_on_thread" + s).c_str(),
                               [=](benchmark::State& state) { first_block_on_thread(state, n); })
      ->UseManualTime()
      ->Iterations(2000);
  benchmark::RegisterBenchmark(("spline_cache/gsl_setup" + s).c_str(),
                               [=](benchmark::State& state) { gsl_setup(state, n); })
      ->UseManualTime();
}

// The derivative's accuracy far from zero: x = B + {0, 1, 2, 3}, y = e^k, q = B + 1.5. Every B
// shifts the same spline, so the exact slope is that of the table at B = 0, formed from the
// spline's piece on [1, 2]: (y2 - y1) + (s1 - s2) / 24 with s the second derivatives, which for
// this natural spline are s1 = (4 r1 - r2) / 15 * 6, s2 = (4 r2 - r1) / 15 * 6 with r the
// second differences of y.
double exact_slope() {
  const double e1 = std::exp(1.0), e2 = std::exp(2.0), e3 = std::exp(3.0);
  const double r1 = e2 - 2.0 * e1 + 1.0;
  const double r2 = e3 - 2.0 * e2 + e1;
  const double s1 = 6.0 * (4.0 * r1 - r2) / 15.0;
  const double s2 = 6.0 * (4.0 * r2 - r1) / 15.0;
  return (e2 - e1) + (s1 - s2) / 24.0;
}

void register_accuracy(const std::string& library, su55_procedure* procedure) {
  for (const char* base :
       {"0", "1e3", "1e4", "1e5", "1e6", "1e7", "3e7", "1e8", "2e8", "1e9", "1e12"}) {
    const std::string name = "spline_accuracy/" + library + "/B:" + base;
    const double b = std::strtod(base, nullptr);
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
      SplineTable t;
      for (int k = 0; k < 4; ++k) {
        t.x.push_back(b + k);
        t.y.push_back(std::exp(static_cast<double>(k)));
      }
      t.query = b + 1.5;
      ArgumentList args = lookup_arguments(t, 3.0);
      for (auto _ : state) args.call(procedure);
      const double slope = args.derivative(1, 9);
      const double exact = exact_slope();
      state.counters["rel_error"] = std::fabs(slope - exact) / exact;
      state.counters["status"] = static_cast<double>(args.status());
    })->Iterations(1);
  }
}

// The stack one lookup uses: the call runs on a thread whose stack is a block of our own,
// filled with a pattern first; what the call overwrote below the thread's own frame is its use.
struct StackProbe {
  su55_procedure* procedure;
  ArgumentList* args;
  unsigned char* low;          // the block's lowest byte
  std::uintptr_t before_call;  // the stack pointer's neighbourhood just before the call
};

void* probe(void* p) {
  auto* s = static_cast<StackProbe*>(p);
  unsigned char here;
  s->before_call = reinterpret_cast<std::uintptr_t>(&here);
  // The pattern from just below this frame down to the block's end.
  std::memset(s->low, 0xA5, s->before_call - 512 - reinterpret_cast<std::uintptr_t>(s->low));
  s->args->call(s->procedure);
  return nullptr;
}

void register_stack(const std::string& path, su55_procedure* procedure, SplineTable table,
                    double call_type) {
  const std::string name = "spline_stack/" + path;
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    constexpr std::size_t kStack = 256 * 1024;
    std::vector<unsigned char> block(kStack);
    ArgumentList args = lookup_arguments(table, call_type);
    StackProbe s{procedure, &args, block.data(), 0};
    std::size_t used = 0;
    for (auto _ : state) {
      pthread_attr_t attr;
      pthread_attr_init(&attr);
      pthread_attr_setstack(&attr, block.data(), kStack);
      pthread_t thread;
      if (pthread_create(&thread, &attr, probe, &s) != 0) {
        fail(state, name, "no thread");
        return;
      }
      pthread_join(thread, nullptr);
      pthread_attr_destroy(&attr);
      const unsigned char* p = block.data();
      while (*p == 0xA5) ++p;
      used = s.before_call - reinterpret_cast<std::uintptr_t>(p);
    }
    state.counters["stack_bytes"] = static_cast<double>(used);
  })->Iterations(1);
}

// k instances of n-point tables called in turn, each its table unchanged and its query in
// mid-table, as a host's model calls the cells of a bed: "<group>/<layout>/k:<k>/n:<n>".
// The layouts: every instance's inputs (x, y, q one after the other) in one array, 64-byte
// aligned at a fixed distance from each other ("aligned"); one after the other ("packed"); each in
// a heap block of its own ("heap"). Each instance has its output and its row of its own. Without
// a procedure, the memcmp floor of the same instances in the first layout: each instance's x and y
// compared with a copy of its own and its row cleared, what any lookup that checks its table
// does with k tables in turn.
void register_cliffs(const std::string& group, su55_procedure* procedure) {
  const auto layouts = procedure != nullptr ? std::vector<const char*>{"aligned", "packed", "heap"}
                                            : std::vector<const char*>{"aligned"};
  for (const char* layout : layouts) {
    for (std::int64_t n : {16, 100, 1000, 2000}) {
      for (int k : {1, 2, 4, 8, 16, 32}) {
        const std::string name =
            group + "/" + std::string(layout) + "/k:" + std::to_string(k) + suffix(n, false);
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
          const SplineTable t = spline_table(n);
          const std::int64_t inputs = 2 * n + 1;
          const std::int64_t stride =
              std::string_view(layout) == "aligned" ? (inputs + 7) / 8 * 8 : inputs;
          // One array for the first two layouts (64-byte aligned), one array each for the third.
          const std::size_t one = std::string_view(layout) == "heap"
                                      ? static_cast<std::size_t>(inputs)
                                      : static_cast<std::size_t>(stride * k + 8);
          struct AlignedDelete {
            void operator()(double* p) const { ::operator delete[](p, std::align_val_t{64}); }
          };
          std::vector<std::unique_ptr<double[], AlignedDelete>> arrays;
          for (int i = 0; i < (std::string_view(layout) == "heap" ? k : 1); ++i) {
            arrays.emplace_back(new (std::align_val_t{64}) double[one]);
          }
          struct Instance {
            double* inputs;
            std::int64_t offsets[3];
            double value[1];
            std::vector<double> row;
            std::vector<double> copy;  // of x and y, for the floor
          };
          std::vector<Instance> instances(static_cast<std::size_t>(k));
          for (int i = 0; i < k; ++i) {
            Instance& s = instances[static_cast<std::size_t>(i)];
            const bool heap = std::string_view(layout) == "heap";
            s.inputs = heap ? arrays[static_cast<std::size_t>(i)].get() : arrays[0].get();
            const std::int64_t at = heap ? 0 : stride * i;  // counted from 0
            for (std::int64_t j = 0; j < n; ++j) {
              s.inputs[at + j] = t.x[static_cast<std::size_t>(j)];
              s.inputs[at + n + j] = t.y[static_cast<std::size_t>(j)] + 0.001 * i;
            }
            s.inputs[at + 2 * n] = t.query;
            s.offsets[0] = at + 1;
            s.offsets[1] = at + n + 1;
            s.offsets[2] = at + 2 * n + 1;
            s.row.assign(static_cast<std::size_t>(inputs), 1.0);
            if (procedure == nullptr) s.copy.assign(s.inputs + at, s.inputs + at + 2 * n);
          }
          std::int64_t sizes[3] = {n, n, 1};
          std::int64_t output_sizes[1] = {1};
          std::int64_t output_offsets[1] = {1};
          std::int64_t status = 0, reserved = 0, workspace_size = 0, rows = 1, columns = inputs;
          double workspace[1] = {0.0};
          double call_type = kLookup;
          int differ = 0;
          const auto call = [&](Instance& s) {
            if (procedure == nullptr) {
              const double* x = s.inputs + s.offsets[0] - 1;
              const double* y = s.inputs + s.offsets[1] - 1;
              const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(double);
              keep(x);
              keep(y);
              differ |=
                  std::memcmp(x, s.copy.data(), bytes) | std::memcmp(y, s.copy.data() + n, bytes);
              double* out = s.row.data();
              keep(out);
              std::memset(out, 0, static_cast<std::size_t>(inputs) * sizeof(double));
              s.value[0] = 0.0;
              keep(differ);
              return;
            }
            procedure(s.inputs, sizes, s.value, output_sizes, s.offsets, output_offsets, &status,
                      &reserved, workspace, &workspace_size, s.row.data(), &rows, &columns,
                      &call_type);
          };
          for (Instance& s : instances) call(s);
          std::size_t next = 0;
          for (auto _ : state) {
            call(instances[next]);
            if (++next == instances.size()) next = 0;
          }
          if (differ != 0) fail(state, name, "a copy differs");
          for (const Instance& s : instances) {
            if (!std::isfinite(s.value[0]) || !std::isfinite(s.row.back()) || status != 0) {
              fail(state, name, "the lookup failed");
            }
          }
        });
      }
    }
  }
}

}  // namespace

void register_spline_cache(su55_procedure* baseline) {
  su55_procedure* current = entries().procedure("SU55IF_CBCSPLN");
  su55_procedure* prototype = entries().prototype_spline;
  if (current == nullptr) return;
  for (std::int64_t n : {16, 100, 1000}) {
    for (bool lowest : {false, true}) {
      const std::string s = suffix(n, lowest);
      register_lookups("spline_cache/unchanged" + s, current, n, lowest, Turn::kUnchanged);
      register_lookups("spline_cache/changing" + s, current, n, lowest, Turn::kChanging);
      register_lookups("spline_cache/alternating" + s, current, n, lowest, Turn::kAlternating);
      if (baseline != nullptr) {
        register_lookups("spline_cache/baseline" + s, baseline, n, lowest, Turn::kUnchanged);
        register_lookups("spline_cache/baseline_changing" + s, baseline, n, lowest,
                         Turn::kChanging);
      }
      register_gsl_eval(n, lowest);
    }
    register_read_floor(n);
    // The moving and the random query with both call types, beside the prototype's design and
    // the library they are compared with.
    const std::string mid = suffix(n, false);
    for (const auto& [what, turn] :
         {std::pair{"moving", Turn::kMoving}, std::pair{"random", Turn::kRandom}}) {
      const std::string name = what;
      for (const auto& [library, procedure] :
           {std::pair{std::string(), current}, std::pair{std::string("prototype_"), prototype},
            std::pair{std::string("baseline_"), baseline}}) {
        if (procedure == nullptr) continue;
        register_lookups("spline_cache/" + library + name + mid, procedure, n, false, turn);
        register_lookups("spline_cache/" + library + name + "_ct0" + mid, procedure, n, false, turn,
                         0.0);
      }
    }
  }
  for (std::int64_t n : {8, 16, 32, 48, 100, 1000, 2000}) {
    register_first_lookups("", current, n);
    if (baseline != nullptr) register_first_lookups("baseline_", baseline, n);
  }
  register_cliffs("spline_cliffs", current);
  register_cliffs("spline_cliffs_floor", nullptr);
  if (baseline != nullptr) register_cliffs("spline_cliffs_baseline", baseline);
  // Both call types over every size up to tables a host seldom has, beside both floors.
  for (std::int64_t n : {16, 100, 1000, 4000, 10000}) {
    for (bool lowest : {false, true}) {
      const std::string s = suffix(n, lowest);
      if (n > 1000) {
        register_lookups("spline_cache/unchanged" + s, current, n, lowest, Turn::kUnchanged);
        if (baseline != nullptr) {
          register_lookups("spline_cache/baseline" + s, baseline, n, lowest, Turn::kUnchanged);
        }
        register_gsl_eval(n, lowest);
      }
      register_lookups("spline_cache/unchanged_ct0" + s, current, n, lowest, Turn::kUnchanged, 0.0);
      if (baseline != nullptr) {
        register_lookups("spline_cache/baseline_ct0" + s, baseline, n, lowest, Turn::kUnchanged,
                         0.0);
      }
    }
    register_floors(n);
  }
  // Eight instances of 2000-point tables in turn, beside one.
  register_lookups("spline_cache/unchanged/n:2000", current, 2000, false, Turn::kUnchanged);
  register_lookups("spline_cache/eight/n:2000", current, 2000, false, Turn::kEight);
  if (baseline != nullptr) {
    register_lookups("spline_cache/baseline_eight/n:2000", baseline, 2000, false, Turn::kEight);
  }
  register_threads(current, 100);
  register_threads_reference(100);
  register_accuracy("current", current);
  if (baseline != nullptr) register_accuracy("baseline", baseline);
  SplineTable failing = spline_table(100);
  failing.query = failing.x.back() + 1.0;  // the derivative's notice
  register_stack("ct:4/n:100", current, spline_table(100), kLookup);
  register_stack("ct:4/n:2048", current, spline_table(2048), kLookup);
  register_stack("ct:4/n:100/notice", current, failing, kLookup);
}

}  // namespace su55bench
