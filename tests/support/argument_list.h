// A test-side host: builds a procedure argument list as a host lays it out and calls an exported
// procedure with it.
//
// Every argument is a run inside one array, and every run is fenced by guard elements. Outputs,
// the derivative matrix, `status` and the workspace start from sentinels, so a test can tell a
// value the procedure wrote from one it left alone, and `guards_intact()` tells whether anything
// was written outside the runs.
#ifndef SU55_TESTS_ARGUMENT_LIST_H
#define SU55_TESTS_ARGUMENT_LIST_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "layout.h"
#include "su55/procedure_args.h"

namespace su55::testing {

// What an untouched REAL cell holds, and what an untouched `status` holds.
inline constexpr double kUntouched = -7.125e77;
inline constexpr Integer kStatusUntouched = -99;
// What stands in the eighth argument unless a test sets it.
inline constexpr Integer kReservedDefault = 424242;

// True when `a` and `b` have the same bits (NaN payloads included).
bool same_bits(double a, double b);

class ArgumentList {
 public:
  ArgumentList();

  // Adds the next input argument with these values.
  ArgumentList& input(std::vector<double> values);
  ArgumentList& input(double value) { return input(std::vector<double>{value}); }
  // Adds the next input argument as a blank-padded text of 40 characters (five REAL elements).
  ArgumentList& text_input(std::string_view text);
  // Adds the next output argument with room for `size` values.
  ArgumentList& output(Integer size = 1);
  // Sets `input_sizes[k-1]` / `output_sizes[k-1]` to a value other than the run's length.
  ArgumentList& input_size(int k, Integer size);
  ArgumentList& output_size(int k, Integer size);
  // Allocates a rows x columns matrix (at least one element) and passes these dimensions.
  ArgumentList& derivatives(Integer rows, Integer columns);
  // Passes other dimensions than the allocated ones (the matrix keeps its allocation).
  ArgumentList& derivative_dimensions(Integer rows, Integer columns);
  ArgumentList& workspace(std::vector<double> values);
  ArgumentList& call_type(double value);
  ArgumentList& status(Integer value);
  ArgumentList& reserved(Integer value);
  // Counts offsets from 0, as PESTHTC and PESTHW expect.
  ArgumentList& zero_based();

  // Calls the procedure with the argument list as it stands; may be called repeatedly (the
  // workspace carries over, as a host keeps it).
  void call(su55_procedure* procedure);

  // Results after a call.
  double out(int k, Integer i = 1) const;               // value i of output argument k
  std::span<const double> outputs(int k) const;         // all values of output argument k
  double derivative(Integer i, Integer j) const;        // element (i, j), counted from 1
  std::span<const double> derivative_elements() const;  // the allocated matrix
  Integer status() const { return status_; }
  std::span<const double> workspace() const;
  // Changes workspace element i (counted from 1) between calls.
  void set_workspace(Integer i, double value);
  // Sets value i of output argument k before a call (a procedure may read what it holds).
  void set_output(int k, double value, Integer i = 1);
  // Sets input argument k's values in place (for repeated calls).
  ArgumentList& set_input(int k, std::vector<double> values);
  ArgumentList& set_input(int k, double value) { return set_input(k, std::vector<double>{value}); }
  // Sets text input argument k in place: blank-padded to 40 characters, as text_input lays it.
  ArgumentList& set_text_input(int k, std::string_view text);

  // False if any guard element around the inputs, outputs, matrix or workspace changed, or if an
  // input value or the eighth argument changed.
  bool guards_intact() const;

 private:
  struct Run {
    Integer offset;  // position of the first value, counted from 0 in the array
    Integer size;
  };

  std::vector<double> inputs_;
  std::vector<double> inputs_at_start_;
  std::vector<Run> input_runs_;
  std::vector<Integer> input_sizes_;
  std::vector<double> outputs_;
  std::vector<Run> output_runs_;
  std::vector<Integer> output_sizes_;
  std::vector<double> matrix_;  // guards, allocated elements, guards
  Integer allocated_rows_ = 0;
  Integer allocated_columns_ = 0;
  Integer rows_ = 0;
  Integer columns_ = 0;
  std::vector<double> workspace_array_;  // guards, workspace, guards
  double call_type_ = 0.0;
  Integer status_ = kStatusUntouched;
  Integer reserved_ = kReservedDefault;
  Integer reserved_at_start_ = kReservedDefault;
  bool zero_based_ = false;
};

// An argument list for a call of `p` sized by the catalogue's layout: input argument k + 1 takes
// numbers[k] (one value 0 where `numbers` ends; a text input texts[k], blank-padded, or blanks
// where `texts` ends), each output as many values as the layout
// gives, a derivative matrix of the layout's shape with `extra_rows` rows more (so that a block
// and row 1 differ), a zero workspace of the row's length, offsets from the row's origin. Every
// run is fenced by the list's guards.
struct LaidOut {
  ArgumentList args;
  catalogue::Layout layout;
};
LaidOut lay_out(const catalogue::ProcedureSpec& p,
                const std::vector<std::vector<double>>& numbers = {},
                const std::vector<std::string>& texts = {}, Integer extra_rows = 0);

}  // namespace su55::testing

#endif  // SU55_TESTS_ARGUMENT_LIST_H
