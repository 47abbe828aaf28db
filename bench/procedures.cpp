// Every exported procedure called through its resolved entry with realistic arguments, the
// bare call beside them, and the procedures' messages printed to the counting handler.
#include <gsl/gsl_interp.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "allocation_counter.h"
#include "benchmarks.h"
#include "host.h"
#include "procedure_catalogue.h"

namespace su55bench {
namespace {

// What one benchmark calls and how its result is checked.
struct Case {
  std::string procedure;  // exported name; empty for the bare call
  std::function<ArgumentList()> arguments;
  // Returns why the result after the timed calls is wrong, or an empty text.
  std::function<std::string(const ArgumentList&)> check;
  bool with_options = true;          // bind the simulation's options handler
  std::uint64_t lines_per_call = 0;  // message lines each call prints
  std::uint64_t messages_per_call = 0;
};

bool near(double actual, double expected, double tolerance) {
  return std::fabs(actual - expected) <= tolerance * (1.0 + std::fabs(expected));
}

std::string expect(const char* what, double actual, double expected, double tolerance = 1e-12) {
  if (near(actual, expected, tolerance)) return {};
  char text[160];
  std::snprintf(text, sizeof text, "%s is %.17g, expected %.17g", what, actual, expected);
  return text;
}

// Runs the first check that fails and reports it; empty when all hold.
template <class... Texts>
std::string first_failure(Texts... texts) {
  std::string result;
  ((result.empty() ? void(result = std::move(texts)) : void()), ...);
  return result;
}

void run(benchmark::State& state, const std::string& name, const Case& c) {
  su55_procedure* procedure =
      c.procedure.empty() ? entries().bare : entries().procedure(c.procedure);
  if (procedure == nullptr) {
    fail(state, name,
         (c.procedure.empty() ? std::string("the bare procedure") : c.procedure) +
             " is not exported");
    return;
  }
  if (!bind(c.with_options)) {
    fail(state, name, "KVInitialize refused the binding record");
    return;
  }
  ArgumentList args = c.arguments();
  args.call(procedure);  // a first call brings a workspace to its steady state

  CountingPrintHandler& printed = print_handler();
  const std::uint64_t lines = printed.lines;
  const std::uint64_t messages = printed.messages;
  const std::uint64_t allocations = allocation_count();
  for (auto _ : state) args.call(procedure);
  const std::uint64_t allocated = allocation_count() - allocations;
  const std::uint64_t lines_printed = printed.lines - lines;
  const std::uint64_t messages_printed = printed.messages - messages;

  bind(true);
  const auto iterations = static_cast<std::uint64_t>(state.iterations());
  if (counting_allocations()) {
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
  }
  if (c.lines_per_call != 0) {
    state.counters["lines"] =
        benchmark::Counter(static_cast<double>(lines_printed), benchmark::Counter::kAvgIterations);
  }
  if (lines_printed != c.lines_per_call * iterations ||
      messages_printed != c.messages_per_call * iterations) {
    fail(state, name,
         "printed " + std::to_string(lines_printed) + " lines in " +
             std::to_string(messages_printed) + " messages over " + std::to_string(iterations) +
             " calls");
    return;
  }
  if (std::string why = c.check(args); !why.empty()) fail(state, name, why);
}

// One input argument's values: numbers, or the text of a text input.
struct Input {
  Input(double value) : numbers{value} {}  // NOLINT: a scalar reads as one value
  Input(std::vector<double> values) : numbers(std::move(values)) {}  // NOLINT
  Input(const char* text_value) : text(text_value) {}                // NOLINT
  std::vector<double> numbers;
  std::string_view text;
};

// The values of one call; everything else about the argument list comes from the catalogue.
struct Call {
  std::vector<Input> inputs = {};
  double call_type = 0;
  std::vector<double> workspace = {};      // the row's slots; empty for zeros
  std::vector<double> entry_outputs = {};  // what the output variables hold on entry
};

// The argument list of `procedure` as its catalogue row lays it out: one run per input (five
// REALs for a text), each output as long as the row says, one derivative row per output value
// and one column per input value when the procedure writes derivatives, a workspace of the
// row's slots, offsets counted from the row's origin.
ArgumentList arguments(std::string_view procedure, const Call& call) {
  const su55::catalogue::ProcedureSpec* p = su55::catalogue::find(procedure);
  if (p == nullptr) throw std::invalid_argument(std::string(procedure) + " has no catalogue row");
  if (call.inputs.size() != p->inputs.size()) {
    throw std::invalid_argument(std::string(procedure) + " takes " +
                                std::to_string(p->inputs.size()) + " inputs");
  }
  std::array<std::size_t, su55::catalogue::kMaxArguments> lengths{};
  for (std::size_t k = 0; k < call.inputs.size(); ++k) lengths[k] = call.inputs[k].numbers.size();
  const su55::catalogue::Layout layout = su55::catalogue::layout(*p, lengths);
  // The runs are appended in argument order, so each lands at the layout's offset.
  ArgumentList args(layout.origin);
  for (std::size_t k = 0; k < layout.inputs; ++k) {
    if (p->inputs[k].kind == su55::catalogue::ValueKind::kText) {
      args.add_text_input(call.inputs[k].text, su55::catalogue::kTextCharacters);
    } else {
      args.add_input(call.inputs[k].numbers);
    }
  }
  for (std::size_t k = 0; k < layout.outputs; ++k) {
    args.add_output(layout.output_sizes[k],
                    k < call.entry_outputs.size() ? call.entry_outputs[k] : 0.0);
  }
  if (p->writes_derivatives())
    args.set_derivatives(layout.derivative_rows, layout.derivative_columns);
  if (layout.workspace_length > 0) {
    if (!call.workspace.empty() && call.workspace.size() != layout.workspace_length) {
      throw std::invalid_argument(std::string(procedure) + " uses " +
                                  std::to_string(layout.workspace_length) + " workspace slots");
    }
    args.set_workspace(call.workspace.empty() ? std::vector<double>(layout.workspace_length, 0.0)
                                              : call.workspace);
  }
  args.set_call_type(call.call_type);
  args.set_status(0);
  return args;
}

void add(const std::string& name, Case c) {
  benchmark::RegisterBenchmark(
      name.c_str(), [name, c = std::move(c)](benchmark::State& state) { run(state, name, c); });
}

ArgumentList ramp_arguments(const char* procedure, double call_type, double start, double end,
                            double bound, double fourth) {
  return arguments(procedure, {{start, end, bound, fourth}, call_type});
}

std::string expect_row(const ArgumentList& args, std::initializer_list<double> row) {
  std::int64_t j = 1;
  for (double expected : row) {
    if (std::string why = expect("a derivative", args.derivative(1, j), expected); !why.empty()) {
      return why + " in column " + std::to_string(j);
    }
    ++j;
  }
  return {};
}

std::string expect_status(const ArgumentList& args, std::int64_t expected) {
  if (args.status() == expected) return {};
  return "status is " + std::to_string(args.status()) + ", expected " + std::to_string(expected);
}

ArgumentList spline_arguments(const SplineTable& table, double call_type) {
  return arguments("SU55IF_CBCSPLN", {{table.x, table.y, table.query}, call_type});
}

// The value and slope of the natural cubic spline through the table at its query, from the
// independent implementation the references use.
std::pair<double, double> reference_spline(const SplineTable& table) {
  const std::size_t n = table.x.size();
  std::unique_ptr<gsl_interp, decltype(&gsl_interp_free)> interp(
      gsl_interp_alloc(gsl_interp_cspline, n), gsl_interp_free);
  gsl_interp_init(interp.get(), table.x.data(), table.y.data(), n);
  return {
      gsl_interp_eval(interp.get(), table.x.data(), table.y.data(), table.query, nullptr),
      gsl_interp_eval_deriv(interp.get(), table.x.data(), table.y.data(), table.query, nullptr)};
}

// The spline's result against the reference: the value to rounding, the finite-difference slope
// to the accuracy of a central difference with a step of 1e-6.
std::function<std::string(const ArgumentList&)> spline_check(const SplineTable& table,
                                                             int call_type) {
  const auto [value, slope] = reference_spline(table);
  const auto columns = static_cast<std::int64_t>(2 * table.x.size() + 1);
  return [=](const ArgumentList& args) -> std::string {
    if (args.status() != 0) return expect_status(args, 0);
    if (call_type != 3) {
      if (std::string why = expect("the value", args.output(1), value, 1e-11); !why.empty()) {
        return why;
      }
    }
    if (call_type != 0) {
      return expect("the derivative", args.derivative(1, columns), slope, 1e-6);
    }
    return {};
  };
}

}  // namespace

void register_bare_call() {
  add("bare_call", {.procedure = "",
                    .arguments =
                        [] {
                          ArgumentList args;
                          args.add_input({2.5});
                          args.add_output(1);
                          args.set_call_type(4);
                          return args;
                        },
                    .check = [](const ArgumentList&) { return std::string(); }});
}

void register_procedures() {
  add("SU55IF_TEARSCALAR/ct:4", {.procedure = "SU55IF_TEARSCALAR",
                                 .arguments =
                                     [] {
                                       return arguments("SU55IF_TEARSCALAR", {{2.5}, 4});
                                     },
                                 .check =
                                     [](const ArgumentList& args) {
                                       return first_failure(
                                           expect("the output", args.output(1), 2.5),
                                           expect("the derivative", args.derivative(1, 1), 1.0));
                                     }});

  constexpr std::int64_t kVector = 8;
  add("SU55IF_TEARVECTOR1D/ct:4",
      {.procedure = "SU55IF_TEARVECTOR1D",
       .arguments =
           [] {
             std::vector<double> x(kVector);
             for (std::int64_t i = 0; i < kVector; ++i) x[i] = 0.5 * static_cast<double>(i);
             return arguments("SU55IF_TEARVECTOR1D", {{x}, 4});
           },
       .check =
           [](const ArgumentList& args) {
             for (std::int64_t i = 1; i <= kVector; ++i) {
               if (auto why =
                       expect("an output", args.output(1, i), 0.5 * static_cast<double>(i - 1));
                   !why.empty()) {
                 return why;
               }
               for (std::int64_t j = 1; j <= kVector; ++j) {
                 if (auto why = expect("a derivative", args.derivative(i, j), i == j ? 1.0 : 0.0);
                     !why.empty()) {
                   return why;
                 }
               }
             }
             return std::string();
           }});

  // Pstart 1, Pend 2, Pbound 3: the coefficient is computed, no message.
  for (const char* name : {"SU55IF_KRCALC", "SU55IF_KR1CALC"}) {
    for (int call_type : {0, 4}) {
      add(std::string(name) + "/ct:" + std::to_string(call_type),
          {.procedure = name,
           .arguments = [=] { return ramp_arguments(name, call_type, 1.0, 2.0, 3.0, 1.0); },
           .check =
               [=](const ArgumentList& args) {
                 return first_failure(
                     expect("the output", args.output(1), 0.5), expect_status(args, 1),
                     call_type == 4 ? expect_row(args, {0.25, -0.5, 0.25, 0.0}) : std::string());
               }});
    }
  }
  add("SU55IF_KR2CALC/ct:4",
      {.procedure = "SU55IF_KR2CALC",
       .arguments = [] { return ramp_arguments("SU55IF_KR2CALC", 4, 1.0, 2.0, 3.0, 2.0); },
       .check =
           [](const ArgumentList& args) {
             return first_failure(expect("the output", args.output(1), 0.25),
                                  expect_status(args, 1),
                                  expect_row(args, {0.375, -0.75, 0.375, 0.125}));
           }});

  // The spline at an ordinary size; the sweep over sizes follows in its own group.
  {
    SplineTable table = spline_table(100);
    add("SU55IF_CBCSPLN/ct:4", {.procedure = "SU55IF_CBCSPLN",
                                .arguments = [=] { return spline_arguments(table, 4); },
                                .check = spline_check(table, 4)});
  }

  add("SU55IF_FRACCALC/ct:0",
      {.procedure = "SU55IF_FRACCALC",
       .arguments =
           [] {
             return arguments("SU55IF_FRACCALC",
                              {{std::vector<double>{1.0, -2.0, 3.0, -4.0, 5.0, 6.0, 7.0, 8.0}}});
           },
       .check =
           [](const ArgumentList& args) {
             return first_failure(expect("output 1", args.output(1, 1), 1.0 / 36.0, 1e-14),
                                  expect("output 8", args.output(1, 8), 8.0 / 36.0, 1e-14));
           }});

  // A measured on-interval of 15 (rise at 10, fall at 25), 16 past the fall: output 30.
  add("SU55IF_ATDLY/ct:4",
      {.procedure = "SU55IF_ATDLY",
       .arguments =
           [] {
             return arguments("SU55IF_ATDLY", {.inputs = {41.0, 0.0},
                                               .call_type = 4,
                                               .workspace = {10.0, 25.0, 15.0, 25.0, 0.0}});
           },
       .check =
           [](const ArgumentList& args) {
             return first_failure(expect("the output", args.output(1), 30.0),
                                  expect_status(args, 1), expect_row(args, {0.0, 0.0}));
           }});

  // The window (10, 12.5) with the current time answering 12.5: no change, IntInt 2.5.
  add("SU55IF_SIMINFO/ct:0", {.procedure = "SU55IF_SIMINFO",
                              .arguments =
                                  [] {
                                    return arguments("SU55IF_SIMINFO", {.workspace = {10.0, 12.5}});
                                  },
                              .check =
                                  [](const ArgumentList& args) {
                                    return first_failure(expect("CommInt", args.output(1), 0.1),
                                                         expect("IntInt", args.output(2), 2.5),
                                                         expect_status(args, 1));
                                  }});

  add("SU55IF_SPRMOD/ct:0", {.procedure = "SU55IF_SPRMOD",
                             .arguments = [] { return arguments("SU55IF_SPRMOD", {}); },
                             .check =
                                 [](const ArgumentList& args) {
                                   return first_failure(expect("the run mode", args.output(1), 2.0),
                                                        expect_status(args, 0));
                                 }});

  // Inside the band; and above it, with the output settled on the limit.
  add("SU55IF_SPLIM/ct:4",
      {.procedure = "SU55IF_SPLIM",
       .arguments =
           [] {
             return arguments("SU55IF_SPLIM",
                              {.inputs = {5.0, 0.0, 10.0}, .call_type = 4, .entry_outputs = {5.0}});
           },
       .check =
           [](const ArgumentList& args) {
             return first_failure(expect("the output", args.output(1), 5.0),
                                  expect_row(args, {1.0, 0.0, 0.0}));
           }});
  add("SU55IF_SPLIM/ct:4/limited",
      {.procedure = "SU55IF_SPLIM",
       .arguments =
           [] {
             return arguments(
                 "SU55IF_SPLIM",
                 {.inputs = {12.0, 0.0, 10.0}, .call_type = 4, .entry_outputs = {10.0}});
           },
       .check =
           [](const ArgumentList& args) {
             return first_failure(expect("the output", args.output(1), 10.0),
                                  expect_row(args, {0.0, 0.0, 1.0}));
           }});

  // Mode 1 with tracking and clamping on, direct action: output 1 = (40 - 0.5) + 0.25.
  add("SU55IF_SPMANW/ct:0",
      {.procedure = "SU55IF_SPMANW",
       .arguments =
           [] {
             return arguments("SU55IF_SPMANW", {{"Yes", "Yes", 1.0, 0.5, 3.0, 40.0, 2.0, 1.0, 1.5,
                                                 0.0, 0.25, "Direct"}});
           },
       .check =
           [](const ArgumentList& args) {
             return first_failure(expect("output 1", args.output(1), 39.75),
                                  expect("output 2", args.output(2), 40.0),
                                  expect("output 3", args.output(3), 2.0),
                                  expect("the reset marker", args.workspace(8), 999.0));
           }});

  // The watched quantity inside the inner band of a step already begun: the held value 6.
  add("SU55IF_SPDBAND/ct:0",
      {.procedure = "SU55IF_SPDBAND",
       .arguments =
           [] {
             return arguments("SU55IF_SPDBAND", {.inputs = {7.0, 5.0, 1.0, 1.0, 5.0},
                                                 .workspace = {0.0, 0.0, 7.0, 6.0, 1.0, 0.0}});
           },
       .check =
           [](const ArgumentList& args) { return expect("the output", args.output(1), 6.0); }});

  // The correlations at a point of each with a known coefficient.
  struct Correlation {
    const char* name;
    std::vector<Input> inputs;
    const char* output;
    double expected;
  };
  const Correlation correlations[] = {
      {"PESTHTC", {1000.0, 1.0, 0.5, 1.0, 1.0, 1.0, 0.69168567, 1.0}, "h", 20.738389},
      {"PESTHW", {10.0, 0.0, 1.0, 1.0, 1.0, 1.0, 0.99168567, 1.0}, "hw", 6.6302977},
  };
  for (const Correlation& c : correlations) {
    add(std::string(c.name) + "/ct:0",
        {.procedure = c.name,
         .arguments = [c] { return arguments(c.name, {c.inputs}); },
         .check =
             [c](const ArgumentList& args) {
               return first_failure(expect(c.output, args.output(1), c.expected, 1e-7),
                                    expect_status(args, 1));
             }});
  }
}

void register_spline(std::int64_t n) {
  const SplineTable table = spline_table(n);
  for (int call_type : {0, 3, 4}) {
    add("SU55IF_CBCSPLN/ct:" + std::to_string(call_type) + "/n:" + std::to_string(n),
        {.procedure = "SU55IF_CBCSPLN",
         .arguments = [=] { return spline_arguments(table, call_type); },
         .check = spline_check(table, call_type)});
  }
  if (measures_lowest_query(n)) {
    const SplineTable lowest = spline_table_lowest_query(n);
    add("SU55IF_CBCSPLN/ct:4/n:" + std::to_string(n) + kLowestQuerySuffix,
        {.procedure = "SU55IF_CBCSPLN",
         .arguments = [=] { return spline_arguments(lowest, 4); },
         .check = spline_check(lowest, 4)});
  }
}

void register_messages() {
  // The ramp error: a feed/product pressure below the start of a rising ramp. The coefficient
  // falls back to 1 with status 4 and an eight-line message; the call without a message is
  // "SU55IF_KRCALC/ct:0".
  add("SU55IF_KRCALC/ct:0/ramp_error",
      {.procedure = "SU55IF_KRCALC",
       .arguments =
           [] {
             return ramp_arguments("SU55IF_KRCALC", 0, kRampErrorStart, kRampErrorEnd,
                                   kRampErrorBound, kRampErrorStage);
           },
       .check =
           [](const ArgumentList& args) {
             return first_failure(expect("the output", args.output(1), 1.0),
                                  expect_status(args, 4));
           },
       .lines_per_call = 8,
       .messages_per_call = 1});

  // The spline's notices, each beside the same call without one: a last interval without width
  // fails the value (output 0, status 4), a query beyond the table the derivative (0, status 2).
  struct Notice {
    const char* name;
    int call_type;
    bool flat_last_interval;
    double output;  // the output, or the derivative for a derivative call
    std::int64_t status;
  };
  for (const Notice& n :
       {Notice{"value_notice", 0, true, 0.0, 4}, Notice{"derivative_notice", 3, false, 0.0, 2}}) {
    SplineTable table = spline_table(16);
    if (n.flat_last_interval) {
      table.x.back() = table.x[table.x.size() - 2];
      table.query = table.x.back();
    } else {
      table.query = table.x.back() + 1.0;  // no difference scheme fits beyond the table
    }
    const auto last_column = static_cast<std::int64_t>(2 * table.x.size() + 1);
    add("SU55IF_CBCSPLN/ct:" + std::to_string(n.call_type) + "/n:16/" + n.name,
        {.procedure = "SU55IF_CBCSPLN",
         .arguments = [=] { return spline_arguments(table, n.call_type); },
         .check =
             [=](const ArgumentList& args) {
               const double result =
                   n.call_type == 3 ? args.derivative(1, last_column) : args.output(1);
               return first_failure(expect("the result", result, n.output),
                                    expect_status(args, n.status));
             },
         .lines_per_call = 1,
         .messages_per_call = 1});
  }

  // The run mode without an options handler: the refusal line of its request, then the run-mode
  // failure message; the answered call is "SU55IF_SPRMOD/ct:0".
  add("SU55IF_SPRMOD/ct:0/refusal", {.procedure = "SU55IF_SPRMOD",
                                     .arguments =
                                         [] {
                                           ArgumentList args;
                                           args.add_output(1);
                                           return args;
                                         },
                                     .check =
                                         [](const ArgumentList& args) {
                                           return first_failure(
                                               expect("the run mode", args.output(1), 0.0),
                                               expect_status(args, 4));
                                         },
                                     .with_options = false,
                                     .lines_per_call = 2,
                                     .messages_per_call = 2});
}

}  // namespace su55bench
