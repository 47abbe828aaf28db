// Scenarios: named procedure instances called step by step over simulated time, with inputs
// that are constants or functions of time, read from JSON into a run plan. Reading checks
// everything that can be known before the library is loaded: every size, every reference and
// every selection of steps, so that a plan that reads runs to its end.
#ifndef SU55_TOOLS_SCENARIO_H
#define SU55_TOOLS_SCENARIO_H

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalogue.h"
#include "json_reader.h"
#include "layout.h"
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
  enum class What { kOutput, kStatus, kWorkspace, kDerivative } what = What::kOutput;
  std::size_t index = 0;    // output argument or workspace slot
  std::size_t element = 0;  // the value of the output argument, from 0
  // kDerivative: the derivative of that output value with respect to value `input_element`
  // (from 0) of input argument `input`.
  std::size_t input = 0, input_element = 0;
  std::size_t matrix_element = 0;  // kDerivative: its element in the matrix, set by the run
};

struct Scenario {
  std::string title;
  std::string time_unit;  // the unit of the times, when the scenario names one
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

// The element (from 0, column-major) of the derivative matrix that a derivative column shows, in
// the layout of its instance's argument list.
std::size_t derivative_element(const catalogue::Layout& layout, const ColumnPlan& column);

// The time of step k.
double step_time(const Scenario& scenario, std::size_t k);
// Whether an instance is called at the step at time t (from its `at`, `from` and `until`), for
// steps visited in order: `cursor` starts at 0 and belongs to the caller.
bool instance_due(const Scenario& scenario, const InstancePlan& plan, double t,
                  std::size_t& cursor);

// The values of a source at time t, for times that never decrease (the source keeps its place in
// its points), written into `out`: at most out.size() of them, without allocating. Gives how many
// values the source has at t; a plan that reads gives each source `length` values, whatever the
// time. `output_of(instance, output)` gives an output variable's current values.
template <typename OutputOf>
std::size_t source_fill(Source& s, double t, double tolerance, OutputOf&& output_of,
                        std::span<double> out) {
  auto put = [&](const double* values, std::size_t n) {
    std::copy_n(values, std::min(n, out.size()), out.begin());
    return n;
  };
  switch (s.kind) {
    case Source::Kind::kConstant:
      return put(s.constant.numbers.data(), s.constant.numbers.size());
    case Source::Kind::kTime:
      return put(&t, 1);
    case Source::Kind::kOutput: {
      const std::vector<double>& all = output_of(s.instance, s.output);
      if (!s.element) return put(all.data(), all.size());
      return put(&all[*s.element], 1);
    }
    case Source::Kind::kStep: {
      while (s.cursor + 1 < s.points.size() && s.points[s.cursor + 1].first <= t + tolerance)
        ++s.cursor;
      const std::vector<double>& v = s.points[s.cursor].second;
      return put(v.data(), v.size());
    }
    case Source::Kind::kLinear: {
      const std::vector<double>& front = s.points.front().second;
      if (t <= s.points.front().first) return put(front.data(), front.size());
      const std::vector<double>& back = s.points.back().second;
      if (t >= s.points.back().first) return put(back.data(), back.size());
      while (s.points[s.cursor + 1].first < t) ++s.cursor;
      const auto& [t0, v0] = s.points[s.cursor];
      const auto& [t1, v1] = s.points[s.cursor + 1];
      if (t1 == t0) return put(v1.data(), v1.size());
      const double w = (t - t0) / (t1 - t0);
      for (std::size_t k = 0; k < v0.size() && k < out.size(); ++k)
        out[k] = v0[k] + w * (v1[k] - v0[k]);
      return v0.size();
    }
  }
  return 0;
}

// The same values as a vector of their own, all of them: a source that has more than its
// `length` values at t is read again into a vector of that many (at the same time, which keeps
// its place in its points).
template <typename OutputOf>
std::vector<double> source_values(Source& s, double t, double tolerance, OutputOf&& output_of) {
  std::vector<double> values(s.length);
  const std::size_t n = source_fill(s, t, tolerance, output_of, values);
  values.resize(n);
  if (n > s.length) source_fill(s, t, tolerance, output_of, values);
  return values;
}

}  // namespace su55::tool

#endif  // SU55_TOOLS_SCENARIO_H
