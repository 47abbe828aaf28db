// Scenarios: named procedure instances called step by step over simulated time, with inputs
// that are constants or functions of time, read from JSON.
#ifndef SU55_TOOLS_SCENARIO_H
#define SU55_TOOLS_SCENARIO_H

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "text_table.h"
#include "values.h"

namespace su55::tool {

class Instance;

// A value as a function of time.
struct Source {
  enum class Kind { kConstant, kStep, kLinear, kTime, kOutput } kind = Kind::kConstant;
  InputValue constant;
  std::vector<std::pair<double, std::vector<double>>> points;  // kStep, kLinear: (time, values)
  std::size_t instance = 0, output = 0;                        // kOutput
  std::optional<std::size_t> element;                          // kOutput: one value, from 0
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
  std::vector<std::vector<double>> outputs;  // starting values of the output variables
  std::vector<double> at;                    // called only at these times, when not empty
  std::optional<double> from, until;         // called only within these times
};

// What a table column shows.
struct ColumnPlan {
  std::string label;  // empty: made from the instance and output names
  std::size_t instance = 0;
  enum class What { kOutput, kStatus, kWorkspace } what = What::kOutput;
  std::size_t index = 0;               // output argument or workspace slot
  std::optional<std::size_t> element;  // one value of a vector output, from 0
};

struct Scenario {
  std::string title;
  double start = 0, step = 1;
  std::size_t steps = 1;
  Source run_mode, reset;
  std::map<int, AnswerSource> answers;
  std::vector<InstancePlan> instances;
  std::vector<ColumnPlan> columns;  // empty: every output and status of every instance
};

inline constexpr std::size_t kMaxSteps = 1000000;

// Reads a scenario; `origin` names the file in error messages. Throws InputError with the line
// and column of a JSON syntax error, or the place in the document of any other error.
Scenario parse_scenario(const std::string& text, const std::string& origin);

}  // namespace su55::tool

#endif  // SU55_TOOLS_SCENARIO_H
