// Scenarios: named procedure instances called step by step over simulated time, with inputs
// that are constants or functions of time, read from JSON into a run plan. Reading checks
// everything that can be known before the library is loaded: every size, every reference and
// every selection of steps, so that a plan that reads runs to its end.
#ifndef SU55_TOOLS_SCENARIO_H
#define SU55_TOOLS_SCENARIO_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "json_reader.h"
#include "values.h"

namespace su55::tool {

// A value as a function of time.
struct Source {
  enum class Kind { kConstant, kStep, kLinear, kTime, kOutput } kind = Kind::kConstant;
  InputValue constant;
  std::vector<std::pair<double, std::vector<double>>> points;  // kStep, kLinear: (time, values)
  std::size_t instance = 0, output = 0;                        // kOutput
  std::optional<std::size_t> element;                          // kOutput: one value, from 0
  std::size_t length = 1;  // how many values it gives (the length of a text's value: 1)
  TextPosition at;         // where it is written
  std::size_t cursor = 0;  // kStep, kLinear: the run's current point; times only increase
};

struct AnswerSource {
  std::int32_t kind = 2;
  std::optional<Source> value;
};

struct InstancePlan {
  std::string name;
  const ProcedureSpec* procedure = nullptr;
  std::vector<Source> inputs;
  Source call_type;
  std::vector<double> workspace;
  std::vector<std::size_t> output_lengths;   // values of each output argument, for every call
  std::vector<std::vector<double>> outputs;  // starting values of the output variables
  std::vector<double> at;                    // called only at these times (sorted), when not empty
  std::optional<double> from, until;         // called only within these times
};

// What one table column shows.
struct ColumnPlan {
  std::string label;
  std::size_t instance = 0;
  enum class What { kOutput, kStatus, kWorkspace } what = What::kOutput;
  std::size_t index = 0;    // output argument or workspace slot
  std::size_t element = 0;  // the value of the output argument, from 0
};

struct Scenario {
  std::string title;
  double start = 0, step = 1;
  std::size_t steps = 1;
  Source run_mode, reset;
  std::map<int, AnswerSource> answers;
  std::vector<InstancePlan> instances;
  std::vector<ColumnPlan> columns;  // one per value shown, labels made
};

inline constexpr std::size_t kMaxSteps = 1000000;

// Reads a scenario; `origin` names the file in error messages. Throws InputError
// "ORIGIN: line L, column C: PLACE: WHAT" for the first error.
Scenario parse_scenario(const std::string& text, const std::string& origin);

// The time of step k.
double step_time(const Scenario& scenario, std::size_t k);
// Whether an instance is called at the step at time t (from its `at`, `from` and `until`), for
// steps visited in order: `cursor` starts at 0 and belongs to the caller.
bool instance_due(const Scenario& scenario, const InstancePlan& plan, double t,
                  std::size_t& cursor);

}  // namespace su55::tool

#endif  // SU55_TOOLS_SCENARIO_H
