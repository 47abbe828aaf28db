// The manual/automatic set-point switch, called as a host does, with a scripted options handler
// answering requests 31 and 35.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/argument_list.h"
#include "support/constants.h"
#include "support/handlers.h"
#include "support/named_case.h"

namespace {

using su55::testing::CaseName;

using su55::testing::Answer;
using su55::testing::ArgumentList;
using su55::testing::kStatusUntouched;
using su55::testing::kUntouched;
using su55::testing::RecordingPrintHandler;
using su55::testing::same_bits;
using su55::testing::ScopedBinding;
using su55::testing::ScriptedOptionsHandler;

using su55::testing::kInf;
using su55::testing::kNaN;

// The twelve inputs. Numbered like the procedure's inputs: input k is field k.
struct SwitchInputs {
  std::string clamp = "No";       // 1
  std::string tracking = "Yes";   // 2
  double mode = 0.0;              // 3
  double offset_term = 2.0;       // 4
  double manual = 30.0;           // 5
  double automatic = 40.0;        // 6
  double automatic_track = 70.0;  // 7
  double track_selected = 80.0;   // 8
  double track = 90.0;            // 9
  double selector = 0.0;          // 10
  double signed_term = 1.0;       // 11
  std::string action = "Direct";  // 12
};

// A procedure instance: its argument list, whose workspace carries over from call to call.
class Switch {
 public:
  explicit Switch(const SwitchInputs& in, std::vector<double> workspace = std::vector<double>(8)) {
    args_.text_input(in.clamp).text_input(in.tracking);
    for (double value : {in.mode, in.offset_term, in.manual, in.automatic, in.automatic_track,
                         in.track_selected, in.track, in.selector, in.signed_term}) {
      args_.input(value);
    }
    args_.text_input(in.action).output().output().output().workspace(std::move(workspace));
  }

  // Sets the numeric inputs 3 to 11 for the next call.
  void set(const SwitchInputs& in) {
    const double values[] = {in.mode,      in.offset_term,     in.manual,
                             in.automatic, in.automatic_track, in.track_selected,
                             in.track,     in.selector,        in.signed_term};
    for (int k = 3; k <= 11; ++k) args_.set_input(k, values[k - 3]);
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
  ArgumentList args_;
};

// A record that carries the reset marker, with distinct values in the other slots.
std::vector<double> marked_record(double marker = 999.0) {
  return {11.0, 12.0, 13.0, 14.0, 15.0, 16.0, 17.0, marker};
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
// the mode and the unclamped input 6, and writes no output.
TEST_F(SwitchTest, InitialisationResetsFreshRecordAndWritesNoOutput) {
  SwitchInputs in;
  in.clamp = "Yes";
  in.mode = 0.75;
  in.automatic = 120.0;
  Switch instance{in};
  instance.call(1.0);
  EXPECT_EQ(instance.workspace(),
            (std::vector<double>{120.0, 0.0, 0.75, 0.0, 0.0, 0.0, 0.75, 999.0}));
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(instance.out(k), kUntouched) << k;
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
        reset ? std::vector<double>{40.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 999.0}
              : marked_record(marker);
    const std::vector<double> record = instance.workspace();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(same_bits(record[i], expected[i])) << "marker " << marker << ", slot " << i + 1;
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
    Switch instance{{}, marked_record()};
    instance.call(1.0);
    EXPECT_EQ(instance.workspace()[0], reset ? 40.0 : 11.0) << kind;
    EXPECT_EQ(instance.workspace()[6], reset ? 0.0 : 17.0) << kind;
  }
}

// Without an options handler both requests are refused, in order, on every call, and the marker
// alone decides the reset.
TEST(SwitchWithoutOptions, BothRequestsAreRefusedAndTheMarkerDecides) {
  RecordingPrintHandler print;
  ScopedBinding binding{&print, nullptr};
  Switch fresh{{}};
  fresh.call(1.0);
  EXPECT_EQ(fresh.workspace()[7], 999.0);
  Switch marked{{}, marked_record()};
  marked.call(1.0);
  EXPECT_EQ(marked.workspace(), marked_record());
  const std::vector<std::string> refusal = {
      "QRV Solver options not available, QRV_RQST_F 31 refused",
      "QRV Solver options not available, QRV_RQST_F 35 refused"};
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
    EXPECT_EQ(instance.out(1), 39.0) << call_type;
    EXPECT_EQ(instance.out(2), 40.0) << call_type;
    EXPECT_EQ(instance.out(3), 70.0) << call_type;
    for (double element : instance.args().derivative_elements()) EXPECT_EQ(element, kUntouched);
    EXPECT_EQ(instance.args().status(), kStatusUntouched);
    EXPECT_TRUE(instance.args().guards_intact());
  }
}

// A sequence of calls of one instance, and the outputs each call gives.
struct Step {
  double mode, manual, automatic, automatic_track, track, selector;
  double out1, out2, out3;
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
    // Mode 0 to 1 with input 6 unchanged: output 2 keeps the last input 5 (and output 1 is formed
    // from it) until input 6 moves by 1e-10 or more; from then on it follows input 6.
    {"ManualToAutomaticHoldsUntilInput6Moves",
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
      // Back in mode 0: output 1 holds its last mode-1 value, output 3 the last input 7.
      {0, 32, 46, 71, 90, 0, 45, 32, 71}}},
    // Mode 1 to 0 with input 9 unchanged: output 3 keeps the last input 7 until input 9 moves; the
    // selector at 1 feeds input 8 and leaves that hold as it was.
    {"AutomaticToManualHoldsUntilInput9Moves",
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
      // Back in mode 1 with input 6 unchanged: output 2 holds the last input 5.
      {1, 30, 40, 72, 96, 0, 29, 30, 72}}},
    // Request 35 answering 1 resets the record on every call: neither output ever holds, and the
    // reset clears the held output 1.
    {"ResetOnEveryCallNeverHolds",
     "Yes",
     1,
     {{0, 30, 40, 70, 90, 0, 0, 30, 90},
      {1, 30, 40, 70, 90, 0, 39, 40, 70},
      {0, 30, 40, 70, 90, 0, 0, 30, 90},
      {1, 30, 40, 71, 90, 0, 39, 40, 71},
      {1, 30, 40, 71, 90, 0, 39, 40, 71}}},
    // Without tracking the outputs follow their sources and output 1 is 0.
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
    in.manual = s.manual;
    in.automatic = s.automatic;
    in.automatic_track = s.automatic_track;
    in.track = s.track;
    in.selector = s.selector;
    instance.set(in);
    instance.call();
    EXPECT_EQ(instance.out(1), s.out1) << "step " << i + 1;
    EXPECT_EQ(instance.out(2), s.out2) << "step " << i + 1;
    EXPECT_EQ(instance.out(3), s.out3) << "step " << i + 1;
  }
  EXPECT_EQ(instance.args().status(), kStatusUntouched);
  EXPECT_TRUE(instance.args().guards_intact());
}

INSTANTIATE_TEST_SUITE_P(Sequences, SwitchSequence, ::testing::ValuesIn(kSequences), CaseName{});

// The clamp option limits input 6 to 0..100; only an exact leading "Yes" turns it on.
TEST_F(SwitchTest, ClampOptionLimitsInput6) {
  struct ClampCase {
    const char* clamp;
    double automatic;
    double out2;
  };
  const ClampCase cases[] = {{"Yes", 120.0, 100.0},  {"Yes", -5.0, 0.0},
                             {"Yes", 50.0, 50.0},    {"Yes", 100.0, 100.0},
                             {"Yes", kInf, 100.0},   {"Yes", -kInf, 0.0},
                             {"Yes", kNaN, 100.0},   {"Yes please", 120.0, 100.0},
                             {"yes", 120.0, 120.0},  {"YES", 120.0, 120.0},
                             {" Yes", 120.0, 120.0}, {"Ye", 120.0, 120.0},
                             {"No", -5.0, -5.0},     {"", 120.0, 120.0}};
  for (const auto& [clamp, automatic, out2] : cases) {
    SwitchInputs in;
    in.clamp = clamp;
    in.tracking = "No";
    in.mode = 1.0;
    in.automatic = automatic;
    Switch instance{in};
    instance.call();
    EXPECT_EQ(instance.out(2), out2) << '"' << clamp << "\" " << automatic;
  }
}

// Input 11 is added when the action option begins with "Direct", subtracted otherwise.
TEST_F(SwitchTest, ActionOptionChoosesTheSignOfInput11) {
  struct ActionCase {
    const char* action;
    double out1;
  };
  const ActionCase cases[] = {{"Direct", 39.0},  {"Directly", 39.0}, {"direct", 37.0},
                              {"DIRECT", 37.0},  {"Direc", 37.0},    {"Reverse", 37.0},
                              {" Direct", 37.0}, {"", 37.0}};
  for (const auto& [action, out1] : cases) {
    SwitchInputs in;
    in.action = action;
    in.mode = 1.0;
    Switch instance{in};
    instance.call();
    EXPECT_EQ(instance.out(1), out1) << '"' << action << '"';
  }
}

// The follow flag of output 2 is compared with 0.1, that of output 3 with single-precision 0.1,
// both strictly. Each case starts from a marked record whose watched input did not move.
TEST_F(SwitchTest, FollowFlagsUseTheirOwnTolerances) {
  struct FlagCase {
    const char* name;
    double mode;
    int flag_slot;  // 3 or 7
    double flag;
    bool holds;
  };
  const FlagCase cases[] = {
      {"Output2WithinTolerance", 1.05, 3, 1.0, false},
      {"Output2JustOutside", 1.1, 3, 1.0, true},  // difference 0.10000000000000009
      {"Output3JustOutsideDouble", 0.0, 7, 1.1 - 1.0, false},
      {"Output3AtTolerance", 0.0, 7, 0.10000000149011612, true},
      {"Output3Outside", 0.0, 7, 0.2, true},
  };
  for (const FlagCase& c : cases) {
    SwitchInputs in;
    in.mode = c.mode;
    // slot 1 = input 6 and slot 6 = input 9: neither source moved; slots 4 and 5 hold 14 and 15.
    std::vector<double> record{40.0, 12.0, 0.0, 14.0, 15.0, 90.0, 0.0, 999.0};
    record[c.flag_slot - 1] = c.flag;
    Switch instance{in, record};
    instance.call();
    if (c.flag_slot == 3) {
      EXPECT_EQ(instance.out(2), c.holds ? 14.0 : 40.0) << c.name;
    } else {
      EXPECT_EQ(instance.out(3), c.holds ? 15.0 : 90.0) << c.name;
    }
  }
}

}  // namespace
