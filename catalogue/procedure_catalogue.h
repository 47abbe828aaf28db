// The procedure catalogue: the one hand-kept description of every exported procedure, and the
// lookups through which code reads it.
//
// The rows (procedure_rows.h) are constants in headers, so the kernels compile their facts from
// them: a kernel names its row, its workspace slots and its arguments by the catalogue's names,
// and a name the catalogue lacks does not compile; it prints the catalogue's message texts in
// the form the message routine takes, made when the kernel is compiled. The catalogue includes
// nothing of the library: it sits beneath the kernels and the host services.
#ifndef SU55_CATALOGUE_PROCEDURE_CATALOGUE_H
#define SU55_CATALOGUE_PROCEDURE_CATALOGUE_H

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "catalogue_types.h"
#include "layout.h"
#include "procedure_rows.h"

namespace su55::catalogue {

// Every exported procedure, in the order of the exports.
constexpr std::span<const ProcedureSpec> procedures() {
  return kCatalogue;
}

namespace detail {

constexpr char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// Reached only in a constant evaluation that names something the catalogue lacks: it is not a
// constant expression, so the compiler refuses the name.
inline void not_in_the_catalogue(const char*) {}

}  // namespace detail

// Every row fits the layout's argument arrays.
constexpr bool fits_the_layout() {
  for (const ProcedureSpec& p : kCatalogue)
    if (p.inputs.size() > kMaxArguments || p.outputs.size() > kMaxArguments) return false;
  return true;
}
static_assert(fits_the_layout(), "a procedure has more arguments than a layout holds");

// The procedure called `name`: exactly, ignoring letter case, or with the SU55IF_ prefix left
// out; nullptr when there is none.
constexpr const ProcedureSpec* find(std::string_view name) {
  for (const ProcedureSpec& p : kCatalogue)
    if (detail::same_ignoring_case(name, p.name) ||
        detail::same_ignoring_case(name, p.short_name()))
      return &p;
  return nullptr;
}

// The row of the procedure exported as `name`, for code compiled from the catalogue.
consteval const ProcedureSpec& row(std::string_view name) {
  for (const ProcedureSpec& p : kCatalogue)
    if (p.name == name) return p;
  detail::not_in_the_catalogue("no procedure of this name");
  return kCatalogue[0];
}

// The index (from 0) in `workspace` of the slot called `name`.
consteval std::size_t slot(const ProcedureSpec& p, std::string_view name) {
  for (std::size_t k = 0; k < p.workspace.size(); ++k)
    if (p.workspace[k].name == name) return k;
  detail::not_in_the_catalogue("no workspace slot of this name");
  return 0;
}

// The position (from 1) of the input argument called `name`.
consteval int input(const ProcedureSpec& p, std::string_view name) {
  for (std::size_t k = 0; k < p.inputs.size(); ++k)
    if (p.inputs[k].name == name) return static_cast<int>(k) + 1;
  detail::not_in_the_catalogue("no input argument of this name");
  return 0;
}

// The position (from 1) of the output argument called `name`.
consteval int output(const ProcedureSpec& p, std::string_view name) {
  for (std::size_t k = 0; k < p.outputs.size(); ++k)
    if (p.outputs[k].name == name) return static_cast<int>(k) + 1;
  detail::not_in_the_catalogue("no output argument of this name");
  return 0;
}

// The value of the constant called `name` in the row.
consteval double constant(const ProcedureSpec& p, std::string_view name) {
  for (const ConstantSpec& c : p.constants)
    if (c.name == name) return c.value;
  detail::not_in_the_catalogue("no constant of this name");
  return 0.0;
}

// The dimensionless group called `name` of a correlation's row.
consteval const GroupSpec& group(const ProcedureSpec& p, std::string_view name) {
  for (const GroupSpec& g : p.groups)
    if (g.name == name) return g;
  detail::not_in_the_catalogue("no group of this name");
  return p.groups[0];
}

// How the last line of a message text ends in the form a kernel hands to SuPrintF.
enum class LastLine {
  kOpen,   // as the text gives it: the message routine ends the message's last line itself
  kBreak,  // with a line break of its own, as every other line
};

// Characters of `text` in SuPrintF's form: each line break as the two characters backslash and n.
constexpr std::size_t escaped_length(std::string_view text, LastLine last) {
  std::size_t n = text.size();
  for (char c : text)
    if (c == '\n') ++n;
  return last == LastLine::kBreak ? n + 2 : n;
}

// The message text as a kernel passes it to SuPrintF: a padded string of `Length` characters
// (0: as many as the text takes), its line breaks as backslash-n pairs, blank-padded on the right
// and without terminator.
template <const MessageSpec& M, std::size_t Length = 0, LastLine Last = LastLine::kOpen>
consteval auto padded_text() {
  constexpr std::size_t needed = escaped_length(M.text, Last);
  static_assert(Length == 0 || needed <= Length, "the message does not fit its buffer");
  std::array<char, Length == 0 ? needed : Length> out{};
  for (char& c : out) c = ' ';
  std::size_t at = 0;
  for (char c : M.text) {
    if (c == '\n') {
      out[at++] = '\\';
      out[at++] = 'n';
    } else {
      out[at++] = c;
    }
  }
  if (Last == LastLine::kBreak) {
    out[at++] = '\\';
    out[at++] = 'n';
  }
  return out;
}

// A character array with its terminator, as the message routines take a format.
template <std::size_t N>
struct CText {
  char chars[N];
};

// The message text as one terminated format line for SuPrint: the text, a line break, the
// terminator.
template <const MessageSpec& M>
consteval CText<M.text.size() + 2> line_text() {
  CText<M.text.size() + 2> out{};
  std::size_t at = 0;
  for (char c : M.text) out.chars[at++] = c;
  out.chars[at++] = '\n';
  out.chars[at] = '\0';
  return out;
}

// The message text with its terminator and nothing else (a text without line breaks).
template <const MessageSpec& M>
consteval CText<M.text.size() + 1> terminated_text() {
  CText<M.text.size() + 1> out{};
  std::size_t at = 0;
  for (char c : M.text) out.chars[at++] = c;
  out.chars[at] = '\0';
  return out;
}
template <const MessageSpec& M>
inline constexpr CText<M.text.size() + 1> kTerminatedText = terminated_text<M>();

}  // namespace su55::catalogue

#endif  // SU55_CATALOGUE_PROCEDURE_CATALOGUE_H
