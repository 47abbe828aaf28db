// `su55 list [NAME] [--json]`: the catalogue, as an overview, one procedure in full, or the
// catalogue file for hosts in other languages. Needs no library.
#include <nlohmann/json.hpp>
#include <string>

#include "catalogue.h"
#include "commands.h"
#include "su55/version.h"
#include "text_table.h"

namespace su55::tool {
namespace {

using Json = nlohmann::ordered_json;

std::string argument_size(const ProcedureSpec& spec, const ArgumentSpec& a) {
  switch (a.kind) {
    case ValueKind::kText:
      return "text of 40 characters";
    case ValueKind::kVector:
      return a.length_of_input > 0
                 ? "as many values as " + std::string(spec.inputs[a.length_of_input - 1].name)
                 : "1 to " + std::to_string(kMaxVectorValues) + " values";
    case ValueKind::kScalar:
      break;
  }
  return "1 value";
}

// The size rule of the catalogue file: how many REALs of `inputs` or `outputs` the argument fills.
std::string size_rule(const ArgumentSpec& a) {
  switch (a.kind) {
    case ValueKind::kText:
      return "5 REALs holding 40 characters";
    case ValueKind::kVector: {
      const catalogue::SizeFrom& f = a.size_from;
      return std::string(f.length) + " = " +
             (f.array == catalogue::SizeArray::kOutputSizes ? "output_sizes[" : "input_sizes[") +
             std::to_string(f.element) + "]";
    }
    case ValueKind::kScalar:
      break;
  }
  return "1";
}

Json range_json(const catalogue::Range& r) {
  Json j = Json::object();
  if (r.min) j["min"] = *r.min;
  if (r.max) j["max"] = *r.max;
  j["exclusive"] = r.exclusive;
  return j;
}

Json argument_json(const ArgumentSpec& a, bool output) {
  Json j = {{"name", a.name},
            {"kind", catalogue::name(a.kind)},
            {"meaning", a.meaning},
            {"unit", a.unit},
            {"size", size_rule(a)}};
  if (output) j["length_of_input"] = a.length_of_input;
  if (!output) j["read"] = a.read;
  // The size rule as data: the element of a size array a vector's length comes from.
  if (a.kind == ValueKind::kVector)
    j["size_from"] = {
        {"array",
         a.size_from.array == catalogue::SizeArray::kOutputSizes ? "output_sizes" : "input_sizes"},
        {"element", a.size_from.element}};
  if (!output && a.reads_length_of_input > 0) j["reads_length_of_input"] = a.reads_length_of_input;
  if (a.range) j["range"] = range_json(*a.range);
  return j;
}

Json procedure_json(const ProcedureSpec& p) {
  Json j = {{"name", p.name},
            {"short_name", p.short_name()},
            {"summary", p.summary},
            {"purpose", p.purpose},
            {"offset_origin", p.origin}};
  j["inputs"] = Json::array();
  for (const ArgumentSpec& a : p.inputs) j["inputs"].push_back(argument_json(a, false));
  j["outputs"] = Json::array();
  for (const ArgumentSpec& a : p.outputs) j["outputs"].push_back(argument_json(a, true));
  j["same_length"] = Json::array();
  if (p.same_length_first != 0)
    j["same_length"].push_back(Json::array({p.same_length_first, p.same_length_second}));
  j["workspace"] = Json::array();
  for (std::size_t k = 0; k < p.workspace.size(); ++k)
    j["workspace"].push_back(
        {{"slot", k + 1}, {"name", p.workspace[k].name}, {"meaning", p.workspace[k].meaning}});
  j["derivatives"] = {
      {"pattern", catalogue::name(p.derivatives)},
      {"elements", catalogue::name(p.derivative_elements)},
      {"note", p.derivative_note},
      {"fixed_columns", p.derivative_fixed_columns},
      {"reads_outputs", p.derivatives_read_outputs},
      {"zero_row_over_columns",
       p.derivative_elements == catalogue::DerivativeElements::kFirstRowZeroRowAllColumns}};
  j["call_types_answered"] = p.call_types_answered;
  j["call_types"] = Json::array();
  for (const CallTypeSpec& c : p.call_types)
    j["call_types"].push_back({{"call_types", c.call_types}, {"action", c.action}});
  const catalogue::CallTypeRule& a = p.answers;
  j["answers"] = {{"0", catalogue::name(a.call0)}, {"1", catalogue::name(a.call1)},
                  {"2", catalogue::name(a.call2)}, {"3", catalogue::name(a.call3)},
                  {"4", catalogue::name(a.call4)}, {"other", catalogue::name(a.other)}};
  j["sets_status"] = p.sets_status();
  j["status_every_call"] = p.status_every_call ? Json(*p.status_every_call) : Json(nullptr);
  j["statuses"] = Json::array();
  j["status_every_values_part"] = p.status_every_values_part;
  for (const StatusSpec& s : p.statuses) {
    Json status = {{"value", s.value}, {"when", s.when}, {"part", catalogue::name(s.part)}};
    status["message_code"] = s.message ? Json(*s.message) : Json(nullptr);
    j["statuses"].push_back(status);
  }
  j["requests"] = Json::array();
  for (const RequestSpec& r : p.requests)
    j["requests"].push_back({{"code", static_cast<int>(r.code)},
                             {"name", catalogue::request_name(r.code)},
                             {"use", r.use}});
  j["requests_on_initialisation"] = p.requests_on_initialise;
  j["messages"] = Json::array();
  for (const MessageSpec& m : p.messages)
    j["messages"].push_back({{"code", m.code}, {"text", m.text}, {"when", m.when}});
  j["examples"] = Json::array();
  for (std::string_view e : p.examples) j["examples"].push_back(e);
  if (!p.groups.empty()) {
    j["groups"] = Json::array();
    for (const catalogue::GroupSpec& g : p.groups)
      j["groups"].push_back({{"name", g.name},
                             {"definition", g.definition},
                             {"range", range_json(g.range)},
                             {"note", g.note}});
  }
  return j;
}

std::string catalogue_file() {
  Json doc = {{"format", catalogue::kFormatName},
              {"format_version", catalogue::kFormatVersion},
              {"library_version", SU55_VERSION_STRING}};
  doc["requests"] = Json::array();
  for (catalogue::RequestCode code : catalogue::kRequestCodes)
    doc["requests"].push_back(
        {{"code", static_cast<int>(code)}, {"name", catalogue::request_name(code)}});
  doc["answer_kinds"] = Json::object();
  for (const catalogue::AnswerKindName& a : catalogue::kAnswerKinds)
    doc["answer_kinds"][std::string(a.name)] = static_cast<int>(a.kind);
  doc["procedures"] = Json::array();
  for (const ProcedureSpec& p : catalogue()) doc["procedures"].push_back(procedure_json(p));
  return doc.dump(2) + "\n";
}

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
    text = std::to_string(arguments.size()) + " arguments";
    if (texts > 0) text += " (" + std::to_string(texts) + " texts)";
  }
  return text;
}

template <typename T, typename F>
std::string joined(std::span<const T> items, F piece) {
  std::string text;
  for (const T& item : items) text += (text.empty() ? "" : ", ") + piece(item);
  return text.empty() ? "-" : text;
}

std::string overview() {
  TextTable table({"procedure", "inputs", "outputs", "workspace", "derivatives", "call types",
                   "status", "requests"});
  for (const ProcedureSpec& p : catalogue()) {
    table.add({std::string(p.name), argument_list(p.inputs), argument_list(p.outputs),
               p.workspace.empty() ? "-" : std::to_string(p.workspace.size()) + " slots",
               p.writes_derivatives() ? "yes" : "no", std::string(p.call_types_answered),
               joined(p.statuses, [](const StatusSpec& s) { return std::to_string(s.value); }),
               joined(p.requests, [](const RequestSpec& r) {
                 return std::to_string(static_cast<int>(r.code));
               })});
  }
  return table.render() + "\nsu55 list NAME shows one procedure in full.\n";
}

std::string details(const ProcedureSpec& p) {
  std::string out = std::string(p.name) + ": " + std::string(p.summary) + "\n";
  out += std::string(p.purpose) + "\n";
  out += "offsets counted from " + std::to_string(p.origin) + "\n\n";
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
      while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        out += (line.empty() ? "    |" : "    | " + std::string(line)) + "\n";
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      }
    }
  }
  return out;
}

}  // namespace

int run_list(const ListOptions& options, std::string& out) {
  if (options.json) {
    if (!options.name.empty())
      out = procedure_json(find_procedure(options.name)).dump(2) + "\n";
    else
      out = catalogue_file();
    return 0;
  }
  out = options.name.empty() ? overview() : details(find_procedure(options.name));
  return 0;
}

}  // namespace su55::tool
