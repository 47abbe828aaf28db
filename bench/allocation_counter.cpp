// The replacements behind allocation_count(). They forward to the C library's own allocator
// through its public __libc_ entries, so memory from either side may be released by the other.
#include "allocation_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if SU55_BENCH_COUNT_ALLOCATIONS

namespace {
// One total for all threads, initialised at compile time, so allocations made before main() find
// it ready. It is never reset, so a caller measures a stretch of work by subtracting two readings.
std::atomic<std::uint64_t> allocations{0};
void count() noexcept {
  // Relaxed order is enough because the number guards no other data; the addition is still atomic,
  // so no count is lost between threads.
  allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// Keeps the replacements visible even when the build hides symbols by default; loaded libraries
// could not bind to hidden ones.
#define SU55_BENCH_EXPORT __attribute__((visibility("default")))

extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* block, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
void __libc_free(void* block) noexcept;

SU55_BENCH_EXPORT void* malloc(std::size_t size) noexcept {
  count();
  return __libc_malloc(size);
}
SU55_BENCH_EXPORT void* calloc(std::size_t n, std::size_t size) noexcept {
  count();
  return __libc_calloc(n, size);
}
// Counts each call, including one that resizes the block in place or fails.
SU55_BENCH_EXPORT void* realloc(void* block, std::size_t size) noexcept {
  count();
  return __libc_realloc(block, size);
}
SU55_BENCH_EXPORT void* memalign(std::size_t alignment, std::size_t size) noexcept {
  count();
  return __libc_memalign(alignment, size);
}
SU55_BENCH_EXPORT void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  count();
  return __libc_memalign(alignment, size);
}
SU55_BENCH_EXPORT int posix_memalign(void** block, std::size_t alignment,
                                     std::size_t size) noexcept {
  // The alignment must be a power of two and at least a pointer's size: 24 & 23 is 16, so 24 is
  // refused, while 16 & 15 is 0. A refused call returns before count() and leaves the total alone.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  count();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *block = p;
  return 0;
}
SU55_BENCH_EXPORT void free(void* block) noexcept {
  __libc_free(block);
}
}  // extern "C"

namespace {
// Does not count here, because std::malloc is the replacement above and counts already. A zero
// size becomes 1, since malloc(0) may return null, which would be taken for exhausted memory and
// throw.
void* allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// Calls __libc_memalign directly, past the counting replacements, so it has to count for itself.
void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  count();
  void* p = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

SU55_BENCH_EXPORT void* operator new(std::size_t size) {
  return allocate(size);
}
SU55_BENCH_EXPORT void* operator new[](std::size_t size) {
  return allocate(size);
}
SU55_BENCH_EXPORT void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
SU55_BENCH_EXPORT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
SU55_BENCH_EXPORT void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
SU55_BENCH_EXPORT void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
SU55_BENCH_EXPORT void operator delete(void* p) noexcept {
  std::free(p);
}
SU55_BENCH_EXPORT void operator delete[](void* p) noexcept {
  std::free(p);
}
SU55_BENCH_EXPORT void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
SU55_BENCH_EXPORT void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
// Blocks from __libc_memalign go back through the same free as ordinary ones, so the alignment is
// not needed.
SU55_BENCH_EXPORT void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
SU55_BENCH_EXPORT void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
SU55_BENCH_EXPORT void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
SU55_BENCH_EXPORT void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

namespace su55bench {
bool counting_allocations() noexcept {
  return true;
}
std::uint64_t allocation_count() noexcept {
  return allocations.load(std::memory_order_relaxed);
}
}  // namespace su55bench

#else

namespace su55bench {
bool counting_allocations() noexcept {
  return false;
}
// Differences between readings are 0 here too; counting_allocations() tells this from a measured
// zero.
std::uint64_t allocation_count() noexcept {
  return 0;
}
}  // namespace su55bench

#endif
