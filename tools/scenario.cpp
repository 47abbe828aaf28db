// Reading scenarios, running them against the library, and the `run` and `demo` verbs.
#include "scenario.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "commands.h"
#include "errors.h"
#include "host.h"
#include "report.h"

namespace su55::tool {
namespace {

// Reading, with every error naming the place in the document.
class Reader {
 public:
  explicit Reader(std::string origin) : origin_(std::move(origin)) {}

  [[noreturn]] void fail(const std::string& where, const std::string& what) const {
    throw InputError(origin_ + ": " + where + ": " + what);
  }

  double number(const Json& j, const std::string& where) const {
    if (j.is_number()) return j.get<double>();
    if (j.is_string()) {
      try {
        return parse_real(j.get<std::string>(), "value");
      } catch (const InputError&) {
        fail(where, "'" + j.get<std::string>() + "' is not a number");
      }
    }
    fail(where, "expected a number, found " + std::string(j.type_name()));
  }

  double finite(const Json& j, const std::string& where) const {
    const double value = number(j, where);
    if (!std::isfinite(value)) fail(where, "expected a finite number");
    return value;
  }

  std::vector<double> numbers(const Json& j, const std::string& where) const {
    if (!j.is_array()) return {number(j, where)};
    if (j.size() > kMaxVectorValues)
      fail(where, "more than " + std::to_string(kMaxVectorValues) + " values");
    std::vector<double> values;
    for (std::size_t i = 0; i < j.size(); ++i)
      values.push_back(number(j[i], where + "[" + std::to_string(i) + "]"));
    return values;
  }

  std::string text(const Json& j, const std::string& where) const {
    if (!j.is_string()) fail(where, "expected a text, found " + std::string(j.type_name()));
    return j.get<std::string>();
  }

  const Json& object(const Json& j, const std::string& where) const {
    if (!j.is_object()) fail(where, "expected an object, found " + std::string(j.type_name()));
    return j;
  }

  // Refuses keys other than `allowed`, so that a misspelt key is not silently ignored.
  void only_keys(const Json& j, const std::string& where,
                 std::initializer_list<std::string_view> allowed) const {
    for (const auto& item : j.items())
      if (std::find(allowed.begin(), allowed.end(), item.key()) == allowed.end())
        fail(where, "unknown key '" + item.key() + "'");
  }

 private:
  std::string origin_;
};

struct Names {
  std::vector<std::string> instances;
  std::vector<const ProcedureSpec*> procedures;

  std::size_t instance(const Reader& r, const std::string& name, const std::string& where) const {
    const auto found = std::find(instances.begin(), instances.end(), name);
    if (found == instances.end()) r.fail(where, "no instance is named '" + name + "'");
    return static_cast<std::size_t>(found - instances.begin());
  }
};

// "instance.name" or "instance.name[k]" (k from 1): the instance, the rest and the element.
struct Reference {
  std::size_t instance;
  std::string member;
  std::optional<std::size_t> element;
};

Reference reference(const Reader& r, const Names& names, const std::string& text,
                    const std::string& where) {
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) r.fail(where, "'" + text + "' is not of the form instance.output");
  Reference ref{names.instance(r, text.substr(0, dot), where), text.substr(dot + 1), std::nullopt};
  if (const std::size_t open = ref.member.find('['); open != std::string::npos) {
    if (ref.member.back() != ']') r.fail(where, "'" + text + "': missing ']'");
    const std::string index = ref.member.substr(open + 1, ref.member.size() - open - 2);
    int k = 0;
    try {
      k = parse_code(index, "index");
    } catch (const InputError&) {
      r.fail(where, "'" + text + "': the index must be a whole number");
    }
    if (k < 1 || static_cast<std::size_t>(k) > kMaxVectorValues)
      r.fail(where, "'" + text + "': the index counts values from 1");
    ref.element = static_cast<std::size_t>(k - 1);
    ref.member.resize(open);
  }
  return ref;
}

std::size_t output_index(const Reader& r, const ProcedureSpec& p, const std::string& name,
                         const std::string& where) {
  for (std::size_t k = 0; k < p.outputs.size(); ++k)
    if (p.outputs[k].name == name) return k;
  std::string known;
  for (const ArgumentSpec& o : p.outputs)
    known += (known.empty() ? "" : ", ") + std::string(o.name);
  r.fail(where, std::string(p.name) + " has no output '" + name + "' (outputs: " + known + ")");
}

Source source(const Reader& r, const Names& names, const Json& j, ValueKind kind,
              const std::string& where) {
  Source s;
  if (kind == ValueKind::kText) {
    s.constant.text = r.text(j, where);
    return s;
  }
  if (j.is_string() && j.get<std::string>() == "time") {
    s.kind = Source::Kind::kTime;
    return s;
  }
  if (!j.is_object()) {
    s.constant.numbers = r.numbers(j, where);
    return s;
  }
  if (j.size() != 1) r.fail(where, "a function has exactly one of the keys step, linear, output");
  const std::string key = j.begin().key();
  const Json& body = j.begin().value();
  const std::string at = where + "." + key;
  if (key == "output") {
    const Reference ref = reference(r, names, r.text(body, at), at);
    s.kind = Source::Kind::kOutput;
    s.instance = ref.instance;
    s.output = output_index(r, *names.procedures[ref.instance], ref.member, at);
    s.element = ref.element;
    return s;
  }
  if (key != "step" && key != "linear")
    r.fail(where, "unknown function '" + key + "' (step, linear or output)");
  s.kind = key == "step" ? Source::Kind::kStep : Source::Kind::kLinear;
  if (!body.is_array() || body.empty()) r.fail(at, "expected a list of [time, value] points");
  for (std::size_t i = 0; i < body.size(); ++i) {
    const std::string point = at + "[" + std::to_string(i) + "]";
    if (!body[i].is_array() || body[i].size() != 2) r.fail(point, "expected [time, value]");
    const double time = r.finite(body[i][0], point + "[0]");
    if (!s.points.empty() && time < s.points.back().first)
      r.fail(point, "the times of the points must not decrease");
    s.points.emplace_back(time, r.numbers(body[i][1], point + "[1]"));
    if (s.points.back().second.size() != s.points.front().second.size())
      r.fail(point, "every point must carry as many values as the first");
  }
  return s;
}

AnswerSource answer_source(const Reader& r, const Names& names, const Json& j,
                           const std::string& where) {
  AnswerSource a;
  if (j.is_string() && j.get<std::string>() == "refuse") {
    a.kind = -1;
    return a;
  }
  r.object(j, where);
  r.only_keys(j, where, {"kind", "value"});
  if (j.contains("kind")) {
    const double kind = r.finite(j["kind"], where + ".kind");
    if (kind != std::trunc(kind) || std::fabs(kind) > 2147483647.0)
      r.fail(where + ".kind", "expected a 32-bit whole number");
    a.kind = static_cast<std::int32_t>(kind);
  }
  if (j.contains("value"))
    a.value = source(r, names, j["value"], ValueKind::kScalar, where + ".value");
  return a;
}

ColumnPlan column(const Reader& r, const Names& names, const Json& j, const std::string& where) {
  ColumnPlan c;
  std::string value;
  if (j.is_object()) {
    r.only_keys(j, where, {"label", "value"});
    if (!j.contains("value")) r.fail(where, "a column needs a value");
    value = r.text(j["value"], where + ".value");
    if (j.contains("label")) c.label = r.text(j["label"], where + ".label");
  } else {
    value = r.text(j, where);
  }
  const Reference ref = reference(r, names, value, where);
  const ProcedureSpec& p = *names.procedures[ref.instance];
  c.instance = ref.instance;
  c.element = ref.element;
  if (ref.member == "status") {
    c.what = ColumnPlan::What::kStatus;
  } else if (ref.member.starts_with("workspace.")) {
    c.what = ColumnPlan::What::kWorkspace;
    const std::string slot = ref.member.substr(10);
    const auto found = std::find_if(p.workspace.begin(), p.workspace.end(),
                                    [&](const SlotSpec& s) { return s.name == slot; });
    if (found == p.workspace.end())
      r.fail(where, std::string(p.name) + " has no workspace slot '" + slot + "'");
    c.index = static_cast<std::size_t>(found - p.workspace.begin());
  } else {
    c.index = output_index(r, p, ref.member, where);
  }
  return c;
}

// The values of a source at time t; outputs of other instances as they stand now.
std::vector<double> values_at(const Source& s, double t, double tolerance,
                              const std::vector<Instance>& instances) {
  switch (s.kind) {
    case Source::Kind::kConstant:
      return s.constant.numbers;
    case Source::Kind::kTime:
      return {t};
    case Source::Kind::kOutput: {
      const std::vector<double>& all = instances[s.instance].outputs()[s.output];
      if (!s.element) return all;
      if (*s.element >= all.size()) return {std::nan("")};
      return {all[*s.element]};
    }
    case Source::Kind::kStep: {
      std::size_t i = 0;
      while (i + 1 < s.points.size() && s.points[i + 1].first <= t + tolerance) ++i;
      return s.points[i].second;
    }
    case Source::Kind::kLinear: {
      if (t <= s.points.front().first) return s.points.front().second;
      if (t >= s.points.back().first) return s.points.back().second;
      std::size_t i = 0;
      while (s.points[i + 1].first < t) ++i;
      const auto& [t0, v0] = s.points[i];
      const auto& [t1, v1] = s.points[i + 1];
      if (t1 == t0) return v1;
      const double w = (t - t0) / (t1 - t0);
      std::vector<double> v(v0.size());
      for (std::size_t k = 0; k < v.size(); ++k) v[k] = v0[k] + w * (v1[k] - v0[k]);
      return v;
    }
  }
  return {};
}

// One instance's state after its call in one step.
struct Cell {
  bool called = false;
  std::vector<std::vector<double>> outputs;
  std::optional<std::int64_t> status;
  std::vector<double> workspace;
};

struct StepMessage {
  std::size_t step;
  double time;
  std::size_t instance;
  Message message;
};

struct RunResult {
  std::vector<double> times;
  std::vector<std::vector<Cell>> cells;  // [step][instance]
  std::vector<StepMessage> messages;
};

RunResult execute(const Scenario& scenario, Library& library) {
  std::vector<Instance> instances;
  for (const InstancePlan& plan : scenario.instances) {
    instances.emplace_back(library, *plan.procedure);
    instances.back().workspace() = plan.workspace;
    for (std::size_t k = 0; k < plan.outputs.size(); ++k)
      instances.back().outputs()[k] = plan.outputs[k];
  }
  const double tolerance = 1e-9 * scenario.step;
  auto scalar = [&](const Source& s, double t) {
    const std::vector<double> v = values_at(s, t, tolerance, instances);
    return v.empty() ? 0.0 : v.front();
  };
  RunResult run;
  for (std::size_t step = 0; step < scenario.steps; ++step) {
    const double t = scenario.start + static_cast<double>(step) * scenario.step;
    run.times.push_back(t);
    HostState& host = library.host();
    host.time = t;
    host.step = scenario.step;
    host.run_mode = scalar(scenario.run_mode, t);
    host.reset = scalar(scenario.reset, t);
    host.overrides.clear();
    for (const auto& [code, a] : scenario.answers)
      host.overrides[code] =
          Answer{a.kind, a.value ? std::optional(scalar(*a.value, t)) : std::nullopt};
    std::vector<Cell> row(instances.size());
    for (std::size_t i = 0; i < instances.size(); ++i) {
      const InstancePlan& plan = scenario.instances[i];
      bool due = true;
      if (!plan.at.empty())
        due = std::any_of(plan.at.begin(), plan.at.end(),
                          [&](double a) { return std::fabs(a - t) <= scenario.step / 2; });
      if (plan.from && t < *plan.from - tolerance) due = false;
      if (plan.until && t > *plan.until + tolerance) due = false;
      if (!due) continue;
      std::vector<InputValue> inputs;
      for (std::size_t k = 0; k < plan.inputs.size(); ++k) {
        InputValue v;
        if (plan.procedure->inputs[k].kind == ValueKind::kText)
          v.text = plan.inputs[k].constant.text;
        else
          v.numbers = values_at(plan.inputs[k], t, tolerance, instances);
        inputs.push_back(std::move(v));
      }
      CallResult result;
      try {
        result = instances[i].call(inputs, scalar(plan.call_type, t));
      } catch (const InputError& e) {
        throw InputError("instance '" + plan.name + "' at time " + format_exact(t) + ": " +
                         e.what());
      }
      row[i] = Cell{true, result.outputs, result.status, result.workspace};
      for (Message& m : result.messages) run.messages.push_back({step, t, i, std::move(m)});
    }
    run.cells.push_back(std::move(row));
  }
  return run;
}

// A column after expansion: vector outputs get one column per value.
struct Column {
  std::string label;
  ColumnPlan plan;
};

std::vector<Column> expand_columns(const Scenario& scenario, const RunResult& run) {
  std::vector<ColumnPlan> plans = scenario.columns;
  if (plans.empty()) {
    for (std::size_t i = 0; i < scenario.instances.size(); ++i) {
      for (std::size_t k = 0; k < scenario.instances[i].procedure->outputs.size(); ++k)
        plans.push_back(ColumnPlan{"", i, ColumnPlan::What::kOutput, k, std::nullopt});
      if (!scenario.instances[i].procedure->statuses.empty())
        plans.push_back(ColumnPlan{"", i, ColumnPlan::What::kStatus, 0, std::nullopt});
    }
  }
  std::vector<Column> columns;
  for (const ColumnPlan& plan : plans) {
    const InstancePlan& instance = scenario.instances[plan.instance];
    const ProcedureSpec& p = *instance.procedure;
    const std::string base = plan.label.empty() ? instance.name + "." : "";
    if (plan.what == ColumnPlan::What::kStatus) {
      columns.push_back({plan.label.empty() ? base + "status" : plan.label, plan});
      continue;
    }
    if (plan.what == ColumnPlan::What::kWorkspace) {
      columns.push_back(
          {plan.label.empty() ? base + std::string(p.workspace[plan.index].name) : plan.label,
           plan});
      continue;
    }
    const std::string name(p.outputs[plan.index].name);
    if (plan.element || p.outputs[plan.index].kind != ValueKind::kVector) {
      std::string label = plan.label;
      if (label.empty())
        label = base + name + (plan.element ? "[" + std::to_string(*plan.element + 1) + "]" : "");
      columns.push_back({label, plan});
      continue;
    }
    std::size_t length = 0;
    for (const auto& row : run.cells)
      if (row[plan.instance].called)
        length = std::max(length, row[plan.instance].outputs[plan.index].size());
    for (std::size_t e = 0; e < length; ++e) {
      ColumnPlan one = plan;
      one.element = e;
      columns.push_back(
          {(plan.label.empty() ? base + name : plan.label) + "[" + std::to_string(e + 1) + "]",
           one});
    }
  }
  return columns;
}

// The value of a column in one step, if there is one.
std::optional<double> cell_value(const Column& c, const std::vector<Cell>& row) {
  const Cell& cell = row[c.plan.instance];
  if (!cell.called) return std::nullopt;
  switch (c.plan.what) {
    case ColumnPlan::What::kStatus:
      if (!cell.status) return std::nullopt;
      return static_cast<double>(*cell.status);
    case ColumnPlan::What::kWorkspace:
      return cell.workspace[c.plan.index];
    case ColumnPlan::What::kOutput: {
      const std::vector<double>& values = cell.outputs[c.plan.index];
      const std::size_t e = c.plan.element.value_or(0);
      if (e >= values.size()) return std::nullopt;
      return values[e];
    }
  }
  return std::nullopt;
}

std::string cell_text(const Column& c, const std::vector<Cell>& row) {
  const std::optional<double> v = cell_value(c, row);
  if (!row[c.plan.instance].called) return "";
  if (!v) return "-";
  return format_short(*v);
}

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char ch : text) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return quoted + "\"";
}

std::string render_csv(const std::vector<Column>& columns, const RunResult& run) {
  std::string out = "step,time";
  for (const Column& c : columns) out += "," + csv_field(c.label);
  out += "\n";
  for (std::size_t s = 0; s < run.cells.size(); ++s) {
    out += std::to_string(s) + "," + format_exact(run.times[s]);
    for (const Column& c : columns) {
      const std::optional<double> v = cell_value(c, run.cells[s]);
      out += "," + (v ? format_exact(*v) : std::string());
    }
    out += "\n";
  }
  return out;
}

std::string render_text(const Scenario& scenario, const std::vector<Column>& columns,
                        const RunResult& run) {
  std::vector<std::string> header{"step", "time"};
  for (const Column& c : columns) header.push_back(c.label);
  TextTable table(header);
  for (std::size_t s = 0; s < run.cells.size(); ++s) {
    std::vector<std::string> row{std::to_string(s), format_short(run.times[s])};
    for (const Column& c : columns) row.push_back(cell_text(c, run.cells[s]));
    table.add(row);
  }
  std::string out;
  if (!scenario.title.empty()) out += scenario.title + "\n\n";
  out += table.render(0, true);
  if (run.messages.empty()) return out + "\nmessages: none\n";
  out += "\nmessages (code | line)\n";
  for (const StepMessage& m : run.messages) {
    const InstancePlan& instance = scenario.instances[m.instance];
    out += "  step " + std::to_string(m.step) + ", time " + format_short(m.time) + ", " +
           instance.name + " (" + std::string(instance.procedure->name) + "):\n";
    out += render_messages({m.message}, 4);
  }
  return out;
}

Json render_json(const Scenario& scenario, const std::vector<Column>& columns,
                 const RunResult& run) {
  Json doc;
  doc["title"] = scenario.title;
  Json labels = Json::array({"step", "time"});
  for (const Column& c : columns) labels.push_back(c.label);
  doc["columns"] = labels;
  doc["rows"] = Json::array();
  for (std::size_t s = 0; s < run.cells.size(); ++s) {
    Json row = Json::array({s, json_real(run.times[s])});
    for (const Column& c : columns) {
      const std::optional<double> v = cell_value(c, run.cells[s]);
      if (!v)
        row.push_back(nullptr);
      else if (c.plan.what == ColumnPlan::What::kStatus)
        row.push_back(static_cast<std::int64_t>(*v));
      else
        row.push_back(json_real(*v));
    }
    doc["rows"].push_back(row);
  }
  doc["messages"] = Json::array();
  for (const StepMessage& m : run.messages) {
    Json one = json_messages({m.message})[0];
    doc["messages"].push_back({{"step", m.step},
                               {"time", json_real(m.time)},
                               {"instance", scenario.instances[m.instance].name},
                               {"code", one["code"]},
                               {"lines", one["lines"]}});
  }
  return doc;
}

int run_scenario(const Scenario& scenario, const RunOptions& options, std::string& out) {
  Library library(options.library);
  const RunResult run = execute(scenario, library);
  const std::vector<Column> columns = expand_columns(scenario, run);
  if (!options.csv_file.empty()) {
    std::ofstream csv(options.csv_file, std::ios::binary);
    csv << render_csv(columns, run);
    csv.close();
    if (!csv) throw InputError("cannot write " + options.csv_file);
  }
  out = options.json ? render_json(scenario, columns, run).dump(2) + "\n"
                     : render_text(scenario, columns, run);
  return kExitSuccess;
}

}  // namespace

Scenario parse_scenario(const std::string& text, const std::string& origin) {
  const Reader r(origin);
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::parse_error& e) {
    std::string what = e.what();
    if (const std::size_t close = what.find("] ");
        what.starts_with("[json.") && close != std::string::npos)
      what = what.substr(close + 2);
    throw InputError(origin + ": " + what);
  }
  r.object(doc, "the document");
  r.only_keys(doc, "the document", {"title", "time", "host", "instances", "columns"});
  Scenario scenario;
  if (doc.contains("title")) scenario.title = r.text(doc["title"], "title");

  if (!doc.contains("time")) r.fail("the document", "missing 'time'");
  const Json& time = r.object(doc["time"], "time");
  r.only_keys(time, "time", {"start", "step", "steps"});
  if (time.contains("start")) scenario.start = r.finite(time["start"], "time.start");
  if (!time.contains("step") || !time.contains("steps")) r.fail("time", "needs 'step' and 'steps'");
  scenario.step = r.finite(time["step"], "time.step");
  if (!(scenario.step > 0)) r.fail("time.step", "must be greater than 0");
  const double steps = r.finite(time["steps"], "time.steps");
  if (steps != std::trunc(steps) || steps < 1 || steps > static_cast<double>(kMaxSteps))
    r.fail("time.steps", "must be a whole number from 1 to " + std::to_string(kMaxSteps));
  scenario.steps = static_cast<std::size_t>(steps);

  if (!doc.contains("instances") || !doc["instances"].is_array() || doc["instances"].empty())
    r.fail("instances", "expected a list of at least one instance");
  const Json& list = doc["instances"];
  Names names;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string where = "instances[" + std::to_string(i) + "]";
    r.object(list[i], where);
    if (!list[i].contains("name") || !list[i].contains("procedure"))
      r.fail(where, "an instance needs a name and a procedure");
    const std::string name = r.text(list[i]["name"], where + ".name");
    if (name.empty() || name.find_first_of(".[]") != std::string::npos)
      r.fail(where + ".name", "'" + name + "' must be non-empty without '.', '[' or ']'");
    if (std::find(names.instances.begin(), names.instances.end(), name) != names.instances.end())
      r.fail(where + ".name", "a second instance named '" + name + "'");
    names.instances.push_back(name);
    try {
      names.procedures.push_back(
          &find_procedure(r.text(list[i]["procedure"], where + ".procedure")));
    } catch (const InputError& e) {
      r.fail(where + ".procedure", e.what());
    }
  }

  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string where = "instances[" + std::to_string(i) + "] (" + names.instances[i] + ")";
    const Json& j = list[i];
    r.only_keys(j, where,
                {"name", "procedure", "inputs", "call_type", "workspace", "outputs", "at", "from",
                 "until"});
    InstancePlan plan;
    plan.name = names.instances[i];
    plan.procedure = names.procedures[i];
    const ProcedureSpec& p = *plan.procedure;
    const Json inputs = j.contains("inputs") ? j["inputs"] : Json::array();
    if (inputs.is_array()) {
      if (inputs.size() != p.inputs.size())
        r.fail(where + ".inputs",
               std::string(p.name) + " takes " + std::to_string(p.inputs.size()) + " inputs (" +
                   input_names(p) + "), " + std::to_string(inputs.size()) + " given");
      for (std::size_t k = 0; k < p.inputs.size(); ++k)
        plan.inputs.push_back(source(r, names, inputs[k], p.inputs[k].kind,
                                     where + ".inputs[" + std::to_string(k) + "]"));
    } else {
      r.object(inputs, where + ".inputs");
      for (const auto& item : inputs.items())
        if (std::none_of(p.inputs.begin(), p.inputs.end(),
                         [&](const ArgumentSpec& a) { return a.name == item.key(); }))
          r.fail(where + ".inputs", std::string(p.name) + " has no input '" + item.key() + "' (" +
                                        input_names(p) + ")");
      for (const ArgumentSpec& a : p.inputs) {
        const std::string key(a.name);
        if (!inputs.contains(key)) r.fail(where + ".inputs", "missing input '" + key + "'");
        plan.inputs.push_back(source(r, names, inputs[key], a.kind, where + ".inputs." + key));
      }
    }
    for (std::size_t k = 0; k < p.inputs.size(); ++k) {
      if (plan.inputs[k].kind != Source::Kind::kConstant) continue;
      try {
        check_input(p.inputs[k], plan.inputs[k].constant, p.name);
      } catch (const InputError& e) {
        r.fail(where + ".inputs", e.what());
      }
    }
    if (j.contains("call_type"))
      plan.call_type = source(r, names, j["call_type"], ValueKind::kScalar, where + ".call_type");
    else
      plan.call_type.constant.numbers = {0.0};
    plan.workspace.assign(p.workspace.size(), 0.0);
    if (j.contains("workspace")) {
      if (p.workspace.empty())
        r.fail(where + ".workspace", std::string(p.name) + " uses no workspace");
      plan.workspace = r.numbers(j["workspace"], where + ".workspace");
      if (plan.workspace.size() != p.workspace.size())
        r.fail(where + ".workspace", std::string(p.name) + " has " +
                                         std::to_string(p.workspace.size()) + " workspace slots");
    }
    if (j.contains("outputs")) {
      const Json& o = j["outputs"];
      if (!o.is_array() || o.size() != p.outputs.size())
        r.fail(where + ".outputs", "expected the starting values of the " +
                                       std::to_string(p.outputs.size()) + " outputs");
      for (std::size_t k = 0; k < o.size(); ++k)
        plan.outputs.push_back(r.numbers(o[k], where + ".outputs[" + std::to_string(k) + "]"));
    }
    if (j.contains("at")) {
      const Json& at = j["at"];
      if (!at.is_array()) r.fail(where + ".at", "expected a list of times");
      for (std::size_t k = 0; k < at.size(); ++k)
        plan.at.push_back(r.finite(at[k], where + ".at[" + std::to_string(k) + "]"));
    }
    if (j.contains("from")) plan.from = r.finite(j["from"], where + ".from");
    if (j.contains("until")) plan.until = r.finite(j["until"], where + ".until");
    scenario.instances.push_back(std::move(plan));
  }

  scenario.run_mode.constant.numbers = {0.0};
  scenario.reset.constant.numbers = {0.0};
  if (doc.contains("host")) {
    const Json& host = r.object(doc["host"], "host");
    r.only_keys(host, "host", {"run_mode", "reset", "answers"});
    if (host.contains("run_mode"))
      scenario.run_mode = source(r, names, host["run_mode"], ValueKind::kScalar, "host.run_mode");
    if (host.contains("reset"))
      scenario.reset = source(r, names, host["reset"], ValueKind::kScalar, "host.reset");
    if (host.contains("answers")) {
      const Json& answers = r.object(host["answers"], "host.answers");
      for (const auto& item : answers.items()) {
        const std::string where = "host.answers." + item.key();
        int code = 0;
        try {
          code = parse_code(item.key(), "request code");
        } catch (const InputError&) {
          r.fail(where, "'" + item.key() + "' is not a request code");
        }
        scenario.answers[code] = answer_source(r, names, item.value(), where);
      }
    }
  }

  if (doc.contains("columns")) {
    const Json& columns = doc["columns"];
    if (!columns.is_array()) r.fail("columns", "expected a list");
    for (std::size_t c = 0; c < columns.size(); ++c)
      scenario.columns.push_back(
          column(r, names, columns[c], "columns[" + std::to_string(c) + "]"));
  }
  return scenario;
}

int run_scenario_file(const RunOptions& options, std::string& out) {
  std::ifstream file(options.scenario_file, std::ios::binary);
  if (!file) throw InputError("cannot read scenario " + options.scenario_file);
  std::ostringstream text;
  text << file.rdbuf();
  return run_scenario(parse_scenario(text.str(), options.scenario_file), options, out);
}

int run_demo(const RunOptions& options, std::string& out) {
  if (options.print_scenario) {
    out = demo_scenario_text();
    return kExitSuccess;
  }
  return run_scenario(parse_scenario(demo_scenario_text(), "built-in demo scenario"), options, out);
}

}  // namespace su55::tool
