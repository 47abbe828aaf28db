// The step-change delay: the events of its record, the three output phases, the rounding of the
// switch, status 1 on every call and the all-zero derivative matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model_checks.h"
#include "procedure_catalogue.h"
#include "support/argument_list.h"
#include "support/catalogue_terms.h"
#include "support/constants.h"
#include "support/named_case.h"

namespace {

namespace cat = su55::catalogue;

using su55::testing::CaseName;
using su55::testing::PrintTo;

using su55::Integer;
using su55::testing::ArgumentList;
using su55::testing::kUntouched;
using su55::testing::lay_out;
using su55::testing::Names;
using su55::testing::names;
using su55::testing::same_bits;
using su55::testing::same_value;
using su55::testing::workspace_of;

using su55::testing::kInf;
using su55::testing::kNaN;

constexpr const cat::ProcedureSpec& kRow = cat::row("SU55IF_ATDLY");
constexpr int kClock = cat::input(kRow, "clock");
constexpr int kSwitch = cat::input(kRow, "switch");
constexpr int kDelay = cat::output(kRow, "delay");
constexpr std::size_t kRise = cat::slot(kRow, "rise");
constexpr std::size_t kFall = cat::slot(kRow, "fall");
constexpr std::size_t kInterval = cat::slot(kRow, "interval");
constexpr std::size_t kMaxClock = cat::slot(kRow, "max_clock");
constexpr std::size_t kLastSwitch = cat::slot(kRow, "last_switch");

// The record in the workspace, slot by slot.
struct Record {
  double rise = 0, fall = 0, interval = 0, max_clock = 0, last_switch = 0;
};

// The record as the workspace holds it: each value in the slot of its name.
std::vector<double> slots(const Record& r) {
  return workspace_of(kRow, {{kRise, r.rise},
                             {kFall, r.fall},
                             {kInterval, r.interval},
                             {kMaxClock, r.max_clock},
                             {kLastSwitch, r.last_switch}});
}

// One value call and what it leaves: the output and the record.
struct Step {
  double t;
  double s;
  double output;
  Record record;
};

// An instance of the procedure whose workspace carries over from call to call.
class Delay {
 public:
  explicit Delay(const Record& record = {}) { args_.derivatives(2, 3).workspace(slots(record)); }

  ArgumentList& call(double t, double s, double call_type = 0) {
    args_.set_input(kClock, t).set_input(kSwitch, s);
    args_.call_type(call_type).status(-99);
    args_.call(SU55IF_ATDLY);
    return args_;
  }

  // Calls with the step's inputs and checks what the call leaves; the last switch only when
  // `last_switch_known`.
  void expect(const Step& step, int index, bool last_switch_known = true) {
    const ArgumentList& args = call(step.t, step.s);
    EXPECT_TRUE(same_value(args.out(kDelay), step.output)) << "step " << index;
    const auto record = args.workspace();
    const std::vector<double> expected = slots(step.record);
    for (std::size_t k = 0; k < expected.size(); ++k) {
      if (k == kLastSwitch && !last_switch_known) continue;
      EXPECT_TRUE(same_value(record[k], expected[k]))
          << "step " << index << ", slot " << kRow.workspace[k].name;
    }
    EXPECT_EQ(args.status(), 1);
    EXPECT_TRUE(args.guards_intact());
  }

 private:
  ArgumentList args_ = lay_out(kRow).args;
};

struct SequenceCase {
  const char* name;
  Record workspace;
  std::vector<Step> steps;
};

const SequenceCase kSequences[] = {
    {"three_phases",
     {0, 0, 0, 0, 0},
     {
         {0, 0, 0, {0, 0, 0, 0, 0}},        // fresh start
         {10, 1, 0, {10, 0, 0, 10, 1}},     // rise
         {25, 0, 15, {10, 25, 15, 25, 0}},  // measured fall: D = 15
         {40, 0, 15, {10, 25, 15, 40, 0}},  // t - F = 15, not more than D
         {41, 0, 30, {10, 25, 15, 41, 0}},  // n = 2
         {50, 0, 30, {10, 25, 15, 50, 0}},  // n = 2.67 truncated to 2
         {55, 0, 45, {10, 25, 15, 55, 0}},  // n = 3
         {30, 0, 15, {10, 25, 15, 55, 0}},  // the clock going back keeps the largest clock
         {60, 1, 0, {60, 0, 0, 60, 1}},     // the next rise
     }},
    {"switch_on_at_fresh_start_is_not_measured",
     {0, 0, 0, 0, 0},
     {
         {0, 1, 0, {0, 0, 0, 0, 1}},    // a fresh start with the switch on counts as a rise
         {10, 0, 0, {0, 0, 0, 10, 0}},  // the rise was not at a positive clock
         {20, 1, 0, {20, 0, 0, 20, 1}},
         {26, 0, 6, {20, 26, 6, 26, 0}},
     }},
    {"negative_clock_is_a_fresh_start",
     {10, 25, 15, 55, 0},
     {
         {-5, 1, 0, {-5, 0, 0, -5, 1}},
         // every call at a clock at or below 0 starts afresh, switch changed or not
         {-1, 1, 0, {-1, 0, 0, -1, 1}},
     }},
    {"fresh_start_with_switch_off_clears_the_record",
     {10, 25, 15, 55, 0},
     {
         {0, 0, 0, {0, 0, 0, 0, 0}},
     }},
    {"fall_behind_the_rise_clears_the_record",
     {20, 0, 0, 20, 1},
     {
         {5, 0, 0, {0, 0, 0, 20, 0}},
     }},
    {"fall_at_the_rise_time_changes_nothing",
     {20, 0, 0, 20, 1},
     {
         {20, 0, 0, {20, 0, 0, 20, 0}},
     }},
    {"unchanged_switch_changes_nothing",
     {10, 25, 15, 41, 0},
     {
         {12, 0, 15, {10, 25, 15, 41, 0}},
         // 0.4 still rounds to 0
         {12, 0.4, 15, {10, 25, 15, 41, 0}},
     }},
    {"last_switch_read_back_rounded",
     {10, 0, 0, 10, 0.6},  // 0.6 reads as 1: the switch is unchanged, no rise
     {
         {15, 1, 0, {10, 0, 0, 15, 1}},
         {18, 0, 8, {10, 18, 8, 18, 0}},
     }},
    // An output count beyond the INTEGER range is still the exact multiple of the interval.
    {"multiple_beyond_integer_range",
     {0, 1, 1, 1, 0},
     {
         {1e19, 0, 1e19, {0, 1, 1, 1e19, 0}},
         {1e300, 0, 1e300, {0, 1, 1, 1e300, 0}},
         {kInf, 0, kInf, {0, 1, 1, kInf, 0}},
     }},
    // A clock that is not a number is no fresh start and passes no bound; a rise records it.
    {"nan_clock",
     {10, 25, 15, 41, 0},
     {
         {kNaN, 0, 15, {10, 25, 15, 41, 0}},
         {kNaN, 1, 0, {kNaN, 0, 0, 41, 1}},
     }},
};

class StepDelaySequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(StepDelaySequence, FollowsTheEvents) {
  const SequenceCase& c = GetParam();
  Delay delay(c.workspace);
  for (std::size_t i = 0; i < c.steps.size(); ++i) delay.expect(c.steps[i], static_cast<int>(i));
}

INSTANTIATE_TEST_SUITE_P(Cases, StepDelaySequence, ::testing::ValuesIn(kSequences), CaseName{});

// The switch is rounded to the nearest whole number, halves away from zero, and stored so.
struct RoundingCase {
  const char* name;
  double s;
  double stored;
};

const RoundingCase kRoundings[] = {
    {"half_rounds_up", 0.5, 1},
    {"one_and_a_half_rounds_to_two", 1.5, 2},
    {"minus_half_rounds_to_minus_one", -0.5, -1},
    {"two_and_a_half_rounds_to_three", 2.5, 3},
    {"minus_two_and_a_half_rounds_to_minus_three", -2.5, -3},
    {"three_and_a_half_rounds_to_four", 3.5, 4},
    {"two_point_four_rounds_down", 2.4, 2},
    {"just_below_half_rounds_to_zero", 0.49999999999999994, 0},
    {"just_below_one_and_a_half", 1.4999999999999998, 1},
    {"large_whole_number_kept", 4503599627370497.0, 4503599627370497.0},
};

class StepDelayRounding : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(StepDelayRounding, StoresRoundedSwitch) {
  const RoundingCase& c = GetParam();
  Delay delay;
  const ArgumentList& args = delay.call(5, c.s);
  EXPECT_TRUE(same_bits(args.workspace()[kLastSwitch], c.stored)) << args.workspace()[kLastSwitch];
}

INSTANTIATE_TEST_SUITE_P(Cases, StepDelayRounding, ::testing::ValuesIn(kRoundings), CaseName{});

// A switch just below zero rounds to the whole number 0, stored as +0.
TEST(StepDelayRounding, NegativeZeroIsStoredAsZero) {
  for (double s : {-0.4, -0.0}) {
    Delay delay({.rise = 10, .max_clock = 10, .last_switch = 1});
    const ArgumentList& args = delay.call(15, s);
    EXPECT_TRUE(same_bits(args.workspace()[kLastSwitch], 0.0)) << s;
    EXPECT_EQ(args.out(kDelay), 5.0) << s;  // a measured fall
  }
}

// A switch value other than 0 and 1, including one that cannot be rounded into the INTEGER range,
// changes nothing; a fall straight from it measures from the last rise to 1.
class StepDelayOtherSwitch : public ::testing::TestWithParam<double> {};

TEST_P(StepDelayOtherSwitch, IsNeitherRiseNorFall) {
  const double other = GetParam();
  Delay delay;
  delay.expect({0, 0, 0, {0, 0, 0, 0, 0}}, 0);
  delay.expect({10, 1, 0, {10, 0, 0, 10, 1}}, 1);
  // The last switch is whatever `other` rounds to; it is not checked.
  delay.expect({20, other, 0, {10, 0, 0, 20}}, 2, false);
  delay.expect({30, other, 0, {10, 0, 0, 30}}, 3, false);
  delay.expect({35, 0, 25, {10, 35, 25, 35, 0}}, 4);
}

INSTANTIATE_TEST_SUITE_P(Values, StepDelayOtherSwitch,
                         ::testing::Values(1.5, 2.0, -0.5, -3.0, 9.3e18, -9.3e18, 1e300, kInf,
                                           -kInf, kNaN),
                         [](const auto& info) { return "case_" + std::to_string(info.index); });

// A last switch in the workspace that cannot be rounded into range is a value other than 0 and
// 1: the next 1 is a rise, the next 0 a fall.
TEST(StepDelay, UnroundableLastSwitchInWorkspace) {
  for (double last : {kNaN, kInf, -1e300}) {
    Delay rise({.last_switch = last});
    rise.expect({5, 1, 0, {5, 0, 0, 5, 1}}, 0);
    Delay fall({.rise = 5, .max_clock = 5, .last_switch = last});
    fall.expect({9, 0, 4, {5, 9, 4, 9, 0}}, 0);
  }
}

// Call types other than 0 and 4 leave the record and the output alone; 3 and 4 zero the whole
// matrix; every call sets status 1.
struct CallTypeCase {
  const char* name;
  double call_type;
  bool values;
  bool derivatives;
};

const CallTypeCase kCallTypes[] = {
    {"values", 0, true, false},
    {"initialise", 1, false, false},
    {"two", 2, false, false},
    {"derivatives", 3, false, true},
    {"values_and_derivatives", 4, true, true},
    {"five", 5, false, false},
    {"not_a_number", kNaN, false, false},
    {"infinite", -kInf, false, false},
};

class StepDelayCallType : public ::testing::TestWithParam<CallTypeCase> {};

TEST_P(StepDelayCallType, AnswersAndSetsStatus) {
  const CallTypeCase& c = GetParam();
  const Record record{.rise = 10, .max_clock = 10, .last_switch = 1};
  Delay delay(record);
  const ArgumentList& args = delay.call(25, 0, c.call_type);
  EXPECT_EQ(args.status(), 1);
  EXPECT_EQ(args.out(kDelay), c.values ? 15.0 : kUntouched);
  const auto workspace = args.workspace();
  const Record expected = c.values ? Record{10, 25, 15, 25, 0} : record;
  EXPECT_EQ(std::vector<double>(workspace.begin(), workspace.end()), slots(expected));
  for (double element : args.derivative_elements()) {
    EXPECT_EQ(element, c.derivatives ? 0.0 : kUntouched);
  }
  EXPECT_TRUE(args.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(Cases, StepDelayCallType, ::testing::ValuesIn(kCallTypes), CaseName{});

// Dimensions of 0 or less describe no matrix: nothing is written.
TEST(StepDelay, NonPositiveDimensionsWriteNoDerivative) {
  const std::pair<Integer, Integer> shapes[] = {
      {0, 3}, {2, 0}, {-1, 3}, {2, -1}, {std::numeric_limits<Integer>::min(), 3}};
  for (const auto& [rows, columns] : shapes) {
    ArgumentList args = lay_out(kRow).args;
    args.set_input(kClock, 1.0).set_input(kSwitch, 0.0);
    args.derivatives(2, 3).derivative_dimensions(rows, columns).call_type(3);
    args.call(SU55IF_ATDLY);
    for (double element : args.derivative_elements()) EXPECT_EQ(element, kUntouched);
    EXPECT_EQ(args.status(), 1);
    EXPECT_TRUE(args.guards_intact());
  }
}

// Where hosts put the arguments and stored models keep the record; the rest of this file takes
// the positions from the catalogue by name.
TEST(StepDelayRow, ArgumentsAndSlotsWhereHostsKeepThem) {
  EXPECT_EQ(names(kRow.inputs), (Names{"clock", "switch"}));
  EXPECT_EQ(names(kRow.outputs), Names{"delay"});
  EXPECT_EQ(names(kRow.workspace), (Names{"rise", "fall", "interval", "max_clock", "last_switch"}));
}

}  // namespace
