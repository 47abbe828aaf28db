// Fuzz target: scenario text through reading and planning, as the su55 command reads a scenario
// before it loads the library. Any text either gives a run plan that can run to its end or
// exactly one error line; nothing crashes, hangs, throws anything else or grows without bound.
//
// A plan is checked against every promise the runner relies on: every reference leads to an
// instance, output, value or slot that exists, every input has the number of values its
// procedure takes, every output's starting values have the output's length, every instance is
// called at least once, and a dry run of the steps (each function of time evaluated as the
// runner does, with output variables of the planned lengths) gives each input exactly the
// planned number of values.
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "errors.h"
#include "fuzz_support.h"
#include "scenario.h"

namespace {

using namespace su55::tool;

// Steps of the dry run at most, and its instance calls at most, so that each input stays fast.
constexpr std::size_t kDryRunSteps = 2000;
// Both limits are counts for the whole scenario, not per instance: 2000 steps with 10 instances
// just fit, since 2000 * 10 = 20000.
constexpr std::size_t kDryRunCalls = 20000;

// Tests one source against the scenario it refers into. Only the plan's own data is examined here;
// nothing is evaluated at a time, which is left to the dry run in check_plan.
void check_source(const Scenario& scenario, const Source& s) {
  switch (s.kind) {
    case Source::Kind::kConstant:
      // An empty number list passes whatever the length says, so a constant holding only text is
      // not compared here; check_plan tests text inputs itself.
      SU55_FUZZ_CHECK(s.constant.numbers.empty() || s.length == s.constant.numbers.size(),
                      "a constant has its planned length");
      break;
    case Source::Kind::kTime:
      SU55_FUZZ_CHECK(s.length == 1, "the time is one value");
      break;
    case Source::Kind::kStep:
    case Source::Kind::kLinear:
      SU55_FUZZ_CHECK(!s.points.empty(), "a function of time has points");
      // Equal neighbouring times are accepted, so points at 0, 5, 5 pass while 0, 5, 4 fail.
      // Testing k == 0 first keeps k - 1 from wrapping round on the first point.
      for (std::size_t k = 0; k < s.points.size(); ++k) {
        SU55_FUZZ_CHECK(std::isfinite(s.points[k].first), "point times are finite");
        SU55_FUZZ_CHECK(k == 0 || s.points[k - 1].first <= s.points[k].first,
                        "point times do not decrease");
        SU55_FUZZ_CHECK(s.points[k].second.size() == s.length, "every point has the length");
      }
      break;
    case Source::Kind::kOutput: {
      // This has to hold before the next line takes a reference into the instances, just as the
      // output index is tested before it selects a length.
      SU55_FUZZ_CHECK(s.instance < scenario.instances.size(), "an output of an instance");
      const InstancePlan& from = scenario.instances[s.instance];
      SU55_FUZZ_CHECK(s.output < from.output_lengths.size(), "an output that exists");
      const std::size_t length = from.output_lengths[s.output];
      // With an element chosen, the source is a single value and the index counts from 0: an
      // output of length 3 allows 0, 1 and 2. Without one, the source is the output in full.
      if (s.element) {
        SU55_FUZZ_CHECK(*s.element < length, "a value of the output that exists");
        SU55_FUZZ_CHECK(s.length == 1, "one value of an output is one value");
      } else {
        SU55_FUZZ_CHECK(s.length == length, "a whole output has the output's length");
      }
      break;
    }
  }
}

// The order matters: counts are compared before the loops that index by them, and references are
// proved valid before the dry run follows them through output_of.
void check_plan(Scenario& scenario) {
  SU55_FUZZ_CHECK(scenario.steps >= 1 && scenario.steps <= kMaxSteps, "steps within range");
  SU55_FUZZ_CHECK(
      std::isfinite(scenario.start) && std::isfinite(scenario.step) && scenario.step > 0,
      "a finite start and a positive step");
  // A finite start and step do not ensure this. Starting at 0 with a step of 1e308, the third step
  // would lie near 2e308, beyond what a double can hold.
  SU55_FUZZ_CHECK(std::isfinite(step_time(scenario, scenario.steps - 1)),
                  "the last step's time is finite");
  SU55_FUZZ_CHECK(!scenario.instances.empty(), "at least one instance");
  for (const InstancePlan& plan : scenario.instances) {
    const ProcedureSpec& p = *plan.procedure;
    // The loops below run over the procedure's arguments but index the plan's vectors, so unequal
    // counts would read past their ends.
    SU55_FUZZ_CHECK(plan.inputs.size() == p.inputs.size(), "one source per input");
    SU55_FUZZ_CHECK(
        plan.output_lengths.size() == p.outputs.size() && plan.outputs.size() == p.outputs.size(),
        "lengths and starting values per output");
    SU55_FUZZ_CHECK(plan.workspace.size() == p.workspace.size(), "one value per workspace slot");
    for (std::size_t k = 0; k < p.inputs.size(); ++k) {
      const Source& s = plan.inputs[k];
      check_source(scenario, s);
      switch (p.inputs[k].kind) {
        case ValueKind::kText:
          // A text's planned length is not tested, because the limit that counts is on its
          // characters. Text inputs are also left out of the dry run.
          SU55_FUZZ_CHECK(s.kind == Source::Kind::kConstant &&
                              s.constant.text.size() <= kTextCharacters &&
                              s.constant.text.find('\0') == std::string::npos,
                          "a text input is a constant text of at most 40 characters");
          break;
        case ValueKind::kScalar:
          SU55_FUZZ_CHECK(s.length == 1, "a scalar input is one value");
          break;
        case ValueKind::kVector:
          SU55_FUZZ_CHECK(s.length >= 1 && s.length <= kMaxVectorValues,
                          "a vector input has 1 to 4096 values");
          break;
      }
    }
    for (std::size_t k = 0; k < p.outputs.size(); ++k) {
      SU55_FUZZ_CHECK(plan.outputs[k].size() == plan.output_lengths[k],
                      "starting values have the output's length");
      // Input numbers count from 1 here, and 0 means the output is a single value. A 2 therefore
      // compares the output's length with inputs[1].
      const int follows = p.outputs[k].length_of_input;
      SU55_FUZZ_CHECK(follows == 0 ? plan.output_lengths[k] == 1
                                   : plan.output_lengths[k] ==
                                         plan.inputs[static_cast<std::size_t>(follows - 1)].length,
                      "an output has the length its procedure gives it");
    }
    // Zero means that no two inputs are tied together; otherwise both numbers count from 1, hence
    // the subtraction.
    if (p.same_length_first != 0)
      SU55_FUZZ_CHECK(plan.inputs[static_cast<std::size_t>(p.same_length_first - 1)].length ==
                          plan.inputs[static_cast<std::size_t>(p.same_length_second - 1)].length,
                      "inputs that must agree in length agree");
    check_source(scenario, plan.call_type);
    SU55_FUZZ_CHECK(plan.call_type.length == 1, "a call type is one value");
    // Starting at 1 lets an empty or one-element list pass, and repeated times are accepted.
    for (std::size_t k = 1; k < plan.at.size(); ++k)
      SU55_FUZZ_CHECK(plan.at[k - 1] <= plan.at[k], "at times are sorted");
    // Either end may be absent, in which case there is nothing to compare; equal ends are
    // accepted.
    SU55_FUZZ_CHECK(!plan.from || !plan.until || *plan.from <= *plan.until,
                    "from is not after until");
  }
  for (const Source* s : {&scenario.run_mode, &scenario.reset}) {
    check_source(scenario, *s);
    SU55_FUZZ_CHECK(s->length == 1, "a host value is one value");
  }
  // An answer may carry no value, and then there is no source to check.
  for (const auto& [code, answer] : scenario.answers)
    if (answer.value) {
      check_source(scenario, *answer.value);
      SU55_FUZZ_CHECK(answer.value->length == 1, "an answer is one value");
    }
  for (const ColumnPlan& c : scenario.columns) {
    SU55_FUZZ_CHECK(c.instance < scenario.instances.size(), "a column of an instance");
    const InstancePlan& plan = scenario.instances[c.instance];
    switch (c.what) {
      case ColumnPlan::What::kOutput:
        SU55_FUZZ_CHECK(
            c.index < plan.output_lengths.size() && c.element < plan.output_lengths[c.index],
            "a column shows a value that exists");
        break;
      case ColumnPlan::What::kWorkspace:
        SU55_FUZZ_CHECK(c.index < plan.workspace.size(), "a column shows a slot that exists");
        break;
      case ColumnPlan::What::kDerivative: {
        SU55_FUZZ_CHECK(
            c.index < plan.output_lengths.size() && c.element < plan.output_lengths[c.index] &&
                c.input < plan.inputs.size() && c.input_element < plan.inputs[c.input].length,
            "a derivative column shows an element that exists");
        // Must follow the bounds check above, since it indexes the procedure's inputs with
        // c.input.
        SU55_FUZZ_CHECK(plan.procedure->writes_derivatives() &&
                            plan.procedure->inputs[c.input].kind != ValueKind::kText,
                        "a derivative column shows a derivative the procedure writes");
        // The array has room for the largest argument count; entries past this procedure's inputs
        // stay 0.
        std::array<std::size_t, su55::catalogue::kMaxArguments> lengths{};
        for (std::size_t k = 0; k < plan.inputs.size(); ++k) lengths[k] = plan.inputs[k].length;
        const su55::catalogue::Layout layout = su55::catalogue::layout(*plan.procedure, lengths);
        // The element is one index into the whole matrix, counted from 0: 3 input elements by 2
        // output elements allow 0 to 5.
        SU55_FUZZ_CHECK(
            derivative_element(layout, c) < layout.input_elements * layout.output_elements,
            "a derivative column's element lies inside the matrix");
        break;
      }
      case ColumnPlan::What::kStatus:
        break;
    }
  }

  // The dry run: every instance is called at least once, and every source gives its length.
  const bool whole_run =
      scenario.steps <= kDryRunSteps && scenario.steps * scenario.instances.size() <= kDryRunCalls;
  const std::size_t steps = std::min(scenario.steps, kDryRunSteps);
  // The tolerance scales with the step, so a step of 0.5 gives 5e-10.
  const double tolerance = 1e-9 * scenario.step;
  // No procedure is called in the dry run, so these copies keep their starting values throughout.
  // That is enough, because only the lengths are compared.
  std::vector<std::vector<std::vector<double>>> outputs;
  for (const InstancePlan& plan : scenario.instances) outputs.push_back(plan.outputs);
  auto output_of = [&](std::size_t i, std::size_t k) -> const std::vector<double>& {
    return outputs[i][k];
  };
  // One cursor per instance, kept outside the step loop so that it carries over from one step to
  // the next.
  std::vector<std::size_t> cursors(scenario.instances.size(), 0);
  std::vector<bool> called(scenario.instances.size(), false);
  std::size_t calls = 0;
  // The call limit is tested between steps, so a step once begun is finished. With 3 instances due
  // and 19998 calls made, the run ends at 20001.
  for (std::size_t step = 0; step < steps && calls < kDryRunCalls; ++step) {
    const double t = step_time(scenario, step);
    // Evaluated before the instances are visited, so it is checked even at a step where none of
    // them is due.
    SU55_FUZZ_CHECK(source_values(scenario.run_mode, t, tolerance, output_of).size() == 1,
                    "the run mode is one value at every step");
    for (std::size_t i = 0; i < scenario.instances.size(); ++i) {
      InstancePlan& plan = scenario.instances[i];
      if (!instance_due(scenario, plan, t, cursors[i])) continue;
      called[i] = true;
      ++calls;
      for (std::size_t k = 0; k < plan.inputs.size(); ++k) {
        if (plan.procedure->inputs[k].kind == ValueKind::kText) continue;
        SU55_FUZZ_CHECK(
            source_values(plan.inputs[k], t, tolerance, output_of).size() == plan.inputs[k].length,
            "an input has its planned length at every call");
      }
      SU55_FUZZ_CHECK(source_values(plan.call_type, t, tolerance, output_of).size() == 1,
                      "the call type is one value at every call");
    }
  }
  // A shortened run cannot show that an instance is never called, as its first call may come after
  // the cut. The check therefore applies only when the limits cover the full scenario.
  if (whole_run)
    for (bool c : called) SU55_FUZZ_CHECK(c, "every instance is called at least once");
}

}  // namespace

// Passing the size explicitly keeps zero bytes in the text instead of ending it at the first one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Scenario scenario;
  try {
    scenario = parse_scenario(text, "scenario");
  } catch (const InputError& e) {
    const std::string line = e.what();
    // The prefix is 10 characters long, so a line of more than 10 has at least one character of
    // explanation after it.
    SU55_FUZZ_CHECK(line.starts_with("scenario: ") && line.size() > 10,
                    "an error names the scenario and says what is wrong");
    SU55_FUZZ_CHECK(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos,
                    "an error is one line");
    return 0;
  } catch (const std::exception& e) {
    // Any standard exception other than InputError counts as a failure and is reported with its
    // own text.
    su55::fuzz::Fail(e.what(), __FILE__, __LINE__);
  }
  // Called outside the try block, so an exception thrown while checking the plan cannot pass for a
  // valid error about the text.
  check_plan(scenario);
  return 0;
}
