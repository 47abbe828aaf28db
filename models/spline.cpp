// Cubic spline table lookup.
//
// A host calls the lookup with the same table again and again, so each thread keeps the natural
// spline's second derivatives of the tables it has seen, keyed by the tables' addresses and point
// count and checked against a copy of the table's bits on every call: any changed element, count
// or address sets the table up afresh, and results are those of a setup on every call, bit for
// bit. A lookup that sets a table up carries the back-substitution down only as far as its
// evaluations read, and a later lookup that reads further down sets the table up again.
// The arithmetic of each formula is carried out exactly as written (the same operations on the
// same operands in the same order), so results are reproducible bit for bit; the setup only
// avoids computing a value twice and pairs independent divisions, each still rounded as a
// division of its own. No division is replaced by a multiplication with a reciprocal.
#include "spline.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include <pthread.h>

#include "su55/kernel/kernel.h"  // call types, DerivativeMatrix
#include "suprint.h"             // SuPrintF

using su55::DerivativeMatrix;
using su55::Integer;
using su55::spline::kAutomaticPoints;

namespace {

// Step of the difference quotients, and the double step (one constant, not two additions).
constexpr double kStep = 1e-06;
constexpr double kDoubleStep = 2e-06;

constexpr const auto& kInputOutside =
    su55::catalogue::kTerminatedText<su55::catalogue::kSplineInputOutside>.chars;
constexpr const auto& kPerturbedOutside =
    su55::catalogue::kTerminatedText<su55::catalogue::kSplinePerturbedOutside>.chars;
constexpr const auto& kNotIncreasing =
    su55::catalogue::kTerminatedText<su55::catalogue::kSplineNotIncreasing>.chars;

// The kernel's message buffer: a padded text handed to SuPrintF with its full length.
constexpr std::size_t kMessageLength = 45;
static_assert(sizeof kInputOutside - 1 <= kMessageLength);
static_assert(sizeof kPerturbedOutside - 1 <= kMessageLength);
static_assert(sizeof kNotIncreasing - 1 <= kMessageLength);

// From this many points on, the lookup searches its intervals before it builds the spline. In
// smaller tables the back-substitution is only a few steps, and searching first (which keeps the
// intervals in memory until the spline is built) costs more than it saves.
constexpr Integer kSearchFirstPoints = 16;

// The one INTEGER 0 that serves as message code and as every unused value reference.
constexpr std::int64_t kZero = 0;

// The quotients a0 / d0 and a1 / d1. Where the compiler offers vector arithmetic both come from
// one paired division: each lane is an IEEE division of its own, so the bits are those of two
// separate divisions, for about the divider's time of one.
#if defined(__GNUC__)
using Pair = double __attribute__((vector_size(16)));
inline void divide(double a0, double a1, double d0, double d1, double& q0, double& q1) noexcept {
  const Pair quotient = Pair{a0, a1} / Pair{d0, d1};
  q0 = quotient[0];
  q1 = quotient[1];
}
#else
inline void divide(double a0, double a1, double d0, double d1, double& q0, double& q1) noexcept {
  q0 = a0 / d0;
  q1 = a1 / d1;
}
#endif

// `vectors` scratch vectors of n REALs (n > 0) in one block from the heap, for the tables a
// thread does not keep; null when the heap cannot supply them (or their size is beyond any
// address space).
std::unique_ptr<double[]> heap_vectors(Integer n, int vectors) noexcept {
  const Integer limit =
      std::numeric_limits<std::ptrdiff_t>::max() / (vectors * Integer{sizeof(double)});
  if (n > limit) return nullptr;
  return std::unique_ptr<double[]>(
      new (std::nothrow) double[static_cast<std::size_t>(n * vectors)]);
}

// Where a setup that is kept copies the table it reads, and whether the table's abscissae are
// strictly increasing (see second_derivatives).
struct Keeping {
  double* x = nullptr;  // n REALs each
  double* y = nullptr;
  bool ordered = false;
};

// One kept setup: the key (the tables' addresses and the point count) and its block of REALs from
// the heap: the copy of x[0..n-1], the copy of y[0..n-1], y2[0..n-1] and the elimination vector
// u[0..n-1] of its setups. With the vector in the block, the store itself stays small. An entry
// has no initial values of its own: the store clears a set's entries when it first uses the set
// (Kept{} is the unused entry), so that a thread's first lookup clears one set, not the directory.
struct Kept {
  const double* x;
  const double* y;
  Integer n;  // 0: unused
  double* block;
  std::uint64_t used;  // the store's clock at the last lookup that read it
  std::uint32_t size;  // of the block, in REALs
  // y2[0] and y2[lowest..n-1] are those of the whole solve; the entries between hold the
  // elimination's intermediate values.
  std::int32_t lowest;
  std::int32_t recent;  // the klo of the interval the last lookup found (a hint only)
  bool ordered;         // x[0] < x[1] < ... < x[n-1], none of them NaN
};

// The results of one lookup in a kept setup, given again to the next lookup of the same setup at
// the same query (bits) and abscissa count, as a host asks again at a point it has reached: the
// value where it was computed, the derivative where a scheme gave it. Only results that are
// functions of the tables and the query alone are recalled (see SU55_CBCSPLN).
// Only `entry` is set when the store is made: the other members are read only where it names a
// kept setup, and every assignment that names one sets them all.
struct Recall {
  const Kept* entry = nullptr;  // null: nothing to recall
  std::uint64_t q;
  Integer nx;
  double value;
  double derivative;
  bool has_value;
  bool has_derivative;

  // Holds the results of a lookup of `at` at query bits `bits` and abscissa count `count`: those
  // already held for the same, or none yet.
  void hold(const Kept* at, std::uint64_t bits, Integer count) noexcept {
    if (entry == at && q == bits && nx == count) return;
    *this = {};
    entry = at;
    q = bits;
    nx = count;
  }
};

constexpr std::size_t kRecalls = 8;

// The directory: kSets sets of kWays entries; a key lives in the set its hash names.
constexpr std::size_t kSets = 16;
constexpr std::size_t kWays = su55::spline::kKeptTables / kSets;
static_assert(kSets * kWays == su55::spline::kKeptTables);

// The largest table a thread keeps: its block must fit into the REALs kept setups may hold.
constexpr Integer kKeptPoints = static_cast<Integer>(su55::spline::kKeptReals / 4);
static_assert(su55::spline::kKeptReals <= std::numeric_limits<std::int32_t>::max());

// One thread's kept setups. A key is looked for among the kWays entries of its set only. A new
// table takes an unused entry of its set, or the one of the set read least recently; its block
// is the store's own when the table fits it and no other kept setup holds it, or else is taken
// from the heap, and while the heap's blocks would then hold more than kKeptReals REALs, the kept
// setup read least recently of all gives way. A table set up afresh at the same addresses
// and count keeps its entry and block. Only the sets named in `cleared` have been cleared; the
// entries of the others are never read.
struct Store {
  Kept kept[kSets][kWays];
  std::uint32_t cleared = 0;  // bit s: set s has been cleared
  static_assert(kSets <= 32);
  Store* previous = nullptr;  // the other threads' stores (see Registry)
  Store* next = nullptr;
  std::size_t reals = 0;  // held by the blocks
  std::uint64_t clock = 0;
  bool busy = false;  // a lookup of the thread is in progress (see lookup_store)
  // The results that may be given again: of the last lookup of each kept setup, as far as they
  // share no slot. A setup's slot is its entry's offset in the directory in units of 8 bytes,
  // modulo kRecalls: with an entry an odd number of such units long, entries i and j share a
  // slot exactly when i and j are equal modulo kRecalls, and the slot takes no division.
  Recall recalls[kRecalls];

  Recall& recall_of(const Kept& k) noexcept {
    const auto offset =
        reinterpret_cast<std::uintptr_t>(&k) - reinterpret_cast<std::uintptr_t>(&kept[0][0]);
    return recalls[(offset / 8) % kRecalls];
  }
  // The elimination vector of SU55_SPLINESETUP's setups of up to kAutomaticPoints points, taken
  // from the heap at the thread's first such setup (a lookup eliminates into its own block).
  double* setup_vector = nullptr;
  // The store's own block, for one small table; a kept setup's block is it, or one from the heap.
  bool own_block_used = false;
  double own_block[su55::spline::kStoreBlockReals];

  Store() noexcept {}  // leaves the directory's entries to entries()
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store() {
    forget();
    delete[] setup_vector;
  }

  // The vector for SU55_SPLINESETUP; null when the heap cannot supply it.
  double* elimination_vector() noexcept {
    if (setup_vector == nullptr) [[unlikely]]
      setup_vector = new (std::nothrow) double[static_cast<std::size_t>(kAutomaticPoints)];
    return setup_vector;
  }

  static std::size_t set_of(const double* x, const double* y, Integer n) noexcept {
    auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(x));
    h = (h ^ static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(y))) *
        0x9E3779B97F4A7C15ull;
    h = (h ^ static_cast<std::uint64_t>(n)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> 60) % kSets;
  }

  bool in_use(std::size_t set) const noexcept { return (cleared >> set & 1u) != 0; }

  // The entries of a set, cleared at its first use.
  using Set = Kept[kWays];
  Set& entries(std::size_t set) noexcept {
    if (!in_use(set)) {
      for (Kept& k : kept[set]) k = Kept{};
      cleared |= std::uint32_t{1} << set;
    }
    return kept[set];
  }

  // The entry that holds the key, or null.
  Kept* find(const double* x, const double* y, Integer n) noexcept {
    const std::size_t set = set_of(x, y, n);
    if (!in_use(set)) return nullptr;
    for (Kept& k : kept[set]) {
      if (k.n == n && k.x == x && k.y == y) {
        k.used = ++clock;
        return &k;
      }
    }
    return nullptr;
  }

  // The REALs of a kept setup's block: the two copies, y2 and the elimination vector.
  static std::size_t block_reals(Integer n) noexcept { return static_cast<std::size_t>(4 * n); }

  // Frees the entry's block (taken or holding a setup).
  void release(Kept& k) noexcept {
    if (Recall& r = recall_of(k); r.entry == &k) r = {};
    if (k.block == nullptr) return;
    if (k.block == own_block) {
      own_block_used = false;
    } else {
      delete[] k.block;
      reals -= k.size;
    }
    k.n = 0;
    k.size = 0;
    k.block = nullptr;
  }

  // A new entry for the key with its block (not yet holding a setup: n is set when the setup is
  // recorded), or null when the table is larger than a thread keeps or the heap
  // cannot supply the block.
  Kept* take(const double* x, const double* y, Integer n) noexcept {
    if (n > kKeptPoints) return nullptr;
    const std::size_t size = block_reals(n);
    Kept* entry = nullptr;
    for (Kept& k : entries(set_of(x, y, n))) {
      if (k.block == nullptr) {
        entry = &k;
        break;
      }
      if (entry == nullptr || k.used < entry->used) entry = &k;
    }
    release(*entry);
    entry->size = static_cast<std::uint32_t>(size);
    if (size <= su55::spline::kStoreBlockReals && !own_block_used) {
      own_block_used = true;
      entry->block = own_block;
      entry->used = ++clock;
      return entry;
    }
    while (reals + size > su55::spline::kKeptReals) {
      Kept* oldest = nullptr;
      for (std::size_t set = 0; set < kSets; ++set) {
        if (!in_use(set)) continue;
        for (Kept& k : kept[set]) {
          if (k.block != nullptr && k.block != own_block &&
              (oldest == nullptr || k.used < oldest->used)) {
            oldest = &k;
          }
        }
      }
      if (oldest == nullptr) break;  // never: the REALs counted are some heap blocks'
      release(*oldest);
    }
    entry->block = new (std::nothrow) double[size];
    if (entry->block == nullptr) return nullptr;
    reals += size;
    entry->used = ++clock;
    return entry;
  }

  // Records the setup just made into `entry`'s block.
  void keep(Kept& entry, const double* x, const double* y, Integer n) noexcept {
    if (Recall& r = recall_of(entry); r.entry == &entry) r = {};
    entry.x = x;
    entry.y = y;
    entry.n = n;
  }

  void forget() noexcept {
    for (std::size_t set = 0; set < kSets; ++set) {
      if (!in_use(set)) continue;
      for (Kept& k : kept[set]) release(k);
    }
  }
};
static_assert(sizeof(Kept) % 8 == 0 && sizeof(Kept) / 8 % 2 == 1 && kRecalls % 2 == 0);
static_assert(sizeof(Store) + static_cast<std::size_t>(kAutomaticPoints) * sizeof(double) +
                  su55::spline::kKeptReals * sizeof(double) <=
              su55::spline::kThreadBytes);

// A lock for critical sections of a few instructions that call nothing that waits: taking it
// free is one atomic exchange (a system mutex costs two calls), and a waiter yields the processor
// between its tries, so a holder that has been preempted gets it back.
class SpinLock {
 public:
  void lock() noexcept {
    while (held_.exchange(true, std::memory_order_acquire)) {
      while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void unlock() noexcept { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_ = false;
};

// Every thread's store, in one list under a lock, so that they can all be released when the
// library is unloaded (or the process ends): the one static object below is destroyed then, in
// the library's own unloading, and releases them all. A thread reaches its store through a
// thread-specific key that the library creates when it is loaded and deletes when it is unloaded,
// and the key's destructor releases the store at the thread's end: after the deletion the system
// calls no destructor of the key, so a thread that ends after the unload runs no code of the
// library. Nothing of the library lives in thread-local storage: a thread's first lookup then
// costs the store alone, and no per-thread block of the library's is made for it. The lock is
// taken only when a thread takes its store, when a thread ends and at the unload. A thread that
// ends while the library is being unloaded finds the stores released and does nothing.
//
// A thread that cannot have a store (none to be had, or its own released at its end while other
// code of the thread still calls lookups) holds the marker `no_store()` under the key instead, so
// that it does not take a store again: its lookups set their tables up on every call.
//
// A child made by fork runs only the thread that forked; a lock that another thread held at the
// fork would never be released in the child, and the child's next thread to take its store, or
// to end, would wait for ever. So a fork waits for the lock and holds it across, and the parent
// and the child each release it afterwards: the child starts with the list whole and the lock
// free. While the lock is held nothing is called but the setting of the thread's key value, and
// stores are freed after it is released, so the wait is short. (The other threads' stores stay
// listed in the child and are released at its unload or end.)
class Registry {
 public:
  Registry() noexcept {
    keyed_.store(pthread_key_create(&key_, &Registry::thread_ends) == 0, std::memory_order_relaxed);
#if !defined(_WIN32)
    pthread_atfork(&Registry::before_fork, &Registry::after_fork, &Registry::after_fork);
#endif
  }
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  ~Registry() {
    Store* stores = nullptr;
    {
      const std::lock_guard<SpinLock> hold(lock_);
      stores = stores_;
      stores_ = nullptr;
      closed_ = true;
    }
    if (keyed_.exchange(false, std::memory_order_relaxed)) pthread_key_delete(key_);
    while (stores != nullptr) {
      Store* store = stores;
      stores = store->next;
      delete store;
    }
  }

  // The marker of a thread that has no store and takes none.
  [[gnu::always_inline]] static Store* no_store() noexcept {
    return reinterpret_cast<Store*>(&no_store_marker_);
  }

  // The calling thread's store: null when it has taken none yet, no_store() when it takes none.
  Store* current() const noexcept {
    if (!keyed_.load(std::memory_order_relaxed)) [[unlikely]]
      return no_store();
    return static_cast<Store*>(pthread_getspecific(key_));
  }

  // Takes the calling thread's store (current() null); null, with the thread marked as taking
  // none, when the heap cannot supply it or the library cannot release it at the thread's end.
  [[gnu::noinline, gnu::cold]] Store* take() noexcept;

  // The number of stores listed.
  std::size_t held() noexcept {
    const std::lock_guard<SpinLock> hold(lock_);
    std::size_t count = 0;
    for (const Store* s = stores_; s != nullptr; s = s->next) ++count;
    return count;
  }

 private:
  static void thread_ends(void* p) noexcept;
  static void release_at_thread_end(Store* store) noexcept;
#if !defined(_WIN32)
  static void before_fork() noexcept;
  static void after_fork() noexcept;
#endif

  SpinLock lock_;
  Store* stores_ = nullptr;
  bool closed_ = false;
  std::atomic<bool> keyed_ = false;  // key_ exists (read without the lock on every lookup)
  pthread_key_t key_{};
  static constinit char no_store_marker_;
};
constinit char Registry::no_store_marker_ = 0;
Registry g_registry;

Store* Registry::take() noexcept {
  auto* taken = new (std::nothrow) Store;
  bool adopted = false;
  {
    const std::lock_guard<SpinLock> hold(lock_);
    if (closed_ || !keyed_.load(std::memory_order_relaxed)) {
      // Being unloaded: no store, and the key is no longer to be used.
    } else if (taken != nullptr && pthread_setspecific(key_, taken) == 0) {
      taken->next = stores_;
      if (stores_ != nullptr) stores_->previous = taken;
      stores_ = taken;
      adopted = true;
    } else {
      pthread_setspecific(key_, no_store());  // if even that fails, the next lookup tries again
    }
  }
  if (adopted) return taken;
  delete taken;
  return nullptr;
}

// The key's destructor: the system has set the thread's value to null and calls this with the
// value it held. The thread is marked as taking no store, since code that runs after this at the
// thread's end (another key's destructor) may still call lookups; the marker itself is put back
// each time, and the system stops calling after its few rounds. In those later rounds nothing
// runs but putting the marker back: a runtime may have ended its own record of the thread by
// then (the thread sanitizer does so in the last round), so the function is left out of its
// instrumentation, and only its first round takes the lock and frees.
__attribute__((no_sanitize("thread"))) void Registry::thread_ends(void* p) noexcept {
  if (p == no_store()) {
    pthread_setspecific(g_registry.key_, p);
    return;
  }
  release_at_thread_end(static_cast<Store*>(p));
}

void Registry::release_at_thread_end(Store* store) noexcept {
  {
    const std::lock_guard<SpinLock> hold(g_registry.lock_);
    if (g_registry.closed_) return;  // released with every other store
    if (store->previous != nullptr) store->previous->next = store->next;
    if (store->next != nullptr) store->next->previous = store->previous;
    if (g_registry.stores_ == store) g_registry.stores_ = store->next;
    pthread_setspecific(g_registry.key_, no_store());
  }
  delete store;
}

#if !defined(_WIN32)
void Registry::before_fork() noexcept {
  g_registry.lock_.lock();
}

void Registry::after_fork() noexcept {
  g_registry.lock_.unlock();
}
#endif

// The calling thread's store, taken at its first call that needs one; null when it has none.
inline Store* thread_store() noexcept {
  Store* store = g_registry.current();
  if (store == nullptr) [[unlikely]]
    return g_registry.take();
  return store != Registry::no_store() ? store : nullptr;
}

// The store a lookup may use: the thread's, unless a lookup of the thread is in progress (one
// that a handler starts while another is printing its notice is nested: it leaves the kept
// setups alone, since the outer lookup still reads its own).
inline Store* lookup_store() noexcept {
  Store* store = thread_store();
  return store != nullptr && !store->busy ? store : nullptr;
}

// Marks the store's lookup in progress for its lifetime (nothing without a store).
class Busy {
 public:
  explicit Busy(Store* store) noexcept : store_(store) {
    if (store_ != nullptr) store_->busy = true;
  }
  ~Busy() {
    if (store_ != nullptr) store_->busy = false;
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  Store* store_;
};

// True when the n REALs at `a` and at `b` have the same bits. A NaN equals the same NaN, and
// -0.0 differs from +0.0. The C library's comparison takes the widest loads the processor has.
bool same_bits(const double* a, const double* b, Integer n) noexcept {
  return std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(double)) == 0;
}

// True when the kept setup's copy holds the tables' current bits. Tables that lie one after the
// other, as a host's inputs mostly do, are compared in one block like their copies. Otherwise the
// ordinates first: where a host changes its table, it is mostly they that change.
bool holds(const Kept& entry, const double* x, const double* y, Integer n) noexcept {
  const double* copy = entry.block;
  return y == x + n ? same_bits(copy, x, 2 * n)
                    : same_bits(copy + n, y, n) && same_bits(copy, x, n);
}

// Prints a notice. Kept out of line: the message routine's frame then stays out of the lookup's.
template <std::size_t N>
[[gnu::noinline, gnu::cold]] void notice(const char (&text)[N]) {
  char message[kMessageLength];
  std::memset(message, ' ', kMessageLength);
  std::memcpy(message, text, N - 1);
  SuPrintF(&kZero, message, &kZero, &kZero, &kZero, &kZero, &kZero, kMessageLength);
}

// Where one lookup's second derivatives come from: the thread's kept setup of the table, valid
// when its copy holds the table's current bits, or otherwise a setup into that entry; for a table
// larger than a thread keeps, and in a nested lookup, a setup into heap storage of its own.
class Setup {
 public:
  // `found` is the store's entry of the tables' key (null for none, or without a store) and
  // `same_bits` whether its copy holds the tables' current bits (see Kept::holds).
  Setup(Store* store, Kept* found, bool same_bits, const double* x, const double* y,
        Integer n) noexcept
      : n_(n), store_(store), entry_(found), same_bits_(same_bits) {
    if (n <= 0) return;
    if (store != nullptr && entry_ == nullptr) entry_ = store->take(x, y, n);
    if (entry_ == nullptr) {
      heap_ = heap_vectors(n, 2);
      if (heap_) {
        y2_ = heap_.get();
        u_ = y2_ + n;
      }
      return;
    }
    y2_ = entry_->block + 2 * n;
    u_ = y2_ + n;
    keeping_.x = entry_->block;
    keeping_.y = entry_->block + n;
  }

  // False when storage for the setup could not be had; every evaluation then fails.
  bool available() const noexcept { return n_ <= 0 || y2_ != nullptr; }

  // True when the kept setup holds the tables' current bits and its abscissae are ordered (see
  // Searcher).
  bool ordered() const noexcept { return same_bits_ && entry_->ordered; }

  // Where the kept setup remembers the interval found last; null when ordered() is false.
  std::int32_t* recent() const noexcept { return ordered() ? &entry_->recent : nullptr; }

  // True when the kept setup serves a lookup that reads y2 from `lowest` up.
  bool kept(Integer lowest) const noexcept { return same_bits_ && entry_->lowest <= lowest; }

  double* y2() const noexcept { return y2_; }
  double* u() const noexcept { return u_; }

  // Remembers the results of this lookup for the next one at the same query (bits) and abscissa
  // count; the kept setup must be ordered.
  [[gnu::always_inline]] void remember(std::uint64_t q, Integer nx, const double* value,
                                       const double* derivative) noexcept {
    Recall& r = store_->recall_of(*entry_);
    r.hold(entry_, q, nx);
    if (value != nullptr) r.value = *value, r.has_value = true;
    if (derivative != nullptr) r.derivative = *derivative, r.has_derivative = true;
  }

  // Where a setup into the kept entry copies the table; null when the setup is not kept.
  Keeping* keeping() noexcept { return entry_ != nullptr ? &keeping_ : nullptr; }

  // Records the setup just done into y2() and keeping() (down to `lowest`) under the tables' key.
  void keep(const double* x, const double* y, Integer lowest) noexcept {
    store_->keep(*entry_, x, y, n_);
    entry_->lowest = static_cast<std::int32_t>(lowest);
    entry_->ordered = keeping_.ordered;
    entry_->recent = 0;
  }

 private:
  Integer n_;
  Store* store_ = nullptr;
  Kept* entry_ = nullptr;
  bool same_bits_ = false;
  Keeping keeping_;
  double* y2_ = nullptr;
  double* u_ = nullptr;
  std::unique_ptr<double[]> heap_;
};
// A block of REALs to set to zero while the spline is built (none by default).
struct Zeros {
  double* first = nullptr;
  Integer count = 0;
};

// The natural spline's second derivatives y2[0..n-1] (zero at both ends), with u[0..n-1] as the
// elimination vector of the tridiagonal solve; a 0-based transcription of the 1-based recurrences.
// `zeros` is cleared along the way: the back-substitution is one serial chain of a multiplication
// and an addition per step, and two stores per step beside it cost nothing. The back-substitution
// ends at y2[lowest] (1 <= lowest): a caller that reads no entry below it may stop the chain there,
// and the entries below keep the elimination's intermediate values.
//
// A forward step holds five divisions, and only two of them lie on the serial chain through
// y2[i-1] and u[i-1]: p = sig * y2[i-1] + 2.0, y2[i] = (sig - 1.0) / p and
// u[i] = (rhs - sig * u[i-1]) / p. The other three (the slope of the right interval, which is the
// left slope of the next step; sig; and the divided slope difference rhs) do not depend on the
// chain, so two steps are taken at a time and their six such quotients are formed by three
// paired divisions. That leaves the divider free for the chain when it needs it.
//
// Returns whether the abscissae are ordered (strictly increasing, none of them NaN, at least two
// points), found from the differences the steps form anyway. With `kKeep`, the setup also copies
// the table into `keeping` and records the order there: the steps wait on the divider, and the
// copy's loads, stores and tests fit into that wait.
template <bool kKeep = false>
bool second_derivatives(const double* x, const double* y, double* y2, double* u, Integer n,
                        Zeros zeros = {}, Integer lowest = 1, Keeping* keeping = nullptr) {
  if (n >= 1) {
    y2[0] = 0.0;
    u[0] = 0.0;
  }
  // The difference of two REALs is above 0 exactly when the second is the greater (gradual
  // underflow keeps the difference of two unequal REALs from 0), and one with NaN never
  // compares, so every step's differences tell the order; a difference of two infinities of one
  // sign (NaN) counts a table as not ordered, as it is. Fewer than two points count as not
  // ordered here (they have no intervals to search).
  bool ordered = false;
  if (n == 2) ordered = x[1] - x[0] > 0.0;
  if constexpr (kKeep) {
    const Integer copied = std::min<Integer>(n, 2);
    for (Integer i = 0; i < copied; ++i) {
      keeping->x[i] = x[i];
      keeping->y[i] = y[i];
    }
  }
  if (n >= 3) {
    double y2_last = 0.0;  // y2[i-1]
    double u_last = 0.0;   // u[i-1]
    const auto eliminate = [&](Integer i, double sig, double rhs) {
      const double p = sig * y2_last + 2.0;
      y2_last = (sig - 1.0) / p;
      u_last = (rhs - sig * u_last) / p;
      y2[i] = y2_last;
      u[i] = u_last;
    };
    double dx_left = x[1] - x[0];                 // x[i] - x[i-1]
    double slope_left = (y[1] - y[0]) / dx_left;  // (y[i] - y[i-1]) / (x[i] - x[i-1])
    ordered = dx_left > 0.0;
    // The copy lies in storage of the thread's own that nothing else reaches.
    double* __restrict copy_x = kKeep ? keeping->x : nullptr;
    double* __restrict copy_y = kKeep ? keeping->y : nullptr;
    Integer i = 1;
    for (; i + 1 < n - 1; i += 2) {  // steps i and i + 1
      const double dx_mid = x[i + 1] - x[i];
      const double dx_right = x[i + 2] - x[i + 1];
      if constexpr (kKeep) {
        copy_x[i + 1] = x[i + 1];
        copy_x[i + 2] = x[i + 2];
        copy_y[i + 1] = y[i + 1];
        copy_y[i + 2] = y[i + 2];
      }
      ordered &= (dx_mid > 0.0) & (dx_right > 0.0);
      double slope_mid;
      double slope_right;
      divide(y[i + 1] - y[i], y[i + 2] - y[i + 1], dx_mid, dx_right, slope_mid, slope_right);
      const double span = x[i + 1] - x[i - 1];
      const double span_next = x[i + 2] - x[i];
      double sig;
      double sig_next;
      divide(dx_left, dx_mid, span, span_next, sig, sig_next);
      double rhs;
      double rhs_next;
      divide(6.0 * (slope_mid - slope_left), 6.0 * (slope_right - slope_mid), span, span_next, rhs,
             rhs_next);
      eliminate(i, sig, rhs);
      eliminate(i + 1, sig_next, rhs_next);
      dx_left = dx_right;
      slope_left = slope_right;
    }
    if (i < n - 1) {  // the last step, when the count of steps is odd
      const double dx_right = x[i + 1] - x[i];
      if constexpr (kKeep) {
        copy_x[i + 1] = x[i + 1];
        copy_y[i + 1] = y[i + 1];
      }
      ordered &= dx_right > 0.0;
      const double slope_right = (y[i + 1] - y[i]) / dx_right;
      const double span = x[i + 1] - x[i - 1];
      double sig;
      double rhs;
      divide(dx_left, 6.0 * (slope_right - slope_left), span, span, sig, rhs);
      eliminate(i, sig, rhs);
    }
  }
  if constexpr (kKeep) keeping->ordered = ordered;
  if (n >= 1) y2[n - 1] = 0.0;
  Integer cleared = 0;
  if (n >= 3) {
    double next = 0.0;  // y2[k+1]
    for (Integer k = n - 2; k >= lowest; --k) {
      next = y2[k] * next + u[k];
      y2[k] = next;
      if (zeros.count - cleared >= 2) {
        zeros.first[cleared] = 0.0;
        zeros.first[cleared + 1] = 0.0;
        cleared += 2;
      }
    }
  }
  std::fill(zeros.first + cleared, zeros.first + zeros.count, 0.0);
  return ordered;
}

// `count` REALs from `first`; a count of 0 or less is an empty span.
struct Span {
  const double* first;
  Integer count;
};

// True when `block` (count > 0) shares no element with any of `spans`. Addresses are compared as
// integers: the blocks may belong to different arrays. The spans are a pack rather than a list so
// that each test stays a few register operations (a list is laid out in memory and looped over).
template <std::same_as<Span>... Spans>
bool disjoint(Span block, Spans... spans) noexcept {
  const auto begin = reinterpret_cast<std::uintptr_t>(block.first);
  const auto end = begin + static_cast<std::uintptr_t>(block.count) * sizeof(double);
  const auto apart = [&](Span other) {
    if (other.count <= 0) return true;
    const auto other_begin = reinterpret_cast<std::uintptr_t>(other.first);
    const auto other_end = other_begin + static_cast<std::uintptr_t>(other.count) * sizeof(double);
    return !(begin < other_end && other_begin < end);
  };
  return (apart(spans) && ...);
}

// A block of `count` REALs (0 < count < 2^40) at `first`, by address and length in bytes.
struct Bytes {
  std::uintptr_t begin;
  std::uintptr_t length;
  Bytes(const double* first, Integer count) noexcept
      : begin(reinterpret_cast<std::uintptr_t>(first)),
        length(static_cast<std::uintptr_t>(count) * sizeof(double)) {}
};

// True when the two blocks share a byte: a begins before b ends and b before a ends, which is
// b.begin + b.length - a.begin (modulo the address width) lying in 1 .. a.length + b.length - 1.
// One subtraction and one comparison, and the blocks may belong to different arrays.
inline bool overlap(Bytes a, Bytes b) noexcept {
  return b.begin + b.length - a.begin - 1 < a.length + b.length - 1;
}

// True when the block of `count` REALs at `first` (0 < count < 2^40) ends where `next` begins.
// Addresses are compared as integers: the blocks may belong to different arrays.
bool follows(const double* first, Integer count, const void* next) noexcept {
  constexpr Integer kLargest = Integer{1} << 40;
  return count > 0 && count < kLargest &&
         reinterpret_cast<std::uintptr_t>(next) - reinterpret_cast<std::uintptr_t>(first) ==
             static_cast<std::uintptr_t>(count) * sizeof(double);
}

// An interval [x[klo], x[khi]] of the table (0-based); khi < klo for an empty table.
struct Interval {
  Integer klo;
  Integer khi;
};

// Bisection for the interval of t. A comparison with NaN is not "greater", so klo moves. A count
// of 0 or less gives the empty interval and reads nothing.
Interval search(const double* x, Integer n, double t) noexcept {
  if (n <= 0) return {0, -1};
  Integer klo = 0;
  Integer khi = n - 1;
  while (khi - klo > 1) {
    const Integer k = klo + (khi - klo) / 2;  // the truncated mean, without overflow
    if (x[k] > t) {
      khi = k;
    } else {
      klo = k;
    }
  }
  return {klo, khi};
}

// In a table of n >= 2 ordered abscissae, the bisection's interval for a t that is not NaN: the
// one whose klo is the last index below n-1 with x[klo] <= t (or 0), found by a halving whose next
// probe depends on one comparison only (see Searcher).
inline Interval locate(const double* x, Integer n, double t) noexcept {
  Integer base = 0;
  Integer count = n - 1;  // klo lies in [base, base + count - 1]
  while (count > 1) {
    const Integer half = count / 2;
    base = x[base + half] <= t ? base + half : base;
    count -= half;
  }
  return {base, base + 1};
}

// The interval searches of one lookup in one table. In a table whose abscissae are known to be
// ordered (increasing, free of NaN, at least two points), the bisection's interval for a t that is
// not NaN is the only one with (klo = 0 or x[klo] <= t) and (khi = n-1 or x[khi] > t): the
// bisection keeps both conditions, and the ordered abscissae admit one such interval, the one whose
// klo is the last index below n-1 with x[klo] <= t (or 0). There a point is first tested against
// the interval found last (the derivative's points lie next to the query), and otherwise that index
// is found by a halving whose next probe depends on one comparison only. Without that knowledge,
// and for a NaN point, every point is bisected. With `recent` (the interval an earlier lookup of
// the same table found, by its klo), the first point is tested against that interval first, and the
// last interval found is left there: a host's query mostly moves little from one call to the next.
class Searcher {
 public:
  Searcher(const double* x, Integer n, bool ordered, std::int32_t* recent = nullptr) noexcept
      : x_(x), n_(n), ordered_(ordered), recent_(recent) {
    if (recent_ != nullptr && *recent_ >= 0 && *recent_ + 1 <= n_ - 1) {
      last_ = {*recent_, *recent_ + 1};
    }
  }
  ~Searcher() {
    if (recent_ != nullptr && last_.khi > last_.klo)
      *recent_ = static_cast<std::int32_t>(last_.klo);
  }
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;

  Interval operator()(double t) noexcept {
    if (!ordered_ || std::isnan(t)) return search(x_, n_, t);
    if (last_.khi > last_.klo && (last_.klo == 0 || x_[last_.klo] <= t) &&
        (last_.khi == n_ - 1 || x_[last_.khi] > t)) {
      return last_;
    }
    last_ = locate(x_, n_, t);
    return last_;
  }

 private:
  const double* x_;
  Integer n_;
  bool ordered_;
  std::int32_t* recent_;
  Interval last_{0, -1};
};

// The cubic piece on the interval (of non-zero width) at t.
[[gnu::always_inline]] inline double piece_value(const double* x, const double* y, const double* y2,
                                                 Interval interval, double t) noexcept {
  const auto [klo, khi] = interval;
  const double h = x[khi] - x[klo];
  double a;  // (x[khi] - t) / h
  double b;  // (t - x[klo]) / h
  divide(x[khi] - t, t - x[klo], h, h, a, b);
  return a * y[klo] + b * y[khi] +
         ((a * a * a - a) * y2[klo] + (b * b * b - b) * y2[khi]) * (h * h) / 6.0;
}

// The cubic piece on the interval at t. False, with `value` 0, for a zero-width interval or an
// empty table (which reads nothing).
[[gnu::always_inline]] inline bool evaluate(const double* x, const double* y, const double* y2,
                                            Interval interval, double t, double& value) noexcept {
  value = 0.0;
  const auto [klo, khi] = interval;
  if (khi < klo) return false;
  if (x[khi] - x[klo] == 0.0) return false;
  value = piece_value(x, y, y2, interval, t);
  return true;
}

// a + b, or nothing when the sum leaves the INTEGER range.
std::optional<Integer> checked_sum(Integer a, Integer b) noexcept {
  constexpr Integer kMax = std::numeric_limits<Integer>::max();
  constexpr Integer kMin = std::numeric_limits<Integer>::min();
  if ((b > 0 && a > kMax - b) || (b < 0 && a < kMin - b)) return std::nullopt;
  return a + b;
}

// True when the shifted point q + step, as represented, lies within 1 % of the step from q: the
// difference quotient then divides by the step it was taken over. Far from zero the point
// rounds to a neighbour of q (or to q itself) and the quotient means nothing. A difference that
// is not a number (an infinite q) is not resolved either.
bool resolved(double q, double point, double step) noexcept {
  return std::fabs((point - q) - step) <= 0.01 * std::fabs(step);
}

// The derivative of the value with respect to q by the first difference scheme that fits inside
// [x[1], x[nx]], in two stages: `prepare` chooses the scheme and searches the intervals of its
// two or three points, which needs only the abscissae and q; `value` evaluates the pieces and
// forms the quotient once the second derivatives are known. No scheme fits when nx <= 0 (there
// is no range to fit) or when q lies outside; a scheme whose shifted points do not resolve their
// steps (see `resolved`) fails as if none fitted.
class QueryDerivative {
 public:
  // `tables` is false when the spline cannot be built: every point then contributes 0.
  // `find` searches the intervals of the points in the tables of n points.
  void prepare(const double* x, Integer nx, Integer n, double q, bool tables,
               Searcher& find) noexcept {
    scheme_ = Scheme::kNone;
    lowest_ = n;
    if (nx <= 0) return;
    const double first = x[0];
    const double last = x[nx - 1];
    const auto point = [&](int k, double t) __attribute__((always_inline)) {
      points_[k] = t;
      intervals_[k] = tables ? find(t) : Interval{0, -1};  // -1: contributes 0
      lowest_ = std::min(lowest_, intervals_[k].klo);
    };
    // The shifted points, each formed directly from q, and their steps.
    double shifted[2];
    double steps[2];
    if (first + kStep <= q && q <= last - kStep) {
      scheme_ = Scheme::kCentral;
      shifted[0] = q + kStep, steps[0] = kStep;
      shifted[1] = q - kStep, steps[1] = -kStep;
    } else if (first + kStep <= q && last - kStep < q && q <= last) {
      scheme_ = Scheme::kBackward;
      shifted[0] = q - kStep, steps[0] = -kStep;
      shifted[1] = q - kDoubleStep, steps[1] = -kDoubleStep;
    } else if (first <= q && q < first + kStep && q <= last - kStep) {
      scheme_ = Scheme::kForward;
      shifted[0] = q + kStep, steps[0] = kStep;
      shifted[1] = q + kDoubleStep, steps[1] = kDoubleStep;
    } else {
      return;
    }
    if (!resolved(q, shifted[0], steps[0]) || !resolved(q, shifted[1], steps[1])) {
      scheme_ = Scheme::kNone;
      return;
    }
    if (scheme_ == Scheme::kCentral) {
      point(0, shifted[0]);
      point(1, shifted[1]);
    } else {
      point(0, q);
      point(1, shifted[0]);
      point(2, shifted[1]);
    }
  }

  // The lowest table index the pieces read (n when they read none).
  Integer lowest() const noexcept { return lowest_; }

  // The difference quotient, or nothing when no scheme fits.
  std::optional<double> value(const double* x, const double* y, const double* y2) const noexcept {
    const auto f = [&](int k) {
      double v;
      evaluate(x, y, y2, intervals_[k], points_[k], v);
      return v;
    };
    switch (scheme_) {
      case Scheme::kCentral:
        return (f(0) - f(1)) / kDoubleStep;
      case Scheme::kBackward:
        return (3.0 * f(0) - 4.0 * f(1) + f(2)) / kDoubleStep;
      case Scheme::kForward:
        return (-3.0 * f(0) + 4.0 * f(1) - f(2)) / kDoubleStep;
      case Scheme::kNone:
        break;
    }
    return std::nullopt;
  }

 private:
  enum class Scheme { kNone, kCentral, kBackward, kForward };

  Scheme scheme_ = Scheme::kNone;
  Integer lowest_ = 0;
  double points_[3];
  Interval intervals_[3];
};

// The results of a lookup in an ordered kept setup that holds the tables' current bits (n >= 2,
// nx <= n), when every part of the call succeeds: a query that is not NaN, a difference scheme
// that fits and resolves its steps (with the derivative asked for), and second derivatives kept
// down to the lowest entry the pieces read. They are the general path's results bit for bit: the
// same points formed from q, the intervals the bisection gives (the only ones that hold each point
// in an ordered table, see Searcher), and the same evaluations and quotients. All the searches
// share one guess, the interval found last (first the one the kept setup remembers): the
// derivative's points lie next to the query, and a host's query moves little from one call to the
// next. `done` false when the call needs anything else, or a result is NaN; nothing is then changed
// but the remembered interval, which is a hint only.
struct KeptResults {
  bool done = false;
  double value = 0.0;
  double derivative = 0.0;
};

[[gnu::always_inline]] inline KeptResults kept_results(const double* x, Integer nx, const double* y,
                                                       const double* y2, Integer n, double q,
                                                       Kept& entry, bool values,
                                                       bool derivatives) noexcept {
  KeptResults results;
  if (std::isnan(q)) return results;
  // The derivative's points and its scheme, chosen as QueryDerivative chooses them.
  enum class Scheme { kCentral, kBackward, kForward };
  Scheme scheme = Scheme::kCentral;
  double points[3] = {q, q, q};
  if (derivatives) {
    if (nx <= 0) return results;
    const double first = x[0];
    const double last = x[nx - 1];
    double steps[2];
    if (first + kStep <= q && q <= last - kStep) {
      points[0] = q + kStep, steps[0] = kStep;
      points[1] = q - kStep, steps[1] = -kStep;
    } else if (first + kStep <= q && last - kStep < q && q <= last) {
      scheme = Scheme::kBackward;
      points[1] = q - kStep, steps[0] = -kStep;
      points[2] = q - kDoubleStep, steps[1] = -kDoubleStep;
    } else if (first <= q && q < first + kStep && q <= last - kStep) {
      scheme = Scheme::kForward;
      points[1] = q + kStep, steps[0] = kStep;
      points[2] = q + kDoubleStep, steps[1] = kDoubleStep;
    } else {
      return results;
    }
    const int shifted = scheme == Scheme::kCentral ? 0 : 1;
    if (!resolved(q, points[shifted], steps[0]) || !resolved(q, points[shifted + 1], steps[1])) {
      return results;
    }
  }
  Interval guess{0, 1};
  if (entry.recent >= 0 && entry.recent + 1 <= n - 1) guess = {entry.recent, entry.recent + 1};
  const auto find = [&](double t) __attribute__((always_inline)) {
    if (!((guess.klo == 0 || x[guess.klo] <= t) && (guess.khi == n - 1 || x[guess.khi] > t))) {
      guess = locate(x, n, t);
    }
    return guess;
  };
  // The intervals: of q (for the value, and the one-sided schemes' first point) and of the
  // shifted points.
  const bool central = scheme == Scheme::kCentral;
  const Interval at_query = values || !central ? find(q) : Interval{0, 1};
  Interval at_first = at_query;  // of points[0]
  Interval at_second = at_query;
  Interval at_third = at_query;
  Integer lowest = values || !central ? at_query.klo : n;
  if (derivatives) {
    if (central) {
      at_first = find(points[0]);
      at_second = find(points[1]);
      lowest = std::min({lowest, at_first.klo, at_second.klo});
    } else {
      at_second = find(points[1]);
      at_third = find(points[2]);
      lowest = std::min({lowest, at_second.klo, at_third.klo});
    }
  }
  entry.recent = static_cast<std::int32_t>(guess.klo);
  if (entry.lowest > std::max<Integer>(1, lowest)) return results;
  const auto f = [&](Interval interval, double t) __attribute__((always_inline)) {
    return piece_value(x, y, y2, interval, t);
  };
  if (values) results.value = f(at_query, q);
  if (derivatives) {
    if (central) {
      results.derivative = (f(at_first, points[0]) - f(at_second, points[1])) / kDoubleStep;
    } else if (scheme == Scheme::kBackward) {
      results.derivative =
          (3.0 * f(at_query, q) - 4.0 * f(at_second, points[1]) + f(at_third, points[2])) /
          kDoubleStep;
    } else {
      results.derivative =
          (-3.0 * f(at_query, q) + 4.0 * f(at_second, points[1]) - f(at_third, points[2])) /
          kDoubleStep;
    }
  }
  // A result that is not a number is left to the general path: which NaN an operation with two
  // of them gives depends on the order in which the compiler has placed its operands, and the
  // general path's NaN is the one a host has always had.
  results.done = !std::isnan(results.value) && !std::isnan(results.derivative);
  return results;
}

}  // namespace

extern "C" void SU55_SPLINESETUP(const double* x, const double* y, double* y2,
                                 const std::int64_t* n) {
  const Integer count = *n;
  if (count <= 0) return;
  // The elimination vector is in use only while a setup runs, and a setup never calls out of
  // the library, so every setup on a thread can share the store's.
  Store* store = count <= kAutomaticPoints ? thread_store() : nullptr;
  std::unique_ptr<double[]> heap;
  double* u = store != nullptr ? store->elimination_vector() : nullptr;
  if (u == nullptr) u = (heap = heap_vectors(count, 1)).get();
  if (u == nullptr) {
    for (Integer i = 0; i < count; ++i) y2[i] = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  second_derivatives(x, y, y2, u, count);
}

extern "C" void SU55_SPLINEVALUE(const double* x, const double* y, const double* y2,
                                 const std::int64_t* n, const double* q, double* value,
                                 std::int64_t* found) {
  double result;
  *found = evaluate(x, y, y2, search(x, *n, *q), *q, result) ? 1 : 0;
  *value = result;
}

namespace {

// The kept paths: a lookup of an ordered kept setup that holds the tables' current bits,
// answered without the general path when its results are functions of the tables and the query
// alone: no output it writes lies over what it reads (the inputs, and with the derivative asked
// for the value and the row: one row, cleared first), and the abscissa count lies inside the
// table. Then the results of the last lookup at the same query (bits) and abscissa count are
// given again, or else kept_results computes them; the outputs are written as the general path
// writes them, in its order. False, with nothing written, when the general path must answer.
[[gnu::always_inline]] inline bool answer_kept(const double* x, Integer nx, const double* y,
                                               Integer n, const double* q, double* value,
                                               double* derivatives, Integer rows, Store& store,
                                               Kept& entry, bool values,
                                               bool derivatives_wanted) noexcept {
  if (nx > n) return false;
  // A kept table has at most kKeptPoints points: the row's column count is no sum that can
  // overflow.
  const Integer columns = nx + n;
  if (derivatives_wanted) {
    if (rows != 1 || columns <= 0) return false;
    // What the lookup reads, x[0..n), y[0..n) and q, is tested as one span where the three lie
    // one after the other, as a host's inputs mostly do (x[0..n) lies in the host's array, so
    // x + n and y + n are addresses that may be formed).
    const bool adjacent = y == x + n && q == y + n;
    const auto apart_from_inputs = [&](Bytes block) {
      return adjacent ? !overlap(block, Bytes{x, 2 * n + 1})
                      : !overlap(block, Bytes{x, n}) && !overlap(block, Bytes{y, n}) &&
                            !overlap(block, Bytes{q, 1});
    };
    const Bytes row{derivatives, columns};
    const Bytes result{value, 1};
    if (!apart_from_inputs(row) || overlap(row, result) || (values && !apart_from_inputs(result))) {
      return false;
    }
  }
  const std::uint64_t query_bits = std::bit_cast<std::uint64_t>(*q);
  double result_value;
  double result_derivative;
  if (Recall& r = store.recall_of(entry); r.entry == &entry && r.q == query_bits && r.nx == nx &&
                                          (!values || r.has_value) &&
                                          (!derivatives_wanted || r.has_derivative)) {
    result_value = r.value;
    result_derivative = r.derivative;
  } else {
    const KeptResults kept =
        kept_results(x, nx, y, entry.block + 2 * n, n, *q, entry, values, derivatives_wanted);
    if (!kept.done) return false;
    result_value = kept.value;
    result_derivative = kept.derivative;
    r.hold(&entry, query_bits, nx);
    if (values) r.value = result_value, r.has_value = true;
    if (derivatives_wanted) r.derivative = result_derivative, r.has_derivative = true;
  }
  // +0.0 is the REAL whose bytes are all zero: one clear of the row's bytes, as the C library
  // does it best.
  if (derivatives_wanted)
    std::memset(derivatives, 0, static_cast<std::size_t>(columns) * sizeof(double));
  if (values) *value = result_value;
  if (derivatives_wanted) derivatives[columns] = result_derivative;  // row 1, column nx + n + 1
  return true;
}

// How the general path orders its work, decided once before anything is written. The plain
// order is: the setup, the value, the row cleared, the derivative's points searched and its
// pieces evaluated. Each member departs from it only where nothing the lookup writes can change
// what it reads afterwards, so every result is that of the plain order.
struct Plan {
  // A one-row matrix holds row 1 contiguously, and is cleared during the setup when it shares no
  // element with what the calculation reads or writes before the clear would otherwise come;
  // otherwise it is cleared in its place, after the value.
  bool clear_early;
  // In a table of kSearchFirstPoints or more the intervals are searched before the spline is
  // built: the searches need only the abscissae and overlap the setup's serial recurrences, and
  // once they are known the back-substitution can stop at the lowest entry of the second
  // derivatives that an evaluation reads (the entries below it are never used, so every result
  // is that of the whole solve).
  bool search_first;
  // The derivative's points are searched that early only when nothing written before their turn
  // (the value, the cleared row) can change the tables or the query. Otherwise the points are
  // searched in their place and the whole solve is done.
  bool derivative_early;
  // A lookup's results are functions of the tables and the query alone when no output it writes
  // lies over what it reads after the write: the cleared row (one row, cleared first) and, with
  // the derivative asked for, the value. Then, in an ordered kept setup (whose value part never
  // fails) with the abscissa count inside the table, the results are remembered for the next
  // lookup at the same query (see answer_kept).
  bool recallable;
};

// The plan of one lookup: `available` whether storage for the setup was had, `ordered` whether
// the kept setup holds the tables' current bits and is ordered.
Plan plan_lookup(const double* x, Integer nx, const double* y, Integer n, const double* q,
                 const double* value, const double* derivatives, const DerivativeMatrix& row,
                 bool values, bool derivatives_wanted, bool available, bool ordered) noexcept {
  // What the lookup reads, x[0..max(nx, n)), y[0..n) and q, is tested as one span where the three
  // lie one after the other, as a host's inputs mostly do.
  const bool adjacent = nx <= n && follows(x, n, y) && follows(y, n, q);
  const auto apart_from_inputs = [&](Span block, auto... more) {
    return adjacent ? disjoint(block, Span{x, 2 * n + 1}, more...)
                    : disjoint(block, Span{x, std::max(nx, n)}, Span{y, n}, Span{q, 1}, more...);
  };
  Plan plan{};
  plan.clear_early = derivatives_wanted && available && row.rows() == 1 && row.columns() > 0 &&
                     apart_from_inputs(Span{derivatives, row.columns()}, Span{value, 1});
  const bool value_apart = !values || !derivatives_wanted || apart_from_inputs(Span{value, 1});
  plan.search_first = available && n >= kSearchFirstPoints;
  plan.derivative_early = plan.search_first && plan.clear_early && value_apart;
  plan.recallable = ordered && nx <= n && value_apart && (!derivatives_wanted || plan.clear_early);
  return plan;
}

// The general path: every lookup the kept paths do not answer. `store` is the store the lookup
// may use (null: none), `found` its entry of the tables' key and `same_bits` whether that entry
// holds the tables' current bits.
[[gnu::noinline]] void general_lookup(const double* x, const std::int64_t* nx, const double* y,
                                      Integer n, const double* q, double* value,
                                      std::int64_t* status, double* derivatives,
                                      const std::int64_t* derivative_rows, bool values,
                                      bool derivatives_wanted, Store* store, Kept* found,
                                      bool same_bits) {
  // Without storage for the setup, every evaluation fails as on a zero-width interval.
  const Busy busy(store);
  Setup setup(store, found, same_bits, x, y, n);
  const bool available = setup.available();
  double* y2 = setup.y2();

  // Row 1 of the matrix: zeros for the table entries, then d(value)/dq. Columns that cannot be
  // numbered, and columns before the first, are never written.
  const std::optional<Integer> table_columns = checked_sum(*nx, n);
  const DerivativeMatrix row{derivatives, *derivative_rows, table_columns.value_or(0)};
  const Plan plan = plan_lookup(x, *nx, y, n, q, value, derivatives, row, values,
                                derivatives_wanted, available, setup.ordered());
  const std::uint64_t query_bits = std::bit_cast<std::uint64_t>(*q);
  Interval at_query{0, -1};  // empty: the value fails
  // Before anything is written the abscissae are those the kept setup was checked against.
  Searcher find_early(x, n, setup.ordered(), setup.recent());
  if (values && plan.search_first) at_query = find_early(*q);
  QueryDerivative slope;
  if (plan.derivative_early) slope.prepare(x, *nx, n, *q, true, find_early);
  Integer lowest = 1;  // the lowest entry of the second derivatives that is read
  if (plan.search_first && (!derivatives_wanted || plan.derivative_early)) {
    lowest = std::max<Integer>(
        1, std::min(values ? at_query.klo : n, derivatives_wanted ? slope.lowest() : n));
  }

  // A kept setup gives what the setup would compute; the row is then cleared at once, as the
  // setup would have cleared it. The setup also tells whether the abscissae are ordered, which
  // the kept setup remembers.
  bool ordered = false;
  if (available) {
    if (setup.kept(lowest)) {
      ordered = setup.ordered();
      if (plan.clear_early) std::fill_n(derivatives, row.columns(), 0.0);
    } else {
      const Zeros zeros = plan.clear_early ? Zeros{derivatives, row.columns()} : Zeros{};
      if (Keeping* keeping = setup.keeping()) {
        ordered = second_derivatives<true>(x, y, y2, setup.u(), n, zeros, lowest, keeping);
        setup.keep(x, y, lowest);
      } else {
        ordered = second_derivatives(x, y, y2, setup.u(), n, zeros, lowest);
      }
    }
  }
  // A table whose abscissae are not strictly increasing (a repeated or decreasing pair, or NaN
  // among them) has no meaningful spline: a value or derivative that would otherwise be returned
  // from it as a success is a failure of its own. Read before anything is written.
  const bool disordered = available && (n >= 2 ? !ordered : n == 1 && std::isnan(x[0]));

  double v = 0.0;
  const double* remembered_value = nullptr;  // recalled with the derivative's, in one step
  if (values) {
    if (!plan.search_first && available) at_query = search(x, n, *q);
    if (evaluate(x, y, y2, at_query, *q, v)) {
      if (disordered) {
        *value = 0.0;
        *status = su55::kStatusError;
        notice(kNotIncreasing);
      } else {
        *value = v;
        if (plan.recallable && !derivatives_wanted) setup.remember(query_bits, *nx, &v, nullptr);
        remembered_value = &v;
      }
    } else {
      *value = 0.0;
      *status = su55::kStatusError;
      notice(kInputOutside);
    }
  }

  if (derivatives_wanted) {
    if (!plan.clear_early) row.fill_row(1, 0.0);
    if (!plan.derivative_early) {
      Searcher find(x, n, false);
      slope.prepare(x, *nx, n, *q, available, find);
    }
    std::optional<double> derivative = slope.value(x, y, y2);
    if (!derivative) {
      *status = su55::kStatusWarning;
      notice(kPerturbedOutside);
    } else if (disordered && !values) {
      // With the value asked for too, its part has already failed (status 4, one notice).
      derivative.reset();
      *status = su55::kStatusWarning;
      notice(kNotIncreasing);
    }
    if (table_columns) {
      if (const auto column = checked_sum(*table_columns, 1)) {
        row.set(1, *column, derivative.value_or(0.0));
      }
    }
    if (plan.recallable && (derivative || remembered_value != nullptr)) {
      setup.remember(query_bits, *nx, remembered_value, derivative ? &*derivative : nullptr);
    }
  }
}

}  // namespace

extern "C" void SU55_CBCSPLN(const double* x, const std::int64_t* nx, const double* y,
                             const std::int64_t* ny, const double* q, double* value,
                             std::int64_t* status, double* derivatives,
                             const std::int64_t* derivative_rows,
                             const std::int64_t* /*derivative_columns*/,
                             const std::int64_t* call_type) {
  const bool values = su55::computes_values(*call_type);
  const bool derivatives_wanted = su55::computes_derivatives(*call_type);
  if (!values && !derivatives_wanted) return;  // the spline would be built and discarded
  const Integer n = *ny;
  Store* store = n > 0 ? lookup_store() : nullptr;
  Kept* found = store != nullptr ? store->find(x, y, n) : nullptr;
  const bool same_bits = found != nullptr && holds(*found, x, y, n);
  if (same_bits && found->ordered &&
      answer_kept(x, *nx, y, n, q, value, derivatives, *derivative_rows, *store, *found, values,
                  derivatives_wanted)) {
    return;
  }
  general_lookup(x, nx, y, n, q, value, status, derivatives, derivative_rows, values,
                 derivatives_wanted, store, found, same_bits);
}

namespace su55::spline {

std::size_t thread_store_bytes() noexcept {
  return sizeof(Store) + (static_cast<std::size_t>(kAutomaticPoints) + kKeptReals) * sizeof(double);
}

std::size_t stores_held() noexcept {
  return g_registry.held();
}

void forget_setups() noexcept {
  if (Store* store = g_registry.current(); store != nullptr && store != Registry::no_store())
    store->forget();
}

}  // namespace su55::spline
