// Simulation information and run mode: the requests in their order, the two-point window of
// SIMINFO, and the run-mode failure of SPRMOD.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model_checks.h"
#include "procedure_catalogue.h"
#include "support/argument_list.h"
#include "support/catalogue_terms.h"
#include "support/constants.h"
#include "support/handlers.h"
#include "support/named_case.h"

namespace {

namespace cat = su55::catalogue;

using su55::testing::CaseName;
using su55::testing::PrintTo;

using su55::Integer;
using su55::testing::Answer;
using su55::testing::ArgumentList;
using su55::testing::describe;
using su55::testing::kStatusUntouched;
using su55::testing::kUntouched;
using su55::testing::lay_out;
using su55::testing::message;
using su55::testing::Names;
using su55::testing::names;
using su55::testing::PrintEvent;
using su55::testing::RecordingPrintHandler;
using su55::testing::same_value;
using su55::testing::ScopedBinding;
using su55::testing::ScriptedOptionsHandler;
using su55::testing::standard_output;
using su55::testing::workspace_of;

using su55::testing::kNaN;

constexpr const cat::ProcedureSpec& kSimInfo = cat::row("SU55IF_SIMINFO");
constexpr int kCommInt = cat::output(kSimInfo, "CommInt");
constexpr int kIntInt = cat::output(kSimInfo, "IntInt");
constexpr std::size_t kPrevious = cat::slot(kSimInfo, "previous");
constexpr std::size_t kLatest = cat::slot(kSimInfo, "latest");

constexpr const cat::ProcedureSpec& kRunModeRow = cat::row("SU55IF_SPRMOD");
constexpr int kRunMode = cat::output(kRunModeRow, "run_mode");

constexpr std::int32_t kRefusedCode = cat::kRequestRefused.code;
using su55::testing::refusal_line;

// The run-mode failure message, written out here as the procedure must print it: these tests pin
// the catalogue's text, which the other tests read by name.
const std::string kRunModeFailure = "F-SPRMOD-Failure in obtaining simulation Run Mode";

// SIMINFO's record: the two latest points of request 31's rising answers.
struct Window {
  double previous = 0, latest = 0;
};

std::vector<double> slots(const Window& w) {
  return workspace_of(kSimInfo, {{kPrevious, w.previous}, {kLatest, w.latest}});
}

ArgumentList siminfo_call(const Window& record, double call_type = 0) {
  ArgumentList args = lay_out(kSimInfo).args;
  args.workspace(slots(record)).derivatives(2, 2).call_type(call_type);
  return args;
}

// The integer part stays unset. The kind defaults to 2, the one SIMINFO accepts; other kinds are
// passed to show that the value is then ignored.
Answer real_answer(double value, std::int32_t kind = 2) {
  Answer a;
  a.kind = kind;
  a.real = value;
  return a;
}

// Request 31 answered call after call: the record moves as a window over the rising answers.
TEST(SimInfo, WindowOverRisingAnswers) {
  const std::vector<double> answers{0.5, 1.0, 0.8, 0.8, 2.0, 0.1};
  const std::vector<Window> records{{0, 0.5},   {0.5, 1.0}, {0.5, 0.8},
                                    {0.5, 0.8}, {0.8, 2.0}, {0.1, 0.1}};
  const std::vector<double> steps{0.5, 0.5, 0.3, 0.3, 1.2, 0};
  ScriptedOptionsHandler options;
  options.answer(32, real_answer(0.25));
  options.answer_with(31, [&](int count) { return real_answer(answers.at(count)); });
  ScopedBinding binding(nullptr, &options);

  ArgumentList args = siminfo_call({0, 0});
  for (std::size_t i = 0; i < answers.size(); ++i) {
    args.status(kStatusUntouched);
    args.call(SU55IF_SIMINFO);
    EXPECT_EQ(args.out(kCommInt), 0.25);
    EXPECT_NEAR(args.out(kIntInt), steps[i], 1e-15) << "call " << i;
    const auto record = args.workspace();
    EXPECT_EQ(std::vector<double>(record.begin(), record.end()), slots(records[i])) << "call " << i;
    EXPECT_EQ(args.status(), 1);
    EXPECT_TRUE(args.guards_intact());
  }
  EXPECT_EQ(options.requests(),
            (std::vector<std::int32_t>{32, 31, 32, 31, 32, 31, 32, 31, 32, 31, 32, 31}));
}

// One answer against one record, by the first rule that holds.
struct WindowCase {
  // The record before the call, the answer to request 31, and the record expected after it. With
  // {1, 3} and answer 4 the old latest becomes the previous, giving {3, 4} and a step of 1.
  const char* name;
  double previous, latest;
  double answer;
  double new_previous, new_latest;
};

// The comparisons are strict, so an answer equal to either end of an ordered record matches no
// rule. In the disordered record {5, 3}, answer 3 is not above the latest but is below the
// previous, so it restarts the window. NaN on either side makes every comparison false.
const WindowCase kWindowCases[] = {
    {"higher_moves_forward", 1, 3, 4, 3, 4},
    {"inside_moves_upper_end_down", 1, 3, 2, 1, 2},
    {"below_restarts", 1, 3, 0.5, 0.5, 0.5},
    {"equal_to_previous_changes_nothing", 1, 3, 1, 1, 3},
    {"equal_to_latest_changes_nothing", 1, 3, 3, 1, 3},
    {"zero_record_zero_answer", 0, 0, 0, 0, 0},
    {"nan_answer_changes_nothing", 1, 3, kNaN, 1, 3},
    // A record out of order (previous above latest) from the host.
    {"disordered_record_higher_than_both", 5, 3, 6, 3, 6},
    {"disordered_record_answer_at_latest_restarts", 5, 3, 3, 3, 3},
    {"nan_record_any_answer", kNaN, kNaN, 1, kNaN, kNaN},
};

class SimInfoWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SimInfoWindow, AppliesFirstRuleThatHolds) {
  const WindowCase& c = GetParam();
  ScriptedOptionsHandler options;
  options.answer(31, real_answer(c.answer));
  ScopedBinding binding(nullptr, &options);
  ArgumentList args = siminfo_call({c.previous, c.latest});
  args.call(SU55IF_SIMINFO);
  EXPECT_TRUE(same_value(args.workspace()[kPrevious], c.new_previous));
  EXPECT_TRUE(same_value(args.workspace()[kLatest], c.new_latest));
  EXPECT_TRUE(same_value(args.out(kIntInt), c.new_latest - c.new_previous));
  EXPECT_EQ(args.out(kCommInt), 0.0);  // request 32 has no answer
  EXPECT_EQ(args.status(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimInfoWindow, ::testing::ValuesIn(kWindowCases), CaseName{});

// Only result kind 2 counts as an answer; any other leaves its output 0 and the record alone,
// and request 32's failure does not keep request 31 from being made.
TEST(SimInfo, ResultKindOtherThanTwoIsNoAnswer) {
  for (std::int32_t kind : {-1, 0, 1, 3, -2}) {
    ScriptedOptionsHandler options;
    options.answer(32, real_answer(0.75, kind));
    options.answer(31, real_answer(9.0, kind));
    ScopedBinding binding(nullptr, &options);
    ArgumentList args = siminfo_call({1, 3});
    args.call(SU55IF_SIMINFO);
    EXPECT_EQ(args.out(kCommInt), 0.0) << kind;
    EXPECT_EQ(args.out(kIntInt), 0.0) << kind;
    EXPECT_EQ(args.workspace()[kPrevious], 1.0);
    EXPECT_EQ(args.workspace()[kLatest], 3.0);
    EXPECT_EQ(args.status(), 1);
    EXPECT_EQ(options.requests(), (std::vector<std::int32_t>{32, 31})) << kind;
  }
}

// Each answer is used on its own: request 32 refused, request 31 answered, and the reverse.
TEST(SimInfo, AnswersAreIndependent) {
  {
    ScriptedOptionsHandler options;
    options.answer(31, real_answer(4.0));
    ScopedBinding binding(nullptr, &options);
    ArgumentList args = siminfo_call({1, 3});
    args.call(SU55IF_SIMINFO);
    EXPECT_EQ(args.out(kCommInt), 0.0);
    EXPECT_EQ(args.out(kIntInt), 1.0);
  }
  {
    ScriptedOptionsHandler options;
    options.answer(32, real_answer(-2.5));
    ScopedBinding binding(nullptr, &options);
    ArgumentList args = siminfo_call({1, 3});
    args.call(SU55IF_SIMINFO);
    EXPECT_EQ(args.out(kCommInt), -2.5);
    EXPECT_EQ(args.out(kIntInt), 0.0);
  }
}

// Every call type does the whole of the work; no derivative is written.
TEST(SimInfo, EveryCallTypeComputes) {
  for (double call_type : {0.0, 1.0, 2.0, 3.0, 4.0, kNaN}) {
    ScriptedOptionsHandler options;
    options.answer(32, real_answer(0.25));
    options.answer(31, real_answer(2.0));
    options.answer(18, Answer{2, 3, {}, {}});
    ScopedBinding binding(nullptr, &options);
    ArgumentList args = siminfo_call({0, 1}, call_type);
    args.call(SU55IF_SIMINFO);
    EXPECT_EQ(args.out(kCommInt), 0.25);
    EXPECT_EQ(args.out(kIntInt), 1.0);
    EXPECT_EQ(args.status(), 1);
    for (double element : args.derivative_elements()) EXPECT_EQ(element, kUntouched);

    ArgumentList mode = lay_out(kRunModeRow).args;
    mode.derivatives(1, 1).call_type(call_type);
    mode.call(SU55IF_SPRMOD);
    EXPECT_EQ(mode.out(kRunMode), 3.0);
    EXPECT_EQ(mode.status(), kStatusUntouched);
    EXPECT_EQ(mode.derivative(1, 1), kUntouched);
  }
}

// Without an options handler both requests are refused, each with its message; the outputs are
// 0, the record stays and status is still 1.
TEST(SimInfo, NoOptionsHandler) {
  RecordingPrintHandler print;
  ScopedBinding binding(&print, nullptr);
  ArgumentList args = siminfo_call({1, 3});
  args.call(SU55IF_SIMINFO);
  EXPECT_EQ(args.out(kCommInt), 0.0);
  EXPECT_EQ(args.out(kIntInt), 0.0);
  EXPECT_EQ(args.workspace()[kPrevious], 1.0);
  EXPECT_EQ(args.workspace()[kLatest], 3.0);
  EXPECT_EQ(args.status(), 1);
  auto expected = message({refusal_line(32)}, kRefusedCode);
  const auto second = message({refusal_line(31)}, kRefusedCode);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(describe(print.events()), describe(expected));
}

// The run mode is the integer answer as a REAL, whatever the result kind; only -1 is a failure.
struct RunModeCase {
  const char* name;
  std::int32_t kind;
  // When unset, the handler leaves the integer alone, so the expected 0 shows what the output
  // holds without any answer.
  std::optional<std::int32_t> integer;  // written by the handler when set
  double output;
  Integer status;
  bool failure_message;
};

// Kind -1 sets status 4 and prints the message, yet an integer written alongside it still reaches
// the output, as the 7 shows. Both 32-bit extremes are exactly representable as a double.
const RunModeCase kRunModeCases[] = {
    {"kind_two", 2, 2, 2.0, kStatusUntouched, false},
    {"kind_zero", 0, 2, 2.0, kStatusUntouched, false},
    {"kind_one", 1, 5, 5.0, kStatusUntouched, false},
    {"negative_kind_other_than_minus_one", -2, 1, 1.0, kStatusUntouched, false},
    {"negative_run_mode", 2, -3, -3.0, kStatusUntouched, false},
    {"largest_run_mode", 7, std::numeric_limits<std::int32_t>::max(), 2147483647.0,
     kStatusUntouched, false},
    {"smallest_run_mode", 7, std::numeric_limits<std::int32_t>::min(), -2147483648.0,
     kStatusUntouched, false},
    {"no_answer_nothing_written", -1, std::nullopt, 0.0, 4, true},
    {"no_answer_integer_written", -1, 7, 7.0, 4, true},
};

class RunMode : public ::testing::TestWithParam<RunModeCase> {};

TEST_P(RunMode, UsesIntegerAnswer) {
  const RunModeCase& c = GetParam();
  RecordingPrintHandler print;
  ScriptedOptionsHandler options;
  options.answer(18, Answer{c.kind, c.integer, {}, {}});
  ScopedBinding binding(&print, &options);
  ArgumentList args = lay_out(kRunModeRow).args;
  args.call(SU55IF_SPRMOD);
  EXPECT_EQ(args.out(kRunMode), c.output);
  EXPECT_EQ(args.status(), c.status);
  EXPECT_EQ(options.requests(), std::vector<std::int32_t>{18});
  const auto expected =
      c.failure_message ? message({kRunModeFailure}, -1) : std::vector<PrintEvent>{};
  EXPECT_EQ(describe(print.events()), describe(expected));
  EXPECT_TRUE(args.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(Cases, RunMode, ::testing::ValuesIn(kRunModeCases), CaseName{});

// Without an options handler: the refusal, then the failure message; output 0 and status 4.
TEST(RunMode, NoOptionsHandlerAtPrintHandler) {
  RecordingPrintHandler print;
  ScopedBinding binding(&print, nullptr);
  ArgumentList args = lay_out(kRunModeRow).args;
  args.call(SU55IF_SPRMOD);
  EXPECT_EQ(args.out(kRunMode), 0.0);
  EXPECT_EQ(args.status(), 4);
  auto expected = message({refusal_line(18)}, kRefusedCode);
  const auto failure = message({kRunModeFailure}, -1);
  expected.insert(expected.end(), failure.begin(), failure.end());
  EXPECT_EQ(describe(print.events()), describe(expected));
}

TEST(RunMode, NoHandlersOnStandardOutput) {
  ScopedBinding binding(nullptr, nullptr);
  ArgumentList args = lay_out(kRunModeRow).args;
  ::testing::internal::CaptureStdout();
  args.call(SU55IF_SPRMOD);
  const std::string shown = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown, standard_output({refusal_line(18)}, kRefusedCode) +
                       standard_output({kRunModeFailure}, -1));
  EXPECT_EQ(args.status(), 4);
}

// Where hosts find the outputs and stored models keep the record; the rest of this file takes
// them from the catalogue by name.
TEST(SimInfoRows, OutputsAndSlotsWhereHostsKeepThem) {
  EXPECT_TRUE(kSimInfo.inputs.empty());
  EXPECT_EQ(names(kSimInfo.outputs), (Names{"CommInt", "IntInt"}));
  EXPECT_EQ(names(kSimInfo.workspace), (Names{"previous", "latest"}));
  EXPECT_TRUE(kRunModeRow.inputs.empty());
  EXPECT_EQ(names(kRunModeRow.outputs), Names{"run_mode"});
}

}  // namespace
