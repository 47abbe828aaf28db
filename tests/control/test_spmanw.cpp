// The manual/automatic set-point switch, called as a host does, with a scripted options handler
// answering requests 31 and 35. Arguments and workspace slots go by the catalogue's names.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "procedure_catalogue.h"
#include "support/argument_list.h"
#include "support/catalogue_terms.h"
#include "support/constants.h"
#include "support/handlers.h"
#include "support/named_case.h"

namespace {

namespace cat = su55::catalogue;

using su55::testing::CaseName;

using su55::testing::Answer;
using su55::testing::ArgumentList;
using su55::testing::kStatusUntouched;
using su55::testing::kUntouched;
using su55::testing::lay_out;
using su55::testing::Names;
using su55::testing::names;
using su55::testing::RecordingPrintHandler;
using su55::testing::refusal_line;
using su55::testing::same_bits;
using su55::testing::ScopedBinding;
using su55::testing::ScriptedOptionsHandler;
using su55::testing::workspace_of;

using su55::testing::kInf;
using su55::testing::kNaN;

constexpr const cat::ProcedureSpec& kRow = cat::row("SU55IF_SPMANW");

constexpr int kClamp = cat::input(kRow, "clamp");
constexpr int kTracking = cat::input(kRow, "tracking");
constexpr int kMode = cat::input(kRow, "mode");
constexpr int kOffsetTerm = cat::input(kRow, "offset_term");
constexpr int kValue0 = cat::input(kRow, "value0");
constexpr int kValue1 = cat::input(kRow, "value1");
constexpr int kSecond1 = cat::input(kRow, "second1");
constexpr int kSecond0a = cat::input(kRow, "second0a");
constexpr int kSecond0b = cat::input(kRow, "second0b");
constexpr int kSelector = cat::input(kRow, "selector");
constexpr int kSignedTerm = cat::input(kRow, "signed_term");
constexpr int kAction = cat::input(kRow, "action");

constexpr int kOffset = cat::output(kRow, "offset");
constexpr int kValue = cat::output(kRow, "value");
constexpr int kSecond = cat::output(kRow, "second");

constexpr std::size_t kLastValue1 = cat::slot(kRow, "last_value1");
constexpr std::size_t kLastOffset = cat::slot(kRow, "last_offset");
constexpr std::size_t kValueFollows = cat::slot(kRow, "value_follows");
constexpr std::size_t kValueHold = cat::slot(kRow, "value_hold");
constexpr std::size_t kSecondHold = cat::slot(kRow, "second_hold");
constexpr std::size_t kLastSecond0b = cat::slot(kRow, "last_second0b");
constexpr std::size_t kSecondHolds = cat::slot(kRow, "second_holds");
constexpr std::size_t kMarker = cat::slot(kRow, "marker");

// The twelve inputs, by their names.
struct SwitchInputs {
  std::string clamp = "No";
  std::string tracking = "Yes";
  double mode = 0.0;
  double offset_term = 2.0;
  double value0 = 30.0;
  double value1 = 40.0;
  double second1 = 70.0;
  double second0a = 80.0;
  double second0b = 90.0;
  double selector = 0.0;
  double signed_term = 1.0;
  std::string action = "Direct";
};

// A procedure instance: its argument list, whose workspace carries over from call to call.
class Switch {
 public:
  explicit Switch(const SwitchInputs& in, std::vector<double> workspace = workspace_of(kRow)) {
    args_.set_text_input(kClamp, in.clamp).set_text_input(kTracking, in.tracking);
    args_.set_text_input(kAction, in.action);
    set(in);
    args_.workspace(std::move(workspace));
  }

  // Sets the numeric inputs for the next call.
  void set(const SwitchInputs& in) {
    args_.set_input(kMode, in.mode).set_input(kOffsetTerm, in.offset_term);
    args_.set_input(kValue0, in.value0).set_input(kValue1, in.value1);
    args_.set_input(kSecond1, in.second1).set_input(kSecond0a, in.second0a);
    args_.set_input(kSecond0b, in.second0b).set_input(kSelector, in.selector);
    args_.set_input(kSignedTerm, in.signed_term);
  }

  void call(double call_type = 0.0) {
    args_.call_type(call_type);
    args_.call(SU55IF_SPMANW);
  }

  double out(int k) const { return args_.out(k); }
  std::vector<double> workspace() const {
    return {args_.workspace().begin(), args_.workspace().end()};
  }
  const ArgumentList& args() const { return args_; }

 private:
  ArgumentList args_ = lay_out(kRow).args;
};

// A record that carries the reset marker, with distinct values in the other slots.
std::vector<double> marked_record(double marker = 999.0) {
  std::vector<double> record = workspace_of(kRow);
  for (std::size_t k = 0; k < record.size(); ++k) record[k] = 11.0 + static_cast<double>(k);
  record[kMarker] = marker;
  return record;
}

// The record a reset leaves: value1 as it came (not clamped), both follow flags at the mode, the
// marker, and 0 elsewhere.
std::vector<double> reset_record(double value1, double mode) {
  return workspace_of(
      kRow, {{kLastValue1, value1}, {kValueFollows, mode}, {kSecondHolds, mode}, {kMarker, 999.0}});
}

class SwitchTest : public ::testing::Test {
 protected:
  SwitchTest() {
    options_.answer(31, Answer{2, {}, 0.25, {}});
    options_.answer(35, Answer{2, 0, {}, {}});
  }

  ScriptedOptionsHandler options_;
  ScopedBinding binding_{nullptr, &options_};
};

TEST_F(SwitchTest, AsksRequest31ThenRequest35OnEveryCall) {
  Switch instance{{}};
  const double call_types[] = {1.0, 0.0, 3.0, 4.0, 2.0, kNaN, -1e300};
  std::vector<std::int32_t> expected;
  for (double call_type : call_types) {
    instance.call(call_type);
    expected.insert(expected.end(), {31, 35});
  }
  EXPECT_EQ(options_.requests(), expected);
}

// The reset comes before the call-type test: an initialisation call resets a fresh record from
// the mode and the unclamped value1, and writes no output.
TEST_F(SwitchTest, InitialisationResetsFreshRecordAndWritesNoOutput) {
  SwitchInputs in;
  in.clamp = "Yes";
  in.mode = 0.75;
  in.value1 = 120.0;
  Switch instance{in};
  instance.call(1.0);
  EXPECT_EQ(instance.workspace(), reset_record(120.0, 0.75));
  for (int k : {kOffset, kValue, kSecond}) {
    EXPECT_EQ(instance.out(k), kUntouched) << kRow.outputs[k - 1].name;
  }
  EXPECT_EQ(instance.args().status(), kStatusUntouched);
  EXPECT_TRUE(instance.args().guards_intact());
}

// The marker is recognised within single-precision 1e-5 of 999; anything else, a NaN included,
// marks a record that has never been reset.
TEST_F(SwitchTest, MarkerDecidesTheResetOfAnInitialisationCall) {
  struct MarkerCase {
    double marker;
    bool reset;
  };
  const MarkerCase cases[] = {{999.0, false},         {999.0 + 9e-6, false},  {999.0 - 9e-6, false},
                              {999.0 + 1.1e-5, true}, {999.0 - 1.1e-5, true}, {0.0, true},
                              {-999.0, true},         {kNaN, true},           {kInf, true}};
  SwitchInputs in;
  in.mode = 1.0;
  for (const auto& [marker, reset] : cases) {
    Switch instance{in, marked_record(marker)};
    instance.call(1.0);
    const std::vector<double> expected =
        reset ? reset_record(in.value1, in.mode) : marked_record(marker);
    const std::vector<double> record = instance.workspace();
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_TRUE(same_bits(record[k], expected[k]))
          << "marker " << marker << ", slot " << kRow.workspace[k].name;
    }
  }
}

// Only the integer answer of request 35 is compared with 1; the result kind is not looked at.
TEST_F(SwitchTest, Request35AnsweringOneResetsAMarkedRecord) {
  struct ResetAnswer {
    std::optional<std::int32_t> integer;
    std::int32_t kind;
    bool reset;
  };
  const ResetAnswer answers[] = {{1, 2, true},
                                 {1, -1, true},
                                 {1, 0, true},
                                 {0, 2, false},
                                 {2, 2, false},
                                 {-1, 2, false},
                                 {std::nullopt, -1, false}};
  for (const auto& [integer, kind, reset] : answers) {
    options_.answer(35, Answer{kind, integer, {}, {}});
    const SwitchInputs in;
    Switch instance{in, marked_record()};
    instance.call(1.0);
    const std::vector<double> expected = reset ? reset_record(in.value1, in.mode) : marked_record();
    EXPECT_EQ(instance.workspace()[kLastValue1], expected[kLastValue1]) << kind;
    EXPECT_EQ(instance.workspace()[kSecondHolds], expected[kSecondHolds]) << kind;
  }
}

// Without an options handler both requests are refused, in order, on every call, and the marker
// alone decides the reset.
TEST(SwitchWithoutOptions, BothRequestsAreRefusedAndTheMarkerDecides) {
  RecordingPrintHandler print;
  ScopedBinding binding{&print, nullptr};
  Switch fresh{{}};
  fresh.call(1.0);
  EXPECT_EQ(fresh.workspace()[kMarker], 999.0);
  Switch marked{{}, marked_record()};
  marked.call(1.0);
  EXPECT_EQ(marked.workspace(), marked_record());
  const std::vector<std::string> refusal = {refusal_line(31), refusal_line(35)};
  std::vector<std::string> expected = refusal;
  expected.insert(expected.end(), refusal.begin(), refusal.end());
  EXPECT_EQ(print.lines(), expected);
}

// Every call type other than 1 computes the three outputs; none writes status or derivatives.
TEST_F(SwitchTest, EveryOtherCallTypeComputesTheOutputs) {
  for (double call_type : {0.0, 2.0, 3.0, 4.0, 3.9, -1.0, kNaN, kInf}) {
    SwitchInputs in;
    in.mode = 1.0;
    Switch instance{in};
    instance.call(call_type);
    EXPECT_EQ(instance.out(kOffset), 39.0) << call_type;
    EXPECT_EQ(instance.out(kValue), 40.0) << call_type;
    EXPECT_EQ(instance.out(kSecond), 70.0) << call_type;
    for (double element : instance.args().derivative_elements()) EXPECT_EQ(element, kUntouched);
    EXPECT_EQ(instance.args().status(), kStatusUntouched);
    EXPECT_TRUE(instance.args().guards_intact());
  }
}

// A sequence of calls of one instance, and the outputs each call gives.
struct Step {
  double mode, value0, value1, second1, second0b, selector;
  double offset, value, second;
};

struct Sequence {
  const char* name;
  std::string tracking;
  std::int32_t request35;  // the integer answer of request 35 on every call
  std::vector<Step> steps;
};

void PrintTo(const Sequence& s, std::ostream* os) {
  *os << s.name;
}

const Sequence kSequences[] = {
    // Mode 0 to 1 with value1 unchanged: the value keeps the last value0 (and the offset is formed
    // from it) until value1 moves by 1e-10 or more; from then on it follows value1.
    {"Mode0To1HoldsTheValueUntilValue1Moves",
     "Yes",
     0,
     {{0, 30, 40, 70, 90, 0, 0, 30, 90},
      {0, 31, 40, 70, 90, 0, 0, 31, 90},
      {1, 31, 40, 70, 90, 0, 30, 31, 70},
      {1, 31, 40, 70, 90, 0, 30, 31, 70},
      {1, 31, 40.00000000005, 70, 90, 0, 30, 31, 70},
      {1, 31, 45, 70, 90, 0, 44, 45, 70},
      {1, 31, 46, 71, 90, 0, 45, 46, 71},
      {1, 31, 46, 71, 90, 0, 45, 46, 71},
      // Back in mode 0: the offset holds its last mode-1 value, the second the last second1.
      {0, 32, 46, 71, 90, 0, 45, 32, 71}}},
    // Mode 1 to 0 with second0b unchanged: the second keeps the last second1 until second0b moves;
    // the selector at 1 feeds second0a and leaves that hold as it was.
    {"Mode1To0HoldsTheSecondUntilSecond0bMoves",
     "Yes",
     0,
     {{1, 30, 40, 70, 90, 0, 39, 40, 70},
      {1, 30, 40, 71, 90, 0, 39, 40, 71},
      {0, 30, 40, 71, 90, 0, 39, 30, 71},
      {0, 30, 40, 71, 90, 0, 39, 30, 71},
      {0, 30, 40, 71, 90, 1, 39, 30, 80},
      {0, 30, 40, 71, 90, 0, 39, 30, 71},
      {0, 30, 40, 71, 90.00000000005, 0, 39, 30, 71},
      {0, 30, 40, 71, 95, 0, 39, 30, 95},
      {0, 30, 40, 71, 95, 0, 39, 30, 95},
      {0, 30, 40, 71, 96, 0, 39, 30, 96},
      // Back in mode 1 with value1 unchanged: the value holds the last value0.
      {1, 30, 40, 72, 96, 0, 29, 30, 72}}},
    // Request 35 answering 1 resets the record on every call: neither output ever holds, and the
    // reset clears the held offset.
    {"ResetOnEveryCallNeverHolds",
     "Yes",
     1,
     {{0, 30, 40, 70, 90, 0, 0, 30, 90},
      {1, 30, 40, 70, 90, 0, 39, 40, 70},
      {0, 30, 40, 70, 90, 0, 0, 30, 90},
      {1, 30, 40, 71, 90, 0, 39, 40, 71},
      {1, 30, 40, 71, 90, 0, 39, 40, 71}}},
    // Without tracking the outputs follow their sources and the offset is 0.
    {"TrackingOffFollowsSources",
     "No",
     0,
     {{0, 30, 40, 70, 90, 0, 0, 30, 90},
      {1, 30, 40, 70, 90, 0, 0, 40, 70},
      {0, 30, 40, 70, 90, 0, 0, 30, 90},
      {0, 30, 40, 70, 90, 1, 0, 30, 80},
      {1, 30, 40, 71, 90, 1, 0, 40, 71}}},
    // A lower-case option is not the option.
    {"LowerCaseTrackingIsOff",
     "yes",
     0,
     {{0, 30, 40, 70, 90, 0, 0, 30, 90}, {1, 30, 40, 70, 90, 0, 0, 40, 70}}},
    // Only the leading characters count.
    {"TrackingTextWithTail",
     "Yesterday",
     0,
     {{0, 30, 40, 70, 90, 0, 0, 30, 90}, {1, 30, 40, 70, 90, 0, 29, 30, 70}}},
};

class SwitchSequence : public SwitchTest, public ::testing::WithParamInterface<Sequence> {};

TEST_P(SwitchSequence, GivesTheOutputsOfEveryStep) {
  const Sequence& sequence = GetParam();
  options_.answer(35, Answer{2, sequence.request35, {}, {}});
  SwitchInputs in;
  in.tracking = sequence.tracking;
  Switch instance{in};
  for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
    const Step& s = sequence.steps[i];
    in.mode = s.mode;
    in.value0 = s.value0;
    in.value1 = s.value1;
    in.second1 = s.second1;
    in.second0b = s.second0b;
    in.selector = s.selector;
    instance.set(in);
    instance.call();
    EXPECT_EQ(instance.out(kOffset), s.offset) << "step " << i + 1;
    EXPECT_EQ(instance.out(kValue), s.value) << "step " << i + 1;
    EXPECT_EQ(instance.out(kSecond), s.second) << "step " << i + 1;
  }
  EXPECT_EQ(instance.args().status(), kStatusUntouched);
  EXPECT_TRUE(instance.args().guards_intact());
}

INSTANTIATE_TEST_SUITE_P(Sequences, SwitchSequence, ::testing::ValuesIn(kSequences), CaseName{});

// The clamp option limits value1 to 0..100; only an exact leading "Yes" turns it on.
TEST_F(SwitchTest, ClampOptionLimitsValue1) {
  struct ClampCase {
    const char* clamp;
    double value1;
    double value;
  };
  const ClampCase cases[] = {{"Yes", 120.0, 100.0},  {"Yes", -5.0, 0.0},
                             {"Yes", 50.0, 50.0},    {"Yes", 100.0, 100.0},
                             {"Yes", kInf, 100.0},   {"Yes", -kInf, 0.0},
                             {"Yes", kNaN, 100.0},   {"Yes please", 120.0, 100.0},
                             {"yes", 120.0, 120.0},  {"YES", 120.0, 120.0},
                             {" Yes", 120.0, 120.0}, {"Ye", 120.0, 120.0},
                             {"No", -5.0, -5.0},     {"", 120.0, 120.0}};
  for (const auto& [clamp, value1, value] : cases) {
    SwitchInputs in;
    in.clamp = clamp;
    in.tracking = "No";
    in.mode = 1.0;
    in.value1 = value1;
    Switch instance{in};
    instance.call();
    EXPECT_EQ(instance.out(kValue), value) << '"' << clamp << "\" " << value1;
  }
}

// The signed term is added when the action option begins with "Direct", subtracted otherwise.
TEST_F(SwitchTest, ActionOptionChoosesTheSignOfTheSignedTerm) {
  struct ActionCase {
    const char* action;
    double offset;
  };
  const ActionCase cases[] = {{"Direct", 39.0},  {"Directly", 39.0}, {"direct", 37.0},
                              {"DIRECT", 37.0},  {"Direc", 37.0},    {"Reverse", 37.0},
                              {" Direct", 37.0}, {"", 37.0}};
  for (const auto& [action, offset] : cases) {
    SwitchInputs in;
    in.action = action;
    in.mode = 1.0;
    Switch instance{in};
    instance.call();
    EXPECT_EQ(instance.out(kOffset), offset) << '"' << action << '"';
  }
}

// The value's follow flag is compared with 0.1, the second's with single-precision 0.1, both
// strictly. Each case starts from a marked record whose watched input did not move.
TEST_F(SwitchTest, FollowFlagsUseTheirOwnTolerances) {
  struct FlagCase {
    const char* name;
    double mode;
    std::size_t flag_slot;  // value_follows or second_holds
    double flag;
    bool holds;
  };
  const FlagCase cases[] = {
      {"ValueFollowsWithinTolerance", 1.05, kValueFollows, 1.0, false},
      {"ValueFollowsJustOutside", 1.1, kValueFollows, 1.0, true},  // 0.10000000000000009
      {"SecondHoldsJustOutsideDouble", 0.0, kSecondHolds, 1.1 - 1.0, false},
      {"SecondHoldsAtTolerance", 0.0, kSecondHolds, 0.10000000149011612, true},
      {"SecondHoldsOutside", 0.0, kSecondHolds, 0.2, true},
  };
  for (const FlagCase& c : cases) {
    SwitchInputs in;
    in.mode = c.mode;
    // value1 and second0b as at the previous call: neither source moved.
    std::vector<double> record = workspace_of(kRow, {{kLastValue1, in.value1},
                                                     {kLastOffset, 12.0},
                                                     {kValueHold, 14.0},
                                                     {kSecondHold, 15.0},
                                                     {kLastSecond0b, in.second0b},
                                                     {kMarker, 999.0}});
    record[c.flag_slot] = c.flag;
    Switch instance{in, record};
    instance.call();
    if (c.flag_slot == kValueFollows) {
      EXPECT_EQ(instance.out(kValue), c.holds ? record[kValueHold] : in.value1) << c.name;
    } else {
      EXPECT_EQ(instance.out(kSecond), c.holds ? record[kSecondHold] : in.second0b) << c.name;
    }
  }
}

// Where hosts put the arguments and stored models keep the record; the rest of this file takes
// the positions from the catalogue by name.
TEST(SwitchRow, ArgumentsAndSlotsWhereHostsKeepThem) {
  EXPECT_EQ(names(kRow.inputs),
            (Names{"clamp", "tracking", "mode", "offset_term", "value0", "value1", "second1",
                   "second0a", "second0b", "selector", "signed_term", "action"}));
  EXPECT_EQ(names(kRow.outputs), (Names{"offset", "value", "second"}));
  EXPECT_EQ(names(kRow.workspace),
            (Names{"last_value1", "last_offset", "value_follows", "value_hold", "second_hold",
                   "last_second0b", "second_holds", "marker"}));
}

}  // namespace
