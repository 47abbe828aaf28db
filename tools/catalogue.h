// The procedure catalogue: one row per exported procedure, describing its argument list as a
// host must lay it out. Every array the command hands the library is sized from this table and
// from the values given, so no command line can make a procedure reach outside its arrays.
#ifndef SU55_TOOLS_CATALOGUE_H
#define SU55_TOOLS_CATALOGUE_H

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace su55::tool {

// How many values one input argument carries.
enum class ValueKind {
  kScalar,  // one REAL
  kVector,  // one or more REALs, as many as given
  kText,    // a text of 40 characters in the bytes of five REALs
};

inline constexpr std::size_t kTextCharacters = 40;
inline constexpr std::size_t kTextElements = kTextCharacters / sizeof(double);
// The most values one vector argument may carry from the command line or a scenario.
inline constexpr std::size_t kMaxVectorValues = 4096;

struct ArgumentSpec {
  std::string_view name;
  ValueKind kind = ValueKind::kScalar;
  std::string_view meaning;
  // Outputs only: 0 for one value, k > 0 for as many values as input argument k carries.
  int length_of_input = 0;
};

struct SlotSpec {
  std::string_view name;
  std::string_view meaning;
};

struct CallTypeSpec {
  std::string_view call_types;  // e.g. "0", "3", "1, 2 and any other"
  std::string_view action;
};

struct StatusSpec {
  int value;
  std::string_view when;
};

struct RequestSpec {
  int code;
  std::string_view use;
};

// What the derivative matrix holds, for the derivative checker.
enum class Derivatives {
  kNone,              // no derivative is written
  kSlopes,            // the slopes of the values
  kFormulaAtErrors,   // slopes, but the formula's where the value falls back on an error
  kZeroTableColumns,  // zero columns for the table entries, the slope for the query value
  kChordWhenLimited,  // slopes, but a chord slope for the limited value when a limit applies
  kZeroMatrix,        // a matrix of zeros: the values are a step function
};

struct ProcedureSpec {
  std::string_view name{};
  std::string_view summary{};
  int origin = 1;  // where input_offsets and output_offsets are counted from: 1 or 0
  std::span<const ArgumentSpec> inputs{};
  std::span<const ArgumentSpec> outputs{};
  std::span<const SlotSpec> workspace{};
  Derivatives derivatives = Derivatives::kNone;
  std::string_view derivative_note{};
  std::string_view call_types_answered{};  // the short form for the overview table
  std::span<const CallTypeSpec> call_types{};
  std::span<const StatusSpec> statuses{};
  std::span<const RequestSpec> requests{};
  // Pairs of input arguments (numbered from 1) that must carry the same number of values.
  int same_length_first = 0;
  int same_length_second = 0;
  // Built-in points for the derivative checker, in the input syntax of `su55 call`.
  std::span<const std::string_view> check_points{};

  bool writes_derivatives() const { return derivatives != Derivatives::kNone; }
};

std::span<const ProcedureSpec> catalogue();

// The procedure called `name`: exactly, ignoring letter case, or with the SU55IF_ prefix left
// out. Throws InputError naming the closest procedures when there is none.
const ProcedureSpec& find_procedure(std::string_view name);

// Names of the procedures closest to `name`, best first.
std::vector<std::string_view> closest_procedure_names(std::string_view name, std::size_t count);

}  // namespace su55::tool

#endif  // SU55_TOOLS_CATALOGUE_H
