// The catalogue file: the rows as the JSON document that hosts in other languages read, installed
// as share/su55/procedures.json. The catalogue's generator writes it when the library is built,
// and `su55 list --json` prints it (or one procedure's entry of it) from the same functions.
//
// Unlike the rest of the catalogue this header needs nlohmann-json; only the generator and the
// command include it, never a layer of the library.
#ifndef SU55_CATALOGUE_CATALOGUE_FILE_H
#define SU55_CATALOGUE_CATALOGUE_FILE_H

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "procedure_catalogue.h"

namespace su55::catalogue::file {

using Json = nlohmann::ordered_json;

// The size rule of the catalogue file: how many REALs of `inputs` or `outputs` the argument fills.
inline std::string size_rule(const ArgumentSpec& a) {
  switch (a.kind) {
    case ValueKind::kText:
      return std::to_string(kTextElements) + " REALs holding " + std::to_string(kTextCharacters) +
             " characters";
    case ValueKind::kVector: {
      const SizeFrom& f = a.size_from;
      return std::string(f.length) + " = " +
             (f.array == SizeArray::kOutputSizes ? "output_sizes[" : "input_sizes[") +
             std::to_string(f.element) + "]";
    }
    case ValueKind::kScalar:
      break;
  }
  return "1";
}

inline Json range_json(const Range& r) {
  Json j = Json::object();
  if (r.min) j["min"] = *r.min;
  if (r.max) j["max"] = *r.max;
  j["exclusive"] = r.exclusive;
  return j;
}

inline Json argument_json(const ArgumentSpec& a, bool output) {
  Json j = {{"name", a.name},
            {"kind", name(a.kind)},
            {"meaning", a.meaning},
            {"unit", a.unit},
            {"quantity", a.quantity.empty() ? Json(nullptr) : Json(a.quantity)},
            {"size", size_rule(a)}};
  // The size as data for an argument of fixed size: its REAL elements, and a text's characters.
  if (const std::size_t n = fixed_elements(a.kind); n != 0) j["elements"] = n;
  if (a.kind == ValueKind::kText) j["characters"] = kTextCharacters;
  if (output) j["length_of_input"] = a.length_of_input;
  if (!output) j["read"] = a.read;
  // The size rule as data: the element of a size array a vector's length comes from.
  if (a.kind == ValueKind::kVector)
    j["size_from"] = {
        {"array", a.size_from.array == SizeArray::kOutputSizes ? "output_sizes" : "input_sizes"},
        {"element", a.size_from.element}};
  if (!output && a.reads_length_of_input > 0) j["reads_length_of_input"] = a.reads_length_of_input;
  if (a.range) j["range"] = range_json(*a.range);
  return j;
}

// One procedure's entry.
inline Json procedure_json(const ProcedureSpec& p) {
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
  j["derivatives"] = {{"pattern", name(p.derivatives)},
                      {"elements", name(p.derivative_elements)},
                      {"note", p.derivative_note},
                      {"fixed_columns", p.derivative_fixed_columns},
                      {"reads_outputs", p.derivatives_read_outputs},
                      {"zero_row_over_columns",
                       p.derivative_elements == DerivativeElements::kFirstRowZeroRowAllColumns}};
  j["call_types_answered"] = call_types_answered(p.answers).view();
  j["call_types"] = Json::array();
  for (const CallTypeSpec& c : p.call_types)
    j["call_types"].push_back({{"call_types", c.call_types}, {"action", c.action}});
  const CallTypeRule& a = p.answers;
  j["answers"] = {{"0", name(a.call0)}, {"1", name(a.call1)}, {"2", name(a.call2)},
                  {"3", name(a.call3)}, {"4", name(a.call4)}, {"other", name(a.other)}};
  j["sets_status"] = p.sets_status();
  j["status_every_call"] = p.status_every_call ? Json(*p.status_every_call) : Json(nullptr);
  j["statuses"] = Json::array();
  j["status_every_values_part"] = p.status_every_values_part;
  for (const StatusSpec& s : p.statuses) {
    Json status = {{"value", s.value}, {"when", s.when}, {"part", name(s.part)}};
    status["message_code"] = s.message ? Json(*s.message) : Json(nullptr);
    j["statuses"].push_back(status);
  }
  j["requests"] = Json::array();
  for (const RequestSpec& r : p.requests)
    j["requests"].push_back(
        {{"code", static_cast<int>(r.code)}, {"name", request_name(r.code)}, {"use", r.use}});
  j["requests_on_initialisation"] = p.requests_on_initialise;
  j["messages"] = Json::array();
  for (const MessageSpec& m : p.messages)
    j["messages"].push_back({{"code", m.code}, {"text", m.text}, {"when", m.when}});
  j["examples"] = Json::array();
  for (std::string_view e : p.examples) j["examples"].push_back(e);
  j["constants"] = Json::array();
  for (const ConstantSpec& c : p.constants)
    j["constants"].push_back(
        {{"name", c.name}, {"value", c.value}, {"unit", c.unit}, {"meaning", c.meaning}});
  if (!p.groups.empty()) {
    j["groups"] = Json::array();
    for (const GroupSpec& g : p.groups)
      j["groups"].push_back({{"name", g.name},
                             {"definition", g.definition},
                             {"range", range_json(g.range)},
                             {"note", g.note}});
  }
  return j;
}

// A JSON value as the catalogue file writes it: two-space indents, a line break at the end.
inline std::string text(const Json& j) {
  return j.dump(2) + "\n";
}

// The whole catalogue file, for the library of version `library_version`.
inline std::string catalogue_file(std::string_view library_version) {
  Json doc = {{"format", kFormatName},
              {"format_version", kFormatVersion},
              {"library_version", library_version}};
  doc["requests"] = Json::array();
  for (RequestCode code : kRequestCodes)
    doc["requests"].push_back({{"code", static_cast<int>(code)}, {"name", request_name(code)}});
  doc["answer_kinds"] = Json::object();
  for (const AnswerKindName& a : kAnswerKinds)
    doc["answer_kinds"][std::string(a.name)] = static_cast<int>(a.kind);
  doc["procedures"] = Json::array();
  for (const ProcedureSpec& p : procedures()) doc["procedures"].push_back(procedure_json(p));
  return text(doc);
}

}  // namespace su55::catalogue::file

#endif  // SU55_CATALOGUE_CATALOGUE_FILE_H
