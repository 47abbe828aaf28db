/*
 * Turns one recorded call back into flat arrays of doubles that a procedure can be called with.
 * LayoutProblem has to pass first, because LayOut sizes the derivative matrix from
 * DerivativeExtent without testing the limit again. LayOut then appends the arguments end to end,
 * noting where each starts, and pads each array only once it is complete.
 */
#include "trace_replay.h"

#include <algorithm>

namespace su55::trace {

std::int64_t DerivativeExtent(const CallRecord& c) {
  if (c.derivatives.size() == 0) return 0;
  // Only the last cell is asked, so cells must come in ascending element order.
  return c.derivative_element(c.derivatives.size() - 1) + 1;
}

std::string LayoutProblem(const CallRecord& c) {
  if (DerivativeExtent(c) > kMaxLaidOutElements)
    return "a derivative matrix of " + std::to_string(DerivativeExtent(c)) +
           " elements, more than a replay lays out";
  return {};
}

Layout LayOut(const CallRecord& c, const catalogue::ProcedureSpec& spec) {
  const double marker = Real(kMarker);
  Layout l;
  const std::int64_t origin = spec.origin;
  for (const InputRecord& in : c.inputs) {
    l.input_at.push_back(l.inputs.size());
    // With origin 1, inputs of 3 and 2 values start at 0 and 3 but get offsets 1 and 4.
    l.input_offsets.push_back(static_cast<std::int64_t>(l.inputs.size()) + origin);
    for (std::uint64_t v : in.values) l.inputs.push_back(Real(v));
  }
  l.inputs.resize(l.inputs.size() + kPadding, marker);
  l.input_sizes = c.input_sizes;
  l.output_sizes = c.output_sizes;
  // Keeps a longer recorded list, and otherwise adds zeros up to one entry past the arguments.
  l.input_sizes.resize(std::max<std::size_t>(l.input_sizes.size(), c.inputs.size() + 1), 0);
  l.output_sizes.resize(std::max<std::size_t>(l.output_sizes.size(), c.outputs.size() + 1), 0);
  for (std::size_t k = 0; k < c.outputs.size(); ++k) {
    const Cells& cells = c.outputs[k].cells;
    l.output_at.push_back(l.outputs.size());
    l.output_offsets.push_back(static_cast<std::int64_t>(l.outputs.size()) + origin);
    for (std::uint64_t v : cells.before) l.outputs.push_back(Real(v));
    // An output the call was not to reach gets marker cells, as many as a call of values would
    // fill.
    std::size_t n = cells.size();
    if (n == 0) {
      // Counts inputs from 1, hence the subtraction below; zero or less means one cell.
      const int from = spec.outputs[k].length_of_input;
      n = from > 0
              ? std::max<std::size_t>(c.inputs[static_cast<std::size_t>(from - 1)].values.size(), 1)
              : 1;
      l.outputs.resize(l.outputs.size() + n, marker);
    }
    l.output_cells.push_back(n);
  }
  l.outputs.resize(l.outputs.size() + kPadding, marker);
  // A call without arguments still gets one offset.
  l.input_offsets.resize(std::max<std::size_t>(l.input_offsets.size(), 1), origin);
  l.output_offsets.resize(std::max<std::size_t>(l.output_offsets.size(), 1), origin);
  l.workspace.assign(std::max(spec.workspace.size(), c.workspace.size()) + kPadding, marker);
  for (std::size_t i = 0; i < c.workspace.size(); ++i) l.workspace[i] = Real(c.workspace.before[i]);
  l.workspace_size = (c.flags & kFlagWorkspaceSize)
                         ? c.workspace_size
                         : static_cast<std::int64_t>(spec.workspace.size());
  l.rows = c.derivative_rows;
  l.columns = c.derivative_columns;
  // Recorded elements 0 and 5 give extent 6, so ten cells, with 1 to 4 and 6 to 9 left as markers.
  l.derivatives.assign(static_cast<std::size_t>(DerivativeExtent(c)) + kPadding, marker);
  for (std::size_t i = 0; i < c.derivatives.size(); ++i)
    l.derivatives[static_cast<std::size_t>(c.derivative_element(i))] =
        Real(c.derivatives.before[i]);
  l.status = c.status_before;
  l.call_type = (c.flags & kFlagCallType) ? c.call_type_value() : 0.0;
  return l;
}

}  // namespace su55::trace
