// Counts heap allocations made anywhere in the process: the benchmark program replaces malloc
// and the global operator new, and the libraries it loads bind to those replacements.
#ifndef SU55_BENCH_ALLOCATION_COUNTER_H
#define SU55_BENCH_ALLOCATION_COUNTER_H

#include <cstdint>

namespace su55bench {

// Whether allocations are counted in this build (not under sanitizers).
bool counting_allocations() noexcept;

// Allocations since the program started: malloc, calloc, realloc, the aligned forms and every
// operator new (which is built on malloc here, so each counts once).
std::uint64_t allocation_count() noexcept;

}  // namespace su55bench

#endif  // SU55_BENCH_ALLOCATION_COUNTER_H
