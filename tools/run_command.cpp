// Running a scenario against the library, and the `run` and `demo` verbs. Each step's row goes
// to its destinations as soon as the step is done; the run keeps only the instances' current
// state, so its memory does not depend on the number of steps, and every function of time keeps
// its place in its points, so the time a run takes is linear in steps and points.
#include <array>
#include <cmath>
#include <span>

#include "commands.h"
#include "errors.h"
#include "host.h"
#include "output.h"
#include "row_output.h"
#include "scenario.h"

namespace su55::tool {
namespace {

// One instance of the run: its plan, the procedure instance with its argument list laid out for
// the plan's input lengths, and the derivative elements its columns show.
struct RunInstance {
  InstancePlan* plan;
  Instance instance;
  bool called = false;
  std::size_t at_cursor = 0;
};

// The plan fixes every input's length and checks every text, so the argument list is laid out
// once and nothing is checked again at the calls.
std::vector<RunInstance> prepare_instances(Library& library, Scenario& scenario) {
  std::vector<RunInstance> instances;
  instances.reserve(scenario.instances.size());
  for (InstancePlan& plan : scenario.instances) {
    RunInstance& r = instances.emplace_back(RunInstance{&plan, Instance(library, *plan.procedure)});
    std::array<std::size_t, catalogue::kMaxArguments> lengths{};
    for (std::size_t k = 0; k < plan.inputs.size(); ++k) lengths[k] = plan.inputs[k].length;
    r.instance.prepare(lengths);
    r.instance.workspace() = plan.workspace;
    for (std::size_t k = 0; k < plan.outputs.size(); ++k) r.instance.outputs()[k] = plan.outputs[k];
  }
  for (ColumnPlan& c : scenario.columns)
    if (c.what == ColumnPlan::What::kDerivative) {
      Instance& instance = instances[c.instance].instance;
      c.matrix_element = derivative_element(instance.layout(), c);
      instance.watch_derivative(c.matrix_element);
    }
  return instances;
}

Cell cell_of(const ColumnPlan& c, const RunInstance& r) {
  if (!r.called) return {};  // not called
  const Instance& i = r.instance;
  switch (c.what) {
    case ColumnPlan::What::kStatus:
      if (!i.status()) return {Cell::Mark::kStatusNotSet, 0};
      return {Cell::Mark::kValue, static_cast<double>(*i.status())};
    case ColumnPlan::What::kWorkspace:
      return {Cell::Mark::kValue, i.workspace()[c.index]};
    case ColumnPlan::What::kOutput:
      if (!i.written(c.index, c.element)) return {Cell::Mark::kNotWritten, 0};
      return {Cell::Mark::kValue, i.outputs()[c.index][c.element]};
    case ColumnPlan::What::kDerivative: {
      const std::optional<double> d = i.derivative(c.matrix_element);
      if (!d) return {Cell::Mark::kNotWritten, 0};
      return {Cell::Mark::kValue, *d};
    }
  }
  return {};
}

int run_scenario(Scenario scenario, const RunOptions& options) {
  const bool csv_to_standard_output = options.csv_file && *options.csv_file == "-";
  if (csv_to_standard_output && options.json)
    throw InputError("--csv - and --json would both write standard output; name a file for one");

  // Everything that can fail before the first row does: the library, its procedures, the file.
  Library library(options.library);
  library.options().recording = false;  // a run shows no requests
  std::vector<RunInstance> instances = prepare_instances(library, scenario);
  std::unique_ptr<Output> csv_file;
  if (options.csv_file && !csv_to_standard_output) csv_file = open_output(*options.csv_file);
  Output& out = standard_output();

  RowLayout layout{"step", "time", {}, {}};
  for (const ColumnPlan& c : scenario.columns) {
    layout.labels.push_back(c.label);
    layout.integral.push_back(c.what == ColumnPlan::What::kStatus);
  }
  Json header{{"title", scenario.title}};
  if (!scenario.time_unit.empty()) header["time_unit"] = scenario.time_unit;
  std::vector<std::unique_ptr<RowWriter>> writers;
  if (options.json)
    writers.push_back(json_writer(out, layout, std::move(header)));
  else if (csv_to_standard_output)
    writers.push_back(csv_writer(out, layout));
  else
    writers.push_back(table_writer(out, layout, scenario.title));
  if (csv_file) writers.push_back(csv_writer(*csv_file, layout));

  const double tolerance = 1e-9 * scenario.step;
  auto output_of = [&](std::size_t instance, std::size_t output) -> const std::vector<double>& {
    return instances[instance].instance.outputs()[output];
  };
  auto scalar = [&](Source& s, double t) {
    double value = 0;
    source_fill(s, t, tolerance, output_of, std::span<double>(&value, 1));
    return value;
  };
  // The answers to request codes keep their places; only their values follow the time.
  HostState& host = library.host();
  host.step = scenario.step;
  host.overrides.clear();
  for (auto& [code, a] : scenario.answers) host.overrides[code] = Answer{a.kind, std::nullopt};
  std::vector<Cell> cells(scenario.columns.size());
  std::vector<Message> messages;
  std::string stopped;
  for (std::size_t step = 0; step < scenario.steps && stopped.empty(); ++step) {
    const double t = step_time(scenario, step);
    host.time = t;
    host.run_mode = scalar(scenario.run_mode, t);
    host.reset = scalar(scenario.reset, t);
    for (auto& [code, a] : scenario.answers)
      host.overrides[code].value = a.value ? std::optional(scalar(*a.value, t)) : std::nullopt;
    for (RunInstance& r : instances) {
      InstancePlan& plan = *r.plan;
      r.called = instance_due(scenario, plan, t, r.at_cursor);
      if (!r.called) continue;
      for (std::size_t k = 0; k < plan.inputs.size(); ++k) {
        if (plan.procedure->inputs[k].kind == ValueKind::kText)
          r.instance.set_text(k, plan.inputs[k].constant.text);
        else
          source_fill(plan.inputs[k], t, tolerance, output_of, r.instance.input(k));
      }
      r.instance.call_prepared(scalar(plan.call_type, t));
      if (!library.printer().empty()) {
        messages = library.printer().take();
        for (const Message& m : messages)
          for (auto& w : writers)
            w->message(step, t, plan.name, std::string(plan.procedure->name), m);
      }
      if (options.stop_on_error && r.instance.status() == 4 && stopped.empty())
        stopped = "instance '" + plan.name + "' (" + std::string(plan.procedure->name) +
                  ") set status 4 at step " + std::to_string(step) + ", time " + format_exact(t) +
                  ": the run stops there (--stop-on-error)";
    }
    for (std::size_t c = 0; c < scenario.columns.size(); ++c)
      cells[c] = cell_of(scenario.columns[c], instances[scenario.columns[c].instance]);
    for (auto& w : writers) w->row(step, t, cells);
  }
  for (auto& w : writers) w->finish();
  if (csv_file) csv_file->finish();
  out.finish();
  if (!stopped.empty()) throw StatusStop(stopped);
  return kExitSuccess;
}

}  // namespace

// With check_only the scenario is parsed but run_scenario is not entered; out receives a one-line
// summary and is left untouched otherwise.
int run_scenario_file(const RunOptions& options, std::string& out) {
  const std::string text = read_input(options.scenario_file, "scenario");
  const std::string origin =
      options.scenario_file == "-" ? "standard input" : options.scenario_file;
  Scenario scenario = parse_scenario(text, origin);
  if (options.check_only) {
    auto count = [](std::size_t n, const char* one, const char* many) {
      return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    // The last time is that of index steps - 1, so there must be at least one step. count picks
    // the word: 1 gives "1 step", 5 gives "5 steps".
    out = origin +
          ": reads and plans: " + count(scenario.instances.size(), "instance", "instances") + ", " +
          count(scenario.steps, "step", "steps") + " (" + format_exact(scenario.start) + " to " +
          format_exact(step_time(scenario, scenario.steps - 1)) + ", every " +
          format_exact(scenario.step) + "), " +
          count(scenario.columns.size(), "column", "columns") + "\n";
    return kExitSuccess;
  }
  return run_scenario(std::move(scenario), options);
}

// Feeds the built-in text through the same parser and run as a file, or with print_scenario writes
// that text and runs nothing.
int run_demo(const RunOptions& options) {
  if (options.print_scenario) {
    Output& out = standard_output();
    out.write(demo_scenario_text());
    out.finish();
    return kExitSuccess;
  }
  return run_scenario(parse_scenario(demo_scenario_text(), "built-in demo scenario"), options);
}

}  // namespace su55::tool
