// Fuzz target: any exported procedure, called as a host may call it.
//
// The bytes choose the procedure, a sequence of calls on one instance, every call type (NaN and
// infinities included), input values from the whole REAL range, the workspace's bit patterns,
// the entry values of outputs and `status`, sizes and offsets (always inside the arrays laid out
// here, as the host guarantees), the derivative matrix's dimensions (within its allocation), the
// values of every cell the procedure must not read, and the handlers bound.
//
// Properties checked after every call, besides the sanitizers' own:
//  - nothing outside the arguments' runs changes: every array is a separate heap block fenced by
//    canary elements, and the gaps between runs are canaries too;
//  - inputs, sizes, offsets, the matrix dimensions, the workspace size, the eighth argument and
//    the call type are never written;
//  - outputs, derivative elements, workspace elements and `status` change only where and when
//    the procedure's description says they may, and `status` takes only the values it lists;
//  - the options requests made are exactly those described, and the messages printed are whole
//    messages with the codes described, one refusal per request when no options handler is bound.
// Termination is watched by the fuzzer's timeout.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "procedure_catalogue.h"
#include "su55/procedure_args.h"
#include "support/linked_procedures.h"

namespace {

using su55::Integer;
using su55::fuzz::CheckingPrintHandler;
using su55::fuzz::FuzzInput;
using su55::fuzz::ScriptedOptionsHandler;

// What stands in every cell the procedure may not touch; a distinctive NaN payload.
const double kCanary = std::bit_cast<double>(std::uint64_t{0x7ff4c0ffee5a1e55ULL});
constexpr Integer kIntegerCanary = 0x5a1e55c0ffee;
constexpr std::size_t kFence = 3;  // canary elements at each end of every array

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

namespace cat = su55::catalogue;

// Where the lengths of vector arguments come from.
enum class Lengths {
  kFixed,       // every argument is one value (or a text)
  kTearVector,  // input_sizes[1] = n for input 1 and output 1
  kFraction,    // output_sizes[1] = n for output 1; input 1 holds at least n
  kSpline,      // input_sizes[1] = nx, input_sizes[2] = ny; the spline runs over ny points
};

enum class Matrix {
  kNone,   // never written
  kBlock,  // the derivative_rows x derivative_columns block
  kRow,    // row 1, columns 1 .. row_columns (KR*: 1 .. max(4, derivative_columns))
  kSpline  // row 1, columns 1 .. nx + ny + 1
};

// What the fuzz target needs to know of a procedure, all of it read from its catalogue row.
struct Procedure {
  const cat::ProcedureSpec* spec;
  su55_procedure* entry;
  bool zero_based;
  int inputs;
  int outputs;
  unsigned texts;   // bit k-1: input k is a 40-character text
  unsigned unread;  // bit k-1: input k is never read (its offset may hold anything)
  Lengths lengths;
  int workspace;  // elements used
  Matrix matrix;
  int row_columns;                     // for Matrix::kRow
  bool row_follows_columns;            // KR*: a zero row spans derivative_columns columns
  std::vector<std::int32_t> requests;  // options requests of a computing call, in order
  bool requests_on_initialise;         // also made on call type 1
  std::vector<std::int32_t> codes;     // codes of its own messages
  int max_messages;                    // own messages per call
};

constexpr std::uint32_t bit(int k) {
  return 1u << (k - 1);
}

Lengths lengths_of(const cat::ProcedureSpec& p) {
  int vectors = 0;
  Lengths lengths = Lengths::kFixed;
  for (const cat::ArgumentSpec& a : p.inputs) {
    if (a.kind != cat::ValueKind::kVector) continue;
    ++vectors;
    lengths = a.size_from.array == cat::SizeArray::kOutputSizes ? Lengths::kFraction
                                                                : Lengths::kTearVector;
  }
  return vectors == 2 ? Lengths::kSpline : lengths;
}

Procedure procedure_from(const cat::ProcedureSpec& p) {
  Procedure r{};
  r.spec = &p;
  r.entry = su55::testing::linked_procedure(p.name);
  SU55_FUZZ_CHECK(r.entry != nullptr, "every catalogue row names an exported procedure");
  r.zero_based = p.origin == 0;
  r.inputs = static_cast<int>(p.inputs.size());
  r.outputs = static_cast<int>(p.outputs.size());
  for (int k = 1; k <= r.inputs; ++k) {
    if (p.inputs[k - 1].kind == cat::ValueKind::kText) r.texts |= bit(k);
    if (!p.inputs[k - 1].read) r.unread |= bit(k);
  }
  r.lengths = lengths_of(p);
  r.workspace = static_cast<int>(p.workspace.size());
  switch (p.derivative_elements) {
    case cat::DerivativeElements::kNone:
      r.matrix = Matrix::kNone;
      break;
    case cat::DerivativeElements::kBlock:
      r.matrix = Matrix::kBlock;
      break;
    case cat::DerivativeElements::kFirstRow:
    case cat::DerivativeElements::kFirstRowZeroRowAllColumns:
      // One column per input value: a table's length varies, a row of scalars does not.
      r.matrix = r.lengths == Lengths::kSpline ? Matrix::kSpline : Matrix::kRow;
      r.row_columns = r.inputs;
      r.row_follows_columns =
          p.derivative_elements == cat::DerivativeElements::kFirstRowZeroRowAllColumns;
      break;
  }
  for (const cat::RequestSpec& q : p.requests)
    r.requests.push_back(static_cast<std::int32_t>(q.code));
  r.requests_on_initialise = p.requests_on_initialise;
  for (const cat::MessageSpec& m : p.messages)
    if (m.code != su55::fuzz::kRequestRefusedCode) r.codes.push_back(m.code);
  // One message at most from each part of a call that reports with one.
  bool values = false, derivatives = false;
  for (const cat::StatusSpec& st : p.statuses) {
    if (!st.message) continue;
    (st.part == cat::Part::kDerivatives ? derivatives : values) = true;
  }
  r.max_messages = (values ? 1 : 0) + (derivatives ? 1 : 0);
  return r;
}

const std::vector<Procedure>& procedures() {
  static const std::vector<Procedure> all = [] {
    std::vector<Procedure> list;
    for (const cat::ProcedureSpec& p : cat::procedures()) list.push_back(procedure_from(p));
    return list;
  }();
  return all;
}

struct Parts {
  bool values = false;
  bool derivatives = false;
  bool initialise = false;
};

Parts parts_for(const Procedure& p, double call_type) {
  const cat::Answer answer = p.spec->answer(call_type);
  return {cat::computes_values(answer), cat::writes_derivatives(answer),
          answer == cat::Answer::kInitialise};
}

bool status_allowed(const Procedure& p, const Parts& parts, Integer entry, Integer after) {
  const cat::ProcedureSpec& spec = *p.spec;
  if (spec.status_every_call) return after == *spec.status_every_call;
  if (after == entry && !(spec.status_every_values_part && parts.values)) return true;
  for (const cat::StatusSpec& s : spec.statuses) {
    const bool part_ran = s.part == cat::Part::kValues ? parts.values : parts.derivatives;
    if (after == s.value && part_ran) return true;
  }
  return false;
}

// One REAL array: canaries, then the runs with canary gaps between them, then canaries.
struct RealArray {
  std::vector<double> cells;
  std::vector<bool> in_run;  // cells that belong to an argument

  // Appends a run of `length` cells after a gap of `gap` canaries; returns its first position.
  std::size_t add_run(std::size_t gap, std::size_t length) {
    cells.insert(cells.end(), gap, kCanary);
    in_run.insert(in_run.end(), gap, false);
    const std::size_t first = cells.size();
    cells.insert(cells.end(), length, 0.0);
    in_run.insert(in_run.end(), length, true);
    return first;
  }
  void close() {
    cells.insert(cells.end(), kFence, kCanary);
    in_run.insert(in_run.end(), kFence, false);
  }
};

// An INTEGER argument: `count` cells between canaries.
struct IntegerCells {
  explicit IntegerCells(std::size_t count) : cells(count + 2 * kFence, kIntegerCanary) {}
  Integer* data() { return cells.data() + kFence; }
  Integer& operator[](std::size_t k) { return cells[kFence + k]; }
  std::vector<Integer> cells;
};

struct Lengths3 {
  Integer first = 1;   // input_sizes[1] / output_sizes[1] / nx
  Integer second = 1;  // ny
};

// The text options the set-point switch recognises, and near misses.
constexpr std::string_view kTexts[] = {"Yes", "No",       "Direct", "Reverse",    "yes", "YES",
                                       "Ye",  "Directly", "direct", "Yes, track", ""};

void fill_text(FuzzInput& in, double* cells) {
  char text[cat::kTextElements * sizeof(double)];
  std::memset(text, ' ', sizeof text);
  const std::uint8_t selector = in.byte();
  if (selector < 200) {
    const std::string_view t = kTexts[selector % std::size(kTexts)];
    std::memcpy(text, t.data(), t.size());
  } else {
    const auto raw = in.bytes(sizeof text);
    std::memcpy(text, raw.data(), raw.size());
  }
  std::memcpy(cells, text, sizeof text);
}

// The messages a status implies, for procedures whose status values each come from one part of
// a call that sets them all from the values part: the one message that goes with the value, or
// none. Empty when the status tells nothing: a status set in the derivatives part too, or one
// the call may have left as it found it.
std::optional<std::vector<std::int32_t>> message_for_status(const Procedure& p, const Parts& parts,
                                                            Integer entry, Integer after) {
  const cat::ProcedureSpec& spec = *p.spec;
  if (spec.status_every_call || !spec.sets_status()) return std::nullopt;
  for (const cat::StatusSpec& s : spec.statuses)
    if (s.part != cat::Part::kValues) return std::nullopt;
  if (!parts.values) return std::vector<std::int32_t>{};
  if (after == entry && !spec.status_every_values_part) {
    // Set to the value it had, or not set at all: only a value without a message is certain.
    for (const cat::StatusSpec& s : spec.statuses)
      if (s.value == after && s.message) return std::nullopt;
    return std::vector<std::int32_t>{};
  }
  for (const cat::StatusSpec& s : spec.statuses) {
    if (s.value != after) continue;
    return s.message ? std::vector<std::int32_t>{*s.message} : std::vector<std::int32_t>{};
  }
  return std::vector<std::int32_t>{};
}

void check_messages(const Procedure& p, const CheckingPrintHandler& print, bool options_bound,
                    std::size_t requests_made, bool ran,
                    const std::optional<std::vector<std::int32_t>>& implied) {
  const std::vector<std::int32_t> codes = print.message_codes();
  std::size_t refusals = 0;
  std::size_t own = 0;
  std::vector<std::int32_t> own_codes;
  for (const std::int32_t code : codes) {
    if (!options_bound && code == su55::fuzz::kRequestRefusedCode) {
      ++refusals;
      continue;
    }
    SU55_FUZZ_CHECK(std::find(p.codes.begin(), p.codes.end(), code) != p.codes.end(),
                    "a procedure prints only its own message codes");
    own_codes.push_back(code);
    ++own;
  }
  SU55_FUZZ_CHECK(!implied || own_codes == *implied,
                  "an error or warning status comes with its message, and success with none");
  SU55_FUZZ_CHECK(options_bound || refusals == requests_made,
                  "one refusal message for every request while no options handler is bound");
  SU55_FUZZ_CHECK(own <= static_cast<std::size_t>(p.max_messages),
                  "a procedure prints no more messages than it describes");
  SU55_FUZZ_CHECK(ran || codes.empty(), "a call that does nothing prints nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const Procedure& p = procedures()[in.byte() % procedures().size()];

  // Handlers: print handler bound or not (lines then go to standard output); options handler
  // bound with a script of answers, or none (every request refused).
  static CheckingPrintHandler print;
  static ScriptedOptionsHandler options;
  print.clear();
  options.clear_requests();
  const std::uint8_t binding = in.byte();
  const bool print_bound = (binding & 1) == 0;
  const bool options_bound = (binding & 2) != 0;
  if (options_bound) options.read_script(in, in.byte() % 9);
  su55::fuzz::Bind(print_bound ? &print : nullptr, options_bound ? &options : nullptr);

  // Lengths of vector arguments, read from the sizes by the procedures that read sizes.
  Lengths3 lengths;
  switch (p.lengths) {
    case Lengths::kFixed:
      break;
    case Lengths::kTearVector:
    case Lengths::kFraction:
      lengths.first = in.in_range(-3, 40);
      break;
    case Lengths::kSpline:
      lengths.first = in.in_range(-3, 24);
      lengths.second = in.in_range(-3, 24);
      break;
  }
  const Integer n1 = std::max<Integer>(lengths.first, 0);
  const Integer n2 = std::max<Integer>(lengths.second, 0);

  // Run lengths of every argument: the catalogue's layout for the lengths the sizes give, with
  // what a host may do beyond it. A never-read input gets no run; the fraction's input holds at
  // least n values, perhaps more; the spline reads ny abscissae, whatever nx says.
  std::vector<std::size_t> host_lengths;
  for (const cat::ArgumentSpec& a : p.spec->inputs)
    host_lengths.push_back(static_cast<std::size_t>(a.size_from.element == 2 ? n2 : n1));
  const cat::Layout layout = cat::layout(*p.spec, host_lengths);
  std::vector<std::size_t> input_length(layout.input_sizes.begin(),
                                        layout.input_sizes.begin() + p.inputs);
  const std::vector<std::size_t> output_length(layout.output_sizes.begin(),
                                               layout.output_sizes.begin() + p.outputs);
  for (int k = 1; k <= p.inputs; ++k) {
    if ((p.unread & bit(k)) != 0) input_length[k - 1] = 0;
  }
  if (p.lengths == Lengths::kFraction) {
    input_length[0] += static_cast<std::size_t>(in.in_range(0, 2));
  } else if (p.lengths == Lengths::kSpline) {
    input_length[0] = std::max(input_length[0], static_cast<std::size_t>(n2));
  }

  // Lay out the arrays: each argument a run after a gap of canaries, in order or reversed.
  const bool reversed = in.flag();
  RealArray inputs;
  RealArray outputs;
  inputs.cells.assign(kFence, kCanary);
  inputs.in_run.assign(kFence, false);
  outputs.cells = inputs.cells;
  outputs.in_run = inputs.in_run;
  IntegerCells input_offsets(static_cast<std::size_t>(p.inputs));
  IntegerCells output_offsets(static_cast<std::size_t>(p.outputs));
  IntegerCells input_sizes(static_cast<std::size_t>(p.inputs));
  IntegerCells output_sizes(static_cast<std::size_t>(p.outputs));
  const Integer origin = p.zero_based ? 0 : 1;
  std::vector<std::size_t> input_first(static_cast<std::size_t>(p.inputs));
  std::vector<std::size_t> output_first(static_cast<std::size_t>(p.outputs));
  for (int i = 0; i < p.inputs; ++i) {
    const int k = reversed ? p.inputs - i : i + 1;
    if ((p.unread & bit(k)) != 0) {
      input_offsets[k - 1] = in.integer();  // never read, so any value will do
      continue;
    }
    const std::size_t first = inputs.add_run(in.in_range(0, 2), input_length[k - 1]);
    input_first[k - 1] = first;
    input_offsets[k - 1] = static_cast<Integer>(first) + origin;
  }
  for (int i = 0; i < p.outputs; ++i) {
    const int k = reversed ? p.outputs - i : i + 1;
    const std::size_t first = outputs.add_run(in.in_range(0, 2), output_length[k - 1]);
    output_first[k - 1] = first;
    output_offsets[k - 1] = static_cast<Integer>(first) + origin;
  }
  inputs.close();
  outputs.close();

  // Sizes: the ones the procedure reads give the lengths; the others hold anything.
  for (int k = 1; k <= p.inputs; ++k) input_sizes[k - 1] = in.integer();
  for (int k = 1; k <= p.outputs; ++k) output_sizes[k - 1] = in.integer();
  if (p.lengths == Lengths::kTearVector) input_sizes[0] = lengths.first;
  if (p.lengths == Lengths::kFraction) output_sizes[0] = lengths.first;
  if (p.lengths == Lengths::kSpline) {
    input_sizes[0] = lengths.first;
    input_sizes[1] = lengths.second;
  }

  // The derivative matrix: rows x columns as passed, allocated so that every element the
  // procedure may write lies inside it. Dimensions the procedure never uses hold anything.
  Integer rows;
  Integer columns;
  std::size_t matrix_elements;
  if (p.matrix == Matrix::kNone) {
    rows = in.integer();
    columns = in.integer();
    matrix_elements = static_cast<std::size_t>(in.in_range(0, 4));
  } else {
    rows = in.byte() < 230 ? in.in_range(-2, 5) : in.integer();
    Integer needed = 1;  // columns the procedure may reach whatever derivative_columns says
    if (p.matrix == Matrix::kRow) needed = p.row_columns;
    if (p.matrix == Matrix::kSpline)
      needed = std::max<Integer>(lengths.first + lengths.second + 1, 1);
    if (rows > 0) {
      rows = std::min<Integer>(rows, 5);
      columns = in.in_range(-2, needed + 3);
      if (p.matrix == Matrix::kSpline && in.byte() > 240) columns = in.integer();  // not read
      const Integer allocated_columns =
          std::max<Integer>(needed, std::clamp<Integer>(columns, 1, needed + 3));
      matrix_elements = static_cast<std::size_t>(rows * allocated_columns);
    } else {
      // No matrix: nothing may be written, whatever the number of columns.
      columns = in.byte() < 128 ? in.in_range(-2, 8) : in.integer();
      matrix_elements = static_cast<std::size_t>(in.in_range(0, 4));
    }
  }
  std::vector<double> matrix(matrix_elements + 2 * kFence, kCanary);
  const double kMatrixUntouched = std::bit_cast<double>(std::uint64_t{0x7ff6d0d0d0d0d0d0ULL});
  std::fill(matrix.begin() + kFence, matrix.end() - kFence, kMatrixUntouched);

  // The workspace: the elements the procedure uses, any bit pattern; its size holds anything.
  std::vector<double> workspace(static_cast<std::size_t>(p.workspace) + 2 * kFence, kCanary);
  for (int i = 0; i < p.workspace; ++i) workspace[kFence + i] = in.real();
  IntegerCells workspace_size(1);
  workspace_size[0] = in.byte() < 128 ? p.workspace : in.integer();

  IntegerCells rows_cell(1);
  IntegerCells columns_cell(1);
  IntegerCells reserved(1);
  IntegerCells status(1);
  rows_cell[0] = rows;
  columns_cell[0] = columns;
  reserved[0] = in.integer();

  // Outputs start from whatever the host's variables hold (the limiter reads its entry value).
  for (std::size_t c = 0; c < outputs.cells.size(); ++c) {
    if (outputs.in_run[c]) outputs.cells[c] = in.real();
  }

  const int calls = 1 + in.byte() % 4;
  for (int call = 0; call < calls; ++call) {
    // New input values on every call, as the host's variables move.
    for (int k = 1; k <= p.inputs; ++k) {
      if ((p.unread & bit(k)) != 0) continue;
      double* run = inputs.cells.data() + input_first[k - 1];
      if ((p.texts & bit(k)) != 0) {
        fill_text(in, run);
        continue;
      }
      const bool increasing = k == 1 && p.lengths == Lengths::kSpline && in.flag();
      for (std::size_t i = 0; i < input_length[k - 1]; ++i) {
        run[i] = in.real();
        // Strictly increasing abscissae reach the spline's interior more often.
        if (increasing && i > 0) run[i] = run[i - 1] + std::abs(run[i]) + 0.25;
      }
    }
    std::vector<double> call_type{kCanary, su55::fuzz::CallType(in), kCanary};
    status[0] =
        in.byte() < 128 ? static_cast<Integer>(static_cast<std::int8_t>(in.byte())) : in.integer();

    // Snapshots of everything, to compare after the call.
    const std::vector<double> inputs_before = inputs.cells;
    const std::vector<double> outputs_before = outputs.cells;
    const std::vector<double> matrix_before = matrix;
    const std::vector<double> workspace_before = workspace;
    const std::vector<double> call_type_before = call_type;
    const auto ints_before = std::array{
        input_offsets.cells,  output_offsets.cells, input_sizes.cells,  output_sizes.cells,
        workspace_size.cells, rows_cell.cells,      columns_cell.cells, reserved.cells};
    const std::vector<Integer> status_before = status.cells;
    print.clear();
    options.clear_requests();

    p.entry(inputs.cells.data(), input_sizes.data(), outputs.cells.data(), output_sizes.data(),
            input_offsets.data(), output_offsets.data(), status.data(), reserved.data(),
            workspace.data() + kFence, workspace_size.data(), matrix.data() + kFence,
            rows_cell.data(), columns_cell.data(), call_type.data() + 1);

    const Parts parts = parts_for(p, call_type_before[1]);
    const bool ran = parts.values || parts.derivatives || parts.initialise ||
                     p.spec->status_every_call.has_value();

    // Inputs and every INTEGER argument but `status` are read-only.
    for (std::size_t c = 0; c < inputs.cells.size(); ++c) {
      SU55_FUZZ_CHECK(same_bits(inputs.cells[c], inputs_before[c]), "no input is written");
    }
    const auto ints_after = std::array{input_offsets.cells, output_offsets.cells, input_sizes.cells,
                                       output_sizes.cells,  workspace_size.cells, rows_cell.cells,
                                       columns_cell.cells,  reserved.cells};
    SU55_FUZZ_CHECK(ints_after == ints_before,
                    "sizes, offsets, dimensions, workspace size and the eighth argument are never "
                    "written");
    SU55_FUZZ_CHECK(same_bits(call_type[0], kCanary) && same_bits(call_type[2], kCanary) &&
                        same_bits(call_type[1], call_type_before[1]),
                    "the call type is never written");

    // Outputs: the runs only, and only when the values part runs.
    for (std::size_t c = 0; c < outputs.cells.size(); ++c) {
      if (same_bits(outputs.cells[c], outputs_before[c])) continue;
      SU55_FUZZ_CHECK(outputs.in_run[c], "nothing outside the output runs is written");
      SU55_FUZZ_CHECK(parts.values, "outputs are written only when values are computed");
    }

    // Derivatives: the elements the procedure's description names, in derivative calls only.
    for (std::size_t c = 0; c < kFence; ++c) {
      SU55_FUZZ_CHECK(
          same_bits(matrix[c], kCanary) && same_bits(matrix[matrix.size() - 1 - c], kCanary),
          "nothing before or after the derivative matrix is written");
    }
    for (std::size_t e = 0; e < matrix_elements; ++e) {
      if (same_bits(matrix[kFence + e], matrix_before[kFence + e])) continue;
      SU55_FUZZ_CHECK(parts.derivatives, "derivatives are written only in derivative calls");
      SU55_FUZZ_CHECK(rows > 0, "a leading dimension of 0 or less reaches no element");
      const Integer i = static_cast<Integer>(e) % rows + 1;
      const Integer j = static_cast<Integer>(e) / rows + 1;
      bool allowed = false;
      switch (p.matrix) {
        case Matrix::kNone:
          break;
        case Matrix::kBlock:
          allowed = columns > 0 && j <= columns;
          break;
        case Matrix::kRow:
          allowed = i == 1 && (j <= p.row_columns || (p.row_follows_columns && j <= columns));
          break;
        case Matrix::kSpline:
          allowed = i == 1 && j <= lengths.first + lengths.second + 1;
          break;
      }
      SU55_FUZZ_CHECK(allowed, "only the derivative elements the procedure names are written");
    }

    // Workspace: the elements used, and never in a call that must leave it alone.
    for (std::size_t c = 0; c < workspace.size(); ++c) {
      if (same_bits(workspace[c], workspace_before[c])) continue;
      SU55_FUZZ_CHECK(c >= kFence && c < kFence + static_cast<std::size_t>(p.workspace),
                      "only the workspace elements the procedure uses are written");
      const bool may_write = parts.values || parts.initialise;
      SU55_FUZZ_CHECK(may_write, "the workspace changes only in calls that update it");
    }

    // Status: its fences never, its cell only with the values described.
    SU55_FUZZ_CHECK(
        std::equal(status.cells.begin(), status.cells.begin() + kFence, status_before.begin()) &&
            std::equal(status.cells.end() - kFence, status.cells.end(),
                       status_before.end() - kFence),
        "nothing around status is written");
    SU55_FUZZ_CHECK(ran || status[0] == status_before[kFence],
                    "a call that does nothing leaves status alone");
    SU55_FUZZ_CHECK(status_allowed(p, parts, status_before[kFence], status[0]),
                    "status takes only the values the procedure describes");

    // Requests: exactly the ones described, in order, when a handler is bound.
    const bool requesting = parts.values || (parts.initialise && p.requests_on_initialise);
    const std::size_t requests_made = requesting ? p.requests.size() : 0;
    if (options_bound) {
      SU55_FUZZ_CHECK(
          options.requests().size() == requests_made &&
              std::equal(options.requests().begin(), options.requests().end(), p.requests.begin()),
          "a procedure makes exactly the options requests it describes");
    }
    if (print_bound) {
      check_messages(p, print, options_bound, requests_made, ran,
                     message_for_status(p, parts, status_before[kFence], status[0]));
    }
  }
  return 0;
}
