// Kernels of the cubic spline table lookup: a natural cubic spline through a table of points,
// its value at a query point and the derivative of that value with respect to the query.
#ifndef SU55_MODELS_SPLINE_H
#define SU55_MODELS_SPLINE_H

#include <cstddef>
#include <cstdint>

extern "C" {

// The lookup. The spline runs over the ny points of the ordinate table; nx gives the last
// abscissa of the derivative's range tests and the layout of derivative row 1 (columns 1 .. nx
// for the abscissae, nx+1 .. nx+ny for the ordinates, nx+ny+1 for the query).
void SU55_CBCSPLN(const double* x, const std::int64_t* nx, const double* y, const std::int64_t* ny,
                  const double* q, double* value, std::int64_t* status, double* derivatives,
                  const std::int64_t* derivative_rows, const std::int64_t* derivative_columns,
                  const std::int64_t* call_type);

// Second derivatives y2[1..n] of the natural cubic spline through (x[i], y[i]). A count of 0 or
// less reads and writes nothing. If the elimination vector cannot be had (a table larger than
// kAutomaticPoints whose vector the heap cannot supply), y2[1..n] is filled with quiet NaN.
void SU55_SPLINESETUP(const double* x, const double* y, double* y2, const std::int64_t* n);

// Bisection for the interval of q, then the cubic piece on it. `found` is 1 when the interval has
// non-zero width and `value` was computed, otherwise 0 with `value` 0. A count of 0 or less reads
// no table element and finds nothing.
void SU55_SPLINEVALUE(const double* x, const double* y, const double* y2, const std::int64_t* n,
                      const double* q, double* value, std::int64_t* found);

}  // extern "C"

namespace su55::spline {

// A thread keeps the setups of the tables it looks up, each in a block of four REALs a point
// (the copy of the abscissae, of the ordinates, the second derivatives and the elimination
// vector of its setups) taken when the table is first seen (see kStoreBlockReals), up to
// kKeptTables tables and kKeptReals REALs at once; past that, the setup read least recently gives
// way. Tables of up to kKeptReals / 4 points are kept. Larger tables are set up on every call, with
// their scratch vectors from the heap for the call. SU55_SPLINESETUP eliminates a table of up to
// kAutomaticPoints points into a vector of the store's own, taken at its first such call.
inline constexpr std::int64_t kAutomaticPoints = 2048;
inline constexpr std::size_t kKeptTables = 64;

// The store holds the block of one table of up to kStoreBlockReals / 4 points itself, so that a
// thread's first small table needs no allocation of its own; that block is not counted among the
// kKeptReals.
inline constexpr std::size_t kStoreBlockReals = 128;

// The most a thread keeps between calls: its store (directory and its own block, within 640
// REALs), the setup routine's elimination vector and the blocks of its kept setups together never
// exceed kThreadBytes.
inline constexpr std::size_t kThreadBytes = std::size_t{1} << 20;
inline constexpr std::size_t kKeptReals =
    kThreadBytes / sizeof(double) - static_cast<std::size_t>(kAutomaticPoints) - 640;

// The bound of one thread's memory: its store, taken from the heap at its first call that needs
// it, and the blocks of the setups it keeps, taken as tables are first seen. All of it is
// released when the thread ends, or for every thread at once when the library is unloaded.
std::size_t thread_store_bytes() noexcept;

// The number of threads whose stores the library holds: every thread that has looked up and has
// not ended (a thread's store is released at its end).
std::size_t stores_held() noexcept;

// Forgets every setup the calling thread keeps, so that its next call of each table sets the
// table up afresh (as a call on a new thread does).
void forget_setups() noexcept;

}  // namespace su55::spline

#endif  // SU55_MODELS_SPLINE_H
