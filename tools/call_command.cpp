// `su55 call NAME INPUT...`: one call of one procedure, reported in full.
#include <string>

#include "catalogue.h"
#include "commands.h"
#include "errors.h"
#include "host.h"
#include "report.h"
#include "row_output.h"
#include "text_table.h"
#include "values.h"

namespace su55::tool {

// Labels of the values of a list of arguments, in value order: "x" for one value, "x[1]"...
std::vector<std::string> value_labels(std::span<const ArgumentSpec> specs,
                                      const std::vector<std::size_t>& lengths) {
  std::vector<std::string> labels;
  for (std::size_t k = 0; k < specs.size(); ++k) {
    const std::string name(specs[k].name);
    // Only scalars get a bare name. Any other kind is numbered from 1, so a vector of length 1
    // still gives "x[1]" and one of length 0 gives no label.
    if (specs[k].kind == ValueKind::kScalar) {
      labels.push_back(name);
    } else {
      for (std::size_t i = 1; i <= lengths[k]; ++i)
        labels.push_back(name + "[" + std::to_string(i) + "]");
    }
  }
  return labels;
}

// An empty optional means that no status was recorded; a code without a known meaning is shown as
// the bare number.
std::string status_text(const std::optional<std::int64_t>& status) {
  if (!status) return "not set";
  switch (*status) {
    case 1:
      return "1 (success)";
    case 2:
      return "2 (warning)";
    case 4:
      return "4 (error)";
    default:
      return std::to_string(*status);
  }
}

// as_list keeps a vector of one value an array, so its JSON shape does not depend on its length:
// 2.5 becomes [2.5] with it and 2.5 without.
Json json_values(const std::vector<double>& values, bool as_list) {
  if (!as_list && values.size() == 1) return json_real(values[0]);
  Json list = Json::array();
  for (double v : values) list.push_back(json_real(v));
  return list;
}

Json json_messages(const std::vector<Message>& messages) {
  Json list = Json::array();
  // A message without a code gets an explicit null, so both keys are present in each entry.
  for (const Message& m : messages)
    list.push_back({{"code", m.code ? Json(*m.code) : Json(nullptr)}, {"lines", m.lines}});
  return list;
}

namespace {

// A request answered with a real reads, for example, "31: result kind 2, real 12.5".
std::string request_text(const RequestRecord& r) {
  std::string text = std::to_string(r.code) + ": result kind " + std::to_string(r.kind);
  // A real recorded along with the no-answer kind is not dropped: the text then goes on to show
  // it.
  if (r.kind == kNoAnswer && !r.real) return text + " (no answer)";
  if (r.integer) text += ", integer " + std::to_string(*r.integer);
  if (r.real) text += ", real " + format_exact(*r.real);
  return text;
}

// `names`, when given, says what the values are (the workspace's slots), for the error.
std::vector<double> parse_list_option(const std::string& text, std::size_t count,
                                      std::string_view what, const std::string& names = "") {
  // An option left out means zeros, so the result has exactly count values on every path that
  // returns, and callers can slice it without checking.
  if (text.empty()) return std::vector<double>(count, 0.0);
  std::vector<double> values = parse_reals(text, what);
  if (values.size() != count)
    throw InputError(std::string(what) + " takes " + std::to_string(count) + " values, " +
                     std::to_string(values.size()) + " given" + names);
  return values;
}

// " (slots: a, b, ...)".
std::string slot_names(const ProcedureSpec& spec) {
  std::string names;
  for (const SlotSpec& s : spec.workspace)
    names += (names.empty() ? "" : ", ") + std::string(s.name);
  return " (slots: " + names + ")";
}

Json json_outputs(const std::vector<double>& values, const std::vector<bool>& written,
                  bool as_list) {
  // An element the call did not write is reported as text, so the value it held on entry cannot be
  // mistaken for a result.
  auto one = [&](std::size_t e) { return written[e] ? json_real(values[e]) : Json("not written"); };
  if (!as_list && values.size() == 1) return one(0);
  Json list = Json::array();
  for (std::size_t e = 0; e < values.size(); ++e) list.push_back(one(e));
  return list;
}

}  // namespace

// Turns the host options into numbers and checks list lengths against the procedure. run_call does
// this before loading the library, so a wrong count is reported without touching it.
PreparedHost prepare_host(const HostOptions& options, const ProcedureSpec& spec,
                          const std::vector<InputValue>& inputs) {
  PreparedHost prepared;
  prepared.call_type = parse_real(options.call_type, "--call-type");
  prepared.state.time = parse_real(options.time, "--time");
  prepared.state.step = parse_real(options.step, "--step");
  prepared.state.run_mode = parse_real(options.run_mode, "--run-mode");
  prepared.state.reset = parse_real(options.reset, "--reset");
  for (const std::string& a : options.answers) {
    const auto [code, answer] = parse_answer(a);
    // When two answers name the same code, the later one replaces the earlier.
    prepared.state.overrides[code] = answer;
  }
  std::size_t output_count = 0;
  for (const ArgumentSpec& o : spec.outputs) {
    // Output lengths can depend on the inputs, so the inputs must be parsed first. The lengths
    // stay in the order of spec.outputs, which start relies on.
    prepared.output_lengths.push_back(output_length(o, inputs));
    output_count += prepared.output_lengths.back();
  }
  // Checked first to give a plainer error than a count mismatch. Past this point a procedure
  // without slots has an empty option text, so parse_list_option returns early and the empty slot
  // list is never shown.
  if (!options.workspace.empty() && spec.workspace.empty())
    throw InputError(std::string(spec.name) + " uses no workspace");
  prepared.workspace =
      parse_list_option(options.workspace, spec.workspace.size(), "--workspace", slot_names(spec));
  // The entry values form one flat list over all outputs: lengths 1 and 3 need four values.
  prepared.entry_outputs =
      parse_list_option(options.entry_outputs, output_count, "--outputs-on-entry");
  return prepared;
}

// Loads the entry state into an instance and must run before its call. It changes nothing in the
// prepared host, so the same one can start several instances.
void PreparedHost::start(Instance& instance) const {
  instance.workspace() = workspace;
  // at is where the current output begins in the flat list. With lengths 1 and 3, the first output
  // takes element 0 and the second takes elements 1 to 3.
  for (std::size_t k = 0, at = 0; k < output_lengths.size(); ++k) {
    instance.outputs()[k].assign(
        entry_outputs.begin() + static_cast<std::ptrdiff_t>(at),
        entry_outputs.begin() + static_cast<std::ptrdiff_t>(at + output_lengths[k]));
    at += output_lengths[k];
  }
}

// where is inserted as it is, so text passed there must bring its own leading space; run_call
// passes an empty string.
std::string stop_text(const ProcedureSpec& spec, const std::string& where) {
  return std::string(spec.name) + " set status 4" + where + " (--stop-on-error)";
}

// Parses everything, loads the library, makes the call, then builds the report as JSON or as text.
// out is assigned before any StatusStop is thrown, so a caller that catches it still has the full
// report.
int run_call(const CallOptions& options, std::string& out) {
  const ProcedureSpec& spec = find_procedure(options.name);
  const std::vector<InputValue> inputs = parse_inputs(spec, options.inputs);
  const PreparedHost prepared = prepare_host(options.host, spec, inputs);
  const std::vector<std::size_t>& output_lengths = prepared.output_lengths;

  // Declared before the instance, so it is destroyed after it and the library object outlives its
  // user.
  Library library(options.host.library, !options.host.no_options_handler);
  library.host() = prepared.state;
  Instance instance(library, spec);
  // The workspace and entry outputs have to be in place before the call below.
  prepared.start(instance);
  const CallResult result = instance.call(inputs, prepared.call_type);
  const double call_type = prepared.call_type;
  const int exit_status = kExitSuccess;
  // An unset status compares unequal to 4, so only a status actually set to 4 stops.
  const bool stop = options.host.stop_on_error && result.status == 4;

  std::vector<std::size_t> input_lengths;
  for (const InputValue& v : inputs) input_lengths.push_back(v.numbers.size());
  // Rows of the derivative matrix follow the output values and columns the input values, both
  // flattened in declaration order. The text report indexes row_labels by derivative row, so the
  // matrix must not have more rows than there are output values.
  const std::vector<std::string> row_labels = value_labels(spec.outputs, output_lengths);
  const std::vector<std::string> column_labels = value_labels(spec.inputs, input_lengths);

  if (options.json) {
    Json doc;
    doc["procedure"] = spec.name;
    doc["call_type"] = json_real(call_type);
    for (std::size_t k = 0; k < spec.inputs.size(); ++k)
      doc["inputs"][std::string(spec.inputs[k].name)] =
          spec.inputs[k].kind == ValueKind::kText
              ? Json(inputs[k].text)
              : json_values(inputs[k].numbers, spec.inputs[k].kind == ValueKind::kVector);
    // The loop above creates the key only when there is an input; without this line it would be
    // absent.
    if (spec.inputs.empty()) doc["inputs"] = Json::object();
    for (std::size_t k = 0; k < spec.outputs.size(); ++k)
      doc["outputs"][std::string(spec.outputs[k].name)] = json_outputs(
          result.outputs[k], result.written[k], spec.outputs[k].kind == ValueKind::kVector);
    doc["status"] = result.status ? Json(*result.status) : Json("not set");
    // Two levels of absence: the whole entry is null when no cell was written, while a single
    // unwritten cell is null inside the matrix.
    if (result.derivatives.any_written()) {
      Json values = Json::array();
      for (std::size_t i = 0; i < result.derivatives.rows; ++i) {
        Json row = Json::array();
        for (std::size_t j = 0; j < result.derivatives.columns; ++j) {
          const auto& e = result.derivatives.at(i, j);
          row.push_back(e ? json_real(*e) : Json(nullptr));
        }
        values.push_back(row);
      }
      doc["derivatives"] = {{"rows", row_labels}, {"columns", column_labels}, {"values", values}};
    } else {
      doc["derivatives"] = nullptr;
    }
    // Set before the loop, so a procedure without slots reports an empty object.
    doc["workspace"] = Json::object();
    for (std::size_t s = 0; s < spec.workspace.size(); ++s)
      doc["workspace"][std::string(spec.workspace[s].name)] = json_real(result.workspace[s]);
    doc["messages"] = json_messages(result.messages);
    // An explicit array, so that a call without requests gives [] and not null.
    doc["requests"] = Json::array();
    for (const RequestRecord& r : result.requests) {
      Json q = {{"code", r.code}, {"kind", r.kind}};
      q["integer"] = r.integer ? Json(*r.integer) : Json(nullptr);
      q["real"] = r.real ? json_real(*r.real) : Json(nullptr);
      doc["requests"].push_back(q);
    }
    out = json_text(doc, 2) + "\n";
    // Thrown only once out holds the finished document.
    if (stop) throw StatusStop(stop_text(spec, ""));
    return exit_status;
  }

  out = std::string(spec.name) + ", call type " + format_exact(call_type) + "\n";
  out += "inputs\n";
  if (spec.inputs.empty()) out += "  none\n";
  TextTable in({"name", "value"});
  for (std::size_t k = 0; k < spec.inputs.size(); ++k) {
    std::string text;
    if (spec.inputs[k].kind == ValueKind::kText) {
      text = "\"" + inputs[k].text + "\"";
    } else {
      for (double v : inputs[k].numbers) text += (text.empty() ? "" : ", ") + format_exact(v);
    }
    in.add({std::string(spec.inputs[k].name), text});
  }
  if (!spec.inputs.empty()) out += in.render(2);
  out += "outputs\n";
  TextTable outs({"name", "value"});
  // Remembers whether the mark was used, so that its legend is printed only when the table
  // contains it.
  bool unwritten = false;
  for (std::size_t k = 0; k < spec.outputs.size(); ++k) {
    std::string text;
    for (std::size_t e = 0; e < result.outputs[k].size(); ++e) {
      if (!text.empty()) text += ", ";
      // As in the JSON report, an unwritten element shows a mark in place of its entry value.
      if (result.written[k][e]) {
        text += format_exact(result.outputs[k][e]);
      } else {
        text += mark_text(Cell::Mark::kNotWritten);
        unwritten = true;
      }
    }
    outs.add({std::string(spec.outputs[k].name), text});
  }
  out += outs.render(2);
  if (unwritten) out += "  " + mark_legend({Cell::Mark::kNotWritten});
  out += "status: " + status_text(result.status) + "\n";
  if (result.derivatives.any_written()) {
    out += "derivatives (row: output value, column: input value; - not written)\n";
    // The empty first heading stands over the row labels, so each row has one cell more than the
    // matrix has columns.
    std::vector<std::string> header{""};
    header.insert(header.end(), column_labels.begin(), column_labels.end());
    TextTable matrix(header);
    for (std::size_t i = 0; i < result.derivatives.rows; ++i) {
      std::vector<std::string> row{row_labels[i]};
      for (std::size_t j = 0; j < result.derivatives.columns; ++j) {
        const auto& e = result.derivatives.at(i, j);
        row.push_back(e ? format_exact(*e) : "-");
      }
      matrix.add(row);
    }
    out += matrix.render(2, true);
  } else {
    out += "derivatives: none written\n";
  }
  if (!spec.workspace.empty()) {
    out += "workspace after the call\n";
    TextTable ws({"slot", "name", "value"});
    // Slots are numbered from 1 in the table, while the arrays are indexed from 0.
    for (std::size_t s = 0; s < spec.workspace.size(); ++s)
      ws.add({std::to_string(s + 1), std::string(spec.workspace[s].name),
              format_exact(result.workspace[s])});
    out += ws.render(2);
  }
  if (result.messages.empty()) {
    out += "messages: none\n";
  } else {
    out += "messages (code | line)\n" + render_messages(result.messages, 2);
  }
  if (result.requests.empty()) {
    out += "requests: none\n";
  } else {
    out += "requests\n";
    for (const RequestRecord& r : result.requests) out += "  " + request_text(r) + "\n";
  }
  // Comes last, so the text report is complete, messages and requests included, before the stop.
  if (stop) throw StatusStop(stop_text(spec, ""));
  return exit_status;
}

}  // namespace su55::tool
