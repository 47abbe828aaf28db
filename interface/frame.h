// Unpacking of the procedure argument list into a kernel's own arguments.
//
// An entry routine builds one `Frame` from its fourteen arguments and passes the frame's
// addresses to its kernel, in the order of that kernel's argument list, as the procedure's
// catalogue row gives it (`Enter` below):
//
//   void SU55IF_X(SU55_PROCEDURE_PARAMETERS) {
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

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>  // _mm_cvttsd_si64
#endif

#include "procedure_catalogue.h"
#include "su55/procedure_args.h"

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

namespace entry_detail {

namespace catalogue = su55::catalogue;

// Kernel argument I of catalogue row Row.
template <std::size_t Row, std::size_t I>
inline constexpr catalogue::KernelArgument kArgument =
    catalogue::kCatalogue[Row].kernel.arguments[I];

// The position (from 1) of the argument that kernel argument I of row Row names: an output's for
// an output, an input's otherwise.
template <std::size_t Row, std::size_t I>
consteval int Position() {
  const catalogue::ProcedureSpec& p = catalogue::kCatalogue[Row];
  const catalogue::KernelArgument& a = p.kernel.arguments[I];
  return a.pass == catalogue::Pass::kOutput ? catalogue::output(p, a.name)
                                            : catalogue::input(p, a.name);
}

// The element of input_sizes (from 1) that gives the size of the input kernel argument I names.
template <std::size_t Row, std::size_t I>
consteval int SizeElement() {
  const catalogue::SizeFrom& size =
      catalogue::kCatalogue[Row].inputs[static_cast<std::size_t>(Position<Row, I>() - 1)].size_from;
  if (size.array != catalogue::SizeArray::kInputSizes)
    catalogue::detail::not_in_the_catalogue("the input's size is no element of input_sizes");
  return size.element;
}

// The position (from 1) of the output that takes the kernel's result.
template <std::size_t Row>
consteval int ResultPosition() {
  const catalogue::ProcedureSpec& p = catalogue::kCatalogue[Row];
  return catalogue::output(p, p.kernel.result);
}

template <std::size_t Row>
consteval std::size_t TextArguments() {
  std::size_t n = 0;
  for (const catalogue::KernelArgument& a : catalogue::kCatalogue[Row].kernel.arguments)
    if (a.pass == catalogue::Pass::kText) ++n;
  return n;
}

// Kernel argument I of row Row, as the frame gives it.
template <std::size_t Row, std::size_t I>
decltype(auto) KernelArgument(const Frame& f) {
  using catalogue::Pass;
  constexpr Pass pass = kArgument<Row, I>.pass;
  if constexpr (pass == Pass::kInput) {
    return f.input(Position<Row, I>());
  } else if constexpr (pass == Pass::kInputValue) {
    return *f.input(Position<Row, I>());
  } else if constexpr (pass == Pass::kText) {
    return f.text_input(Position<Row, I>());
  } else if constexpr (pass == Pass::kInputSize) {
    return f.input_size(SizeElement<Row, I>());
  } else if constexpr (pass == Pass::kInputSizes) {
    return f.input_sizes();
  } else if constexpr (pass == Pass::kOutput) {
    return f.output(Position<Row, I>());
  } else if constexpr (pass == Pass::kOutputSizes) {
    return f.output_sizes();
  } else if constexpr (pass == Pass::kStatus) {
    return f.status();
  } else if constexpr (pass == Pass::kWorkspace) {
    return f.workspace();
  } else if constexpr (pass == Pass::kWorkspaceSize) {
    return f.workspace_size();
  } else if constexpr (pass == Pass::kReserved) {
    return f.reserved();
  } else if constexpr (pass == Pass::kDerivatives) {
    return f.derivatives();
  } else if constexpr (pass == Pass::kDerivativeRows) {
    return f.derivative_rows();
  } else if constexpr (pass == Pass::kDerivativeColumns) {
    return f.derivative_columns();
  } else {
    static_assert(pass == Pass::kCallType);
    return f.call_type();
  }
}

// The kernel call: the arguments in the row's order, then each text's length. A kernel that
// returns its output's value has it stored, and the row's status on every call set after it.
template <std::size_t Row, auto Kernel, std::size_t... I, std::size_t... T>
void Call(const Frame& f, std::index_sequence<I...>, std::index_sequence<T...>) {
  constexpr catalogue::KernelSpec kernel = catalogue::kCatalogue[Row].kernel;
  if constexpr (kernel.result.empty()) {
    Kernel(KernelArgument<Row, I>(f)..., (static_cast<void>(T), catalogue::kTextCharacters)...);
  } else {
    constexpr std::optional<int> status = catalogue::kCatalogue[Row].status_every_call;
    *f.output(ResultPosition<Row>()) = Kernel(KernelArgument<Row, I>(f)...);
    if constexpr (status.has_value()) *f.status() = *status;
  }
}

}  // namespace entry_detail

// The entry routine of catalogue row Row (its index in kCatalogue), whose kernel is Kernel: the
// offsets counted from the row's origin, the kernel's arguments found by the names the row gives
// them. A name the row lacks does not compile, nor does a kernel argument of the wrong type.
template <std::size_t Row, auto Kernel>
inline void Enter(SU55_PROCEDURE_PARAMETERS) {
  constexpr Origin origin = catalogue::kCatalogue[Row].origin == 0 ? Origin::kZero : Origin::kOne;
  constexpr std::size_t arguments = catalogue::kCatalogue[Row].kernel.arguments.size();
  const Frame f{origin, SU55_PROCEDURE_ARGUMENTS};
  entry_detail::Call<Row, Kernel>(f, std::make_index_sequence<arguments>{},
                                  std::make_index_sequence<entry_detail::TextArguments<Row>()>{});
}

}  // namespace su55

#endif  // SU55_INTERFACE_FRAME_H
