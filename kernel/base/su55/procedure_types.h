// The base types of the procedure argument list: REAL and INTEGER, the call types and the status
// values, and the export and compile-time check macros. Everything of the library builds on
// them: the kernel level, the host services' public header and the procedure declarations of
// su55/procedure_args.h.
//
// This header compiles as C (C99 and later) and as C++ (C++17 and later). The C++ names in
// namespace su55 carry the same values as the SU55_ macros, which C hosts use.
#ifndef SU55_PROCEDURE_TYPES_H
#define SU55_PROCEDURE_TYPES_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define SU55_API
#else
#define SU55_API __attribute__((visibility("default")))
#endif

// A compile-time check that works in C99, C11 and C++.
#if defined(__cplusplus)
#define SU55_STATIC_ASSERT(condition, name) static_assert(condition, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define SU55_STATIC_ASSERT(condition, name) _Static_assert(condition, #name)
#else
#define SU55_STATIC_ASSERT(condition, name) \
  typedef char su55_static_assert_##name[(condition) ? 1 : -1]
#endif

// Call types, carried as a REAL and truncated toward zero by the procedures.
#define SU55_CALL_VALUES 0
#define SU55_CALL_INITIALISE 1
#define SU55_CALL_DERIVATIVES 3
#define SU55_CALL_VALUES_AND_DERIVATIVES 4

// Values a procedure may leave in `status`.
#define SU55_STATUS_SUCCESS 1
#define SU55_STATUS_WARNING 2
#define SU55_STATUS_ERROR 4

#if defined(__cplusplus)
#include <cstdint>

namespace su55 {

using Real = double;           // REAL: IEEE 754 double precision
using Integer = std::int64_t;  // INTEGER: 64-bit signed

inline constexpr Integer kCallValues = SU55_CALL_VALUES;
inline constexpr Integer kCallInitialise = SU55_CALL_INITIALISE;
inline constexpr Integer kCallDerivatives = SU55_CALL_DERIVATIVES;
inline constexpr Integer kCallValuesAndDerivatives = SU55_CALL_VALUES_AND_DERIVATIVES;

inline constexpr Integer kStatusSuccess = SU55_STATUS_SUCCESS;
inline constexpr Integer kStatusWarning = SU55_STATUS_WARNING;
inline constexpr Integer kStatusError = SU55_STATUS_ERROR;

}  // namespace su55

#endif

// REAL and INTEGER of the argument list.
SU55_STATIC_ASSERT(sizeof(double) == 8, real_is_eight_bytes);
SU55_STATIC_ASSERT(sizeof(int64_t) == 8, integer_is_eight_bytes);

#endif  // SU55_PROCEDURE_TYPES_H
