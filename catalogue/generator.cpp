// The catalogue's generator: writes, when the library is built, every file that repeats the list
// of procedures or says something about them in another form, all from the catalogue's rows.
//
//   su55_catalogue_generator KIND=FILE...
//
// writes the output of each KIND named (the table at the end) to its FILE, and leaves a FILE whose
// content is already the same untouched, so nothing that includes it is built again. A cross build
// compiles the generator with the build machine's own compiler. To write one more form of the
// catalogue, add its writer and a line of the table, and name the kind in catalogue/CMakeLists.txt.
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue_file.h"
#include "procedure_catalogue.h"
#include "su55/procedure_types.h"
#include "su55/version.h"

namespace {

namespace cat = su55::catalogue;

// Appends printf-formatted text.
[[gnu::format(printf, 2, 3)]] void put(std::string& out, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof buffer) {
    out.append(buffer, static_cast<std::size_t>(n));
    return;
  }
  std::string longer(static_cast<std::size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(longer.data(), longer.size(), format, args);
  va_end(args);
  out.append(longer.data(), static_cast<std::size_t>(n));
}

// A string_view as a printf argument: "%.*s".
struct Chars {
  explicit Chars(std::string_view s) : size(static_cast<int>(s.size())), data(s.data()) {}
  int size;
  const char* data;
};
#define SU55_CHARS(s) Chars(s).size, Chars(s).data

// Bit t set when call type t (0 to 4) makes the procedure do something.
long long served_call_types(const cat::ProcedureSpec& p) {
  const cat::Answer answers[] = {p.answers.call0, p.answers.call1, p.answers.call2, p.answers.call3,
                                 p.answers.call4};
  long long mask = 0;
  for (int t = 0; t < 5; ++t)
    if (answers[t] != cat::Answer::kNothing) mask |= 1LL << t;
  return mask;
}

// ---- su55/procedures.h and su55/su55.f90: the catalogue as constants for hosts.
//
// A host in C (or C++) lays out its calls from the header's constants instead of literals: per
// procedure the numbers of input and output arguments, the origin of the offsets, each argument's
// position with its meaning and unit, its fixed number of elements or the element of the size
// arrays that gives its length, the derivative column of each input and the row of each output,
// the workspace length and its slots by name, the constants the procedure is built on, the call
// types that do something, the derivative pattern, the status values it may set and its message
// codes; and the options request codes and answer kinds. The header is valid C99 and C++. A host
// in Fortran has the same constants, under the same names, in the module su55 (su55/su55.f90),
// with the interfaces of the exported names and the handlers' layout. Both are written from one
// list of definitions, so the module holds exactly the header's constants.

// One definition of the header: a named constant, a sum of sizes, or a note between them.
struct Definition {
  enum class Kind {
    kNote,     // a comment; `section` puts a blank line before it
    kInteger,  // `integer`
    kReal,     // `real`
    kText,     // `text`
    kAlias,    // another name of the definition `text`
    kSum,      // a function of the lengths `terms`: `integer` plus each of them
  };
  Kind kind = Kind::kNote;
  std::string name{};
  long long integer = 0;
  double real = 0.0;
  std::string text{};
  std::vector<std::string> terms{};
  std::string comment{};  // a short note on the definition
  bool section = false;
};

// An identifier part from a catalogue name: letters upper-cased, anything else an underscore.
std::string ident(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += c;
    } else {
      out += '_';
    }
  }
  return out;
}

class Definitions {
 public:
  void note(std::string text, bool section = false) {
    list_.push_back({Definition::Kind::kNote, {}, 0, 0.0, std::move(text), {}, {}, section});
  }
  void integer(const std::string& name, long long value, std::string comment = {}) {
    list_.push_back({Definition::Kind::kInteger, name, value, 0.0, {}, {}, std::move(comment)});
  }
  void real(const std::string& name, double value, std::string comment = {}) {
    list_.push_back({Definition::Kind::kReal, name, 0, value, {}, {}, std::move(comment)});
  }
  void text(const std::string& name, std::string_view value) {
    list_.push_back({Definition::Kind::kText, name, 0, 0.0, std::string(value)});
  }
  void alias(const std::string& name, const std::string& target, std::string comment = {}) {
    list_.push_back({Definition::Kind::kAlias, name, 0, 0.0, target, {}, std::move(comment)});
  }
  // `constant` plus the lengths `terms`: an integer where there are none, else a function of them.
  void sum(const std::string& name, long long constant, std::vector<std::string> terms,
           std::string comment = {}) {
    if (terms.empty()) {
      integer(name, constant, std::move(comment));
      return;
    }
    list_.push_back(
        {Definition::Kind::kSum, name, constant, 0.0, {}, std::move(terms), std::move(comment)});
  }
  const std::vector<Definition>& list() const { return list_; }

 private:
  std::vector<Definition> list_;
};

// The words of `text` in lines of at most `width` characters, each after `prefix`.
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    at = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// A text as it may stand inside a C comment: no sequence that opens or closes one.
std::string comment_safe(std::string_view text) {
  std::string out;
  for (char c : text) {
    if ((c == '/' && !out.empty() && out.back() == '*') ||
        (c == '*' && !out.empty() && out.back() == '/'))
      out += ' ';
    out += c;
  }
  return out;
}

// The shortest decimal text that reads back as `value`, with a point or an exponent.
std::string real_text(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// The row's vector inputs before input `k`, by the names of their lengths.
std::vector<std::string> lengths_before(std::span<const cat::ArgumentSpec> inputs, std::size_t k) {
  std::vector<std::string> names;
  for (std::size_t j = 0; j < k; ++j)
    if (inputs[j].kind == cat::ValueKind::kVector) names.emplace_back(inputs[j].size_from.length);
  return names;
}

long long fixed_before(std::span<const cat::ArgumentSpec> inputs, std::size_t k) {
  long long n = 0;
  for (std::size_t j = 0; j < k; ++j)
    n += static_cast<long long>(cat::fixed_elements(inputs[j].kind));
  return n;
}

// The name of the length an output takes: that of the input whose length it follows.
std::string_view output_length(const cat::ProcedureSpec& p, const cat::ArgumentSpec& out) {
  return p.inputs[static_cast<std::size_t>(out.length_of_input - 1)].size_from.length;
}

std::string argument_note(std::string_view what, std::size_t k, const cat::ArgumentSpec& a) {
  std::string note = std::string(what) + " " + std::to_string(k + 1) + ", " + std::string(a.name) +
                     " [" + std::string(a.unit) + "]: " + std::string(a.meaning);
  if (!a.read) note += " (not read)";
  return note;
}

void procedure_definitions(Definitions& d, const cat::ProcedureSpec& p) {
  const std::string P = "SU55_" + ident(p.short_name());
  const bool derivatives = p.writes_derivatives();
  d.note(std::string(p.name) + ": " + std::string(p.summary) + ". " + std::string(p.purpose), true);
  d.text(P + "_NAME", p.name);
  d.integer(P + "_INPUTS", static_cast<long long>(p.inputs.size()), "input arguments");
  d.integer(P + "_OUTPUTS", static_cast<long long>(p.outputs.size()), "output arguments");
  d.integer(P + "_ORIGIN", p.origin, "input_offsets and output_offsets count from this");
  for (std::size_t k = 0; k < p.inputs.size(); ++k) {
    const cat::ArgumentSpec& a = p.inputs[k];
    const std::string A = P + "_IN_" + ident(a.name);
    d.note(argument_note("Input", k, a));
    d.integer(A, static_cast<long long>(k) + 1, "position, from 1");
    if (a.kind == cat::ValueKind::kVector) {
      const bool inputs = a.size_from.array == cat::SizeArray::kInputSizes;
      const std::string element = A + (inputs ? "_INPUT_SIZES_ELEMENT" : "_OUTPUT_SIZES_ELEMENT");
      d.integer(element, a.size_from.element,
                "its length " + std::string(a.size_from.length) + ": this element, from 1, of " +
                    (inputs ? "input_sizes" : "output_sizes"));
      d.alias(A + "_SIZE_ELEMENT", element, "the earlier name of the same element");
    } else {
      d.integer(A + "_ELEMENTS", static_cast<long long>(cat::fixed_elements(a.kind)),
                a.kind == cat::ValueKind::kText
                    ? "REAL elements whose bytes hold its " + std::to_string(cat::kTextCharacters) +
                          " characters"
                    : "");
    }
    if (derivatives)
      d.sum(A + "_COLUMN", fixed_before(p.inputs, k) + 1, lengths_before(p.inputs, k),
            "its first derivative column, from 1");
  }
  d.sum(P + "_INPUT_ELEMENTS", fixed_before(p.inputs, p.inputs.size()),
        lengths_before(p.inputs, p.inputs.size()),
        derivatives ? "elements of all inputs: the derivative columns" : "elements of all inputs");
  std::vector<std::string> output_lengths;
  long long output_fixed = 0;
  for (std::size_t k = 0; k < p.outputs.size(); ++k) {
    const cat::ArgumentSpec& a = p.outputs[k];
    const std::string A = P + "_OUT_" + ident(a.name);
    d.note(argument_note("Output", k, a));
    d.integer(A, static_cast<long long>(k) + 1, "position, from 1");
    if (a.length_of_input != 0)
      d.integer(A + "_LENGTH_OF_INPUT", a.length_of_input, "as many values as this input");
    if (derivatives)
      d.sum(A + "_ROW", output_fixed + 1, output_lengths, "its first derivative row");
    if (a.length_of_input != 0) {
      output_lengths.emplace_back(output_length(p, a));
    } else {
      ++output_fixed;
    }
  }
  d.sum(P + "_OUTPUT_ELEMENTS", output_fixed, output_lengths,
        derivatives ? "output values: the derivative rows" : "output values");
  d.note("Workspace: " + (p.workspace.empty()
                              ? std::string("none; workspace must still be a valid address")
                              : std::to_string(p.workspace.size()) +
                                    " REALs, kept by the host between the calls of an instance"));
  d.integer(P + "_WORKSPACE", static_cast<long long>(p.workspace.size()), "workspace elements");
  for (std::size_t k = 0; k < p.workspace.size(); ++k) {
    const std::string S = P + "_SLOT_" + ident(p.workspace[k].name);
    d.note("Slot " + std::to_string(k + 1) + ", " + std::string(p.workspace[k].name) + ": " +
           std::string(p.workspace[k].meaning));
    d.integer(S + "_NUMBER", static_cast<long long>(k) + 1, "slot number, from 1");
    d.integer(S + "_INDEX", static_cast<long long>(k), "index from 0 in workspace");
    d.alias(S, S + "_INDEX", "the earlier name of the index from 0");
  }
  for (const cat::ConstantSpec& c : p.constants) {
    d.note("Constant " + std::string(c.name) + " [" + std::string(c.unit) +
           "]: " + std::string(c.meaning));
    d.real(P + "_CONSTANT_" + ident(c.name), c.value);
  }
  d.note("Calls, derivatives, status and messages");
  d.integer(P + "_CALL_TYPES", served_call_types(p), "bit t: call type t does something");
  d.alias(P + "_DERIVATIVES", "SU55_DERIVATIVES_" + ident(cat::name(p.derivatives)));
  long long statuses = 0;
  for (const cat::StatusSpec& s : p.statuses) statuses |= s.value;
  d.integer(P + "_STATUSES", statuses, "the status values it may set, or-ed");
  d.integer(P + "_MESSAGES", static_cast<long long>(p.messages.size()), "messages it may print");
  for (std::size_t k = 0; k < p.messages.size(); ++k)
    d.integer(P + "_MESSAGE_" + std::to_string(k + 1) + "_CODE", p.messages[k].code);
}

// Everything the header defines, in its order.
Definitions header_definitions() {
  Definitions d;
  d.note("Options request codes and the answer kinds a handler returns.", true);
  for (cat::RequestCode code : cat::kRequestCodes)
    d.integer("SU55_REQUEST_" + ident(cat::request_name(code)), static_cast<long long>(code));
  for (const cat::AnswerKindName& a : cat::kAnswerKinds)
    d.integer("SU55_ANSWER_" + ident(a.name), static_cast<long long>(a.kind));
  d.note("Message codes: a message with a negative code is an error.", true);
  d.integer("SU55_MESSAGE_REQUEST_REFUSED", cat::kRequestRefused.code,
            "an options request refused: no options handler is bound");
  d.integer("SU55_MESSAGE_RAMP_ERROR", cat::kRampBelow.code, "a ramp's pressures are wrong");
  d.integer("SU55_MESSAGE_RAMP_WARNING", cat::kRampBetween.code, "a ramp's default coefficient");
  d.integer("SU55_MESSAGE_SPLINE_NOTICE", cat::kSplineInputOutside.code, "a spline's notice");
  d.integer("SU55_MESSAGE_RUN_MODE_FAILURE", cat::kRunModeFailure.code, "no run mode");
  d.note("Text inputs: characters, and the REAL elements they fill.", true);
  d.integer("SU55_TEXT_CHARACTERS", static_cast<long long>(cat::kTextCharacters));
  d.integer("SU55_TEXT_ELEMENTS", static_cast<long long>(cat::kTextElements));
  d.note("What the derivative elements hold.", true);
  for (std::size_t k = 0; k < std::size(cat::kPatternNames); ++k)
    d.integer("SU55_DERIVATIVES_" + ident(cat::kPatternNames[k]), static_cast<long long>(k));
  for (const cat::ProcedureSpec& p : cat::procedures()) procedure_definitions(d, p);
  return d;
}

constexpr std::size_t kNoteWidth = 96;

void c_note(std::string& out, const Definition& n) {
  if (n.section) out += '\n';
  const std::vector<std::string> lines = wrapped(comment_safe(n.text), kNoteWidth);
  for (std::size_t k = 0; k < lines.size(); ++k)
    out += (k == 0 ? "/* " : "   ") + lines[k] + (k + 1 == lines.size() ? " */\n" : "\n");
}

void c_definition(std::string& out, const Definition& d) {
  std::string line = "#define " + d.name;
  switch (d.kind) {
    case Definition::Kind::kNote:
      c_note(out, d);
      return;
    case Definition::Kind::kInteger:
      line +=
          d.integer < 0 ? " (" + std::to_string(d.integer) + ")" : " " + std::to_string(d.integer);
      break;
    case Definition::Kind::kReal:
      line += " " + real_text(d.real);
      break;
    case Definition::Kind::kText:
      line += " \"" + d.text + "\"";
      break;
    case Definition::Kind::kAlias:
      line += " " + d.text;
      break;
    case Definition::Kind::kSum: {
      std::string parameters, expression = d.integer != 0 ? std::to_string(d.integer) : "";
      for (const std::string& t : d.terms) {
        parameters += (parameters.empty() ? "" : ", ") + t;
        expression += (expression.empty() ? "(" : " + (") + t + ")";
      }
      line += "(" + parameters + ") (" + expression + ")";
      break;
    }
  }
  if (!d.comment.empty()) line += "  /* " + comment_safe(d.comment) + " */";
  out += line + "\n";
}

void procedures_header(std::string& out) {
  put(out,
      "/* su55/procedures.h: the procedure catalogue for hosts, generated from the catalogue when\n"
      "   the library is built; do not edit. Valid C99 and C++. Names: SU55_<PROCEDURE>_... with\n"
      "   the procedure's name without SU55IF_.\n"
      "   Numbering: argument positions (_IN_<ARGUMENT>, _OUT_<ARGUMENT>), size elements\n"
      "   (_INPUT_SIZES_ELEMENT, _OUTPUT_SIZES_ELEMENT), derivative columns and rows (_COLUMN,\n"
      "   _ROW, SU55_DERIVATIVE_ELEMENT) and workspace slot numbers (_SLOT_<SLOT>_NUMBER) count\n"
      "   from 1, as su55 list, the catalogue file and the documents number them; a C array index\n"
      "   is one less. _SLOT_<SLOT>_INDEX, and its earlier name _SLOT_<SLOT>, is the index from 0\n"
      "   of the slot in workspace. A function-like _COLUMN, _ROW or _ELEMENTS takes the lengths "
      "of\n"
      "   the vector arguments before it (CBCSPLN's q: SU55_CBCSPLN_IN_Q_COLUMN(nx, ny)). */\n"
      "#ifndef SU55_PROCEDURES_H\n#define SU55_PROCEDURES_H\n\n"
      "/* Element (from 1) of the column-major derivative matrix that holds the derivative of\n"
      "   output value `row` with respect to input value `column`, both from 1, for a matrix of\n"
      "   `rows` rows (derivative_rows); derivatives[SU55_DERIVATIVE_ELEMENT(i, j, rows) - 1]. */\n"
      "#define SU55_DERIVATIVE_ELEMENT(row, column, rows) (((column) - 1) * (rows) + (row))\n");
  const Definitions definitions = header_definitions();
  for (const Definition& d : definitions.list()) c_definition(out, d);
  put(out, "\n#endif /* SU55_PROCEDURES_H */\n");
}

// ---- su55/su55.f90: the Fortran 2003 module for hosts.

constexpr std::size_t kFortranNameLimit = 63;

std::string lower(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void fortran_note(std::string& out, std::string_view text, std::string_view indent, bool section) {
  if (section) out += '\n';
  for (const std::string& line : wrapped(text, kNoteWidth))
    out += std::string(indent) + "! " + line + "\n";
}

// The named constants, and the functions of sizes, which the module's `contains` part holds.
void fortran_definition(std::string& out, std::string& functions, const Definition& d) {
  if (d.name.size() > kFortranNameLimit) {
    std::fprintf(stderr, "su55_catalogue_generator: %s is longer than a Fortran name may be\n",
                 d.name.c_str());
    std::exit(1);
  }
  if (d.kind == Definition::Kind::kNote) {
    fortran_note(out, d.text, "  ", d.section);
    return;
  }
  if (!d.comment.empty() && d.kind != Definition::Kind::kSum)
    fortran_note(out, d.comment, "  ", false);
  switch (d.kind) {
    case Definition::Kind::kNote:
      break;
    case Definition::Kind::kInteger:
      out += "  integer(c_int64_t), parameter :: " + d.name + " = " + std::to_string(d.integer) +
             "_c_int64_t\n";
      break;
    case Definition::Kind::kReal:
      out += "  real(c_double), parameter :: " + d.name + " = " + real_text(d.real) + "_c_double\n";
      break;
    case Definition::Kind::kText:
      out += "  character(len=*), parameter :: " + d.name + " = \"" + d.text + "\"\n";
      break;
    case Definition::Kind::kAlias:
      out += "  integer(c_int64_t), parameter :: " + d.name + " = " + d.text + "\n";
      break;
    case Definition::Kind::kSum: {
      const std::string name = lower(d.name);
      std::string parameters,
          expression = d.integer != 0 ? std::to_string(d.integer) + "_c_int64_t" : "";
      for (const std::string& t : d.terms) {
        parameters += (parameters.empty() ? "" : ", ") + t;
        expression += (expression.empty() ? "" : " + ") + t;
      }
      fortran_note(functions, d.comment + " (" + d.name + " of su55/procedures.h)", "  ", true);
      functions += "  pure function " + name + "(" + parameters + ") result(number)\n" +
                   "    integer(c_int64_t), intent(in) :: " + parameters + "\n" +
                   "    integer(c_int64_t) :: number\n" + "    number = " + expression + "\n" +
                   "  end function " + name + "\n";
      break;
    }
  }
}

// The Fortran form of a binding function's C++ result or parameter type.
struct FortranType {
  std::string_view cxx;
  std::string_view result;     // as a function result
  std::string_view parameter;  // as a dummy argument
  std::string_view imports;
};
constexpr FortranType kFortranTypes[] = {
    {"std::int32_t", "integer(c_int32_t)", "", "c_int32_t"},
    {"DLLInitializationData*", "type(c_ptr)", "type(DLLInitializationData), intent(in)",
     "c_ptr, DLLInitializationData"},
    {"QRVOptionsHandler*", "", "type(c_ptr), value", "c_ptr"},
};

const FortranType& fortran_type(std::string_view cxx) {
  for (const FortranType& t : kFortranTypes)
    if (t.cxx == cxx) return t;
  std::fprintf(stderr, "su55_catalogue_generator: no Fortran form of %.*s\n", SU55_CHARS(cxx));
  std::exit(1);
}

// The fourteen dummy arguments of every procedure: name, declaration.
constexpr std::pair<std::string_view, std::string_view> kFortranArguments[] = {
    {"inputs", "real(c_double), intent(in) :: inputs(*)"},
    {"input_sizes", "integer(c_int64_t), intent(in) :: input_sizes(*)"},
    {"outputs", "real(c_double), intent(inout) :: outputs(*)"},
    {"output_sizes", "integer(c_int64_t), intent(in) :: output_sizes(*)"},
    {"input_offsets", "integer(c_int64_t), intent(in) :: input_offsets(*)"},
    {"output_offsets", "integer(c_int64_t), intent(in) :: output_offsets(*)"},
    {"status", "integer(c_int64_t), intent(inout) :: status"},
    {"reserved", "integer(c_int64_t), intent(in) :: reserved"},
    {"workspace", "real(c_double), intent(inout) :: workspace(*)"},
    {"workspace_size", "integer(c_int64_t), intent(in) :: workspace_size"},
    {"derivatives", "real(c_double), intent(inout) :: derivatives(*)"},
    {"derivative_rows", "integer(c_int64_t), intent(in) :: derivative_rows"},
    {"derivative_columns", "integer(c_int64_t), intent(in) :: derivative_columns"},
    {"call_type", "real(c_double), intent(in) :: call_type"},
};

void fortran_module(std::string& out) {
  out +=
      "! su55/su55.f90: the module su55 for hosts written in Fortran (2003 and later), generated\n"
      "! from the procedure catalogue when the library is built; do not edit. Compile it with the\n"
      "! host (gfortran -c su55.f90) and link the library (-lsu55). It holds the constants of\n"
      "! su55/procedures.h under the same names (its function-like macros as functions of the "
      "same\n"
      "! name in lower case), the call types and status values of su55/procedure_types.h, the\n"
      "! interfaces of every exported name, and the layout of the binding record and of the two\n"
      "! handlers, so that a print handler and an options handler can be written in Fortran:\n"
      "!\n"
      "!   type, bind(c) :: my_printer\n"
      "!     type(su55_print_handler) :: base  ! first: its ops point at the table\n"
      "!     integer(c_int32_t) :: lines       ! the host's own data after it\n"
      "!   end type\n"
      "!\n"
      "! The handler's functions are bind(c) functions of the abstract interfaces below; each "
      "gets\n"
      "! the handler's address first (c_f_pointer turns it back into the host's object). The\n"
      "! tables and handlers the library keeps must outlive their binding (save, target).\n"
      "! Numbering as in su55/procedures.h: positions, slots, rows and columns from 1, so that\n"
      "! workspace(SU55_SPDBAND_SLOT_HELD_NUMBER) is the held value of SU55IF_SPDBAND.\n"
      "module su55\n"
      "  use, intrinsic :: iso_c_binding\n"
      "  implicit none\n";
  fortran_note(out, "Call types and status values (su55/procedure_types.h).", "  ", true);
  const std::pair<const char*, long long> base[] = {
      {"SU55_CALL_VALUES", SU55_CALL_VALUES},
      {"SU55_CALL_INITIALISE", SU55_CALL_INITIALISE},
      {"SU55_CALL_DERIVATIVES", SU55_CALL_DERIVATIVES},
      {"SU55_CALL_VALUES_AND_DERIVATIVES", SU55_CALL_VALUES_AND_DERIVATIVES},
      {"SU55_STATUS_SUCCESS", SU55_STATUS_SUCCESS},
      {"SU55_STATUS_WARNING", SU55_STATUS_WARNING},
      {"SU55_STATUS_ERROR", SU55_STATUS_ERROR}};
  std::string functions;
  for (const auto& [name, value] : base)
    fortran_definition(out, functions, {Definition::Kind::kInteger, name, value});
  const Definitions definitions = header_definitions();
  for (const Definition& d : definitions.list()) fortran_definition(out, functions, d);

  out +=
      "\n  ! The handlers (su55/host_binding.h): a handler's first member points at its table of\n"
      "  ! functions, c_funloc of bind(c) functions of the interfaces su55_print_line,\n"
      "  ! su55_end_message and su55_request.\n"
      "  type, bind(c) :: su55_print_handler_ops\n"
      "    type(c_funptr) :: PrintLine\n"
      "    type(c_funptr) :: EndMessage\n"
      "  end type su55_print_handler_ops\n"
      "  type, bind(c) :: su55_print_handler\n"
      "    type(c_ptr) :: ops  ! c_loc of a su55_print_handler_ops\n"
      "  end type su55_print_handler\n"
      "  type, bind(c) :: su55_options_handler_ops\n"
      "    type(c_funptr) :: Request\n"
      "  end type su55_options_handler_ops\n"
      "  type, bind(c) :: su55_options_handler\n"
      "    type(c_ptr) :: ops  ! c_loc of a su55_options_handler_ops\n"
      "  end type su55_options_handler\n"
      "\n  ! The binding record, 32 bytes: kind 1, 2 or 3; the handlers' addresses (c_loc), or\n"
      "  ! c_null_ptr for none; extra_data is the host's own.\n"
      "  type, bind(c) :: DLLInitializationData\n"
      "    integer(c_int32_t) :: kind\n"
      "    integer(c_int32_t) :: reserved\n"
      "    type(c_ptr) :: print_handler\n"
      "    type(c_ptr) :: options_handler\n"
      "    type(c_ptr) :: extra_data\n"
      "  end type DLLInitializationData\n"
      "\n  abstract interface\n"
      "    ! PrintLine: one finished message line, NUL-terminated, at most 256 characters without "
      "a\n"
      "    ! line end, valid during the call (su55_c_string copies it). The result is ignored.\n"
      "    function su55_print_line(self, line) bind(c) result(ignored)\n"
      "      import :: c_ptr, c_int32_t\n"
      "      type(c_ptr), value :: self\n"
      "      type(c_ptr), value :: line\n"
      "      integer(c_int32_t) :: ignored\n"
      "    end function su55_print_line\n"
      "    ! EndMessage: the end of every message, with its code; negative codes mark errors.\n"
      "    function su55_end_message(self, code) bind(c) result(ignored)\n"
      "      import :: c_ptr, c_int32_t\n"
      "      type(c_ptr), value :: self\n"
      "      integer(c_int32_t), value :: code\n"
      "      integer(c_int32_t) :: ignored\n"
      "    end function su55_end_message\n"
      "    ! Request: the answer to options request `code`, and its kind as the result\n"
      "    ! (SU55_ANSWER_...): int_result is preset to 0; real_result is the procedure's own\n"
      "    ! cell; text_result (preset to c_null_ptr) may be set to a NUL-terminated text that\n"
      "    ! stays valid until the call returns.\n"
      "    function su55_request(self, code, int_result, real_result, text_result) bind(c) &\n"
      "        result(answer_kind)\n"
      "      import :: c_ptr, c_int32_t, c_double\n"
      "      type(c_ptr), value :: self\n"
      "      integer(c_int32_t), value :: code\n"
      "      integer(c_int32_t), intent(inout) :: int_result\n"
      "      real(c_double), intent(inout) :: real_result\n"
      "      type(c_ptr), intent(inout) :: text_result\n"
      "      integer(c_int32_t) :: answer_kind\n"
      "    end function su55_request\n"
      "  end interface\n";

  out +=
      "\n  ! The exported procedures, each with the fourteen arguments of su55/procedure_args.h,\n"
      "  ! every one by reference; then the binding functions.\n"
      "  interface\n";
  std::string arguments, declarations;
  for (std::size_t k = 0; k < std::size(kFortranArguments); ++k) {
    arguments += std::string(k == 0 ? "" : ", ") + std::string(kFortranArguments[k].first);
    declarations += "      " + std::string(kFortranArguments[k].second) + "\n";
  }
  for (const cat::ProcedureSpec& p : cat::procedures()) {
    const std::string name(p.name);
    out += "    ! " + name + ": " + std::string(p.summary) + "\n";
    out += "    subroutine " + name + "( &\n";
    for (const std::string& line : wrapped(arguments, 80)) out += "        " + line + " &\n";
    out += "        ) bind(c, name=\"" + name + "\")\n      import :: c_double, c_int64_t\n" +
           declarations + "    end subroutine " + name + "\n";
  }
  for (const cat::BindingFunctionSpec& b : cat::kBindingFunctions) {
    const std::string name(b.name);
    const FortranType& result = fortran_type(b.result);
    std::string imports(result.imports);
    std::string declaration;
    if (!b.parameter_type.empty()) {
      const FortranType& parameter = fortran_type(b.parameter_type);
      imports += ", " + std::string(parameter.imports);
      declaration =
          "      " + std::string(parameter.parameter) + " :: " + std::string(b.parameter) + "\n";
    }
    out += "    ! " + name + ": " + std::string(b.summary) + "\n";
    out += "    function " + name + "(" + std::string(b.parameter) + ") bind(c, name=\"" + name +
           "\") &\n        result(answer)\n      import :: " + imports + "\n" + declaration +
           "      " + std::string(result.result) + " :: answer\n    end function " + name + "\n";
  }
  out += "  end interface\n\ncontains\n";
  fortran_note(out,
               "Element (from 1) of the column-major derivative matrix of `rows` rows that holds "
               "the derivative of output value `row` with respect to input value `column` "
               "(SU55_DERIVATIVE_ELEMENT of su55/procedures.h).",
               "  ", true);
  out +=
      "  pure function su55_derivative_element(row, column, rows) result(element)\n"
      "    integer(c_int64_t), intent(in) :: row, column, rows\n"
      "    integer(c_int64_t) :: element\n"
      "    element = (column - 1_c_int64_t) * rows + row\n"
      "  end function su55_derivative_element\n";
  out += functions;
  out +=
      "\n  ! A text input's elements: `text` blank-padded (or cut) to SU55_TEXT_CHARACTERS\n"
      "  ! characters, in the bytes of SU55_TEXT_ELEMENTS REALs.\n"
      "  pure function su55_text(text) result(elements)\n"
      "    character(len=*), intent(in) :: text\n"
      "    real(c_double) :: elements(SU55_TEXT_ELEMENTS)\n"
      "    character(len=SU55_TEXT_CHARACTERS) :: padded\n"
      "    padded = text\n"
      "    elements = transfer(padded, elements)\n"
      "  end function su55_text\n"
      "\n  ! The NUL-terminated text at `address` (a message line), as a Fortran string.\n"
      "  function su55_c_string(address) result(text)\n"
      "    type(c_ptr), intent(in) :: address\n"
      "    character(len=:), allocatable :: text\n"
      "    character(kind=c_char), pointer :: chars(:)\n"
      "    integer :: length, k\n"
      "    call c_f_pointer(address, chars, [huge(0)])\n"
      "    length = 0\n"
      "    do while (chars(length + 1) /= c_null_char)\n"
      "      length = length + 1\n"
      "    end do\n"
      "    allocate(character(len=length) :: text)\n"
      "    do k = 1, length\n"
      "      text(k:k) = chars(k)\n"
      "    end do\n"
      "  end function su55_c_string\n"
      "\nend module su55\n";
}

// ---- The catalogue file (share/su55/procedures.json).

void catalogue_file(std::string& out) {
  out += cat::file::catalogue_file(SU55_VERSION_STRING);
}

// ---- The exported names: the procedures in the catalogue's order, then the binding functions.

template <class F>
void for_each_export(F&& f) {
  for (const cat::ProcedureSpec& p : cat::procedures()) f(p.name);
  for (const cat::BindingFunctionSpec& b : cat::kBindingFunctions) f(b.name);
}

// One name a line, as the tests and the packaging read the list.
void export_list(std::string& out) {
  put(out,
      "# The names the library exports, one a line: generated from the procedure catalogue.\n");
  for_each_export([&](std::string_view name) { put(out, "%.*s\n", SU55_CHARS(name)); });
}

// The Linux linker's version script: these names global, every other one local.
void version_script(std::string& out) {
  put(out, "{\n  global:\n");
  for_each_export([&](std::string_view name) { put(out, "    %.*s;\n", SU55_CHARS(name)); });
  put(out, "  local: *;\n};\n");
}

// The Windows module-definition file.
void module_definition(std::string& out) {
  put(out, "LIBRARY su55.dll\nEXPORTS\n");
  for_each_export([&](std::string_view name) { put(out, "  %.*s\n", SU55_CHARS(name)); });
}

// Linker options that keep each exported definition through link-time optimisation where the
// linker reads the module-definition file only after it: each name referenced from outside.
void linker_keep(std::string& out) {
  for_each_export([&](std::string_view name) { put(out, "--undefined=%.*s\n", SU55_CHARS(name)); });
}

// ---- The library's sources: the internal routines and the exported definitions.

constexpr std::string_view kNotice =
    "// Generated from the procedure catalogue (catalogue/) when the library is built; do not "
    "edit.\n";

// The binding function's C++ parameter list and the argument list that hands it on.
std::string parameters(const cat::BindingFunctionSpec& b) {
  return b.parameter_type.empty() ? std::string()
                                  : std::string(b.parameter_type) + " " + std::string(b.parameter);
}

// A header of internal routines: what it declares, its guard, its includes and its declarations
// in namespace su55::routines.
void routines_header(std::string& out, const char* about, const char* guard, const char* includes,
                     const std::string& declarations) {
  put(out,
      "%.*s%s#ifndef %s\n#define %s\n\n%s\nnamespace su55::routines {\n\n%s\n}  // "
      "namespace su55::routines\n\n#endif  // %s\n",
      SU55_CHARS(kNotice), about, guard, guard, includes, declarations.c_str(), guard);
}

void procedure_routines(std::string& out) {
  std::string declarations =
      "// The signature of an entry routine: that of every procedure.\n"
      "using Procedure = void(SU55_PROCEDURE_PARAMETERS);\n"
      "static_assert(std::is_same_v<Procedure, su55_procedure>);\n\n";
  for (const cat::ProcedureSpec& p : cat::procedures())
    put(declarations, "// %.*s: %.*s\nProcedure %.*s;\n", SU55_CHARS(p.name), SU55_CHARS(p.summary),
        SU55_CHARS(p.name));
  routines_header(
      out,
      "// The entry routine of each procedure, su55::routines::NAME, which the entry\n"
      "// routines' layer defines (interface/entries.cpp); the plain library's and the\n"
      "// tracing library's exported NAME forward to it.\n",
      "SU55_PROCEDURE_ROUTINES_H", "#include <type_traits>\n\n#include \"su55/procedure_args.h\"\n",
      declarations);
}

void binding_routines(std::string& out) {
  std::string declarations;
  for (const cat::BindingFunctionSpec& b : cat::kBindingFunctions)
    put(declarations, "// %.*s: %.*s\n%.*s %.*s(%s);\n", SU55_CHARS(b.name), SU55_CHARS(b.summary),
        SU55_CHARS(b.result), SU55_CHARS(b.name), parameters(b).c_str());
  routines_header(out,
                  "// The routine of each binding function, su55::routines::NAME, which the host\n"
                  "// services define (host/binding.cpp); the plain library's and the tracing\n"
                  "// library's exported NAME forward to it.\n",
                  "SU55_BINDING_ROUTINES_H",
                  "#include <cstdint>\n\n#include \"su55/host_binding.h\"\n", declarations);
}

// The definitions of the procedures' entry routines, each the Enter of its row and kernel.
void entry_routines(std::string& out) {
  put(out, "%.*s", SU55_CHARS(kNotice));
  put(out, "namespace su55::routines {\n");
  const auto rows = cat::procedures();
  for (std::size_t k = 0; k < rows.size(); ++k)
    put(out,
        "\nvoid %.*s(SU55_PROCEDURE_PARAMETERS) {\n  Enter<%zu, "
        "%.*s>(SU55_PROCEDURE_ARGUMENTS);\n}\n",
        SU55_CHARS(rows[k].name), k, SU55_CHARS(rows[k].kernel.name));
  put(out, "\n}  // namespace su55::routines\n");
}

// One library's exported definitions: each procedure's with the body `procedure` makes from its
// row index and name, each binding function's returning what the routine in namespace `binding`
// returns.
void exported_definitions(std::string& out, std::string_view includes,
                          std::string (*procedure)(std::size_t, std::string_view),
                          std::string_view binding) {
  put(out, "%.*s%.*s\nextern \"C\" {\n", SU55_CHARS(kNotice), SU55_CHARS(includes));
  const auto rows = cat::procedures();
  for (std::size_t k = 0; k < rows.size(); ++k)
    put(out, "\nSU55_API void %.*s(SU55_PROCEDURE_PARAMETERS) {\n  %s\n}\n",
        SU55_CHARS(rows[k].name), procedure(k, rows[k].name).c_str());
  for (const cat::BindingFunctionSpec& b : cat::kBindingFunctions)
    put(out, "\nSU55_API %.*s %.*s(%s) {\n  return %.*s::%.*s(%.*s);\n}\n", SU55_CHARS(b.result),
        SU55_CHARS(b.name), parameters(b).c_str(), SU55_CHARS(binding), SU55_CHARS(b.name),
        SU55_CHARS(b.parameter));
  put(out, "\n}  // extern \"C\"\n");
}

void plain_exports(std::string& out) {
  exported_definitions(
      out,
      "// The plain library's exported names: each forwards to its internal routine, which\n"
      "// link-time optimisation takes into it.\n"
      "#include \"binding_routines.h\"\n#include \"procedure_routines.h\"\n",
      [](std::size_t, std::string_view name) {
        return "su55::routines::" + std::string(name) + "(SU55_PROCEDURE_ARGUMENTS);";
      },
      "su55::routines");
}

void traced_exports(std::string& out) {
  exported_definitions(
      out,
      "// The tracing library's exported names: each procedure a jump through its row's route, to\n"
      "// the recorder or to its internal routine (recorder.h), the binding functions through the\n"
      "// recorder's.\n"
      "#include \"recorder.h\"\n",
      [](std::size_t k, std::string_view) {
        return "su55::trace::Traced(" + std::to_string(k) + ", SU55_PROCEDURE_ARGUMENTS);";
      },
      "su55::trace");
}

// ---- su55/procedure_list.h: the procedures' declarations and the lists of exported names.

void procedure_list(std::string& out) {
  put(out,
      "/* su55/procedure_list.h: the exported procedures, generated from the procedure catalogue\n"
      "   when the library is built; do not edit. su55/procedure_args.h includes it, after the\n"
      "   su55_procedure type. Valid C99 and C++. */\n"
      "#ifndef SU55_PROCEDURE_LIST_H\n#define SU55_PROCEDURE_LIST_H\n\n");
  for (const cat::ProcedureSpec& p : cat::procedures())
    put(out, "/* %.*s: %.*s */\nSU55_API su55_procedure %.*s;\n", SU55_CHARS(p.name),
        SU55_CHARS(p.summary), SU55_CHARS(p.name));
  put(out,
      "\n/* Every procedure, in the catalogue's order: X(NAME) for each. */\n"
      "#define SU55_PROCEDURE_LIST(X)");
  for (const cat::ProcedureSpec& p : cat::procedures())
    put(out, " \\\n  X(%.*s)", SU55_CHARS(p.name));
  put(out,
      "\n\n/* Every name the library exports: the procedures, then the binding functions of\n"
      "   su55/host_binding.h. */\n"
      "#define SU55_EXPORT_LIST(X) \\\n  SU55_PROCEDURE_LIST(X)");
  for (const cat::BindingFunctionSpec& b : cat::kBindingFunctions)
    put(out, " \\\n  X(%.*s)", SU55_CHARS(b.name));
  put(out, "\n\n#endif /* SU55_PROCEDURE_LIST_H */\n");
}

// ---- The outputs.

struct Output {
  std::string_view kind;
  void (*write)(std::string&);
};

constexpr Output kOutputs[] = {
    {"procedures-header", procedures_header},
    {"fortran-module", fortran_module},
    {"procedure-list", procedure_list},
    {"catalogue-file", catalogue_file},
    {"export-list", export_list},
    {"version-script", version_script},
    {"module-definition", module_definition},
    {"linker-keep", linker_keep},
    {"procedure-routines", procedure_routines},
    {"binding-routines", binding_routines},
    {"entry-routines", entry_routines},
    {"exports", plain_exports},
    {"traced-exports", traced_exports},
};

// Writes `text` to `path` unless the file holds it already; false when it cannot be written.
bool write_if_changed(const std::string& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream old;
      old << in.rdbuf();
      if (old.str() == text) return true;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: su55_catalogue_generator KIND=FILE...\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const std::size_t equals = argument.find('=');
    const Output* output = nullptr;
    for (const Output& o : kOutputs)
      if (equals != std::string_view::npos && argument.substr(0, equals) == o.kind) output = &o;
    if (output == nullptr) {
      std::fprintf(stderr, "su55_catalogue_generator: unknown output '%s'\n", argv[i]);
      return 2;
    }
    std::string text;
    output->write(text);
    const std::string path(argument.substr(equals + 1));
    if (!write_if_changed(path, text)) {
      std::fprintf(stderr, "su55_catalogue_generator: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
