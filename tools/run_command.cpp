// Running a scenario against the library, and the `run` and `demo` verbs. Each step's row goes
// to its destinations as soon as the step is done; the run keeps only the instances' current
// state, so its memory does not depend on the number of steps, and every function of time keeps
// its place in its points, so the time a run takes is linear in steps and points.
#include <cmath>

#include "commands.h"
#include "errors.h"
#include "host.h"
#include "output.h"
#include "row_output.h"
#include "scenario.h"

namespace su55::tool {
namespace {

// The values of a source at time t; outputs of other instances as they stand now.
std::vector<double> values_at(Source& s, double t, double tolerance,
                              const std::vector<Instance>& instances) {
  // The callback looks into the instances at the moment of evaluation, so what a source sees
  // depends on which instances have been called already.
  return source_values(s, t, tolerance,
                       [&](std::size_t instance, std::size_t output) -> const std::vector<double>& {
                         return instances[instance].outputs()[output];
                       });
}

// One instance's state after its call in the current step.
struct LastCall {
  // result is not cleared in a step without a call, so called must be tested before result is
  // used.
  bool called = false;
  CallResult result;
};

// Tests run from the outside in: no call gives a blank cell, then a missing status or an unwritten
// element gives its mark, and only after that is a value read.
Cell cell_of(const ColumnPlan& c, const LastCall& last) {
  Cell cell;
  if (!last.called) return cell;  // not called
  const CallResult& r = last.result;
  switch (c.what) {
    case ColumnPlan::What::kStatus:
      if (!r.status) return {Cell::Mark::kStatusNotSet, 0};
      return {Cell::Mark::kValue, static_cast<double>(*r.status)};
    case ColumnPlan::What::kWorkspace:
      return {Cell::Mark::kValue, r.workspace[c.index]};
    case ColumnPlan::What::kOutput:
      if (!r.written[c.index][c.element]) return {Cell::Mark::kNotWritten, 0};
      return {Cell::Mark::kValue, r.outputs[c.index][c.element]};
  }
  return cell;
}

// Takes the scenario by value because its sources must be mutable to be evaluated. Within a step
// the order is host state, due instances in list order, then one row.
int run_scenario(Scenario scenario, const RunOptions& options) {
  const bool csv_to_standard_output = options.csv_file && *options.csv_file == "-";
  if (csv_to_standard_output && options.json)
    throw InputError("--csv - and --json would both write standard output; name a file for one");

  // Everything that can fail before the first row does: the library, its procedures, the file.
  Library library(options.library);
  std::vector<Instance> instances;
  // Starting workspace and outputs are set before any step, so a source that refers to an instance
  // not yet called reads the planned values.
  for (const InstancePlan& plan : scenario.instances) {
    instances.emplace_back(library, *plan.procedure);
    instances.back().workspace() = plan.workspace;
    for (std::size_t k = 0; k < plan.outputs.size(); ++k)
      instances.back().outputs()[k] = plan.outputs[k];
  }
  std::unique_ptr<Output> csv_file;
  // Opened before the first call, so a bad target ends the command before any step runs. Declared
  // ahead of the writers, which refer to it, so it is destroyed after them.
  if (options.csv_file && !csv_to_standard_output) csv_file = open_output(*options.csv_file);
  Output& out = standard_output();

  RowLayout layout{"step", "time", {}, {}};
  for (const ColumnPlan& c : scenario.columns) {
    layout.labels.push_back(c.label);
    layout.integral.push_back(c.what == ColumnPlan::What::kStatus);
  }
  std::vector<std::unique_ptr<RowWriter>> writers;
  if (options.json)
    writers.push_back(json_writer(out, layout, Json{{"title", scenario.title}}));
  else if (csv_to_standard_output)
    writers.push_back(csv_writer(out, layout));
  else
    writers.push_back(table_writer(out, layout, scenario.title));
  if (csv_file) writers.push_back(csv_writer(*csv_file, layout));

  // Scales with the step: a step of 0.01 gives 1e-11.
  const double tolerance = 1e-9 * scenario.step;
  auto scalar = [&](Source& s, double t) {
    const std::vector<double> v = values_at(s, t, tolerance, instances);
    return v.empty() ? 0.0 : v.front();
  };
  std::vector<LastCall> last(instances.size());
  std::vector<std::size_t> at_cursor(instances.size(), 0);
  std::vector<Cell> cells(scenario.columns.size());
  std::vector<InputValue> inputs;
  std::string stopped;
  // stopped is tested only between steps, so after a status 4 the remaining due instances are
  // still called and the step's row is still written.
  for (std::size_t step = 0; step < scenario.steps && stopped.empty(); ++step) {
    const double t = step_time(scenario, step);
    HostState& host = library.host();
    host.time = t;
    host.step = scenario.step;
    // Evaluated before this step's calls, so a run mode, reset or answer that refers to outputs
    // sees them as the previous step left them.
    host.run_mode = scalar(scenario.run_mode, t);
    host.reset = scalar(scenario.reset, t);
    host.overrides.clear();
    // An answer without a source is passed with no value, not as zero.
    for (auto& [code, a] : scenario.answers)
      host.overrides[code] =
          Answer{a.kind, a.value ? std::optional(scalar(*a.value, t)) : std::nullopt};
    for (std::size_t i = 0; i < instances.size(); ++i) {
      InstancePlan& plan = scenario.instances[i];
      last[i].called = instance_due(scenario, plan, t, at_cursor[i]);
      if (!last[i].called) continue;
      inputs.resize(plan.inputs.size());
      for (std::size_t k = 0; k < plan.inputs.size(); ++k) {
        if (plan.procedure->inputs[k].kind == ValueKind::kText)
          inputs[k].text = plan.inputs[k].constant.text;
        else
          inputs[k].numbers = values_at(plan.inputs[k], t, tolerance, instances);
      }
      last[i].result = instances[i].call(inputs, scalar(plan.call_type, t));
      for (const Message& m : last[i].result.messages)
        for (auto& w : writers)
          w->message(step, t, plan.name, std::string(plan.procedure->name), m);
      // A status that was not set does not compare equal to 4. Testing stopped.empty() keeps the
      // report on the first such instance of the step.
      if (options.stop_on_error && last[i].result.status == 4 && stopped.empty())
        stopped = "instance '" + plan.name + "' (" + std::string(plan.procedure->name) +
                  ") set status 4 at step " + std::to_string(step) + ", time " + format_exact(t) +
                  ": the run stops there (--stop-on-error)";
    }
    // Filled after all calls, so the columns show the same step whatever their order.
    for (std::size_t c = 0; c < scenario.columns.size(); ++c)
      cells[c] = cell_of(scenario.columns[c], last[scenario.columns[c].instance]);
    for (auto& w : writers) w->row(step, t, cells);
  }
  // Writers go first, as they may still hold rows and messages. The outputs are finished before
  // StatusStop is thrown, so a stopped run still delivers its rows and its CSV file.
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
