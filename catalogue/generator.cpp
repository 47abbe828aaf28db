// The catalogue's generator: writes, when the library is built, every file that repeats the list
// of procedures or says something about them in another form, all from the catalogue's rows.
//
//   su55_catalogue_generator KIND=FILE...
//
// writes the output of each KIND named (the table at the end) to its FILE, and leaves a FILE whose
// content is already the same untouched, so nothing that includes it is built again. A cross build
// compiles the generator with the build machine's own compiler. To write one more form of the
// catalogue, add its writer and a line of the table, and name the kind in catalogue/CMakeLists.txt.
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "catalogue_file.h"
#include "procedure_catalogue.h"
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

// ---- su55/procedures.h: the catalogue as C preprocessor constants for hosts.
//
// A host in C (or C++) lays out its calls from these instead of literals: per procedure the
// numbers of input and output arguments, the origin of the offsets, each argument's position and
// its fixed number of elements, the workspace length and its slots by name, the call types that
// do something, the derivative pattern, the status values it may set and its message codes; and
// the options request codes and answer kinds. The header is valid C99 and C++.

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

void define(std::string& out, const std::string& name, long long value,
            std::string_view comment = {}) {
  put(out, value < 0 ? "#define %s (%lld)" : "#define %s %lld", name.c_str(), value);
  if (!comment.empty()) put(out, "  /* %.*s */", SU55_CHARS(comment));
  put(out, "\n");
}

void define_text(std::string& out, const std::string& name, std::string_view text) {
  put(out, "#define %s \"%.*s\"\n", name.c_str(), SU55_CHARS(text));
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

void procedure_constants(std::string& out, const cat::ProcedureSpec& p) {
  const std::string P = "SU55_" + ident(p.short_name());
  put(out, "\n/* %.*s: %.*s */\n", SU55_CHARS(p.name), SU55_CHARS(p.summary));
  define_text(out, P + "_NAME", p.name);
  define(out, P + "_INPUTS", static_cast<long long>(p.inputs.size()), "input arguments");
  define(out, P + "_OUTPUTS", static_cast<long long>(p.outputs.size()), "output arguments");
  define(out, P + "_ORIGIN", p.origin, "offsets count from this");
  // Arguments: position from 1 and, for a scalar or a text, the elements it takes; a vector
  // takes as many as its size element gives.
  bool fixed = true;
  long long elements = 0;
  for (std::size_t k = 0; k < p.inputs.size(); ++k) {
    const cat::ArgumentSpec& a = p.inputs[k];
    const std::string A = P + "_IN_" + ident(a.name);
    define(out, A, static_cast<long long>(k) + 1);
    if (a.kind == cat::ValueKind::kVector) {
      fixed = false;
      define(out, A + "_SIZE_ELEMENT", a.size_from.element,
             a.size_from.array == cat::SizeArray::kInputSizes
                 ? "its length: this element of input_sizes"
                 : "its length: this element of output_sizes");
    } else {
      const long long n = static_cast<long long>(cat::input_elements(a, 1));
      define(out, A + "_ELEMENTS", n, a.kind == cat::ValueKind::kText ? "a 40-character text" : "");
      elements += n;
    }
  }
  if (fixed) define(out, P + "_INPUT_ELEMENTS", elements, "elements of all inputs");
  bool outputs_fixed = true;
  for (std::size_t k = 0; k < p.outputs.size(); ++k) {
    const cat::ArgumentSpec& a = p.outputs[k];
    const std::string A = P + "_OUT_" + ident(a.name);
    define(out, A, static_cast<long long>(k) + 1);
    if (a.length_of_input != 0) {
      outputs_fixed = false;
      define(out, A + "_LENGTH_OF_INPUT", a.length_of_input, "as many values as this input");
    }
  }
  if (outputs_fixed) define(out, P + "_OUTPUT_ELEMENTS", static_cast<long long>(p.outputs.size()));
  define(out, P + "_WORKSPACE", static_cast<long long>(p.workspace.size()), "workspace elements");
  for (std::size_t k = 0; k < p.workspace.size(); ++k)
    define(out, P + "_SLOT_" + ident(p.workspace[k].name), static_cast<long long>(k),
           "index from 0 in workspace");
  define(out, P + "_CALL_TYPES", served_call_types(p), "bit t: call type t does something");
  put(out, "#define %s_DERIVATIVES SU55_DERIVATIVES_%s\n", P.c_str(),
      ident(cat::name(p.derivatives)).c_str());
  long long statuses = 0;
  for (const cat::StatusSpec& s : p.statuses) statuses |= s.value;
  define(out, P + "_STATUSES", statuses, "the status values it may set, or-ed");
  define(out, P + "_MESSAGES", static_cast<long long>(p.messages.size()), "messages it may print");
  for (std::size_t k = 0; k < p.messages.size(); ++k)
    define(out, P + "_MESSAGE_" + std::to_string(k + 1) + "_CODE", p.messages[k].code);
}

void procedures_header(std::string& out) {
  put(out,
      "/* su55/procedures.h: the procedure catalogue for hosts, generated from the catalogue when\n"
      "   the library is built; do not edit. Valid C99 and C++. Names: SU55_<PROCEDURE>_... with\n"
      "   the procedure's name without SU55IF_; _IN_<ARGUMENT> and _OUT_<ARGUMENT> are positions\n"
      "   from 1, _SLOT_<SLOT> indices from 0. */\n"
      "#ifndef SU55_PROCEDURES_H\n#define SU55_PROCEDURES_H\n\n");
  put(out, "/* Options request codes and the answer kinds a handler returns. */\n");
  for (cat::RequestCode code : cat::kRequestCodes)
    define(out, "SU55_REQUEST_" + ident(cat::request_name(code)), static_cast<long long>(code));
  for (const cat::AnswerKindName& a : cat::kAnswerKinds)
    define(out, "SU55_ANSWER_" + ident(a.name), static_cast<long long>(a.kind));
  put(out, "\n/* Message codes: a message with a negative code is an error. */\n");
  define(out, "SU55_MESSAGE_REQUEST_REFUSED", cat::kRequestRefused.code,
         "an options request refused: no options handler is bound");
  define(out, "SU55_MESSAGE_RAMP_ERROR", cat::kRampBelow.code, "a ramp's pressures are wrong");
  define(out, "SU55_MESSAGE_RAMP_WARNING", cat::kRampBetween.code, "a ramp's default coefficient");
  define(out, "SU55_MESSAGE_SPLINE_NOTICE", cat::kSplineInputOutside.code, "a spline's notice");
  define(out, "SU55_MESSAGE_RUN_MODE_FAILURE", cat::kRunModeFailure.code, "no run mode");
  put(out, "\n/* Text inputs: characters, and the REAL elements they fill. */\n");
  define(out, "SU55_TEXT_CHARACTERS", static_cast<long long>(cat::kTextCharacters));
  define(out, "SU55_TEXT_ELEMENTS", static_cast<long long>(cat::kTextElements));
  put(out, "\n/* What the derivative elements hold. */\n");
  for (std::size_t k = 0; k < std::size(cat::kPatternNames); ++k)
    define(out, "SU55_DERIVATIVES_" + ident(cat::kPatternNames[k]), static_cast<long long>(k));
  for (const cat::ProcedureSpec& p : cat::procedures()) procedure_constants(out, p);
  put(out, "\n#endif /* SU55_PROCEDURES_H */\n");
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
      "// The tracing library's exported names: each procedure recorded around its internal\n"
      "// routine, the binding functions through the recorder's.\n"
      "#include \"procedure_routines.h\"\n#include \"recorder.h\"\n",
      [](std::size_t k, std::string_view name) {
        return "su55::trace::Traced(" + std::to_string(k) +
               ", &su55::routines::" + std::string(name) + ", SU55_PROCEDURE_ARGUMENTS);";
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
