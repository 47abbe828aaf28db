// Writes su55/procedures.h, the catalogue as C preprocessor constants, to the file its one
// argument names.
//
// A host in C (or C++) lays out its calls from these instead of literals: per procedure the
// numbers of input and output arguments, the origin of the offsets, each argument's position and
// its fixed number of elements, the workspace length and its slots by name, the call types that
// do something, the derivative pattern, the status values it may set and its message codes; and
// the options request codes and answer kinds. The header is valid C99 and C++.
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "procedure_catalogue.h"

namespace {

namespace cat = su55::catalogue;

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

void define(const std::string& name, long long value, std::string_view comment = {}) {
  std::printf(value < 0 ? "#define %s (%lld)" : "#define %s %lld", name.c_str(), value);
  if (!comment.empty())
    std::printf("  /* %.*s */", static_cast<int>(comment.size()), comment.data());
  std::printf("\n");
}

void define_text(const std::string& name, std::string_view text) {
  std::printf("#define %s \"%.*s\"\n", name.c_str(), static_cast<int>(text.size()), text.data());
}

// Bit t set when call type t (0 to 4) makes the procedure do something.
long long served_call_types(const cat::ProcedureSpec& p) {
  const cat::Answer answers[] = {p.answers.call0, p.answers.call1, p.answers.call2, p.answers.call3,
                                 p.answers.call4};
  long long mask = 0;
  for (int t = 0; t < 5; ++t)
    if (answers[t] != cat::Answer::kNothing) mask |= 1LL << t;
  return mask;
}

void procedure(const cat::ProcedureSpec& p) {
  const std::string P = "SU55_" + ident(p.short_name());
  std::printf("\n/* %.*s: %.*s */\n", static_cast<int>(p.name.size()), p.name.data(),
              static_cast<int>(p.summary.size()), p.summary.data());
  define_text(P + "_NAME", p.name);
  define(P + "_INPUTS", static_cast<long long>(p.inputs.size()), "input arguments");
  define(P + "_OUTPUTS", static_cast<long long>(p.outputs.size()), "output arguments");
  define(P + "_ORIGIN", p.origin, "offsets count from this");
  // Arguments: position from 1 and, for a scalar or a text, the elements it takes; a vector
  // takes as many as its size element gives.
  bool fixed = true;
  long long elements = 0;
  for (std::size_t k = 0; k < p.inputs.size(); ++k) {
    const cat::ArgumentSpec& a = p.inputs[k];
    const std::string A = P + "_IN_" + ident(a.name);
    define(A, static_cast<long long>(k) + 1);
    if (a.kind == cat::ValueKind::kVector) {
      fixed = false;
      define(A + "_SIZE_ELEMENT", a.size_from.element,
             a.size_from.array == cat::SizeArray::kInputSizes
                 ? "its length: this element of input_sizes"
                 : "its length: this element of output_sizes");
    } else {
      const long long n = static_cast<long long>(cat::input_elements(a, 1));
      define(A + "_ELEMENTS", n, a.kind == cat::ValueKind::kText ? "a 40-character text" : "");
      elements += n;
    }
  }
  if (fixed) define(P + "_INPUT_ELEMENTS", elements, "elements of all inputs");
  bool outputs_fixed = true;
  for (std::size_t k = 0; k < p.outputs.size(); ++k) {
    const cat::ArgumentSpec& a = p.outputs[k];
    const std::string A = P + "_OUT_" + ident(a.name);
    define(A, static_cast<long long>(k) + 1);
    if (a.length_of_input != 0) {
      outputs_fixed = false;
      define(A + "_LENGTH_OF_INPUT", a.length_of_input, "as many values as this input");
    }
  }
  if (outputs_fixed) define(P + "_OUTPUT_ELEMENTS", static_cast<long long>(p.outputs.size()));
  define(P + "_WORKSPACE", static_cast<long long>(p.workspace.size()), "workspace elements");
  for (std::size_t k = 0; k < p.workspace.size(); ++k)
    define(P + "_SLOT_" + ident(p.workspace[k].name), static_cast<long long>(k),
           "index from 0 in workspace");
  define(P + "_CALL_TYPES", served_call_types(p), "bit t: call type t does something");
  std::printf("#define %s_DERIVATIVES SU55_DERIVATIVES_%s\n", P.c_str(),
              ident(cat::name(p.derivatives)).c_str());
  long long statuses = 0;
  for (const cat::StatusSpec& s : p.statuses) statuses |= s.value;
  define(P + "_STATUSES", statuses, "the status values it may set, or-ed");
  define(P + "_MESSAGES", static_cast<long long>(p.messages.size()), "messages it may print");
  for (std::size_t k = 0; k < p.messages.size(); ++k)
    define(P + "_MESSAGE_" + std::to_string(k + 1) + "_CODE", p.messages[k].code);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::freopen(argv[1], "w", stdout) == nullptr) {
    std::fprintf(stderr, "usage: su55_procedures_header OUTPUT (a file it can write)\n");
    return 2;
  }
  std::printf(
      "/* su55/procedures.h: the procedure catalogue for hosts, generated from the catalogue when\n"
      "   the library is built; do not edit. Valid C99 and C++. Names: SU55_<PROCEDURE>_... with\n"
      "   the procedure's name without SU55IF_; _IN_<ARGUMENT> and _OUT_<ARGUMENT> are positions\n"
      "   from 1, _SLOT_<SLOT> indices from 0. */\n"
      "#ifndef SU55_PROCEDURES_H\n#define SU55_PROCEDURES_H\n\n");
  std::printf("/* Options request codes and the answer kinds a handler returns. */\n");
  for (cat::RequestCode code : cat::kRequestCodes)
    define("SU55_REQUEST_" + ident(cat::request_name(code)), static_cast<long long>(code));
  for (const cat::AnswerKindName& a : cat::kAnswerKinds)
    define("SU55_ANSWER_" + ident(a.name), static_cast<long long>(a.kind));
  std::printf("\n/* Message codes: a message with a negative code is an error. */\n");
  define("SU55_MESSAGE_REQUEST_REFUSED", cat::kRequestRefused.code,
         "an options request refused: no options handler is bound");
  define("SU55_MESSAGE_RAMP_ERROR", cat::kRampBelow.code, "a ramp's pressures are wrong");
  define("SU55_MESSAGE_RAMP_WARNING", cat::kRampBetween.code, "a ramp's default coefficient");
  define("SU55_MESSAGE_SPLINE_NOTICE", cat::kSplineInputOutside.code, "a spline's notice");
  define("SU55_MESSAGE_RUN_MODE_FAILURE", cat::kRunModeFailure.code, "no run mode");
  std::printf("\n/* Text inputs: characters, and the REAL elements they fill. */\n");
  define("SU55_TEXT_CHARACTERS", static_cast<long long>(cat::kTextCharacters));
  define("SU55_TEXT_ELEMENTS", static_cast<long long>(cat::kTextElements));
  std::printf("\n/* What the derivative elements hold. */\n");
  for (std::size_t k = 0; k < std::size(cat::kPatternNames); ++k)
    define("SU55_DERIVATIVES_" + ident(cat::kPatternNames[k]), static_cast<long long>(k));
  for (const cat::ProcedureSpec& p : cat::procedures()) procedure(p);
  std::printf("\n#endif /* SU55_PROCEDURES_H */\n");
  return std::fclose(stdout) == 0 ? 0 : 1;
}
