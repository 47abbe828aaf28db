// The setups a thread keeps between lookups: a lookup that finds its table kept gives what a
// lookup that sets the table up afresh gives, bit for bit, in every output, status and notice.
// Each sequence runs twice from the same seed: once as a host calls (tables kept), once with every
// kept setup forgotten before each call (every table set up afresh).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "spline.h"
#include "support/constants.h"
#include "support/handlers.h"

namespace {

using su55::Integer;
using su55::testing::PrintEvent;
using su55::testing::RecordingPrintHandler;
using su55::testing::ScopedBinding;

using su55::testing::kNaN;
constexpr double kSentinel = -7.125e77;

std::uint64_t bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

// Everything one lookup leaves behind.
struct Result {
  std::uint64_t value;
  Integer status;
  std::vector<std::uint64_t> matrix;  // every element of the matrix, as bits
  std::vector<PrintEvent> events;
  bool operator==(const Result&) const = default;
};

// One instance of the procedure in a model: its tables live in arrays with room to grow, so a
// count can change without the table moving.
struct Instance {
  std::vector<double> x;
  std::vector<double> y;
  Integer nx = 0;
  Integer ny = 0;
};

constexpr std::size_t kRoom = 8;  // elements beyond the largest count

// A table of n points: mostly increasing with uneven steps, sometimes with repeated or
// decreasing abscissae, and with ordinates that include both zeros and NaN now and then.
Instance make_instance(std::mt19937_64& rng, Integer n) {
  Instance s;
  std::uniform_real_distribution<double> step(0.01, 2.0);
  std::uniform_real_distribution<double> ordinate(-10.0, 10.0);
  std::uniform_int_distribution<int> kind(0, 19);
  const int shape = kind(rng);
  double position = std::uniform_real_distribution<double>(-5.0, 5.0)(rng);
  for (Integer i = 0; i < n + static_cast<Integer>(kRoom); ++i) {
    s.x.push_back(position);
    s.y.push_back(ordinate(rng));
    if (shape == 0 && i % 7 == 3) continue;           // a repeated abscissa
    position += shape == 1 ? -step(rng) : step(rng);  // decreasing abscissae
  }
  if (shape == 2) s.y[static_cast<std::size_t>(n / 2)] = kNaN;
  if (shape == 3) s.x[static_cast<std::size_t>(n / 3)] = kNaN;
  s.nx = n;
  s.ny = n;
  return s;
}

Integer random_count(std::mt19937_64& rng) {
  // Mostly the sizes of process tables, around the size where the lookup starts to search
  // before it builds the spline, and now and then up to and beyond the largest kept table.
  std::uniform_int_distribution<int> pick(0, 99);
  const int p = pick(rng);
  if (p < 5) return std::uniform_int_distribution<Integer>(1, 3)(rng);
  if (p < 30) return std::uniform_int_distribution<Integer>(12, 20)(rng);
  if (p < 95) return std::uniform_int_distribution<Integer>(4, 200)(rng);
  if (p < 98)
    return std::uniform_int_distribution<Integer>(1000, su55::spline::kAutomaticPoints)(rng);
  return su55::spline::kAutomaticPoints + std::uniform_int_distribution<Integer>(1, 100)(rng);
}

// Large tables: above the store's own elimination vector, up to and beyond the largest table a
// thread keeps, so that eight of them are more than a thread keeps at once.
Integer random_large_count(std::mt19937_64& rng) {
  constexpr auto kLargest = static_cast<Integer>(su55::spline::kKeptReals / 4);
  if (std::uniform_int_distribution<int>(0, 19)(rng) == 0) {
    return kLargest + std::uniform_int_distribution<Integer>(-2, 50)(rng);
  }
  return std::uniform_int_distribution<Integer>(su55::spline::kAutomaticPoints - 50, 12000)(rng);
}

// A query: a knot or next to one, inside an interval, a step from either end, outside, or NaN.
double random_query(std::mt19937_64& rng, const Instance& s) {
  const Integer n = std::max<Integer>(1, std::min(s.nx, s.ny));
  const auto k = static_cast<std::size_t>(std::uniform_int_distribution<Integer>(0, n - 1)(rng));
  const double first = s.x[0];
  const double last = s.x[static_cast<std::size_t>(n - 1)];
  switch (std::uniform_int_distribution<int>(0, 11)(rng)) {
    case 0:
      return s.x[k];
    case 10:  // the derivative's points on both sides of a knot
      return s.x[k] - 0.5e-06;
    case 11:
      return s.x[k] + 0.5e-06;
    case 1:
      return first + 1e-06;
    case 2:
      return last - 1e-06;
    case 3:
      return last - 0.5e-06;
    case 4:
      return first - 0.5;
    case 5:
      return last + 0.5;
    case 6:
      return std::uniform_int_distribution<int>(0, 20)(rng) == 0 ? kNaN : first;
    default:
      return k + 1 < s.x.size() ? s.x[k] + 0.37 * (s.x[k + 1] - s.x[k]) : s.x[k];
  }
}

// Changes an instance as a host might between two calls: an element in place (to another value,
// to the other zero, to NaN), a count, or the whole table to new arrays.
void change(std::mt19937_64& rng, Instance& s) {
  std::vector<double>& table = std::uniform_int_distribution<int>(0, 1)(rng) == 0 ? s.x : s.y;
  const Integer n = std::max<Integer>(1, s.ny);
  const auto k = static_cast<std::size_t>(std::uniform_int_distribution<Integer>(0, n - 1)(rng));
  switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
    case 0:
      table[k] += 1e-3;
      break;
    case 1:
      table[k] = std::bit_cast<double>(bits(table[k]) ^ 1);  // the last bit only
      break;
    case 2:
      table[k] = bits(table[k]) == bits(0.0) ? -0.0 : 0.0;
      break;
    case 3:
      table[k] = std::uniform_int_distribution<int>(0, 1)(rng) == 0
                     ? kNaN
                     : std::bit_cast<double>(bits(kNaN) | 1);  // another NaN
      break;
    case 4: {  // another count within the room; the abscissa count now and then differs
      const auto capacity = static_cast<Integer>(s.y.size());
      s.ny = std::uniform_int_distribution<Integer>(1, capacity)(rng);
      s.nx = std::uniform_int_distribution<int>(0, 3)(rng) == 0
                 ? std::uniform_int_distribution<Integer>(1, capacity)(rng)
                 : s.ny;
      break;
    }
    default: {  // the same values in new arrays
      std::vector<double> x(s.x);
      std::vector<double> y(s.y);
      s.x.swap(x);
      s.y.swap(y);
      break;
    }
  }
}

// One sequence of lookups over `instances` instances, with the kept setups forgotten before each
// call or not.
std::vector<Result> run_sequence(std::uint64_t seed, int instances, int calls, bool forget,
                                 bool large) {
  std::mt19937_64 rng(seed);
  const auto count = [&] { return large ? random_large_count(rng) : random_count(rng); };
  std::vector<Instance> all;
  for (int i = 0; i < instances; ++i) all.push_back(make_instance(rng, count()));
  RecordingPrintHandler printer;
  ScopedBinding binding(&printer, nullptr);
  su55::spline::forget_setups();
  std::vector<Result> results;
  // Instances are called with a skew, as cells of a bed share a few tables' shapes.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int c = 0; c < calls; ++c) {
    // Large instances take turns evenly, as the cells of a bed that share none of their tables.
    const double u = unit(rng);
    Instance& s = large
                      ? all[static_cast<std::size_t>(c) % all.size()]
                      : all[std::min(static_cast<std::size_t>(u * u * instances), all.size() - 1)];
    if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) change(rng, s);
    if (std::uniform_int_distribution<int>(0, 199)(rng) == 0) {
      s = make_instance(rng, count());
    }
    const double q = random_query(rng, s);
    const Integer call_types[] = {0, 3, 4, 4, 4, 1};
    const Integer call_type =
        call_types[std::uniform_int_distribution<std::size_t>(0, std::size(call_types) - 1)(rng)];
    const Integer rows = std::uniform_int_distribution<int>(0, 9)(rng) == 0 ? 2 : 1;
    const Integer columns = s.nx + s.ny + 1;
    std::vector<double> matrix(static_cast<std::size_t>(rows * columns), kSentinel);
    double value = kSentinel;
    Integer status = -99;
    // Now and then the output is laid over an ordinate, as a careless host might.
    const bool over_table = std::uniform_int_distribution<int>(0, 49)(rng) == 0;
    double* out = over_table ? &s.y[static_cast<std::size_t>(s.ny / 2)] : &value;
    printer.clear();
    if (forget) su55::spline::forget_setups();
    SU55_CBCSPLN(s.x.data(), &s.nx, s.y.data(), &s.ny, &q, out, &status, matrix.data(), &rows,
                 &columns, &call_type);
    Result r{bits(*out), status, {}, printer.events()};
    for (double m : matrix) r.matrix.push_back(bits(m));
    results.push_back(std::move(r));
  }
  return results;
}

struct SequenceCase {
  const char* name;
  std::uint64_t seed;
  int instances;
  int calls;
  bool large = false;
};

class SplineCache : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SplineCache, KeptSetupsGiveTheResultsOfFreshSetups) {
  const SequenceCase& c = GetParam();
  const std::vector<Result> kept = run_sequence(c.seed, c.instances, c.calls, false, c.large);
  const std::vector<Result> fresh = run_sequence(c.seed, c.instances, c.calls, true, c.large);
  ASSERT_EQ(kept.size(), fresh.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    ASSERT_EQ(kept[i].value, fresh[i].value) << "call " << i;
    ASSERT_EQ(kept[i].status, fresh[i].status) << "call " << i;
    ASSERT_EQ(kept[i].matrix, fresh[i].matrix) << "call " << i;
    ASSERT_EQ(kept[i].events, fresh[i].events) << "call " << i;
  }
}

std::string PrintToString(const SequenceCase& c) {
  return c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, SplineCache,
    ::testing::Values(SequenceCase{"OneInstance", 1, 1, 3000},
                      SequenceCase{"FewInstances", 2, 4, 6000},
                      // More instances than the directory holds, and more REALs than the pool
                      // holds: kept setups give way and are set up again.
                      SequenceCase{"ManyInstances", 3, 100, 15000},
                      SequenceCase{"ManyInstancesAgain", 4, 300, 15000},
                      // Tables above 2048 points, eight instances interleaved: more than a
                      // thread keeps at once, so kept setups give way to each other.
                      SequenceCase{"EightLargeInstances", 5, 8, 1500, true},
                      SequenceCase{"TwoLargeInstances", 6, 2, 1500, true}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return PrintToString(info.param); });

// The kernel-level setup shares the store's elimination vector with the lookup; a setup between
// two lookups of a kept table leaves the kept setup intact.
TEST(SplineCacheSetup, SetupBetweenLookupsLeavesTheKeptSetupAlone) {
  std::mt19937_64 rng(11);
  Instance s = make_instance(rng, 50);
  std::sort(s.x.begin(), s.x.end());
  const double q = 0.5 * (s.x[20] + s.x[21]);
  const Integer rows = 1;
  const Integer columns = 101;
  const Integer call_type = 4;
  const auto lookup = [&] {
    std::vector<double> matrix(columns, kSentinel);
    double value = kSentinel;
    Integer status = -99;
    SU55_CBCSPLN(s.x.data(), &s.nx, s.y.data(), &s.ny, &q, &value, &status, matrix.data(), &rows,
                 &columns, &call_type);
    return std::pair(bits(value), bits(matrix.back()));
  };
  su55::spline::forget_setups();
  const auto first = lookup();
  Instance other = make_instance(rng, 2000);
  std::vector<double> y2(2000);
  const Integer n = 2000;
  SU55_SPLINESETUP(other.x.data(), other.y.data(), y2.data(), &n);
  EXPECT_EQ(lookup(), first);
}

TEST(SplineCacheSetup, StoreSizeIsTheStatedBound) {
  // The directory with its own block, the elimination vector and the pool, with a little for the
  // bookkeeping.
  const std::size_t reals = su55::spline::kKeptReals + su55::spline::kStoreBlockReals +
                            static_cast<std::size_t>(su55::spline::kAutomaticPoints);
  EXPECT_GE(su55::spline::thread_store_bytes(), reals * sizeof(double));
  EXPECT_LE(su55::spline::thread_store_bytes(), reals * sizeof(double) + 4096);
  EXPECT_LE(su55::spline::thread_store_bytes(), su55::spline::kThreadBytes);
  EXPECT_LE(su55::spline::kThreadBytes, std::size_t{1} << 20);
}

// One lookup with the derivative on a five-point table: the bits of its value and slope, and its
// status.
std::array<std::uint64_t, 3> small_lookup() {
  const std::vector<double> x{0.0, 1.0, 2.5, 3.0, 4.0};
  const std::vector<double> y{0.0, 1.0, 4.0, 9.0, 8.0};
  const Integer n = 5;
  const double q = 1.7;
  const Integer rows = 1;
  const Integer columns = 11;
  const Integer call_type = 4;
  std::vector<double> matrix(columns, kSentinel);
  double value = kSentinel;
  Integer status = 1;
  SU55_CBCSPLN(x.data(), &n, y.data(), &n, &q, &value, &status, matrix.data(), &rows, &columns,
               &call_type);
  return {bits(value), bits(matrix.back()), static_cast<std::uint64_t>(status)};
}

// A thread's store is released at its end.
TEST(SplineCacheThreads, AThreadsStoreIsReleasedAtItsEnd) {
  const std::size_t before = su55::spline::stores_held();
  std::size_t during = 0;
  std::thread([&] {
    small_lookup();
    during = su55::spline::stores_held();
  }).join();
  EXPECT_EQ(during, before + 1);
  EXPECT_EQ(su55::spline::stores_held(), before);
}

#if !defined(_WIN32)
// Lookups a thread makes at its very end, from the destructor of a thread-specific value of the
// host's own, before and after the library has released the thread's store (the system calls the
// destructors of every key in rounds, in an order of its own): each gives the results of a thread
// that never looked up before, and none takes a store that would outlive the thread.
// The system runs PTHREAD_DESTRUCTOR_ITERATIONS (at least 4) rounds; a lookup in the last one
// would take a store that no later round releases. The thread sanitizer ends its own record of
// the thread in that round, after which the thread may run no instrumented code.
#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 3;
#else
constexpr int kRounds = 4;
#endif
struct EndOfThread {
  pthread_key_t key;
  int round = 0;
  std::array<std::array<std::uint64_t, 3>, kRounds> results{};
};

// Looks up, and sets the value again so that it runs in every round.
void at_thread_end(void* value) {
  auto* end = static_cast<EndOfThread*>(value);
  end->results[static_cast<std::size_t>(end->round)] = small_lookup();
  if (++end->round < kRounds) pthread_setspecific(end->key, end);
}

TEST(SplineCacheThreads, LookupsFromTheHostsKeyDestructorsGiveTheResultsOfAFreshThread) {
  std::array<std::uint64_t, 3> fresh{};
  std::thread([&] { fresh = small_lookup(); }).join();
  ASSERT_EQ(fresh[2], 1u);
  const std::size_t before = su55::spline::stores_held();

  EndOfThread end;
  ASSERT_EQ(pthread_key_create(&end.key, &at_thread_end), 0);
  std::thread([&] {
    small_lookup();  // the thread keeps the table's setup
    pthread_setspecific(end.key, &end);
  }).join();
  pthread_key_delete(end.key);

  ASSERT_EQ(end.round, kRounds);
  for (int r = 0; r < kRounds; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(end.results[static_cast<std::size_t>(r)], fresh);
  }
  EXPECT_EQ(su55::spline::stores_held(), before);
}
#endif

}  // namespace
