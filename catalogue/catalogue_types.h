// The types of the procedure catalogue's rows (procedure_rows.h holds the rows themselves).
//
// Each row says what a procedure takes and gives as a host must lay it out: its inputs and
// outputs with their meaning, unit and size rule, its workspace slots by name, which derivative
// elements it writes, how it answers each call type, the status values it sets, the options
// requests it makes and the messages it prints. The stand-in host command, the tests, the fuzz
// targets and the benchmarks read this table, and so do the kernels themselves: their message
// texts, message and status codes, request codes and workspace slots come from their rows, and the
// entry routines their kernels' argument lists. The catalogue's generator (generator.cpp) writes
// from the rows, when the library is built, everything else that lists the procedures: the
// headers for C hosts, the catalogue file for hosts in other languages (which `su55 list --json`
// prints and the documents' tables are generated from), the export lists and the exported
// definitions. The catalogue is headers only and depends on nothing but the standard library.
#ifndef SU55_CATALOGUE_CATALOGUE_TYPES_H
#define SU55_CATALOGUE_CATALOGUE_TYPES_H

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

namespace su55::catalogue {

// The catalogue file's format and its version; the version grows when a key changes meaning or
// goes away (new keys do not change it).
inline constexpr std::string_view kFormatName = "su55-procedure-catalogue";
inline constexpr int kFormatVersion = 1;

// How many values one input argument carries.
enum class ValueKind {
  kScalar,  // one REAL
  kVector,  // one or more REALs, as many as a size element gives
  kText,    // a text of kTextCharacters characters in the bytes of kTextElements REALs
};

// A text argument's characters, and the REAL elements of `inputs` whose bytes hold them.
inline constexpr std::size_t kTextCharacters = 40;
inline constexpr std::size_t kTextElements = kTextCharacters / sizeof(double);
static_assert(kTextElements * sizeof(double) == kTextCharacters);

// The REAL elements an argument of fixed size fills: 1 for a scalar, kTextElements for a text; 0
// for a vector, whose length an element of the size arrays gives.
constexpr std::size_t fixed_elements(ValueKind kind) {
  switch (kind) {
    case ValueKind::kScalar:
      return 1;
    case ValueKind::kText:
      return kTextElements;
    case ValueKind::kVector:
      break;
  }
  return 0;
}

// The values within which a correlation input is meant to lie.
struct Range {
  std::optional<double> min;
  std::optional<double> max;
  bool exclusive = false;  // the bounds themselves lie outside
};

// Where a vector argument's length comes from: element `element` (from 1) of `input_sizes` or
// `output_sizes`, called `length` in the descriptions.
enum class SizeArray { kNone, kInputSizes, kOutputSizes };
struct SizeFrom {
  SizeArray array = SizeArray::kNone;
  int element = 0;
  std::string_view length{};
};

struct ArgumentSpec {
  std::string_view name;
  ValueKind kind = ValueKind::kScalar;
  std::string_view unit;  // SI, "dimensionless" or "the model's own"
  std::string_view meaning;
  // What the argument is, as a short noun phrase for a legend or an axis ("ramp coefficient");
  // empty where the meaning names no quantity (a text option, a term of a formula).
  std::string_view quantity;
  // Outputs only: 0 for one value, k > 0 for as many values as input argument k carries.
  int length_of_input = 0;
  // The size rule of a vector argument: which element of the size arrays gives its length.
  SizeFrom size_from{};
  std::optional<Range> range{};
  bool read = true;  // false for an input the procedure never reads (its offset may hold anything)
  // Inputs only: k > 0 when the procedure reads the argument over at least as many values as
  // input argument k carries, whatever its own size says (the spline searches its abscissae over
  // the ordinates' count).
  int reads_length_of_input = 0;
};

// Workspace slot k + 1 of a procedure is element k of its `workspace` list.
struct SlotSpec {
  std::string_view name;
  std::string_view meaning;
};

// What one call type makes a procedure do.
enum class Answer {
  kNothing,                // writes nothing at all
  kValues,                 // computes the output values
  kDerivatives,            // writes the derivative elements
  kValuesThenDerivatives,  // both, values first
  kInitialise,             // (re)fills the workspace record, writes no output
};

// How a procedure answers the call types: the answer to 0, 1, 2, 3, 4 and any other.
struct CallTypeRule {
  Answer call0, call1, call2, call3, call4, other;
};

struct CallTypeSpec {
  std::string_view call_types;  // e.g. "0", "3", "1, 2 and any other"
  std::string_view action;
};

// The part of a call that sets a status value.
enum class Part { kValues, kDerivatives, kEveryCall };

struct StatusSpec {
  int value;
  std::string_view when;
  Part part = Part::kValues;
  std::optional<int> message{};  // the code of the one message that comes with it, if any
};

// The options request codes the procedures use; the host gives each its meaning.
enum class RequestCode : int {
  kRunMode = 18,
  kCurrentTime = 31,
  kCommunicationInterval = 32,
  kReset = 35,
};

// The kinds of answer an options handler returns with a request's result; what else a kind means
// is the host's. The kernels read the real cell of a kReal answer and treat kNone as no answer.
enum class AnswerKind : int {
  kNone = -1,    // no answer: the request was not served
  kInteger = 1,  // the integer cell holds the answer
  kReal = 2,     // the real cell holds the answer
};

// Every request code, and every answer kind with its name, in the catalogue file's order.
inline constexpr RequestCode kRequestCodes[] = {RequestCode::kRunMode, RequestCode::kCurrentTime,
                                                RequestCode::kCommunicationInterval,
                                                RequestCode::kReset};
struct AnswerKindName {
  AnswerKind kind;
  std::string_view name;
};
inline constexpr AnswerKindName kAnswerKinds[] = {
    {AnswerKind::kNone, "none"}, {AnswerKind::kInteger, "integer"}, {AnswerKind::kReal, "real"}};

struct RequestSpec {
  RequestCode code;
  std::string_view use;
};

// A message a procedure prints: its code and its text, with real line breaks where the printed
// message breaks its lines; conversions (%5.0f, %8.4f, %d) stand as the format gives them.
struct MessageSpec {
  int code;
  std::string_view text;
  std::string_view when;
};

// What the derivative elements hold, for derivative checkers.
enum class DerivativePattern {
  kNone,              // no derivative is written
  kUnit,              // every element of the block is 1
  kIdentity,          // 1 where the row equals the column, 0 elsewhere
  kSlopes,            // the slopes of the values
  kFormulaAtErrors,   // slopes, but the formula's where the value falls back on an error
  kZeroTableColumns,  // zero columns for the table entries, the slope for the query value
  kChordWhenLimited,  // slopes, but a chord slope for the limited value when a limit applies
  kZeroMatrix,        // a matrix of zeros: the values are a step function
};

// Which derivative elements a derivative call writes.
enum class DerivativeElements {
  kNone,
  kBlock,     // every element of the derivative_rows x derivative_columns block
  kFirstRow,  // row 1 only, one column per input value
  // As kFirstRow, but a zero row (the formula's default) spans derivative_columns columns.
  kFirstRowZeroRowAllColumns,
};

// A dimensionless group a correlation is built on, with the range it is meant for.
struct GroupSpec {
  std::string_view name;
  std::string_view definition;
  Range range;
  std::string_view note;
};

// A number a procedure's computation is built on, which its kernel reads from the row: a physical
// constant, a step, a tolerance. The row's prose names it by `name`.
struct ConstantSpec {
  std::string_view name;
  double value;
  std::string_view unit;
  std::string_view meaning;
};

// How an entry routine hands one argument to its procedure's kernel. The kernel's arguments, in
// the kernel's order, are the row's `kernel.arguments`. Every integer a kernel must not change
// reaches it as the address of the entry routine's own copy.
enum class Pass {
  kInput,              // the address of the named input's first value
  kInputValue,         // the named input's value itself, for a kernel that takes values
  kText,               // the named input as a padded text of kTextCharacters characters
  kInputSize,          // the address of the element of input_sizes the named input's size names
  kInputSizes,         // input_sizes as it came
  kOutput,             // the address of the named output's first value
  kOutputSizes,        // output_sizes as it came
  kStatus,             // status as it came
  kWorkspace,          // workspace as it came
  kWorkspaceSize,      // the address of a copy of workspace_size
  kReserved,           // the address of a copy of the eighth argument
  kDerivatives,        // derivatives as it came
  kDerivativeRows,     // the address of a copy of derivative_rows
  kDerivativeColumns,  // the address of a copy of derivative_columns
  kCallType,           // the address of the call type truncated to an INTEGER
};

struct KernelArgument {
  Pass pass;
  std::string_view name{};  // the input or output argument, for the passes that name one
};

// The routine a procedure's entry calls and what it hands it. After the listed arguments the
// entry passes the length of each text argument, in their order, as the by-reference convention
// does. A kernel that returns a value (a correlation of input values) has it stored in the output
// `result`; it cannot set status, so the entry sets the row's status_every_call itself.
struct KernelSpec {
  std::string_view name{};  // as the entry routine's source names it: SU55_KRCALC, su55::...
  std::span<const KernelArgument> arguments{};
  std::string_view result{};
};

struct ProcedureSpec {
  std::string_view name{};
  std::string_view summary{};
  std::string_view purpose{};
  int origin = 1;  // where input_offsets and output_offsets are counted from: 1 or 0
  std::span<const ArgumentSpec> inputs{};
  std::span<const ArgumentSpec> outputs{};
  std::span<const SlotSpec> workspace{};
  KernelSpec kernel{};  // what the entry routine calls, with which arguments
  DerivativePattern derivatives = DerivativePattern::kNone;
  DerivativeElements derivative_elements = DerivativeElements::kNone;
  std::string_view derivative_note{};
  // Columns of row 1 that a derivative call writes whatever derivative_columns says, empty when
  // the elements written follow derivative_rows and derivative_columns alone: the host's matrix
  // must have these columns.
  std::string_view derivative_fixed_columns{};
  // The derivative part reads the entry values of the output cells.
  bool derivatives_read_outputs = false;
  CallTypeRule answers{};
  // What each call type makes the procedure do, in words: every call type in exactly one entry,
  // and the call types of one entry answered alike (checked against `answers` when the library
  // is compiled). The short form for overview tables is call_types_answered(answers).
  std::span<const CallTypeSpec> call_types{};
  std::span<const StatusSpec> statuses{};
  // The one status value set on every call whatever happens, when there is one.
  std::optional<int> status_every_call{};
  // True when every run of the values part sets one of the listed values.
  bool status_every_values_part = false;
  std::span<const RequestSpec> requests{};  // in the order a computing call makes them
  bool requests_on_initialise = false;      // an initialisation call makes them too
  std::span<const MessageSpec> messages{};
  std::span<const GroupSpec> groups{};
  std::span<const ConstantSpec> constants{};
  // Pairs of input arguments (numbered from 1) that must carry the same number of values.
  int same_length_first = 0;
  int same_length_second = 0;
  // Built-in points for the derivative checker, in the input syntax of `su55 call`.
  std::span<const std::string_view> check_points{};
  // Inputs, in the same syntax, at which the procedure shows each status value and message it
  // lists (the messages of refused requests show with no options handler bound).
  std::span<const std::string_view> examples{};

  constexpr bool writes_derivatives() const { return derivatives != DerivativePattern::kNone; }
  constexpr bool sets_status() const { return !statuses.empty(); }
  constexpr std::string_view short_name() const {
    constexpr std::string_view prefix = "SU55IF_";
    return name.starts_with(prefix) ? name.substr(prefix.size()) : name;
  }
  constexpr Answer answer(double call_type) const;
};

// The answer to a REAL call type, truncated toward zero as the procedures do; a value that is not
// a number or lies outside the INTEGER range is an unrecognised call type.
constexpr Answer ProcedureSpec::answer(double call_type) const {
  if (!(call_type >= -9223372036854775808.0 && call_type < 9223372036854775808.0))
    return answers.other;
  switch (static_cast<long long>(call_type)) {
    case 0:
      return answers.call0;
    case 1:
      return answers.call1;
    case 2:
      return answers.call2;
    case 3:
      return answers.call3;
    case 4:
      return answers.call4;
    default:
      return answers.other;
  }
}

// A binding function the library exports beside the procedures (su55/host_binding.h declares
// them for hosts): its name, its C++ result type and its one parameter, if it takes one.
struct BindingFunctionSpec {
  std::string_view name;
  std::string_view result;
  std::string_view parameter_type{};
  std::string_view parameter{};
  std::string_view summary{};
};

// The words the catalogue file uses for each value of its enumerations, in their order.
inline constexpr std::string_view kKindNames[] = {"scalar", "vector", "text"};
inline constexpr std::string_view kAnswerNames[] = {"nothing", "values", "derivatives",
                                                    "values, then derivatives", "initialisation"};
inline constexpr std::string_view kPatternNames[] = {"none",
                                                     "unit",
                                                     "identity",
                                                     "slopes",
                                                     "formula-at-errors",
                                                     "zero-table-columns",
                                                     "chord-when-limited",
                                                     "zero-matrix"};
// Both forms of row 1 are "row 1"; the zero row's span is a key of its own.
inline constexpr std::string_view kElementNames[] = {"none", "block", "row 1", "row 1"};
inline constexpr std::string_view kPartNames[] = {"values", "derivatives", "every call"};

static_assert(std::size(kKindNames) == static_cast<std::size_t>(ValueKind::kText) + 1);
static_assert(std::size(kAnswerNames) == static_cast<std::size_t>(Answer::kInitialise) + 1);
static_assert(std::size(kPatternNames) ==
              static_cast<std::size_t>(DerivativePattern::kZeroMatrix) + 1);
static_assert(std::size(kElementNames) ==
              static_cast<std::size_t>(DerivativeElements::kFirstRowZeroRowAllColumns) + 1);
static_assert(std::size(kPartNames) == static_cast<std::size_t>(Part::kEveryCall) + 1);

constexpr std::string_view name(ValueKind k) {
  return kKindNames[static_cast<int>(k)];
}
constexpr std::string_view name(Answer a) {
  return kAnswerNames[static_cast<int>(a)];
}
constexpr std::string_view name(DerivativePattern p) {
  return kPatternNames[static_cast<int>(p)];
}
constexpr std::string_view name(DerivativeElements e) {
  return kElementNames[static_cast<int>(e)];
}
constexpr std::string_view name(Part p) {
  return kPartNames[static_cast<int>(p)];
}

constexpr std::string_view request_name(RequestCode code) {
  switch (code) {
    case RequestCode::kRunMode:
      return "run mode";
    case RequestCode::kCurrentTime:
      return "current time";
    case RequestCode::kCommunicationInterval:
      return "communication interval";
    case RequestCode::kReset:
      return "reset flag";
  }
  return "";
}

constexpr bool computes_values(Answer a) {
  return a == Answer::kValues || a == Answer::kValuesThenDerivatives;
}
constexpr bool writes_derivatives(Answer a) {
  return a == Answer::kDerivatives || a == Answer::kValuesThenDerivatives;
}

// A short text made from a row, held by value (for a constant evaluation or a caller's line).
struct ShortText {
  std::array<char, 48> chars{};
  std::size_t size = 0;

  constexpr void append(std::string_view s) {
    for (char c : s)
      if (size < chars.size()) chars[size++] = c;
  }
  constexpr std::string_view view() const { return {chars.data(), size}; }
};

// The answers to call types 0 to 4, then to any other.
constexpr std::array<Answer, 6> answer_list(const CallTypeRule& r) {
  return {r.call0, r.call1, r.call2, r.call3, r.call4, r.other};
}

// The short form of a rule for overview tables: "none examined" when every call type is answered
// alike; otherwise the call types answered otherwise than any other ("0, 3, 4"), followed by what
// any other does unless that is nothing ("1; any other computes values").
constexpr ShortText call_types_answered(const CallTypeRule& r) {
  const std::array<Answer, 6> answers = answer_list(r);
  ShortText text;
  for (std::size_t t = 0; t < 5; ++t) {
    if (answers[t] == r.other) continue;
    if (text.size != 0) text.append(", ");
    const char digit[] = {static_cast<char>('0' + t)};
    text.append({digit, 1});
  }
  if (text.size == 0) {
    text.append("none examined");
  } else if (r.other != Answer::kNothing) {
    text.append("; any other ");
    text.append(r.other == Answer::kValues ? std::string_view("computes values") : name(r.other));
  }
  return text;
}

// The call types an entry of a row's `call_types` names, as bits: bit t for call type t (0 to
// 4), bit 5 for any other. Its text is "any" (every one), or call types and "any other" joined by
// ", " and " and " ("1, 2 and any other"); 0 for a text of another form.
constexpr unsigned named_call_types(std::string_view text) {
  if (text == "any") return 0x3fu;
  unsigned bits = 0;
  while (!text.empty()) {
    unsigned bit = 0;
    if (text.starts_with("any other")) {
      bit = 1u << 5;
      text.remove_prefix(9);
    } else if (text[0] >= '0' && text[0] <= '4') {
      bit = 1u << (text[0] - '0');
      text.remove_prefix(1);
    } else {
      return 0;
    }
    if ((bits & bit) != 0) return 0;
    bits |= bit;
    if (text.starts_with(", ")) {
      text.remove_prefix(2);
    } else if (text.starts_with(" and ")) {
      text.remove_prefix(5);
    } else if (!text.empty()) {
      return 0;
    }
  }
  return bits;
}

// The row's call-type entries name every call type exactly once, and the call types of one entry
// are answered alike by its rule.
constexpr bool call_types_agree(std::span<const CallTypeSpec> entries, const CallTypeRule& rule) {
  const std::array<Answer, 6> answers = answer_list(rule);
  unsigned seen = 0;
  for (const CallTypeSpec& entry : entries) {
    const unsigned bits = named_call_types(entry.call_types);
    if (bits == 0 || (bits & seen) != 0) return false;
    seen |= bits;
    std::size_t first = 0;
    while ((bits & (1u << first)) == 0) ++first;
    for (std::size_t t = first; t < answers.size(); ++t)
      if ((bits & (1u << t)) != 0 && answers[t] != answers[first]) return false;
  }
  return seen == 0x3fu;
}

}  // namespace su55::catalogue

#endif  // SU55_CATALOGUE_CATALOGUE_TYPES_H
