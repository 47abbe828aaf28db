// What every kernel shares, beneath the frame that unpacks the procedure argument list: the REAL
// and INTEGER types, call types and status values (from the public su55/procedure_types.h), the
// call-type tests, the options request codes (from the catalogue) and the view of the derivative
// matrix.
//
// The kernels of models/, control/, correlations/ and the tear procedures include this header and
// nothing of interface/: only the entry routines see the fourteen arguments. Each layer is a
// build target of its own whose include path holds only the layers beneath it, so an include of
// a layer above fails to compile.
#ifndef SU55_KERNEL_KERNEL_H
#define SU55_KERNEL_KERNEL_H

#include <algorithm>
#include <cstdint>

#include "procedure_catalogue.h"
#include "su55/procedure_types.h"

namespace su55 {

constexpr bool computes_values(Integer call_type) noexcept {
  return call_type == kCallValues || call_type == kCallValuesAndDerivatives;
}
constexpr bool computes_derivatives(Integer call_type) noexcept {
  return call_type == kCallDerivatives || call_type == kCallValuesAndDerivatives;
}

// The options request codes the kernels ask (through QRV_RQST_F), and the answer kinds they tell
// apart, as the catalogue states them; what each answer means is the host's.
using Request = catalogue::RequestCode;
inline constexpr Integer kResultKindReal = static_cast<Integer>(catalogue::AnswerKind::kReal);
inline constexpr Integer kResultKindNone = static_cast<Integer>(catalogue::AnswerKind::kNone);

// A view of the column-major derivative matrix with elements counted from 1, as the host lays it
// out. Only the offsets of elements that are written are formed, and the host guarantees that
// every such element lies inside its array, so no offset can overflow.
class DerivativeMatrix {
 public:
  DerivativeMatrix(double* first, Integer rows, Integer columns) noexcept
      : first_(first), rows_(rows), columns_(columns) {}

  Integer rows() const noexcept { return rows_; }
  Integer columns() const noexcept { return columns_; }
  bool empty() const noexcept { return rows_ <= 0 || columns_ <= 0; }

  // Element (i, j) for a matrix whose leading dimension is `rows`; 1 <= i <= rows, j >= 1.
  double& at(Integer i, Integer j) const noexcept { return first_[(j - 1) * rows_ + (i - 1)]; }

  // Stores `v` in element (i, j). A leading dimension of 0 or less describes no matrix, and a row
  // outside 1 .. rows lies in another column: both write nothing, so no element before the
  // matrix or outside its column can be reached.
  void set(Integer i, Integer j, double v) const noexcept {
    if (i >= 1 && i <= rows_ && j >= 1) at(i, j) = v;
  }

  // Sets every element of the rows x columns block to `v`; nothing when either dimension is 0 or
  // less. The leading dimension is the row count, so the block is contiguous: one sweep when its
  // element count is known to fit an INTEGER (both dimensions below 2^31), otherwise a column at
  // a time, so that no count or offset beyond the last element written is ever formed.
  void fill(double v) const noexcept {
    if (empty()) return;
    constexpr Integer kSweepLimit = Integer{1} << 31;
    if (rows_ < kSweepLimit && columns_ < kSweepLimit) [[likely]] {
      std::fill_n(first_, rows_ * columns_, v);
      return;
    }
    for (Integer j = 1; j <= columns_; ++j) std::fill_n(first_ + (j - 1) * rows_, rows_, v);
  }

  // The identity pattern over the rows x columns block: 1 where i = j, 0 elsewhere; nothing when
  // either dimension is 0 or less. The zeros go in as one sweep (a memset), the ones after.
  void fill_identity() const noexcept {
    if (empty()) return;
    fill(0.0);
    const Integer diagonal = std::min(rows_, columns_);
    for (Integer k = 1; k <= diagonal; ++k) at(k, k) = 1.0;
  }

  // Sets element (i, j) to `v` for j = 1 .. columns; nothing when columns is 0 or less, or when
  // `set` would write nothing.
  void fill_row(Integer i, double v) const noexcept {
    if (i < 1 || i > rows_ || columns_ <= 0) return;
    if (rows_ == 1) {
      // A one-row matrix holds its row contiguously: one sweep (a memset for +0.0).
      std::fill_n(first_, columns_, v);
      return;
    }
    for (Integer j = 1; j <= columns_; ++j) at(i, j) = v;
  }

 private:
  double* first_;
  Integer rows_;
  Integer columns_;
};

}  // namespace su55

#endif  // SU55_KERNEL_KERNEL_H
