// The setups a thread keeps between lookups: a lookup that finds its table kept gives what a
// lookup that sets the table up afresh gives, bit for bit, in every output, status and notice.
// Each sequence runs twice from the same seed: once as a host calls (tables kept, the fast paths
// answering where they may), once with the thread's kept setups held by the test around each
// call, so that every call sets its table up afresh in scratch storage and takes the plain path.
// The instances' tables lie in separate heap blocks, or in one array, 64-byte aligned at a fixed
// distance from each other, or packed one after another, as hosts lay them out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtimes count the heap; their header for it is not installed with GCC.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#include "kept_setups.h"
#include "procedure_catalogue.h"
#include "spline.h"
#include "support/constants.h"
#include "support/handlers.h"

namespace {

using su55::Integer;
using su55::KeptSetups;
using su55::testing::PrintEvent;
using su55::testing::RecordingPrintHandler;
using su55::testing::ScopedBinding;

using su55::testing::kNaN;
constexpr double kSentinel = -7.125e77;

// The largest table a thread keeps: four REALs a point in its kept block.
constexpr auto kKeptPoints = static_cast<Integer>(KeptSetups::kMostReals / 4);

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

enum class Layout { kSeparate, kAligned, kPacked };

// Where the instances' tables lie. Each instance has room for `capacity` elements in each table,
// so a count can change without the table moving, and two homes, so that it can move to other
// addresses with the same values.
class Tables {
 public:
  Tables(Layout layout, const std::vector<Integer>& capacities) : layout_(layout) {
    const std::size_t count = capacities.size();
    capacities_.assign(capacities.begin(), capacities.end());
    if (layout == Layout::kSeparate) {
      for (std::size_t i = 0; i < count; ++i) separate_.push_back(Separate(capacities[i]));
      return;
    }
    // One array. Aligned: every instance's abscissae on a 64-byte boundary, its ordinates a
    // fixed distance after them, and each instance a fixed distance after the one before.
    // Packed: the abscissae, the ordinates, then the next instance's abscissae.
    const Integer largest = *std::max_element(capacities.begin(), capacities.end());
    const Integer distance = (largest + 7) / 8 * 8;  // 64-byte multiples
    Integer at = 0;
    for (std::size_t i = 0; i < count; ++i) {
      offsets_.push_back(at);
      at += layout == Layout::kAligned ? 2 * distance : 2 * capacities[i];
      distances_.push_back(layout == Layout::kAligned ? distance : capacities[i]);
    }
    half_ = (at + 7) / 8 * 8;
    arena_.reset(new (std::align_val_t{64}) double[static_cast<std::size_t>(2 * half_)]);
    homes_.assign(count, 0);
  }

  double* x(std::size_t i) {
    if (layout_ == Layout::kSeparate) return separate_[i].x.data();
    return arena_.get() + homes_[i] * half_ + offsets_[i];
  }
  double* y(std::size_t i) {
    if (layout_ == Layout::kSeparate) return separate_[i].y.data();
    return x(i) + distances_[i];
  }
  Integer capacity(std::size_t i) const { return capacities_[i]; }

  // The same values at other addresses.
  void move(std::size_t i) {
    if (layout_ == Layout::kSeparate) {
      Separate moved = separate_[i];
      separate_[i] = std::move(moved);
      return;
    }
    const auto n = static_cast<std::size_t>(capacities_[i]);
    const double* old_x = x(i);
    const double* old_y = y(i);
    homes_[i] ^= 1;
    std::copy(old_x, old_x + n, x(i));
    std::copy(old_y, old_y + n, y(i));
  }

 private:
  struct Separate {
    explicit Separate(Integer capacity)
        : x(static_cast<std::size_t>(capacity)), y(static_cast<std::size_t>(capacity)) {}
    std::vector<double> x;
    std::vector<double> y;
  };
  struct AlignedDelete {
    void operator()(double* p) const { ::operator delete[](p, std::align_val_t{64}); }
  };

  Layout layout_;
  std::vector<Integer> capacities_;
  std::vector<Separate> separate_;
  std::unique_ptr<double[], AlignedDelete> arena_;
  Integer half_ = 0;
  std::vector<Integer> offsets_;
  std::vector<Integer> distances_;
  std::vector<int> homes_;
};

// One instance of the procedure in a model: its tables and their counts.
struct Instance {
  std::size_t index;
  Integer nx = 0;
  Integer ny = 0;
};

constexpr Integer kRoom = 8;  // elements beyond an instance's first count

// Fills an instance's tables with n points: mostly increasing with uneven steps, sometimes with
// repeated or decreasing abscissae, and with ordinates that include both zeros and NaN now and
// then.
void fill(std::mt19937_64& rng, Tables& tables, Instance& s, Integer n) {
  std::uniform_real_distribution<double> step(0.01, 2.0);
  std::uniform_real_distribution<double> ordinate(-10.0, 10.0);
  const int shape = std::uniform_int_distribution<int>(0, 19)(rng);
  double* x = tables.x(s.index);
  double* y = tables.y(s.index);
  double position = std::uniform_real_distribution<double>(-5.0, 5.0)(rng);
  for (Integer i = 0; i < tables.capacity(s.index); ++i) {
    x[i] = position;
    y[i] = ordinate(rng);
    if (shape == 0 && i % 7 == 3) continue;           // a repeated abscissa
    position += shape == 1 ? -step(rng) : step(rng);  // decreasing abscissae
  }
  if (shape == 2) y[n / 2] = kNaN;
  if (shape == 3) x[n / 3] = kNaN;
  s.nx = n;
  s.ny = n;
}

// The sizes of a sequence's tables.
enum class Sizes {
  kMixed,    // mostly those of process tables, now and then up to and beyond the largest kept
  kProcess,  // those of process tables alone
  kLarge,    // thousands of points, up to and beyond the largest kept table
  kFixed,    // one size for all
};

Integer random_count(std::mt19937_64& rng, Sizes sizes, Integer fixed) {
  if (sizes == Sizes::kFixed) return fixed;
  std::uniform_int_distribution<int> pick(0, 99);
  const int p = pick(rng);
  if (sizes == Sizes::kLarge) {
    if (p < 5) return kKeptPoints + std::uniform_int_distribution<Integer>(-2, 50)(rng);
    return std::uniform_int_distribution<Integer>(2000, 12000)(rng);
  }
  // Around the sizes where the first kept block and then the pool's growth change what a new
  // table costs.
  if (p < 5) return std::uniform_int_distribution<Integer>(1, 3)(rng);
  if (p < 30) return std::uniform_int_distribution<Integer>(12, 24)(rng);
  if (p < 95 || sizes == Sizes::kProcess)
    return std::uniform_int_distribution<Integer>(4, 200)(rng);
  if (p < 98) return std::uniform_int_distribution<Integer>(1000, 4000)(rng);
  return kKeptPoints + std::uniform_int_distribution<Integer>(1, 100)(rng);
}

// The derivative's step.
constexpr double kStep = su55::catalogue::constant(su55::catalogue::row("SU55IF_CBCSPLN"), "step");

// A query: a knot or next to one, inside an interval, a step from either end, outside, or NaN.
double random_query(std::mt19937_64& rng, Tables& tables, const Instance& s) {
  const double* x = tables.x(s.index);
  const Integer n = std::max<Integer>(1, std::min(s.nx, s.ny));
  const auto k = std::uniform_int_distribution<Integer>(0, n - 1)(rng);
  const double first = x[0];
  const double last = x[n - 1];
  switch (std::uniform_int_distribution<int>(0, 11)(rng)) {
    case 0:
      return x[k];
    case 10:  // the derivative's points on both sides of a knot
      return x[k] - 0.5 * kStep;
    case 11:
      return x[k] + 0.5 * kStep;
    case 1:
      return first + kStep;
    case 2:
      return last - kStep;
    case 3:
      return last - 0.5 * kStep;
    case 4:
      return first - 0.5;
    case 5:
      return last + 0.5;
    case 6:
      return std::uniform_int_distribution<int>(0, 20)(rng) == 0 ? kNaN : first;
    default:
      return k + 1 < tables.capacity(s.index) ? x[k] + 0.37 * (x[k + 1] - x[k]) : x[k];
  }
}

// Changes an instance as a host might between two calls: an element in place (to another value,
// to the other zero, to NaN), a count, or the whole table to other addresses.
void change(std::mt19937_64& rng, Tables& tables, Instance& s) {
  double* table =
      std::uniform_int_distribution<int>(0, 1)(rng) == 0 ? tables.x(s.index) : tables.y(s.index);
  const Integer n = std::max<Integer>(1, s.ny);
  const auto k = std::uniform_int_distribution<Integer>(0, n - 1)(rng);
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
      const Integer capacity = tables.capacity(s.index);
      s.ny = std::uniform_int_distribution<Integer>(1, capacity)(rng);
      s.nx = std::uniform_int_distribution<int>(0, 3)(rng) == 0
                 ? std::uniform_int_distribution<Integer>(1, capacity)(rng)
                 : s.ny;
      break;
    }
    default:
      tables.move(s.index);
      break;
  }
}

struct SequenceCase {
  const char* name;
  std::uint64_t seed;
  int instances;
  int calls;
  Sizes sizes = Sizes::kMixed;
  Integer fixed = 0;  // the size of kFixed
  Layout layout = Layout::kSeparate;
  bool in_turn = false;  // instances called in turn, as a bed's cells, rather than with a skew
};

// One sequence of lookups, with the kept setups held around each call or not.
std::vector<Result> run_sequence(const SequenceCase& c, bool plain) {
  std::mt19937_64 rng(c.seed);
  std::vector<Integer> counts;
  for (int i = 0; i < c.instances; ++i) counts.push_back(random_count(rng, c.sizes, c.fixed));
  std::vector<Integer> capacities;
  for (Integer n : counts) capacities.push_back(n + kRoom);
  Tables tables(c.layout, capacities);
  std::vector<Instance> all;
  for (int i = 0; i < c.instances; ++i) {
    all.push_back({static_cast<std::size_t>(i)});
    fill(rng, tables, all.back(), counts[static_cast<std::size_t>(i)]);
  }
  RecordingPrintHandler printer;
  ScopedBinding binding(&printer, nullptr);
  KeptSetups::ForgetThisThread();
  std::vector<Result> results;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int call = 0; call < c.calls; ++call) {
    // Instances are called with a skew, as cells of a bed share a few tables' shapes, or in turn.
    const double u = unit(rng);
    Instance& s =
        c.in_turn ? all[static_cast<std::size_t>(call) % all.size()]
                  : all[std::min(static_cast<std::size_t>(u * u * c.instances), all.size() - 1)];
    if (std::uniform_int_distribution<int>(0, c.in_turn ? 15 : 3)(rng) == 0) {
      change(rng, tables, s);
    }
    if (std::uniform_int_distribution<int>(0, 199)(rng) == 0) {
      fill(rng, tables, s,
           std::min(tables.capacity(s.index) - kRoom, random_count(rng, c.sizes, c.fixed)));
    }
    const double q = random_query(rng, tables, s);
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
    double* out = over_table ? tables.y(s.index) + s.ny / 2 : &value;
    printer.clear();
    {
      const KeptSetups::Hold held(plain ? KeptSetups::ForThisThread() : KeptSetups::None());
      SU55_CBCSPLN(tables.x(s.index), &s.nx, tables.y(s.index), &s.ny, &q, out, &status,
                   matrix.data(), &rows, &columns, &call_type);
    }
    Result r{bits(*out), status, {}, printer.events()};
    for (double m : matrix) r.matrix.push_back(bits(m));
    results.push_back(std::move(r));
  }
  return results;
}

class SplineCache : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SplineCache, KeptSetupsGiveTheResultsOfFreshSetups) {
  const SequenceCase& c = GetParam();
  const std::vector<Result> kept = run_sequence(c, false);
  const std::vector<Result> fresh = run_sequence(c, true);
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
    ::testing::Values(
        SequenceCase{"OneInstance", 1, 1, 3000}, SequenceCase{"FewInstances", 2, 4, 6000},
        // More instances than the directory holds, and more REALs than the pool holds: kept
        // setups give way and are set up again.
        SequenceCase{"ManyInstances", 3, 100, 15000},
        SequenceCase{"ManyInstancesAgain", 4, 300, 15000},
        // Tables of thousands of points, eight instances in turn: more than a thread keeps at
        // once, so kept setups give way to each other.
        SequenceCase{"EightLargeInstances", 5, 8, 1500, Sizes::kLarge, 0, Layout::kSeparate, true},
        SequenceCase{"TwoLargeInstances", 6, 2, 1500, Sizes::kLarge, 0, Layout::kSeparate, true},
        // The sizes of process tables in one array.
        SequenceCase{"ManyInstancesAligned", 7, 100, 8000, Sizes::kProcess, 0, Layout::kAligned},
        SequenceCase{"ManyInstancesPacked", 8, 100, 8000, Sizes::kProcess, 0, Layout::kPacked},
        // Tables of one size called in turn, in each layout: as many as the directory holds, and
        // more than the pool holds (32 of 2000 points).
        SequenceCase{"ThirtyTwoOf16Aligned", 9, 32, 3000, Sizes::kFixed, 16, Layout::kAligned,
                     true},
        SequenceCase{"ThirtyTwoOf16Packed", 10, 32, 3000, Sizes::kFixed, 16, Layout::kPacked, true},
        SequenceCase{"SixtyFiveOf16Aligned", 11, 65, 3000, Sizes::kFixed, 16, Layout::kAligned,
                     true},
        SequenceCase{"SixteenOf100Aligned", 12, 16, 2000, Sizes::kFixed, 100, Layout::kAligned,
                     true},
        SequenceCase{"ThirtyTwoOf1000Packed", 13, 32, 1500, Sizes::kFixed, 1000, Layout::kPacked,
                     true},
        SequenceCase{"EightOf1000Separate", 14, 8, 1500, Sizes::kFixed, 1000, Layout::kSeparate,
                     true},
        SequenceCase{"SixteenOf2000Aligned", 15, 16, 1000, Sizes::kFixed, 2000, Layout::kAligned,
                     true},
        SequenceCase{"ThirtyTwoOf2000Packed", 16, 32, 1000, Sizes::kFixed, 2000, Layout::kPacked,
                     true}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return PrintToString(info.param); });

// The bytes the process holds from the heap, where the C library or the sanitizer tells them.
std::optional<std::size_t> allocated_bytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#else
  return std::nullopt;
#endif
}

// A table of n increasing points and a lookup of it with the derivative, as a host lays it out.
struct Lookup {
  explicit Lookup(Integer points) : n(points), x(points), y(points), row(2 * points + 1) {
    for (Integer i = 0; i < n; ++i) {
      x[static_cast<std::size_t>(i)] = 0.5 * static_cast<double>(i) + 0.01 * std::sin(i);
      y[static_cast<std::size_t>(i)] = std::cos(0.1 * static_cast<double>(i));
    }
    q = 0.5 * (x[static_cast<std::size_t>(n / 2)] + x[static_cast<std::size_t>(n / 2 + 1)]);
  }
  std::array<std::uint64_t, 3> operator()() {
    const Integer rows = 1;
    const Integer columns = 2 * n + 1;
    const Integer call_type = 4;
    double value = kSentinel;
    Integer status = 1;
    SU55_CBCSPLN(x.data(), &n, y.data(), &n, &q, &value, &status, row.data(), &rows, &columns,
                 &call_type);
    return {bits(value), bits(row.back()), static_cast<std::uint64_t>(status)};
  }
  Integer n;
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> row;
  double q;
};

// A thread that looks up many more tables than it keeps holds at most the stated bound, and the
// bound holds every table that fits it at once.
TEST(SplineCacheMemory, AThreadKeepsAtMostTheBound) {
  std::vector<Lookup> lookups;
  for (int i = 0; i < 40; ++i) lookups.emplace_back(2000);
  std::optional<std::size_t> before;
  std::optional<std::size_t> during;
  std::thread([&] {
    lookups[0]();  // the thread's own first allocations, beside its kept block's first
    before = allocated_bytes();
    for (Lookup& l : lookups) l();
    during = allocated_bytes();
  }).join();
  if (!before || !during) GTEST_SKIP() << "needs the heap's statistics (glibc or a sanitizer)";
  // The kept block, and the allocator's rounding of it to whole pages.
  EXPECT_LE(*during - *before, KeptSetups::kMostBytes + 8192);
  EXPECT_GE(*during - *before, KeptSetups::kMostBytes / 2);
  EXPECT_GE(kKeptPoints, 32000);
}

// A thread's kept block is released at its end.
TEST(SplineCacheMemory, AThreadsKeptBlockIsReleasedAtItsEnd) {
  std::vector<Lookup> lookups;
  for (int i = 0; i < 40; ++i) lookups.emplace_back(2000);
  const std::optional<std::size_t> before = allocated_bytes();
  std::thread([&] {
    for (Lookup& l : lookups) l();
  }).join();
  const std::optional<std::size_t> after = allocated_bytes();
  if (!before || !after) GTEST_SKIP() << "needs the heap's statistics (glibc or a sanitizer)";
  EXPECT_LE(*after, *before + 65536);
}

#if !defined(_WIN32)
// Lookups a thread makes at its very end, from the destructor of a thread-specific value of the
// host's own (the system calls the destructors of every key in rounds, in an order of its own):
// each gives the results of a thread that never looked up before, and none takes a block that
// outlives the thread. A block taken in a round is released in the next one, so the lookups
// stop before the system's last round (PTHREAD_DESTRUCTOR_ITERATIONS, at least 4); the thread
// sanitizer ends its own record of the thread in that last round, and a release there would be
// its code.
#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 2;
#else
constexpr int kRounds = 3;
#endif
struct EndOfThread {
  pthread_key_t key;
  int round = 0;
  std::array<std::array<std::uint64_t, 3>, kRounds> results{};
};

// Looks up, and sets the value again so that it runs in the next round too.
void at_thread_end(void* value) {
  auto* end = static_cast<EndOfThread*>(value);
  end->results[static_cast<std::size_t>(end->round)] = Lookup(5)();
  if (++end->round < kRounds) pthread_setspecific(end->key, end);
}

TEST(SplineCacheThreads, LookupsFromTheHostsKeyDestructorsGiveTheResultsOfAFreshThread) {
  std::array<std::uint64_t, 3> fresh{};
  std::thread([&] { fresh = Lookup(5)(); }).join();
  ASSERT_EQ(fresh[2], 1u);
  const std::optional<std::size_t> before = allocated_bytes();

  EndOfThread end;
  ASSERT_EQ(pthread_key_create(&end.key, &at_thread_end), 0);
  std::thread([&] {
    Lookup(2000)();  // the thread keeps a table's setup
    pthread_setspecific(end.key, &end);
  }).join();
  pthread_key_delete(end.key);

  ASSERT_EQ(end.round, kRounds);
  for (int r = 0; r < kRounds; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(end.results[static_cast<std::size_t>(r)], fresh);
  }
  if (const std::optional<std::size_t> after = allocated_bytes(); before && after) {
    EXPECT_LE(*after, *before + 16384);
  }
}
#endif

}  // namespace
