/*
 * Adapts one library procedure to the model: the constructor fixes the argument layout, and each
 * later call refills the inputs from y, runs the procedure and leaves its results in the
 * instance's own buffers. Those results must be read before the next call on the same instance
 * overwrites them. MessageLog separately collects printed lines.
 */
#include "procedure_call.h"

#include <algorithm>
#include <utility>

namespace example {

ProcedureCall::ProcedureCall(std::string name, su55_procedure* entry, Layout layout,
                             std::vector<std::vector<Source>> inputs, std::vector<int> outputs)
    : name_(std::move(name)), entry_(entry), output_unknowns_(std::move(outputs)) {
  const std::size_t workspace_elements = layout.workspace_elements;
  std::int64_t position = layout.origin;
  for (const auto& argument : inputs) {
    input_offsets_.push_back(position);
    input_sizes_.push_back(static_cast<std::int64_t>(argument.size()));
    // Each run starts where the previous one ended: from an origin of 1, runs of 13, 13 and 1
    // values start at 1, 14 and 27.
    position += static_cast<std::int64_t>(argument.size());
    sources_.insert(sources_.end(), argument.begin(), argument.end());
  }
  inputs_.resize(sources_.size());
  for (std::size_t o = 0; o < output_unknowns_.size(); ++o) {
    output_offsets_.push_back(static_cast<std::int64_t>(o) + layout.origin);
    output_sizes_.push_back(1);
  }
  outputs_.resize(output_unknowns_.size());
  // A workspace of at least one element, so its address is always a real one.
  workspace_.assign(std::max<std::size_t>(workspace_elements, 1), 0.0);
  workspace_size_ = static_cast<std::int64_t>(workspace_elements);
  // One row per output value, one column per input value: at least as many columns as any
  // procedure writes whatever derivative_columns says.
  derivative_rows_ = static_cast<std::int64_t>(outputs_.size());
  derivative_columns_ = static_cast<std::int64_t>(inputs_.size());
  derivatives_.assign(std::max<std::size_t>(outputs_.size() * inputs_.size(), 1), 0.0);
}

void ProcedureCall::gather(const double* y) {
  for (std::size_t j = 0; j < sources_.size(); ++j) {
    inputs_[j] = sources_[j].is_unknown() ? y[sources_[j].index] : sources_[j].value;
  }
}

std::int64_t ProcedureCall::call(double call_type) {
  status_ = su55::kStatusSuccess;  // preset: several procedures set it only on failure
  ++calls_;
  // Buffer addresses are taken afresh at each call, so an instance can be relocated, as when the
  // vector holding it grows, without leaving stale pointers.
  entry_(inputs_.data(), input_sizes_.data(), outputs_.data(), output_sizes_.data(),
         input_offsets_.data(), output_offsets_.data(), &status_, &reserved_, workspace_.data(),
         &workspace_size_, derivatives_.data(), &derivative_rows_, &derivative_columns_,
         &call_type);
  return status_;
}

std::int64_t ProcedureCall::values(const double* y) {
  gather(y);
  return call(static_cast<double>(su55::kCallValues));
}

std::int64_t ProcedureCall::derivatives(const double* y, std::span<const double> entry) {
  gather(y);
  // The output cells are also inputs to this call type, so they are set before it, and value(o) no
  // longer reports the last values result. entry must not be longer than the outputs.
  std::copy(entry.begin(), entry.end(), outputs_.begin());
  std::fill(derivatives_.begin(), derivatives_.end(), 0.0);
  return call(static_cast<double>(su55::kCallDerivatives));
}

std::int32_t MessageLog::PrintLine(const char* line) {
  // Stores a copy of the text, so line need not outlive the call.
  lines_.emplace_back(line);
  return 0;
}

std::int32_t MessageLog::EndMessage(std::int32_t /*code*/) {
  ++messages_;
  return 0;
}

}  // namespace example
