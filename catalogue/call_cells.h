// The cells one call reads and may write, by the catalogue's rules: what the tracing library
// records of a call, and what a reader of a trace checks a recorded call against before it lays
// the call out again. Both use this one rule, so every record the recorder writes is one the
// readers accept, and a record they accept never sends a replayed procedure outside the arrays
// laid out for it.
//
// A call reads an input argument over the values its size rule gives (at least as many as the
// input it follows, where the row says so), and may write each output, the workspace slots and
// the derivative elements its row names for the call's answer: the union of what the procedure
// may do, never a dimension it ignores (the spline's derivative_columns) and nothing of a call
// type that does nothing.
#ifndef SU55_CATALOGUE_CALL_CELLS_H
#define SU55_CATALOGUE_CALL_CELLS_H

#include <array>
#include <cstdint>

#include "catalogue_types.h"
#include "layout.h"

namespace su55::catalogue {

// The most cells one run of a call (an argument, the workspace, the derivative elements) may
// have and still be recorded: 512 MiB of REALs.
inline constexpr std::int64_t kMaxRecordedCells = std::int64_t{1} << 26;

struct CallCells {
  Answer answer = Answer::kNothing;
  bool call_type = false;              // the procedure examines its REAL call type
  bool status = false;                 // the call may set status
  bool derivative_dimensions = false;  // the call writes derivatives: rows and columns are read
  int input_size_elements = 0;   // elements of input_sizes the size rules read, from the first
  int output_size_elements = 0;  // the same of output_sizes
  std::array<std::int64_t, kMaxArguments> inputs{};   // values read of each input; -1: not read
  std::array<std::int64_t, kMaxArguments> outputs{};  // values each output may receive
  std::int64_t workspace = 0;                         // slots the call may read and write
  DerivativeElements derivative = DerivativeElements::kNone;  // kNone, kBlock or kFirstRow
  std::int64_t derivative_cells = 0;
  std::int64_t derivative_stride = 1;  // elements from one derivative cell to the next
  // False when a count exceeds kMaxRecordedCells or a derivative cell's element cannot be
  // numbered: such a call is not recorded.
  bool fits = true;
};

// Whether the procedure looks at its call type at all.
constexpr bool examines_call_type(const ProcedureSpec& p) {
  const CallTypeRule& r = p.answers;
  return !(r.call0 == r.call1 && r.call0 == r.call2 && r.call0 == r.call3 && r.call0 == r.call4 &&
           r.call0 == r.other);
}

// The highest element (from 1) of `array` that a size rule of the procedure reads; 0 for none.
constexpr int highest_size_element(const ProcedureSpec& p, SizeArray array) {
  int highest = 0;
  for (const auto* list : {&p.inputs, &p.outputs})
    for (const ArgumentSpec& a : *list)
      if (a.kind == ValueKind::kVector && a.size_from.array == array &&
          a.size_from.element > highest)
        highest = a.size_from.element;
  return highest;
}

// The cells of one call of `p` with the REAL `call_type` (not looked at when the procedure does
// not examine it). `input_size(k)` and `output_size(k)` give element k (from 1) of the host's size
// arrays and `rows()` and `columns()` the derivative dimensions; each is asked only for what the
// rules read, so a caller may hand on the host's cells as they are.
template <class InputSize, class OutputSize, class Rows, class Columns>
constexpr CallCells call_cells(const ProcedureSpec& p, double call_type, InputSize input_size,
                               OutputSize output_size, Rows rows, Columns columns) {
  CallCells c;
  c.call_type = examines_call_type(p);
  c.answer = c.call_type ? p.answer(call_type) : p.answers.call0;
  const bool reaches = c.answer != Answer::kNothing;
  c.status = p.status_every_call.has_value() || (p.sets_status() && reaches);
  c.inputs.fill(-1);
  if (!reaches) return c;

  c.input_size_elements = highest_size_element(p, SizeArray::kInputSizes);
  c.output_size_elements = highest_size_element(p, SizeArray::kOutputSizes);
  // The length a size rule gives, as the host passed it (perhaps 0 or less).
  const auto raw_length = [&](const ArgumentSpec& a) -> std::int64_t {
    if (a.kind == ValueKind::kScalar) return 1;
    if (a.kind == ValueKind::kText) return static_cast<std::int64_t>(kTextElements);
    if (a.size_from.array == SizeArray::kInputSizes) return input_size(a.size_from.element);
    if (a.size_from.array == SizeArray::kOutputSizes) return output_size(a.size_from.element);
    return 1;
  };
  const auto values = [&](const ArgumentSpec& a) -> std::int64_t {
    const std::int64_t n = raw_length(a);
    if (n > kMaxRecordedCells) c.fits = false;
    return n < 0 ? 0 : n > kMaxRecordedCells ? kMaxRecordedCells : n;
  };
  std::array<std::int64_t, kMaxArguments> own{};
  for (std::size_t k = 0; k < p.inputs.size(); ++k) own[k] = values(p.inputs[k]);
  for (std::size_t k = 0; k < p.inputs.size(); ++k) {
    const ArgumentSpec& a = p.inputs[k];
    if (!a.read) continue;
    std::int64_t n = own[k];
    if (a.reads_length_of_input > 0) {
      const std::int64_t other = own[static_cast<std::size_t>(a.reads_length_of_input - 1)];
      if (other > n) n = other;
    }
    c.inputs[k] = n;
  }

  const bool writes_outputs =
      computes_values(c.answer) || (writes_derivatives(c.answer) && p.derivatives_read_outputs);
  if (writes_outputs) {
    for (std::size_t k = 0; k < p.outputs.size(); ++k) {
      const ArgumentSpec& a = p.outputs[k];
      c.outputs[k] =
          a.length_of_input > 0 ? own[static_cast<std::size_t>(a.length_of_input - 1)] : values(a);
    }
  }
  if (!p.workspace.empty()) c.workspace = static_cast<std::int64_t>(p.workspace.size());

  if (!p.writes_derivatives() || !writes_derivatives(c.answer)) return c;
  c.derivative_dimensions = true;
  const std::int64_t r = rows();
  const std::int64_t n_columns = columns();
  if (p.derivative_elements == DerivativeElements::kBlock) {
    c.derivative = DerivativeElements::kBlock;
    if (r > 0 && n_columns > 0) {
      if (r > kMaxRecordedCells || n_columns > kMaxRecordedCells / r)
        c.fits = false;
      else
        c.derivative_cells = r * n_columns;
    }
    return c;
  }
  // Row 1, one column per input value as the host's sizes number them (the first column past the
  // spline's tables is its query's), a zero row over every column the host passed.
  c.derivative = DerivativeElements::kFirstRow;
  c.derivative_stride = r;
  if (r < 1) return c;
  std::int64_t n = 0;
  for (const ArgumentSpec& a : p.inputs) {
    if (__builtin_add_overflow(n, raw_length(a), &n)) {
      c.fits = false;
      return c;
    }
  }
  if (p.derivative_elements == DerivativeElements::kFirstRowZeroRowAllColumns && n_columns > n)
    n = n_columns;
  if (n <= 0) return c;
  std::int64_t last = 0;
  if (n > kMaxRecordedCells || __builtin_mul_overflow(n - 1, r, &last)) {
    c.fits = false;
    return c;
  }
  c.derivative_cells = n;
  return c;
}

}  // namespace su55::catalogue

#endif  // SU55_CATALOGUE_CALL_CELLS_H
