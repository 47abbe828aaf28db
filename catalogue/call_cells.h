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
#include <iterator>
#include <span>
#include <type_traits>

#include "catalogue_types.h"
#include "layout.h"
#include "procedure_rows.h"

// The loops over a row's arguments are unrolled, so that a caller whose row is a constant has
// each argument's facts folded in.
#if defined(__GNUC__)
#define SU55_CATALOGUE_UNROLL _Pragma("GCC unroll 12")
#else
#define SU55_CATALOGUE_UNROLL
#endif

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
  // Values read of each input (-1: not read) and values each output may receive, for the
  // procedure's arguments (the elements past them are not set).
  std::array<std::int64_t, kMaxArguments> inputs;
  std::array<std::int64_t, kMaxArguments> outputs;
  std::int64_t workspace = 0;                                 // slots the call may read and write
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

// What the rule needs of a row that does not change from call to call, worked out once.
struct RowFacts {
  bool examines = false;
  int input_size_elements = 0;
  int output_size_elements = 0;
  // The sum of the lengths of the inputs that are not vectors (scalars 1, texts their elements).
  std::int64_t fixed_length = 0;
};

template <std::size_t N>
constexpr std::array<RowFacts, N> row_facts(std::span<const ProcedureSpec, N> rows) {
  std::array<RowFacts, N> facts{};
  for (std::size_t i = 0; i < N; ++i) {
    const ProcedureSpec& p = rows[i];
    facts[i].examines = examines_call_type(p);
    facts[i].input_size_elements = highest_size_element(p, SizeArray::kInputSizes);
    facts[i].output_size_elements = highest_size_element(p, SizeArray::kOutputSizes);
    for (const ArgumentSpec& a : p.inputs)
      facts[i].fixed_length += a.kind == ValueKind::kScalar ? 1
                               : a.kind == ValueKind::kText
                                   ? static_cast<std::int64_t>(kTextElements)
                                   : 0;
  }
  return facts;
}
inline constexpr auto kRowFacts = row_facts(
    std::span<const ProcedureSpec, std::size(kCatalogue)>(kCatalogue, std::size(kCatalogue)));

// The facts of a row of the catalogue, or worked out afresh for a row from elsewhere.
constexpr RowFacts facts_of(const ProcedureSpec& p) {
  const auto at = static_cast<std::size_t>(&p - kCatalogue);
  if (!std::is_constant_evaluated() && &p >= kCatalogue && at < std::size(kCatalogue))
    return kRowFacts[at];
  return row_facts(std::span<const ProcedureSpec, 1>(&p, 1))[0];
}

// The cells of one call of `p` with the REAL `call_type` (not looked at when the procedure does
// not examine it). `input_size(k)` and `output_size(k)` give element k (from 1) of the host's size
// arrays and `rows()` and `columns()` the derivative dimensions; each is asked only for what the
// rules read, so a caller may hand on the host's cells as they are.
template <class InputSize, class OutputSize, class Rows, class Columns>
constexpr CallCells call_cells(const ProcedureSpec& p, double call_type, InputSize input_size,
                               OutputSize output_size, Rows rows, Columns columns) {
  const RowFacts facts = facts_of(p);
  CallCells c;
  c.call_type = facts.examines;
  c.answer = c.call_type ? p.answer(call_type) : p.answers.call0;
  const bool reaches = c.answer != Answer::kNothing;
  c.status = p.status_every_call.has_value() || (p.sets_status() && reaches);
  const std::size_t n_inputs = p.inputs.size();
  const std::size_t n_outputs = p.outputs.size();
  SU55_CATALOGUE_UNROLL
  for (std::size_t k = 0; k < n_inputs; ++k) c.inputs[k] = -1;
  SU55_CATALOGUE_UNROLL
  for (std::size_t k = 0; k < n_outputs; ++k) c.outputs[k] = 0;
  if (!reaches) return c;

  c.input_size_elements = facts.input_size_elements;
  c.output_size_elements = facts.output_size_elements;
  // The length a vector's size rule gives, as the host passed it (perhaps 0 or less).
  const auto vector_length = [&](const ArgumentSpec& a) -> std::int64_t {
    if (a.size_from.array == SizeArray::kInputSizes) return input_size(a.size_from.element);
    if (a.size_from.array == SizeArray::kOutputSizes) return output_size(a.size_from.element);
    return 1;
  };
  const auto values = [&](std::int64_t n) -> std::int64_t {
    if (n > kMaxRecordedCells) c.fits = false;
    return n < 0 ? 0 : n > kMaxRecordedCells ? kMaxRecordedCells : n;
  };
  std::array<std::int64_t, kMaxArguments> raw;
  std::int64_t vectors_length = 0;
  bool overflow = false;
  SU55_CATALOGUE_UNROLL
  for (std::size_t k = 0; k < n_inputs; ++k) {
    const ArgumentSpec& a = p.inputs[k];
    if (a.kind == ValueKind::kVector) {
      raw[k] = vector_length(a);
      overflow |= __builtin_add_overflow(vectors_length, raw[k], &vectors_length);
    } else {
      raw[k] = a.kind == ValueKind::kScalar ? 1 : static_cast<std::int64_t>(kTextElements);
    }
  }
  SU55_CATALOGUE_UNROLL
  for (std::size_t k = 0; k < n_inputs; ++k) {
    const ArgumentSpec& a = p.inputs[k];
    if (!a.read) continue;
    std::int64_t n = values(raw[k]);
    if (a.reads_length_of_input > 0) {
      const std::int64_t other = values(raw[static_cast<std::size_t>(a.reads_length_of_input - 1)]);
      if (other > n) n = other;
    }
    c.inputs[k] = n;
  }

  const bool writes_outputs =
      computes_values(c.answer) || (writes_derivatives(c.answer) && p.derivatives_read_outputs);
  if (writes_outputs) {
    SU55_CATALOGUE_UNROLL
    for (std::size_t k = 0; k < n_outputs; ++k) {
      const ArgumentSpec& a = p.outputs[k];
      c.outputs[k] = a.length_of_input > 0
                         ? values(raw[static_cast<std::size_t>(a.length_of_input - 1)])
                     : a.kind == ValueKind::kVector ? values(vector_length(a))
                                                    : 1;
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
  if (overflow || __builtin_add_overflow(vectors_length, facts.fixed_length, &n)) {
    c.fits = false;
    return c;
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
