// The one layout of a procedure argument list: from a catalogue row and the host's lengths to the
// offsets, sizes, element counts, workspace length and derivative shape a call needs.
//
// Every input and output argument is one run of consecutive elements, the runs in argument
// order without gaps, the offsets counted from the row's origin. A text input takes the bytes of
// kTextElements REALs; a vector argument as many values as its length; a scalar one. The
// derivative matrix has one row per output value and one column per input element.
#ifndef SU55_CATALOGUE_LAYOUT_H
#define SU55_CATALOGUE_LAYOUT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "catalogue_types.h"

namespace su55::catalogue {

// The most input or output arguments any procedure has.
inline constexpr std::size_t kMaxArguments = 12;

struct Layout {
  std::int64_t origin = 1;
  std::size_t inputs = 0;   // input arguments
  std::size_t outputs = 0;  // output arguments
  // Per argument, elements [0, inputs) and [0, outputs): its run's length and offset.
  std::array<std::int64_t, kMaxArguments> input_sizes{};
  std::array<std::int64_t, kMaxArguments> input_offsets{};
  std::array<std::int64_t, kMaxArguments> output_sizes{};
  std::array<std::int64_t, kMaxArguments> output_offsets{};
  std::size_t input_elements = 0;   // REAL elements of `inputs`, text elements included
  std::size_t output_elements = 0;  // REAL elements of `outputs`: the output values
  std::size_t workspace_length = 0;
  std::int64_t derivative_rows = 0;     // output values
  std::int64_t derivative_columns = 0;  // input elements

  // Index (from 0) in the inputs array of input argument k's first element, k from 0.
  constexpr std::size_t input_start(std::size_t k) const {
    return static_cast<std::size_t>(input_offsets[k] - origin);
  }
  constexpr std::size_t output_start(std::size_t k) const {
    return static_cast<std::size_t>(output_offsets[k] - origin);
  }
};

// REAL elements input argument `a` takes when the host gives it `length` values.
constexpr std::size_t input_elements(const ArgumentSpec& a, std::size_t length) {
  const std::size_t fixed = fixed_elements(a.kind);
  return fixed != 0 ? fixed : length;
}

// The layout of a call of `p` whose vector inputs carry `input_lengths[k]` values (element k for
// input argument k + 1; scalars and texts ignore theirs). An output that follows an input's
// length takes the length that input's element gives.
constexpr Layout layout(const ProcedureSpec& p, std::span<const std::size_t> input_lengths) {
  Layout l;
  l.origin = p.origin;
  l.inputs = p.inputs.size();
  l.outputs = p.outputs.size();
  for (std::size_t k = 0; k < l.inputs; ++k) {
    const std::size_t n =
        input_elements(p.inputs[k], k < input_lengths.size() ? input_lengths[k] : 1);
    l.input_offsets[k] = static_cast<std::int64_t>(l.input_elements) + l.origin;
    l.input_sizes[k] = static_cast<std::int64_t>(n);
    l.input_elements += n;
  }
  for (std::size_t k = 0; k < l.outputs; ++k) {
    const int from = p.outputs[k].length_of_input;
    const std::size_t n =
        from == 0 ? 1 : static_cast<std::size_t>(l.input_sizes[static_cast<std::size_t>(from - 1)]);
    l.output_offsets[k] = static_cast<std::int64_t>(l.output_elements) + l.origin;
    l.output_sizes[k] = static_cast<std::int64_t>(n);
    l.output_elements += n;
  }
  l.workspace_length = p.workspace.size();
  l.derivative_rows = static_cast<std::int64_t>(l.output_elements);
  l.derivative_columns = static_cast<std::int64_t>(l.input_elements);
  return l;
}

}  // namespace su55::catalogue

#endif  // SU55_CATALOGUE_LAYOUT_H
