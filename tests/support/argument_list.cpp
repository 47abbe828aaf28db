/*
 * Lays the arguments of one procedure call into fenced arrays, makes the call and reads back what
 * it left. The adding methods append values and record where each run starts, counted from 0; call
 * turns those records into the offset and size arrays the procedure receives. The accessors then
 * find results through the same records, and guards_intact compares the fences and the inputs with
 * their state before the call. Arguments are numbered from 1 in the order they were added, so that
 * order has to match the procedure's. lay_out drives the same methods from a catalogue row.
 */
#include "argument_list.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace su55::testing {
namespace {

// Guard elements around every run; a procedure that writes past its run changes one of them.
constexpr Integer kGuard = 4;
constexpr double kGuardValue = -3.0e-300;
constexpr std::size_t kTextLength = catalogue::kTextCharacters;

// Checks the fence on both sides of a run. With first 4 and size 3 it reads elements 0 to 3 and 7
// to 10. The size has to be the run's real length, not one set through input_size or output_size,
// or the wrong cells are taken for guards.
bool guards_hold(const std::vector<double>& array, Integer first, Integer size) {
  for (Integer i = first - kGuard; i < first; ++i) {
    if (!same_bits(array[i], kGuardValue)) return false;
  }
  for (Integer i = first + size; i < first + size + kGuard; ++i) {
    if (!same_bits(array[i], kGuardValue)) return false;
  }
  return true;
}

// The REAL cells of a text input: the text blank-padded to kTextLength characters.
std::vector<double> text_cells(std::string_view text) {
  char padded[kTextLength];
  std::memset(padded, ' ', kTextLength);
  text.copy(padded, kTextLength);  // at most kTextLength characters; none from an empty text
  std::vector<double> cells(kTextLength / sizeof(double));
  // The characters are copied as raw bytes, eight to a cell, so the cells are not meaningful as
  // numbers.
  std::memcpy(cells.data(), padded, kTextLength);
  return cells;
}

}  // namespace

// Unlike ==, this finds a NaN equal to itself and tells 0.0 from -0.0.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Each array gets its leading fence here, and the matrix and workspace exist from the start, so a
// list without arguments can already be called.
ArgumentList::ArgumentList() : inputs_(kGuard, kGuardValue), outputs_(kGuard, kGuardValue) {
  derivatives(1, 1);
  workspace({});
}

ArgumentList& ArgumentList::input(std::vector<double> values) {
  // The run starts where the array now ends, and the fence after it also serves as the one before
  // the next run. A first input of three values has offset 4 and a guard at 7 to 10, so the second
  // starts at 11.
  const Integer offset = static_cast<Integer>(inputs_.size());
  inputs_.insert(inputs_.end(), values.begin(), values.end());
  inputs_.insert(inputs_.end(), kGuard, kGuardValue);
  input_runs_.push_back({offset, static_cast<Integer>(values.size())});
  input_sizes_.push_back(static_cast<Integer>(values.size()));
  return *this;
}

ArgumentList& ArgumentList::text_input(std::string_view text) {
  return input(text_cells(text));
}

ArgumentList& ArgumentList::output(Integer size) {
  const Integer offset = static_cast<Integer>(outputs_.size());
  outputs_.insert(outputs_.end(), static_cast<std::size_t>(size), kUntouched);
  outputs_.insert(outputs_.end(), kGuard, kGuardValue);
  output_runs_.push_back({offset, size});
  output_sizes_.push_back(size);
  return *this;
}

ArgumentList& ArgumentList::input_size(int k, Integer size) {
  input_sizes_.at(k - 1) = size;
  return *this;
}

ArgumentList& ArgumentList::output_size(int k, Integer size) {
  output_sizes_.at(k - 1) = size;
  return *this;
}

ArgumentList& ArgumentList::derivatives(Integer rows, Integer columns) {
  allocated_rows_ = rows;
  allocated_columns_ = columns;
  rows_ = rows;
  columns_ = columns;
  // A matrix with zero rows or columns still gets one cell, so the pointer passed refers to a real
  // element ahead of the closing fence.
  const Integer elements = std::max<Integer>(1, rows * columns);
  matrix_.assign(static_cast<std::size_t>(kGuard), kGuardValue);
  matrix_.insert(matrix_.end(), static_cast<std::size_t>(elements), kUntouched);
  matrix_.insert(matrix_.end(), kGuard, kGuardValue);
  return *this;
}

ArgumentList& ArgumentList::derivative_dimensions(Integer rows, Integer columns) {
  rows_ = rows;
  columns_ = columns;
  return *this;
}

ArgumentList& ArgumentList::workspace(std::vector<double> values) {
  workspace_array_.assign(static_cast<std::size_t>(kGuard), kGuardValue);
  workspace_array_.insert(workspace_array_.end(), values.begin(), values.end());
  workspace_array_.insert(workspace_array_.end(), kGuard, kGuardValue);
  return *this;
}

ArgumentList& ArgumentList::call_type(double value) {
  call_type_ = value;
  return *this;
}

ArgumentList& ArgumentList::status(Integer value) {
  status_ = value;
  return *this;
}

ArgumentList& ArgumentList::reserved(Integer value) {
  reserved_ = value;
  return *this;
}

ArgumentList& ArgumentList::zero_based() {
  zero_based_ = true;
  return *this;
}

// Outputs, matrix and status are not reset here, so on a repeated call a cell the procedure leaves
// alone holds the earlier result, not the sentinel.
void ArgumentList::call(su55_procedure* procedure) {
  // The origin is added only now, so zero_based may come before or after the arguments. A run at
  // element 4 is passed as 5 when counting from 1.
  const Integer origin = zero_based_ ? 0 : 1;
  std::vector<Integer> input_offsets;
  for (const Run& run : input_runs_) input_offsets.push_back(run.offset + origin);
  std::vector<Integer> output_offsets;
  for (const Run& run : output_runs_) output_offsets.push_back(run.offset + origin);
  // Hosts never pass empty arrays; give procedures without arguments one readable element.
  input_offsets.push_back(0);
  output_offsets.push_back(0);
  // The sizes are copied so that the extra zero does not pile up in the members over repeated
  // calls.
  std::vector<Integer> input_sizes = input_sizes_;
  input_sizes.push_back(0);
  std::vector<Integer> output_sizes = output_sizes_;
  output_sizes.push_back(0);
  // Taken anew at each call, so values changed by set_input between calls are not reported as the
  // procedure's writes.
  inputs_at_start_ = inputs_;
  reserved_at_start_ = reserved_;

  // Passed as local copies, which lets the check after the call notice a changed cell. For an
  // empty workspace the size is 0 and the pointer lands on the closing fence, so a write there
  // shows up in guards_intact.
  Integer workspace_size = static_cast<Integer>(workspace_array_.size()) - 2 * kGuard;
  Integer rows = rows_;
  Integer columns = columns_;
  double call_type = call_type_;
  procedure(inputs_.data(), input_sizes.data(), outputs_.data(), output_sizes.data(),
            input_offsets.data(), output_offsets.data(), &status_, &reserved_,
            workspace_array_.data() + kGuard, &workspace_size, matrix_.data() + kGuard, &rows,
            &columns, &call_type);
  if (workspace_size != static_cast<Integer>(workspace_array_.size()) - 2 * kGuard ||
      rows != rows_ || columns != columns_ || !same_bits(call_type, call_type_)) {
    throw std::logic_error("a procedure changed a cell it may only read");
  }
}

double ArgumentList::out(int k, Integer i) const {
  const Run& run = output_runs_.at(k - 1);
  return outputs_.at(run.offset + i - 1);
}

std::span<const double> ArgumentList::outputs(int k) const {
  const Run& run = output_runs_.at(k - 1);
  return std::span<const double>(outputs_).subspan(run.offset, run.size);
}

double ArgumentList::derivative(Integer i, Integer j) const {
  // Columns are stored one after another, and the stride is the allocated row count even if
  // derivative_dimensions passed another. With 3 rows, element (2, 3) is at 4 + 2 * 3 + 1 = 11.
  return matrix_.at(kGuard + (j - 1) * allocated_rows_ + (i - 1));
}

std::span<const double> ArgumentList::derivative_elements() const {
  return std::span<const double>(matrix_).subspan(kGuard, matrix_.size() - 2 * kGuard);
}

std::span<const double> ArgumentList::workspace() const {
  return std::span<const double>(workspace_array_)
      .subspan(kGuard, workspace_array_.size() - 2 * kGuard);
}

void ArgumentList::set_workspace(Integer i, double value) {
  workspace_array_.at(kGuard + i - 1) = value;
}

void ArgumentList::set_output(int k, double value, Integer i) {
  const Run& run = output_runs_.at(k - 1);
  // Without this check a stray index would overwrite a guard and look like the procedure's doing.
  if (i < 1 || i > run.size) throw std::out_of_range("set_output stays inside the run");
  outputs_.at(run.offset + i - 1) = value;
}

ArgumentList& ArgumentList::set_input(int k, std::vector<double> values) {
  const Run& run = input_runs_.at(k - 1);
  // Later runs have fixed offsets, so a different length would spill into the fence or leave old
  // values behind.
  if (static_cast<Integer>(values.size()) != run.size) {
    throw std::invalid_argument("set_input keeps the run's length");
  }
  std::copy(values.begin(), values.end(), inputs_.begin() + run.offset);
  return *this;
}

ArgumentList& ArgumentList::set_text_input(int k, std::string_view text) {
  return set_input(k, text_cells(text));
}

bool ArgumentList::guards_intact() const {
  for (const Run& run : input_runs_) {
    if (!guards_hold(inputs_, run.offset, run.size)) return false;
  }
  // The snapshot is empty until the first call; before that there is nothing to compare the values
  // with.
  if (!inputs_at_start_.empty()) {
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
      if (!same_bits(inputs_[i], inputs_at_start_[i])) return false;
    }
  }
  for (const Run& run : output_runs_) {
    if (!guards_hold(outputs_, run.offset, run.size)) return false;
  }
  const Integer matrix_size = static_cast<Integer>(matrix_.size()) - 2 * kGuard;
  const Integer workspace_size = static_cast<Integer>(workspace_array_.size()) - 2 * kGuard;
  return guards_hold(matrix_, kGuard, matrix_size) &&
         guards_hold(workspace_array_, kGuard, workspace_size) && reserved_ == reserved_at_start_;
}

LaidOut lay_out(const catalogue::ProcedureSpec& p, const std::vector<std::vector<double>>& numbers,
                const std::vector<std::string>& texts, Integer extra_rows) {
  std::array<std::size_t, catalogue::kMaxArguments> lengths{};
  for (std::size_t k = 0; k < numbers.size() && k < lengths.size(); ++k)
    lengths[k] = numbers[k].size();
  LaidOut l{ArgumentList{}, catalogue::layout(p, lengths)};
  if (l.layout.origin == 0) l.args.zero_based();
  // Both lists are indexed by argument position, so the text for the third argument is texts[2]
  // even when the first two are numeric.
  for (std::size_t k = 0; k < l.layout.inputs; ++k) {
    if (p.inputs[k].kind == catalogue::ValueKind::kText) {
      l.args.text_input(k < texts.size() ? std::string_view(texts[k]) : std::string_view());
    } else {
      l.args.input(k < numbers.size() ? numbers[k] : std::vector<double>{0.0});
    }
  }
  for (std::size_t k = 0; k < l.layout.outputs; ++k) l.args.output(l.layout.output_sizes[k]);
  l.args.derivatives(l.layout.derivative_rows + extra_rows, l.layout.derivative_columns);
  l.args.workspace(std::vector<double>(l.layout.workspace_length, 0.0));
  return l;
}

}  // namespace su55::testing
