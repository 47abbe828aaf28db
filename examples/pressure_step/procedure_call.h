// A host's side of one procedure instance in an equation-oriented model.
//
// The model declares each use of a library procedure once: which of its unknowns (or which
// constants) feed each input argument, and which unknowns the procedure's output values are.
// The host lays the procedure argument list out once, keeps the instance's workspace for its
// whole life, and calls the procedure for values (call type 0) or derivatives (call type 3). In
// the model every output value is an unknown y_o with the residual y_o - value_o(inputs) = 0, so
// its Jacobian row is 1 at y_o and minus the procedure's derivative at every input unknown.
#ifndef SU55_EXAMPLES_PROCEDURE_CALL_H
#define SU55_EXAMPLES_PROCEDURE_CALL_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "su55/host_binding.h"
#include "su55/procedure_args.h"
#include "su55/procedures.h"

namespace example {

// One value of an input argument: an unknown of the model, by its index, or a constant.
struct Source {
  static Source unknown(int index) { return Source{index, 0.0}; }
  static Source constant(double value) { return Source{-1, value}; }
  bool is_unknown() const { return index >= 0; }

  int index = -1;
  double value = 0.0;
};

// What su55/procedures.h says of a procedure's argument list: where its offsets count from and
// how many workspace elements it uses. EXAMPLE_LAYOUT(KRCALC) takes them for SU55IF_KRCALC.
struct Layout {
  std::int64_t origin;
  std::size_t workspace_elements;
};
#define EXAMPLE_LAYOUT(procedure)                           \
  ::example::Layout {                                       \
    SU55_##procedure##_ORIGIN, SU55_##procedure##_WORKSPACE \
  }

class ProcedureCall {
 public:
  // `inputs` holds one list of sources per input argument, in the procedure's order, `outputs`
  // one unknown index per output value (every output argument here carries one value). The runs
  // lie one after the other from the layout's origin on; the workspace has the layout's length,
  // starts zero-filled and lives as long as the instance.
  ProcedureCall(std::string name, su55_procedure* entry, Layout layout,
                std::vector<std::vector<Source>> inputs, std::vector<int> outputs);

  // Call type 0 at the unknowns y: computes the output values. Returns the status the call left;
  // it is preset to 1, since several procedures set it only when something goes wrong.
  std::int64_t values(const double* y);
  double value(std::size_t o) const { return outputs_[o]; }

  // Call type 3 at the unknowns y. Output value o's cell holds entry[o] when the call begins:
  // the set-point limiter's row is the chord slope from that value. The matrix is cleared first,
  // so an element a procedure leaves alone reads 0.
  std::int64_t derivatives(const double* y, std::span<const double> entry);
  // d(output value o) / d(input value j), both counted from 0, after the last derivative call.
  double derivative(std::size_t o, std::size_t j) const {
    return derivatives_[j * output_count() + o];
  }

  const std::string& name() const { return name_; }
  std::span<const Source> input_values() const { return sources_; }
  std::span<const int> output_unknowns() const { return output_unknowns_; }
  std::size_t output_count() const { return output_unknowns_.size(); }
  long calls() const { return calls_; }

 private:
  void gather(const double* y);
  std::int64_t call(double call_type);

  std::string name_;
  su55_procedure* entry_;
  std::vector<Source> sources_;  // every input value, in value order
  std::vector<int> output_unknowns_;

  // The argument list, laid out once.
  std::vector<double> inputs_;
  std::vector<std::int64_t> input_sizes_;
  std::vector<std::int64_t> input_offsets_;
  std::vector<double> outputs_;
  std::vector<std::int64_t> output_sizes_;
  std::vector<std::int64_t> output_offsets_;
  std::vector<double> workspace_;
  std::int64_t workspace_size_ = 0;
  std::vector<double> derivatives_;
  std::int64_t derivative_rows_ = 0;
  std::int64_t derivative_columns_ = 0;
  std::int64_t status_ = su55::kStatusSuccess;
  std::int64_t reserved_ = 0;
  long calls_ = 0;
};

// The host's print handler: keeps every line and counts the messages.
class MessageLog final : public PrintHandler {
 public:
  std::int32_t PrintLine(const char* line) override;
  std::int32_t EndMessage(std::int32_t code) override;

  int messages() const { return messages_; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  int messages_ = 0;
};

}  // namespace example

#endif  // SU55_EXAMPLES_PROCEDURE_CALL_H
