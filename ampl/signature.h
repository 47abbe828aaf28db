// What an imported function of the module is, read from a procedure's catalogue row: whether the
// row becomes a function at all, the function's name, its arguments and how its first and second
// derivatives are formed. Everything here is decided when the module is compiled.
//
// A row becomes a function when the procedure keeps no state and asks the host nothing (no
// workspace, no options requests), is not a tear procedure (its output is its input copied: a
// unit or identity derivative pattern), computes its values at call type 0, takes numbers only
// (no text input) and gives one output argument. The function's arguments are the procedure's
// input values in the catalogue's order; a vector output (one value per element of an input)
// becomes a leading element index k, and the function gives output value k.
#ifndef SU55_AMPL_SIGNATURE_H
#define SU55_AMPL_SIGNATURE_H

#include <array>
#include <cstddef>
#include <string_view>

#include "procedure_catalogue.h"
#include "su55/procedure_args.h"

namespace su55::ampl {

namespace catalogue = su55::catalogue;
using catalogue::ProcedureSpec;

constexpr bool is_pass_through(const ProcedureSpec& p) {
  return p.derivatives == catalogue::DerivativePattern::kUnit ||
         p.derivatives == catalogue::DerivativePattern::kIdentity;
}

constexpr bool takes_numbers_only(const ProcedureSpec& p) {
  for (const catalogue::ArgumentSpec& a : p.inputs)
    if (a.kind == catalogue::ValueKind::kText) return false;
  return !p.inputs.empty();
}

constexpr bool qualifies(const ProcedureSpec& p) {
  return p.workspace.empty() && p.requests.empty() && !is_pass_through(p) &&
         takes_numbers_only(p) && p.outputs.size() == 1 &&
         catalogue::computes_values(p.answers.call0);
}

// The arguments: [k,] then each input's values in order. Every vector input carries the same
// number n >= 1 of values.
struct Signature {
  bool selector = false;  // a leading element index k picks output value k (from 1)
  int scalars = 0;        // scalar inputs
  int vectors = 0;        // vector inputs, n values each

  constexpr bool variable() const { return vectors > 0; }
  // The fewest arguments: every vector of one value.
  constexpr int least() const { return (selector ? 1 : 0) + scalars + vectors; }
  // addfunc's count: exactly that many, or -(least + 1) for "at least least".
  constexpr int addfunc_count() const { return variable() ? -(least() + 1) : least(); }
  // The vectors' length for `count` arguments, or 0 when no n >= 1 gives that count.
  constexpr int vector_length(int count) const {
    if (!variable()) return count == least() ? 1 : 0;
    const int rest = count - (selector ? 1 : 0) - scalars;
    return rest >= vectors && rest % vectors == 0 ? rest / vectors : 0;
  }
  // Position (from 0) in the procedure's inputs array of argument `i` (from 0), n values a vector:
  // the arguments after the selector are the inputs array itself.
  constexpr int first_input() const { return selector ? 1 : 0; }
};

constexpr Signature signature(const ProcedureSpec& p) {
  Signature s;
  s.selector = p.outputs.size() == 1 && p.outputs[0].length_of_input > 0;
  for (const catalogue::ArgumentSpec& a : p.inputs) {
    if (a.kind == catalogue::ValueKind::kVector)
      ++s.vectors;
    else
      ++s.scalars;
  }
  return s;
}

// Vector inputs of one row share one length: one vector, or a pair the row says are as long as
// each other.
constexpr bool vectors_share_one_length(const ProcedureSpec& p) {
  const Signature s = signature(p);
  if (s.vectors <= 1) return true;
  return s.vectors == 2 && p.same_length_first != 0 &&
         p.inputs[static_cast<std::size_t>(p.same_length_first - 1)].kind ==
             catalogue::ValueKind::kVector &&
         p.inputs[static_cast<std::size_t>(p.same_length_second - 1)].kind ==
             catalogue::ValueKind::kVector;
}

// How the gradient is formed.
enum class Gradient {
  kLibrary,          // the library's derivative row, values and derivatives in one call
  kLibrarySettled,   // the library's derivative row, formed after a values call has settled
                     // the output cell on the value (the row reads the cell's entry value)
  kLibraryQuery,     // the library's row, whose table columns it defines as zero; only the
                     // query's column is asked for, and only when it is used
  kFraction,         // the module's own: the fraction |x_k| / sum |x| differentiated exactly
  kValueDifferences  // the library gives none: central differences of its values
};

// How the Hessian is formed.
enum class Hessian {
  kGradientDifferences,  // central differences of the library's derivative rows
  kZero,                 // the settled row is constant on each branch: piecewise linear
  kSplinePiece,          // the query's second derivative: the cubic piece around it, rebuilt
                         // from the table's two knots and two values inside the piece
  kFraction,             // exact, as its gradient
  kValueDifferences      // second central differences of the library's values
};

struct Method {
  Gradient gradient;
  Hessian hessian;
};

// The one procedure whose derivatives the module forms from its formula: the fraction
// normalisation, y_k = |x_k| / sum |x| (its second pass divides by a sum that is 1 but for
// rounding).
constexpr bool is_fraction(const ProcedureSpec& p) {
  return p.name == catalogue::row("SU55IF_FRACCALC").name;
}

// The method of a qualifying row; `known` is false for a derivative pattern the module has no
// method for, which the module refuses to compile.
struct MethodChoice {
  bool known = false;
  Method method{};
};

constexpr MethodChoice method(const ProcedureSpec& p) {
  using catalogue::DerivativePattern;
  switch (p.derivatives) {
    case DerivativePattern::kChordWhenLimited:
      return {p.derivatives_read_outputs, {Gradient::kLibrarySettled, Hessian::kZero}};
    case DerivativePattern::kZeroTableColumns:
      return {true, {Gradient::kLibraryQuery, Hessian::kSplinePiece}};
    case DerivativePattern::kSlopes:
    case DerivativePattern::kFormulaAtErrors:
      return {!p.derivatives_read_outputs, {Gradient::kLibrary, Hessian::kGradientDifferences}};
    case DerivativePattern::kNone:
      if (is_fraction(p)) return {true, {Gradient::kFraction, Hessian::kFraction}};
      return {true, {Gradient::kValueDifferences, Hessian::kValueDifferences}};
    default:
      return {};
  }
}

// The status values the derivatives part may leave (a call of type 4 that ends with one of them
// says nothing of its values part), as a bit set over 0..63.
constexpr unsigned long long derivative_statuses(const ProcedureSpec& p) {
  unsigned long long bits = 0;
  for (const catalogue::StatusSpec& s : p.statuses)
    if (s.part == catalogue::Part::kDerivatives) bits |= 1ull << s.value;
  return bits;
}
constexpr unsigned long long values_statuses(const ProcedureSpec& p) {
  unsigned long long bits = 0;
  for (const catalogue::StatusSpec& s : p.statuses)
    if (s.part != catalogue::Part::kDerivatives) bits |= 1ull << s.value;
  return bits;
}

// The function's name: "su55_" and the row's short name in lower case.
inline constexpr std::string_view kNamePrefix = "su55_";
inline constexpr std::size_t kMaxName = 32;
struct Name {
  std::array<char, kMaxName + 1> chars{};
  std::size_t length = 0;
  constexpr std::string_view view() const { return {chars.data(), length}; }
  constexpr const char* c_str() const { return chars.data(); }
};
constexpr Name function_name(const ProcedureSpec& p) {
  Name n;
  for (char c : kNamePrefix) n.chars[n.length++] = c;
  for (char c : p.short_name())
    n.chars[n.length++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return n;
}

// Every exported procedure's entry by the name its row gives (from the generated list of the
// procedures); the module calls the procedures through these, as a host calls them.
struct Entry {
  std::string_view name;
  su55_procedure* procedure;
};
#define SU55_AMPL_ENTRY(name) Entry{#name, name},
inline constexpr Entry kEntries[] = {SU55_PROCEDURE_LIST(SU55_AMPL_ENTRY)};
#undef SU55_AMPL_ENTRY
constexpr bool has_entry(std::string_view name) {
  for (const Entry& e : kEntries)
    if (e.name == name) return true;
  return false;
}
constexpr su55_procedure* entry(std::string_view name) {
  for (const Entry& e : kEntries)
    if (e.name == name) return e.procedure;
  return nullptr;
}

// Checks of every row the module turns into a function, made when it is compiled.
constexpr bool every_function_is_well_defined() {
  for (const ProcedureSpec& p : catalogue::procedures()) {
    if (!has_entry(p.name)) return false;
    if (!qualifies(p)) continue;
    if (!method(p).known || !vectors_share_one_length(p)) return false;
    if (function_name(p).length > kMaxName - 1) return false;
    if ((derivative_statuses(p) & values_statuses(p)) != 0) return false;
    // A selector picks one of the values of an output as long as the one vector input.
    const Signature s = signature(p);
    if (s.selector && (s.vectors != 1 || p.outputs[0].length_of_input < 1)) return false;
  }
  return true;
}
static_assert(every_function_is_well_defined(),
              "a procedure the module imports has no entry, no derivative method, or arguments "
              "it cannot lay out");

}  // namespace su55::ampl

#endif  // SU55_AMPL_SIGNATURE_H
