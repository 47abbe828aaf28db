// `su55 list [NAME] [--json]`: the catalogue, as an overview, one procedure in full, or the
// catalogue file for hosts in other languages (catalogue_file.h, as the build writes it). Needs
// no library.
#include <string>

#include "catalogue.h"
#include "catalogue_file.h"
#include "commands.h"
#include "su55/version.h"
#include "text_table.h"
#include "values.h"

namespace su55::tool {
namespace {

// Turns catalogue rows into one string that run_list hands back through its out parameter; nothing
// here prints. Without JSON, a request becomes either a table with one row per procedure or a
// sectioned page for a single procedure, and the small helpers above those two build the text of
// their cells. The helpers that join a list give "-" for an empty one, so an overview cell is not
// left blank. With JSON, the text comes from catalogue::file instead, and none of the helpers run.
std::string argument_size(const ProcedureSpec& spec, const ArgumentSpec& a) {
  switch (a.kind) {
    case ValueKind::kText:
      return "text of " + std::to_string(kTextCharacters) + " characters";
    case ValueKind::kVector:
      // length_of_input counts from 1, and 0 means the length is not tied to an input: 3 names
      // spec.inputs[2]. The index refers to the inputs even when the argument is an output.
      return a.length_of_input > 0
                 ? "as many values as " + std::string(spec.inputs[a.length_of_input - 1].name)
                 : "1 to " + std::to_string(kMaxVectorValues) + " values";
    case ValueKind::kScalar:
      break;
  }
  return "1 value";
}

// A vector is marked (n) and a text (text), while a scalar keeps its bare name, so a mixed list
// reads "a, b(n), c(text)".
std::string argument_list(std::span<const ArgumentSpec> arguments) {
  std::string text;
  for (const ArgumentSpec& a : arguments) {
    if (!text.empty()) text += ", ";
    text += a.name;
    if (a.kind == ValueKind::kVector) text += "(n)";
    if (a.kind == ValueKind::kText) text += "(text)";
  }
  if (text.empty()) return "-";
  // Long lists would widen the overview past a terminal; `list NAME` shows them.
  if (text.size() > 40) {
    std::size_t texts = 0;
    for (const ArgumentSpec& a : arguments) texts += a.kind == ValueKind::kText ? 1 : 0;
    // The names are dropped for a count, with texts mentioned only when there are some: twelve
    // arguments, two of them texts, give "12 arguments (2 texts)". A list of exactly 40 characters
    // is still shown by name.
    text = std::to_string(arguments.size()) + " arguments";
    if (texts > 0) text += " (" + std::to_string(texts) + " texts)";
  }
  return text;
}

// The separator is a plain character pointer, so piece must return a std::string, or something
// else that + can join to one.
template <typename T, typename F>
std::string joined(std::span<const T> items, F piece) {
  std::string text;
  for (const T& item : items) text += (text.empty() ? "" : ", ") + piece(item);
  return text.empty() ? "-" : text;
}

// The status values a procedure may set, each once, in the order the row first names them.
std::string status_values(std::span<const StatusSpec> statuses) {
  std::string text;
  // Each value is compared with all those before it, which keeps first-seen order without sorting:
  // 0, 4, 0, 7 gives "0, 4, 7".
  for (std::size_t k = 0; k < statuses.size(); ++k) {
    bool repeated = false;
    for (std::size_t before = 0; before < k; ++before)
      repeated = repeated || statuses[before].value == statuses[k].value;
    if (!repeated) text += (text.empty() ? "" : ", ") + std::to_string(statuses[k].value);
  }
  return text.empty() ? "-" : text;
}

std::string overview() {
  TextTable table({"procedure", "inputs", "outputs", "workspace", "derivatives", "call types",
                   "status", "requests"});
  for (const ProcedureSpec& p : catalogue()) {
    // The cells must stay in the order of the headings above, since they are matched by position
    // only.
    table.add({std::string(p.name), argument_list(p.inputs), argument_list(p.outputs),
               p.workspace.empty() ? "-" : std::to_string(p.workspace.size()) + " slots",
               p.writes_derivatives() ? "yes" : "no",
               std::string(catalogue::call_types_answered(p.answers).view()),
               status_values(p.statuses), joined(p.requests, [](const RequestSpec& r) {
                 return std::to_string(static_cast<int>(r.code));
               })});
  }
  return table.render() + "\nsu55 list NAME shows one procedure in full.\n";
}

std::string details(const ProcedureSpec& p) {
  std::string out = std::string(p.name) + ": " + std::string(p.summary) + "\n";
  out += std::string(p.purpose) + "\n";
  out += "offsets counted from " + std::to_string(p.origin) + "\n\n";
  // Appends straight to out, so the order of the calls below is the order of the sections. It
  // passes p along because the size of a vector may be given by the name of one of p's inputs.
  auto arguments = [&](std::string_view title, std::span<const ArgumentSpec> list) {
    out += std::string(title) + "\n";
    if (list.empty()) {
      out += "  none\n";
      return;
    }
    TextTable table({"#", "name", "size", "unit", "meaning"});
    for (std::size_t k = 0; k < list.size(); ++k)
      table.add({std::to_string(k + 1), std::string(list[k].name), argument_size(p, list[k]),
                 std::string(list[k].unit), std::string(list[k].meaning)});
    out += table.render(2);
  };
  arguments("inputs", p.inputs);
  arguments("outputs", p.outputs);
  out += "workspace\n";
  if (p.workspace.empty()) {
    out += "  none\n";
  } else {
    TextTable table({"slot", "name", "holds"});
    for (std::size_t k = 0; k < p.workspace.size(); ++k)
      table.add({std::to_string(k + 1), std::string(p.workspace[k].name),
                 std::string(p.workspace[k].meaning)});
    out += table.render(2);
  }
  // Unlike the other sections, this one disappears with its heading when there is nothing to show.
  if (!p.constants.empty()) {
    out += "constants\n";
    TextTable table({"name", "value", "unit", "meaning"});
    for (const catalogue::ConstantSpec& c : p.constants)
      table.add({std::string(c.name), format_exact(c.value), std::string(c.unit),
                 std::string(c.meaning)});
    out += table.render(2);
  }
  out += "derivatives\n  ";
  out += p.writes_derivatives() ? "yes: " + std::string(p.derivative_note) + "\n" : "none\n";
  out += "call types\n";
  TextTable calls({"call type", "what the procedure does"});
  for (const CallTypeSpec& c : p.call_types)
    calls.add({std::string(c.call_types), std::string(c.action)});
  out += calls.render(2);
  out += "status\n";
  if (p.statuses.empty()) {
    out += "  never set: it keeps the value the host put there\n";
  } else {
    TextTable table({"value", "when"});
    for (const StatusSpec& s : p.statuses)
      table.add({std::to_string(s.value), std::string(s.when)});
    out += table.render(2);
  }
  out += "requests\n";
  if (p.requests.empty()) {
    out += "  none\n";
  } else {
    TextTable table({"code", "use"});
    for (const RequestSpec& r : p.requests)
      table.add({std::to_string(static_cast<int>(r.code)),
                 std::string(catalogue::request_name(r.code)) + ": " + std::string(r.use)});
    out += table.render(2);
  }
  out += "messages\n";
  if (p.messages.empty()) {
    out += "  none\n";
  } else {
    for (const MessageSpec& m : p.messages) {
      out += "  code " + std::to_string(m.code) + ", " + std::string(m.when) + ":\n";
      std::string_view text = m.text;
      // Prints one row per line of the message: "A\n\nB" gives "| A", "|" and "| B". A final
      // newline adds no extra row, because the rest is then empty and the loop ends.
      while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        out += (line.empty() ? "    |" : "    | " + std::string(line)) + "\n";
        // Without the npos case, end + 1 would wrap to 0 and the last line would repeat for ever.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      }
    }
  }
  return out;
}

}  // namespace

// Replaces whatever out held, and returns 0 on both paths.
int run_list(const ListOptions& options, std::string& out) {
  if (options.json) {
    namespace file = catalogue::file;
    out = options.name.empty() ? file::catalogue_file(SU55_VERSION_STRING)
                               : file::text(file::procedure_json(find_procedure(options.name)));
    return 0;
  }
  out = options.name.empty() ? overview() : details(find_procedure(options.name));
  return 0;
}

}  // namespace su55::tool
