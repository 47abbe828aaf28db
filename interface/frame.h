// Unpacking of the procedure argument list into a kernel's own arguments.
//
// An entry routine builds one `Frame` from its fourteen arguments and passes the frame's
// addresses to its kernel, in the order of that kernel's argument list:
//
//   extern "C" void SU55IF_X(SU55_PROCEDURE_PARAMETERS) {
//     su55::Frame f{SU55_PROCEDURE_ARGUMENTS};
//     SU55_X(f.input(1), f.output(1), f.status(), f.derivative_rows(), f.call_type());
//   }
//
// The frame reads no argument until the kernel's row asks for it, and every integer it hands on
// (dimensions, workspace size, the eighth argument, the call type) is the address of a copy, so
// no kernel can change the host's cells. Each copy is a temporary of its own that lives until the
// kernel call's full-expression ends; the frame's own address is never handed on, so the compiler
// keeps the frame in registers instead of laying out all fourteen addresses in memory.
#ifndef SU55_INTERFACE_FRAME_H
#define SU55_INTERFACE_FRAME_H

#include <cstdint>
#include <limits>
#include <type_traits>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>  // _mm_cvttsd_si64
#endif

#include "su55/procedure_args.h"

#define SU55_PROCEDURE_PARAMETERS                                                           \
  double *inputs, std::int64_t *input_sizes, double *outputs, std::int64_t *output_sizes,   \
      std::int64_t *input_offsets, std::int64_t *output_offsets, std::int64_t *status,      \
      std::int64_t *reserved, double *workspace, std::int64_t *workspace_size,              \
      double *derivatives, std::int64_t *derivative_rows, std::int64_t *derivative_columns, \
      double *call_type

#define SU55_PROCEDURE_ARGUMENTS                                                               \
  inputs, input_sizes, outputs, output_sizes, input_offsets, output_offsets, status, reserved, \
      workspace, workspace_size, derivatives, derivative_rows, derivative_columns, call_type

namespace su55 {

// The call type handed to a kernel when the REAL one is not a number or truncates outside the
// INTEGER range. No procedure recognises it.
inline constexpr Integer kCallUnrecognised = std::numeric_limits<Integer>::min();

// Truncation toward zero of a REAL call type into an INTEGER. NaN and values whose truncation
// would not fit give kCallUnrecognised instead of an undefined conversion.
constexpr Integer truncate_call_type(Real call_type) noexcept {
#if defined(__x86_64__) || defined(_M_X64)
  // The processor's truncating conversion gives exactly this: its "indefinite" result for NaN
  // and out-of-range values is the INTEGER minimum. One instruction instead of two range tests
  // on every procedure call.
  if (!std::is_constant_evaluated()) return _mm_cvttsd_si64(_mm_set_sd(call_type));
#endif
  constexpr Real two_to_63 = 9223372036854775808.0;
  if (call_type >= -two_to_63 && call_type < two_to_63) return static_cast<Integer>(call_type);
  return kCallUnrecognised;
}
static_assert(kCallUnrecognised == std::numeric_limits<std::int64_t>::min());

// A copy of one INTEGER argument, handed to a kernel as the copy's address. Used as a temporary
// in the kernel's argument list, the copy outlives the kernel call.
class IntegerCopy {
 public:
  explicit IntegerCopy(std::int64_t value) noexcept : value_(value) {}
  IntegerCopy(const IntegerCopy&) = delete;
  IntegerCopy& operator=(const IntegerCopy&) = delete;

  operator std::int64_t*() && noexcept { return &value_; }

 private:
  std::int64_t value_;
};

// Where the positions in `input_offsets` and `output_offsets` are counted from.
enum class Origin { kOne, kZero };

class Frame {
 public:
  Frame(SU55_PROCEDURE_PARAMETERS) noexcept : Frame(Origin::kOne, SU55_PROCEDURE_ARGUMENTS) {}
  Frame(Origin origin, SU55_PROCEDURE_PARAMETERS) noexcept
      : inputs_(inputs),
        input_sizes_(input_sizes),
        outputs_(outputs),
        output_sizes_(output_sizes),
        input_offsets_(input_offsets),
        output_offsets_(output_offsets),
        status_(status),
        reserved_(reserved),
        workspace_(workspace),
        workspace_size_(workspace_size),
        derivatives_(derivatives),
        derivative_rows_(derivative_rows),
        derivative_columns_(derivative_columns),
        call_type_(call_type),
        origin_(origin == Origin::kOne ? 1 : 0) {}

  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // First value of input argument k (k counted from 1).
  double* input(int k) const noexcept { return inputs_ + (input_offsets_[k - 1] - origin_); }
  // First value of output argument k (k counted from 1).
  double* output(int k) const noexcept { return outputs_ + (output_offsets_[k - 1] - origin_); }
  // Input argument k as a padded text: its characters lie in the bytes of `inputs`.
  const char* text_input(int k) const noexcept { return reinterpret_cast<const char*>(input(k)); }

  std::int64_t* input_sizes() const noexcept { return input_sizes_; }
  std::int64_t* input_size(int k) const noexcept { return input_sizes_ + (k - 1); }
  std::int64_t* output_sizes() const noexcept { return output_sizes_; }
  std::int64_t* status() const noexcept { return status_; }
  double* workspace() const noexcept { return workspace_; }
  double* derivatives() const noexcept { return derivatives_; }

  IntegerCopy derivative_rows() const noexcept { return IntegerCopy{*derivative_rows_}; }
  IntegerCopy derivative_columns() const noexcept { return IntegerCopy{*derivative_columns_}; }
  // No kernel reads workspace_size (the host may pass null for it): the copy is of the host's
  // value where there is one.
  IntegerCopy workspace_size() const noexcept {
    return IntegerCopy{workspace_size_ != nullptr ? *workspace_size_ : 0};
  }
  IntegerCopy reserved() const noexcept { return IntegerCopy{*reserved_}; }
  IntegerCopy call_type() const noexcept { return IntegerCopy{truncate_call_type(*call_type_)}; }

 private:
  double* inputs_;
  std::int64_t* input_sizes_;
  double* outputs_;
  std::int64_t* output_sizes_;
  std::int64_t* input_offsets_;
  std::int64_t* output_offsets_;
  std::int64_t* status_;
  std::int64_t* reserved_;
  double* workspace_;
  std::int64_t* workspace_size_;
  double* derivatives_;
  std::int64_t* derivative_rows_;
  std::int64_t* derivative_columns_;
  double* call_type_;
  std::int64_t origin_;
};

}  // namespace su55

#endif  // SU55_INTERFACE_FRAME_H
