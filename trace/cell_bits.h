// Scans over REALs' bits for the recorder: whether two lists are the same, where a run of equal
// values ends, which cells of a list a call changed. Each compares the 64 bits of every value,
// so -0 and 0 differ and a NaN equals a NaN of the same bits, as a trace records them. On x86-64
// they take 8 values at a time in the processor's baseline vector unit (SSE2, which every x86-64
// processor has), and the longer scans in AVX2 where the processor and its system run it (chosen
// once at run time, avx2_scans below); elsewhere one at a time. Every path gives the same answer.
#ifndef SU55_TRACE_CELL_BITS_H
#define SU55_TRACE_CELL_BITS_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define SU55_TRACE_SSE2 1
#endif
#if defined(SU55_TRACE_SSE2) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define SU55_TRACE_AVX2 1
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#endif
#endif

namespace su55::trace {

// The bits of the REAL at `at`.
[[gnu::always_inline]] inline std::uint64_t BitsAt(const void* at) {
  std::uint64_t bits;
  std::memcpy(&bits, at, sizeof bits);
  return bits;
}

#if defined(SU55_TRACE_SSE2)
[[gnu::always_inline]] inline __m128i Load2(const void* at) {
  return _mm_loadu_si128(static_cast<const __m128i*>(at));
}
// The bits by which the 8 values at `a` and `b` differ, gathered in one register.
[[gnu::always_inline]] inline __m128i Differ8(const void* a, const void* b) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  const __m128i d01 =
      _mm_or_si128(_mm_xor_si128(Load2(x), Load2(y)), _mm_xor_si128(Load2(x + 16), Load2(y + 16)));
  const __m128i d23 = _mm_or_si128(_mm_xor_si128(Load2(x + 32), Load2(y + 32)),
                                   _mm_xor_si128(Load2(x + 48), Load2(y + 48)));
  return _mm_or_si128(d01, d23);
}
[[gnu::always_inline]] inline bool AllZero(__m128i x) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())) == 0xFFFF;
}
#endif

#if defined(SU55_TRACE_AVX2)
// Whether the processor and its system run AVX2 code: the scans of 16 or more values then take
// them 8 at a time in two 256-bit registers. Set once, before tracing begins (trace_writer.cpp);
// either way every scan gives the same answer.
inline bool avx2_scans = false;

// Whether the processor has AVX2 and the system saves its registers. With the GNU C library, as
// the library finds it usable: a run that masks AVX2 out of its choices
// (GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2) takes the baseline scans too.
inline bool ProcessorRunsAvx2() {
#if defined(CPU_FEATURE_ACTIVE)
  return CPU_FEATURE_ACTIVE(AVX2);
#else
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#endif
}

#define SU55_TRACE_AVX2_SCAN [[gnu::target("avx2"), gnu::noinline]]
SU55_TRACE_AVX2_SCAN inline bool SameBitsAvx2(const std::uint64_t* bits, const double* values,
                                              std::size_t n) {
  __m256i differ = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const auto* a = reinterpret_cast<const __m256i*>(bits + i);
    const auto* b = reinterpret_cast<const __m256i*>(values + i);
    differ = _mm256_or_si256(
        differ,
        _mm256_or_si256(_mm256_xor_si256(_mm256_loadu_si256(a), _mm256_loadu_si256(b)),
                        _mm256_xor_si256(_mm256_loadu_si256(a + 1), _mm256_loadu_si256(b + 1))));
  }
  std::uint64_t rest = 0;
  for (; i < n; ++i) rest |= BitsAt(values + i) ^ bits[i];
  return _mm256_testz_si256(differ, differ) != 0 && rest == 0;
}

// RunEnd's scan of 8 values at a time from `i` (of values 8 bytes apart from `v`).
SU55_TRACE_AVX2_SCAN inline std::size_t RunEndAvx2(const unsigned char* v, std::size_t i,
                                                   std::size_t n, std::uint64_t value) {
  const __m256i x = _mm256_set1_epi64x(static_cast<long long>(value));
  for (; i + 8 <= n; i += 8) {
    const __m256i e0 =
        _mm256_cmpeq_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 8 * i)), x);
    const __m256i e1 =
        _mm256_cmpeq_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 8 * i + 32)), x);
    const unsigned same = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(e0))) |
                          static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(e1))) << 4;
    if (same != 0xFF) return i + static_cast<std::size_t>(std::countr_one(same));
  }
  while (i < n && BitsAt(v + 8 * i) == value) ++i;
  return i;
}
#endif

// Whether the `n` REALs at `values` have the bits `bits` holds.
[[gnu::always_inline]] inline bool SameBits(const std::uint64_t* bits, const double* values,
                                            std::size_t n) {
#if defined(SU55_TRACE_AVX2)
  if (n >= 16 && avx2_scans) return SameBitsAvx2(bits, values, n);
#endif
  std::size_t i = 0;
#if defined(SU55_TRACE_SSE2)
  __m128i differ = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) differ = _mm_or_si128(differ, Differ8(bits + i, values + i));
  if (!AllZero(differ)) return false;
#endif
  std::uint64_t rest = 0;
  for (; i < n; ++i) rest |= BitsAt(values + i) ^ bits[i];
  return rest == 0;
}

// The first index from `i` on (below `n`) whose value in `v` (REALs or their bits, `stride`
// apart) is not `value`, or `n`.
template <class T>
[[gnu::always_inline]] inline std::size_t RunEnd(const T* v, std::size_t i, std::size_t n,
                                                 std::uint64_t value, std::ptrdiff_t stride = 1) {
  static_assert(sizeof(T) == 8);
  // The next value mostly tells: a list of many different values ends each run at once.
  if (i >= n || BitsAt(v + static_cast<std::ptrdiff_t>(i) * stride) != value) return i;
  if (stride != 1) {
    while (i < n && BitsAt(v + static_cast<std::ptrdiff_t>(i) * stride) == value) ++i;
    return i;
  }
#if defined(SU55_TRACE_AVX2)
  if (n - i >= 16 && avx2_scans)
    return RunEndAvx2(reinterpret_cast<const unsigned char*>(v), i, n, value);
#endif
#if defined(SU55_TRACE_SSE2)
  const __m128i x = _mm_set1_epi64x(static_cast<long long>(value));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(v + i);
    const __m128i d0 = _mm_xor_si128(Load2(at), x);
    const __m128i d1 = _mm_xor_si128(Load2(at + 16), x);
    const __m128i d2 = _mm_xor_si128(Load2(at + 32), x);
    const __m128i d3 = _mm_xor_si128(Load2(at + 48), x);
    if (AllZero(_mm_or_si128(_mm_or_si128(d0, d1), _mm_or_si128(d2, d3)))) continue;
    // The first of the 8 that differs: its first byte that is not 0.
    const auto same = [&](__m128i d) {
      return static_cast<std::uint64_t>(
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(d, zero))));
    };
    const std::uint64_t bytes = same(d0) | same(d1) << 16 | same(d2) << 32 | same(d3) << 48;
    return i + static_cast<std::size_t>(std::countr_one(bytes)) / 8;
  }
#endif
  while (i < n && BitsAt(v + i) == value) ++i;
  return i;
}

// Bit i set for each of the `m` (at most 64) cells `now[i]` whose bits are not those of the
// REAL at `before + 8 i` (a value list as a record holds it, so not aligned).
[[gnu::always_inline]] inline std::uint64_t ChangedCells(const double* now,
                                                         const unsigned char* before,
                                                         std::size_t m) {
  std::uint64_t changed = 0;
  std::size_t i = 0;
#if defined(SU55_TRACE_SSE2)
  // Eight cells at a time, which mostly are as they were.
  for (; i + 8 <= m; i += 8) {
    if (AllZero(Differ8(now + i, before + 8 * i))) continue;
    for (std::size_t j = i; j < i + 8; ++j)
      changed |= static_cast<std::uint64_t>(BitsAt(now + j) != BitsAt(before + 8 * j)) << j;
  }
#endif
  for (; i < m; ++i)
    changed |= static_cast<std::uint64_t>(BitsAt(now + i) != BitsAt(before + 8 * i)) << i;
  return changed;
}

}  // namespace su55::trace

#endif  // SU55_TRACE_CELL_BITS_H
