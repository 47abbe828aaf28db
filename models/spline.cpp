// Cubic spline table lookup: SU55_CBCSPLN.
//
// The lookup evaluates the natural cubic spline of natural_spline.h. A host calls it with the
// same table again and again, so each thread keeps the setups of the tables it looks up
// (kept_setups.h): under the tables' addresses and point count, a block of four REALs a point,
// the copies of both tables, the second derivatives and the elimination's vector. A kept setup
// serves a lookup only when its copies hold the tables' current bits; any changed element,
// count or address sets the table up again. Results are those of a setup on every call, bit for
// bit, on every path.
//
// A call first tests, once, whether its outputs lie apart from its inputs (the value cell and
// row 1 of the matrix share no byte with x, y or q, nor with each other). Then its results are
// functions of the tables and the query alone, and two fast paths may answer:
//   - results given again: the kept setup's last results, at the same query (its bits) and
//     abscissa count;
//   - a kept, increasing setup (kept before, or set up again now): the pieces evaluated without
//     the tests for what cannot fail in a table whose abscissae strictly increase, each point's
//     interval found from the one before.
// Every other call takes the plain path, in the order the procedure states: the setup, the value
// section, then the derivative section, each reading the tables and the query as they stand at
// its turn.
#include "spline.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>

#include "kept_setups.h"
#include "natural_spline.h"
#include "su55/kernel/kernel.h"  // call types, DerivativeMatrix
#include "suprint.h"             // SuPrintF

namespace {

using su55::DerivativeMatrix;
using su55::KeptEntry;
using su55::KeptSetups;
using su55::spline::Difference;
using su55::spline::Integer;
using su55::spline::Interval;
using su55::spline::Scheme;

// ---------------------------------------------------------------------------------------------
// Notices.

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

// The one INTEGER 0 that serves as message code and as every unused value reference.
constexpr std::int64_t kZero = 0;

// Prints a notice; its text is padded on the stack. Kept out of line, so that the message
// routine's frame stays out of the lookup's.
template <std::size_t N>
[[gnu::noinline, gnu::cold]] void notice(const char (&text)[N]) {
  char message[kMessageLength];
  std::memset(message, ' ', kMessageLength);
  std::memcpy(message, text, N - 1);
  SuPrintF(&kZero, message, &kZero, &kZero, &kZero, &kZero, &kZero, kMessageLength);
}

// ---------------------------------------------------------------------------------------------
// One call.

struct Call {
  const double* x;
  Integer nx;
  const double* y;
  Integer n;  // ny: the spline runs over n points
  const double* q;
  double* value;
  std::int64_t* status;
  double* derivatives;
  Integer rows;
  bool values;              // the value section runs
  bool derivatives_wanted;  // the derivative section runs
};

// True when the `length` bytes at `begin` and the `other_length` bytes at `other` (both lengths
// above 0, far below the address width) share a byte: one begins before the other ends, which is
// other + other_length - begin (modulo the address width) lying in 1 .. length + other_length - 1.
// The blocks may belong to different arrays, so their addresses are compared as integers.
inline bool overlap(std::uintptr_t begin, std::uintptr_t length, std::uintptr_t other,
                    std::uintptr_t other_length) noexcept {
  return other + other_length - begin - 1 < length + other_length - 1;
}

// Whether the outputs of a call in a table a thread may keep (nx <= n, both far below the
// address width) lie apart from what it reads (x[0..n), y[0..n) and q) and from each other. The
// row is row 1 of a one-row matrix, so it lies in one piece: columns 1 .. nx + n + 1.
[[gnu::noinline]] bool test_outputs_apart(const Call& c) noexcept {
  const auto x = reinterpret_cast<std::uintptr_t>(c.x);
  const auto y = reinterpret_cast<std::uintptr_t>(c.y);
  const auto q = reinterpret_cast<std::uintptr_t>(c.q);
  const auto table = static_cast<std::uintptr_t>(c.n) * sizeof(double);
  // As a host's inputs mostly lie: the three one after the other, one block.
  const bool adjacent = y == x + table && q == y + table;
  const auto reads = [&](std::uintptr_t begin, std::uintptr_t length) {
    return adjacent ? overlap(begin, length, x, 2 * table + sizeof(double))
                    : overlap(begin, length, x, table) || overlap(begin, length, y, table) ||
                          overlap(begin, length, q, sizeof(double));
  };
  const auto value = reinterpret_cast<std::uintptr_t>(c.value);
  if (c.values && reads(value, sizeof(double))) return false;
  if (c.derivatives_wanted) {
    if (c.rows != 1 || c.nx < 1) return false;
    const auto row = reinterpret_cast<std::uintptr_t>(c.derivatives);
    const auto row_length = static_cast<std::uintptr_t>(c.nx + c.n + 1) * sizeof(double);
    if (reads(row, row_length)) return false;
    if (c.values && overlap(row, row_length, value, sizeof(double))) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The setup a call reads.

// The cells a call reads its query from and writes its results to, with what decides the layout
// of its results, as address bits: the query's cell, the value's when the value is asked for, row
// 1 when the derivative is (of a one-row matrix; all ones for any other, which no call found
// apart has), 0 for a part not asked for; and the abscissa count.
struct Cells {
  std::uintptr_t q;
  std::uintptr_t value;
  std::uintptr_t row;
  std::uintptr_t nx;
};

Cells cells_of(const Call& c) noexcept {
  const auto bits = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
  const auto all_if = [](bool b) { return std::uintptr_t{0} - static_cast<std::uintptr_t>(b); };
  return {bits(c.q), bits(c.value) & all_if(c.values),
          (bits(c.derivatives) | all_if(c.rows != 1)) & all_if(c.derivatives_wanted),
          static_cast<std::uintptr_t>(c.nx)};
}

// The same cells, compared with one test at the end.
[[gnu::always_inline]] inline bool same(const Cells& a, const Cells& b) noexcept {
  return ((a.q ^ b.q) | (a.value ^ b.value) | (a.row ^ b.row) | (a.nx ^ b.nx)) == 0;
}

// What a lookup records in a kept setup's entry.
struct Note {
  std::int32_t lowest;  // the second derivatives are final from y2[lowest] up (and y2[0])
  std::int32_t recent;  // the klo of the interval found last: a hint
  bool increasing;      // the abscissae strictly increase
  // The results given again (when `recalled`): those the kept, increasing setup's path computed
  // last, at the query bits recall_q, for a call with the cells `apart`.
  bool recalled;
  std::uint64_t recall_q;
  double recall_value;
  double recall_derivative;
  // The cells of the last call of the tables whose outputs were found apart from its inputs: a
  // call with the same cells lies apart too (its inputs are the same tables). Null cells for none.
  Cells apart;
};
static_assert(std::is_trivially_copyable_v<Note> && sizeof(Note) <= sizeof(KeptEntry::note));

Note& note_of(KeptEntry& entry) noexcept {
  return *std::launder(reinterpret_cast<Note*>(entry.note));
}

// The one test of a call's outputs against its inputs, for a table a thread may keep
// (test_outputs_apart), remembered in the tables' kept setup for the cells of the call found apart
// last: a host that calls with the same cells again and again makes it once. `known` is whether
// the call's cells are those (same(note.apart, cells)).
bool outputs_apart(const Call& c, const Cells& cells, Note& note, bool known) noexcept {
  if (known) return true;
  if (!(c.n > 0 && c.nx <= c.n && static_cast<std::size_t>(c.n) <= KeptSetups::kMostReals / 4) ||
      !test_outputs_apart(c)) {
    return false;
  }
  note.apart = cells;
  note.recalled = false;
  return true;
}

// The kept setup's second derivatives (after the copies of both tables) and elimination vector.
double* y2_of(KeptEntry& entry) noexcept {
  return entry.reals() + 2 * static_cast<Integer>(entry.count);
}

// True when the kept copies hold the tables' current bits (a NaN equals the same NaN, -0.0
// differs from +0.0). Tables that lie one after the other are compared in one block, like their
// copies; otherwise the ordinates first: where a host changes its table, it is mostly they.
bool holds_bits(KeptEntry& entry, const double* x, const double* y, Integer n) noexcept {
  const double* copy = entry.reals();
  const auto bytes = static_cast<std::size_t>(n) * sizeof(double);
  return y == x + n ? std::memcmp(copy, x, 2 * bytes) == 0
                    : std::memcmp(copy + n, y, bytes) == 0 && std::memcmp(copy, x, bytes) == 0;
}

// Makes the second derivatives final down to y2[max(k, 1)], as an evaluation on an interval from
// k up reads them, carrying the back substitution on from y2[lowest].
template <typename Index>
void reach(double* y2, const double* u, Index& lowest, Integer k) noexcept {
  if (k < 1) k = 1;
  if (k < lowest) {
    su55::spline::back_substitute(y2, u, lowest, k);
    lowest = static_cast<Index>(k);
  }
}

// The setup a call reads: the kept setup whose copies hold the tables' bits, or a setup made now,
// before anything is written, into the kept setup's block (the entry of the tables, a new one
// when they have none), or for a table too large to keep or a call that keeps nothing into
// scratch storage of its own. The back substitution is carried down only as far as an
// evaluation reads.
class Setup {
 public:
  // The kept setup of `entry`, which holds the table's bits.
  Setup(KeptEntry& entry, Integer n) noexcept
      : y2_(y2_of(entry)),
        u_(y2_ + n),
        note_(&note_of(entry)),
        increasing_(note_->increasing),
        available_(true) {}

  Setup(KeptSetups& kept, KeptEntry* entry, const double* x, const double* y, Integer n) noexcept {
    if (n <= 0) {
      available_ = true;  // no points: every evaluation fails, nothing is read
      return;
    }
    if (entry == nullptr && kept) entry = kept.Take(x, y, n, 4 * static_cast<std::size_t>(n));
    if (entry != nullptr) {
      double* copy = entry->reals();
      const auto bytes = static_cast<std::size_t>(n) * sizeof(double);
      if (y == x + n) {
        std::memcpy(copy, x, 2 * bytes);
      } else {
        std::memcpy(copy, x, bytes);
        std::memcpy(copy + n, y, bytes);
      }
      y2_ = y2_of(*entry);
      note_ = &note_of(*entry);
    } else {
      constexpr Integer kLimit = std::numeric_limits<std::ptrdiff_t>::max() / 16;
      if (n > kLimit) return;  // beyond any address space: not available
      scratch_.reset(new (std::nothrow) double[static_cast<std::size_t>(2 * n)]);
      if (!scratch_) return;
      y2_ = scratch_.get();
    }
    u_ = y2_ + n;
    increasing_ = su55::spline::eliminate(x, y, y2_, u_, n);
    lowest_ = n >= 3 ? n - 1 : 0;
    available_ = true;
    // The setup is new: nothing to give again. The interval found last stays, as a hint, and
    // so do the cells found apart (they depend on the tables' addresses and count alone).
    if (note_ != nullptr) {
      note_->lowest = static_cast<std::int32_t>(lowest_);
      note_->increasing = increasing_;
      note_->recalled = false;
    }
  }
  Setup(const Setup&) = delete;
  Setup& operator=(const Setup&) = delete;

  // False when storage for the setup could not be had: every evaluation then fails.
  bool available() const noexcept { return available_; }
  bool increasing() const noexcept { return increasing_; }
  double* y2() const noexcept { return y2_; }
  double* u() const noexcept { return u_; }
  // The record of the kept setup made, or null for scratch storage.
  Note* note() const noexcept { return note_; }

  // The piece at t on the bisection's interval over the n points, or nothing when it fails (no
  // storage, which searches nothing; no points; no width).
  std::optional<double> evaluate(const double* x, const double* y, Integer n, double t) noexcept {
    if (!available_) return std::nullopt;
    const Interval interval = su55::spline::interval_of(x, n, t);
    if (interval.khi < interval.klo) return std::nullopt;
    if (note_ != nullptr) {
      reach(y2_, u_, note_->lowest, interval.klo);
    } else {
      reach(y2_, u_, lowest_, interval.klo);
    }
    return su55::spline::evaluate(x, y, y2_, interval, t);
  }

 private:
  double* y2_ = nullptr;
  double* u_ = nullptr;
  Note* note_ = nullptr;
  Integer lowest_ = 0;  // of scratch storage; a kept setup's is its note's
  bool increasing_ = false;
  bool available_ = false;
  std::unique_ptr<double[]> scratch_;
};

// ---------------------------------------------------------------------------------------------
// The fast paths: a call whose outputs lie apart, in a kept setup whose abscissae increase.

// Writes the results as the plain path writes them, in its order: the value, then row 1 (one
// row: columns 1 .. nx + n zero, then the derivative).
void write_results(const Call& c, double value, double derivative) noexcept {
  if (c.values) *c.value = value;
  if (c.derivatives_wanted) {
    const Integer columns = c.nx + c.n;
    // +0.0 is the REAL whose bytes are all zero.
    std::memset(c.derivatives, 0, static_cast<std::size_t>(columns) * sizeof(double));
    c.derivatives[columns] = derivative;
  }
}

// Results given again: the kept setup's last results, to a call with the cells they were
// computed for (`known`: they lie apart) at the same query bits.
[[gnu::always_inline]] inline bool give_again(const Call& c, const Note& note,
                                              bool known) noexcept {
  if (!known || !note.recalled || note.recall_q != std::bit_cast<std::uint64_t>(*c.q)) {
    return false;
  }
  write_results(c, note.recall_value, note.recall_derivative);
  return true;
}

// A kept, increasing setup: every interval has a width, so no evaluation fails, and each point's
// interval is found from the one found before (the derivative's points lie next to the query,
// and a host's query moves little from one call to the next). The results are the plain path's
// bit for bit: the same points, the bisection's intervals (the only ones that hold each point in
// an increasing table) and the same evaluations and quotient; the one-sided schemes' f(q) is the
// value itself. False, with nothing written, when the plain path must answer: a NaN query, no
// scheme that fits, or a result that is NaN (which NaN an operation on two of them gives depends
// on where the compiler put its operands, and the plain path's is the one a host has always had).
[[gnu::always_inline]] inline bool answer_increasing(const Call& c, double* y2, const double* u,
                                                     Note& note) noexcept {
  const double q = *c.q;
  if (std::isnan(q)) return false;
  const double* x = c.x;
  const double* y = c.y;
  const Integer n = c.n;
  // The points' intervals, each found from the one before; then the second derivatives they
  // read; then the pieces.
  Integer hint = note.recent;
  Integer lowest = n;
  const auto find = [&](double t) __attribute__((always_inline)) {
    const Interval found = su55::spline::interval_of(x, n, t, true, hint);
    hint = found.klo;
    lowest = std::min(lowest, found.klo);
    return found;
  };
  const auto piece = [&](Interval at, double t) __attribute__((always_inline)) {
    return su55::spline::piece_value(x, y, y2, at, t);
  };
  double value = 0.0;
  double derivative = 0.0;
  if (!c.derivatives_wanted) {
    const Interval at_q = find(q);
    reach(y2, u, note.lowest, lowest);
    value = piece(at_q, q);
  } else {
    const Difference d = su55::spline::difference_at(q, x[0], x[c.nx - 1]);
    double f[3] = {0.0, 0.0, 0.0};
    if (d.scheme == Scheme::kCentral) {
      const Interval at_plus = find(d.points[0]);
      const Interval at_minus = find(d.points[1]);
      const Interval at_q = c.values ? find(q) : at_minus;
      reach(y2, u, note.lowest, lowest);
      f[0] = piece(at_plus, d.points[0]);
      f[1] = piece(at_minus, d.points[1]);
      if (c.values) value = piece(at_q, q);
    } else if (d.scheme != Scheme::kNone) {
      // The one-sided schemes: their first point is q itself, and f(q) the value.
      const Interval at_q = find(q);
      const Interval at_near = find(d.points[1]);
      const Interval at_far = find(d.points[2]);
      reach(y2, u, note.lowest, lowest);
      f[0] = piece(at_q, q);
      f[1] = piece(at_near, d.points[1]);
      f[2] = piece(at_far, d.points[2]);
      value = f[0];
    } else {
      return false;
    }
    derivative = su55::spline::difference_quotient(d.scheme, f);
  }
  note.recent = static_cast<std::int32_t>(hint);
  if (std::isnan(value) || std::isnan(derivative)) return false;
  write_results(c, value, derivative);
  note.recalled = true;
  note.recall_q = std::bit_cast<std::uint64_t>(q);
  note.recall_value = value;
  note.recall_derivative = derivative;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The plain path.

// a + b, or nothing when the sum leaves the INTEGER range.
std::optional<Integer> checked_sum(Integer a, Integer b) noexcept {
  constexpr Integer kMax = std::numeric_limits<Integer>::max();
  constexpr Integer kMin = std::numeric_limits<Integer>::min();
  if ((b > 0 && a > kMax - b) || (b < 0 && a < kMin - b)) return std::nullopt;
  return a + b;
}

// The value section, then the derivative section, as the procedure states them. Each reads the
// tables and the query as they stand when it runs (an output the host laid over an input
// changes what the later part reads), and every search is the bisection over the table.
[[gnu::noinline]] void answer_plainly(const Call& c, Setup& setup) {
  const double* x = c.x;
  const double* y = c.y;
  const Integer n = c.n;
  // A table whose abscissae do not strictly increase (a repeated or decreasing pair, or NaN
  // among them) has no meaningful spline: a value or derivative that would otherwise come out
  // of it as a success is a failure of its own. Told before anything is written.
  const bool disordered =
      setup.available() && (n >= 2 ? !setup.increasing() : n == 1 && std::isnan(x[0]));

  if (c.values) {
    const std::optional<double> v = setup.evaluate(x, y, n, *c.q);
    if (!v) {
      *c.value = 0.0;
      *c.status = su55::kStatusError;
      notice(kInputOutside);
    } else if (disordered) {
      *c.value = 0.0;
      *c.status = su55::kStatusError;
      notice(kNotIncreasing);
    } else {
      *c.value = *v;
    }
  }

  if (c.derivatives_wanted) {
    // Row 1: zeros for the table entries, then d(value)/dq. Columns that cannot be numbered,
    // and columns before the first, are never written.
    const std::optional<Integer> table_columns = checked_sum(c.nx, n);
    const DerivativeMatrix row{c.derivatives, c.rows, table_columns.value_or(0)};
    row.fill_row(1, 0.0);
    const double q = *c.q;
    const Difference difference =
        c.nx > 0 ? su55::spline::difference_at(q, x[0], x[c.nx - 1]) : Difference{};
    std::optional<double> derivative;
    if (difference.scheme != Scheme::kNone) {
      // An evaluation that fails contributes 0.
      double f[3] = {0.0, 0.0, 0.0};
      for (int k = 0; k < difference.count; ++k) {
        f[k] = setup.evaluate(x, y, n, difference.points[k]).value_or(0.0);
      }
      derivative = su55::spline::difference_quotient(difference.scheme, f);
    }
    if (!derivative) {
      *c.status = su55::kStatusWarning;
      notice(kPerturbedOutside);
    } else if (disordered && !c.values) {
      // With the value asked for too, its part has already failed (status 4, one notice).
      derivative.reset();
      *c.status = su55::kStatusWarning;
      notice(kNotIncreasing);
    }
    if (table_columns) {
      if (const auto column = checked_sum(*table_columns, 1)) {
        row.set(1, *column, derivative.value_or(0.0));
      }
    }
  }
}

// The call's arguments as the kernel gets them.
Call call_of(const double* x, const std::int64_t* nx, const double* y, const std::int64_t* ny,
             const double* q, double* value, std::int64_t* status, double* derivatives,
             const std::int64_t* derivative_rows, const std::int64_t* call_type) noexcept {
  return {x,
          *nx,
          y,
          *ny,
          q,
          value,
          status,
          derivatives,
          *derivative_rows,
          su55::computes_values(*call_type),
          su55::computes_derivatives(*call_type)};
}

// A call whose table is not kept with its current bits: it is set up now, then answered by the
// kept, increasing setup's path or the plain path. Kept out of line (with the call's arguments as
// they came), so that the calls the kept setups answer keep a frame of their own size.
[[gnu::noinline]] void set_up_and_answer(const double* x, const std::int64_t* nx, const double* y,
                                         const std::int64_t* ny, const double* q, double* value,
                                         std::int64_t* status, double* derivatives,
                                         const std::int64_t* derivative_rows,
                                         const std::int64_t* call_type, KeptSetups kept,
                                         KeptEntry* entry) {
  const Call c = call_of(x, nx, y, ny, q, value, status, derivatives, derivative_rows, call_type);
  Setup setup(kept, entry, x, y, c.n);
  Note* note = setup.note();
  if (note != nullptr && setup.increasing()) {
    const Cells cells = cells_of(c);
    if (outputs_apart(c, cells, *note, same(note->apart, cells)) &&
        answer_increasing(c, setup.y2(), setup.u(), *note)) {
      return;
    }
  }
  const KeptSetups::Hold hold(kept);  // a notice's handler may look up on this thread
  answer_plainly(c, setup);
}

// A call in a kept, increasing setup that holds the tables' bits and whose outputs lie apart
// (`known`: its cells are those found apart), which the results given again do not answer: the
// kept setup's path, else the plain one. Out of line, like set_up_and_answer.
[[gnu::noinline]] void answer_kept(const double* x, const std::int64_t* nx, const double* y,
                                   const std::int64_t* ny, const double* q, double* value,
                                   std::int64_t* status, double* derivatives,
                                   const std::int64_t* derivative_rows,
                                   const std::int64_t* call_type, KeptSetups kept, KeptEntry* entry,
                                   bool known) {
  const Call c = call_of(x, nx, y, ny, q, value, status, derivatives, derivative_rows, call_type);
  Note& note = note_of(*entry);
  double* y2 = y2_of(*entry);
  if (note.increasing && outputs_apart(c, cells_of(c), note, known) &&
      answer_increasing(c, y2, y2 + c.n, note)) {
    return;
  }
  const KeptSetups::Hold hold(kept);  // a notice's handler may look up on this thread
  Setup setup(*entry, c.n);
  answer_plainly(c, setup);
}

}  // namespace

extern "C" void SU55_CBCSPLN(const double* x, const std::int64_t* nx, const double* y,
                             const std::int64_t* ny, const double* q, double* value,
                             std::int64_t* status, double* derivatives,
                             const std::int64_t* derivative_rows,
                             const std::int64_t* /*derivative_columns*/,
                             const std::int64_t* call_type) {
  const Call c = call_of(x, nx, y, ny, q, value, status, derivatives, derivative_rows, call_type);
  if (!c.values && !c.derivatives_wanted) return;  // the spline would be built and discarded

  KeptSetups kept = c.n > 0 ? KeptSetups::ForThisThread() : KeptSetups::None();
  KeptEntry* entry = kept ? kept.Find(x, y, c.n) : nullptr;
  if (entry == nullptr || !holds_bits(*entry, x, y, c.n)) {
    set_up_and_answer(x, nx, y, ny, q, value, status, derivatives, derivative_rows, call_type, kept,
                      entry);
    return;
  }
  // The kept setup holds the tables' bits. Results are given again to a call with the cells they
  // were computed for, which lie apart: it needs no test of its own.
  const Note& note = note_of(*entry);
  const bool known = note.increasing && same(note.apart, cells_of(c));
  if (give_again(c, note, known)) return;
  answer_kept(x, nx, y, ny, q, value, status, derivatives, derivative_rows, call_type, kept, entry,
              known);
}
