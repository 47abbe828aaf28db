// The set-point dead band, called as a host does, with a scripted options handler whose answer
// to request 31 (the step result t) the test sets before each call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "procedure_catalogue.h"
#include "support/argument_list.h"
#include "support/catalogue_terms.h"
#include "support/constants.h"
#include "support/handlers.h"

namespace {

namespace cat = su55::catalogue;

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

constexpr const cat::ProcedureSpec& kRow = cat::row("SU55IF_SPDBAND");
constexpr int kV = cat::input(kRow, "v");
constexpr int kA = cat::input(kRow, "a");
constexpr int kP = cat::input(kRow, "p");
constexpr int kQ = cat::input(kRow, "q");
constexpr int kX = cat::input(kRow, "x");
constexpr int kY = cat::output(kRow, "y");
constexpr std::size_t kLastTime = cat::slot(kRow, "last_time");
constexpr std::size_t kTimeBefore = cat::slot(kRow, "time_before");
constexpr std::size_t kLastV = cat::slot(kRow, "last_v");
constexpr std::size_t kHeld = cat::slot(kRow, "held");
constexpr std::size_t kInside = cat::slot(kRow, "inside");
constexpr std::size_t kInsideBefore = cat::slot(kRow, "inside_before");

// The record in the workspace, slot by slot.
struct Record {
  double last_time = 0, time_before = 0, last_v = 0, held = 0, inside = 0, inside_before = 0;
};

// The record as the workspace holds it: each value in the slot of its name.
std::vector<double> slots(const Record& r) {
  return workspace_of(kRow, {{kLastTime, r.last_time},
                             {kTimeBefore, r.time_before},
                             {kLastV, r.last_v},
                             {kHeld, r.held},
                             {kInside, r.inside},
                             {kInsideBefore, r.inside_before}});
}

// A procedure instance with the band's inputs a, p and q; its workspace carries over between
// calls.
class DeadBand {
 public:
  DeadBand(double a, double p, double q, std::vector<double> workspace = workspace_of(kRow)) {
    args_.set_input(kA, a).set_input(kP, p).set_input(kQ, q).workspace(std::move(workspace));
  }

  double call(double v, double x, double call_type = 0.0) {
    args_.set_input(kV, v).set_input(kX, x);
    args_.call_type(call_type);
    args_.call(SU55IF_SPDBAND);
    return args_.out(kY);
  }

  std::vector<double> workspace() const {
    return {args_.workspace().begin(), args_.workspace().end()};
  }
  const ArgumentList& args() const { return args_; }

 private:
  ArgumentList args_ = lay_out(kRow).args;
};

class DeadBandTest : public ::testing::Test {
 protected:
  DeadBandTest() {
    options_.answer_with(31, [this](int) { return Answer{2, {}, t_, {}}; });
  }

  double t_ = 1.0;  // the real answer to request 31
  ScriptedOptionsHandler options_;
  ScopedBinding binding_{nullptr, &options_};
};

TEST_F(DeadBandTest, InitialisationFillsTheRecordWithoutARequest) {
  DeadBand band{0.0, 1.0, 1.0, workspace_of(kRow, {}, 9.0)};
  band.call(5.0, 0.0, 1.0);
  EXPECT_EQ(band.workspace(), slots({.last_v = 5.0, .held = 5.0}));
  EXPECT_EQ(band.args().out(kY), kUntouched);
  EXPECT_TRUE(options_.requests().empty());
  EXPECT_EQ(band.args().status(), kStatusUntouched);
  EXPECT_TRUE(band.args().guards_intact());
}

// Every other call type asks request 31 once and computes the output; none writes derivatives.
TEST_F(DeadBandTest, EveryOtherCallTypeAsksOnceAndComputes) {
  const double call_types[] = {0.0, 2.0, 3.0, 4.0, 0.99, -1.0, kNaN, kInf, 1e300};
  for (double call_type : call_types) {
    options_.clear_requests();
    DeadBand band{0.0, 1.0, 1.0, slots({.last_v = 5.0, .held = 5.0})};
    EXPECT_EQ(band.call(7.0, 0.0, call_type), 5.0) << call_type;
    EXPECT_EQ(options_.requests(), std::vector<std::int32_t>{31}) << call_type;
    for (double element : band.args().derivative_elements()) EXPECT_EQ(element, kUntouched);
    EXPECT_EQ(band.args().status(), kStatusUntouched);
    EXPECT_TRUE(band.args().guards_intact());
  }
}

// A step result below 1e-10 passes v through and leaves the record as it was, wherever x is.
TEST_F(DeadBandTest, StepResultBelowThresholdPassesThrough) {
  const std::vector<double> record = slots({0.5, 0.25, 3.0, 4.0, 1.0, 0.0});
  for (double t : {0.0, 9.9e-11, -1.0, -kInf}) {
    for (double x : {0.0, 0.995, 5.0}) {
      t_ = t;
      DeadBand band{0.0, 1.0, 1.0, record};
      EXPECT_EQ(band.call(7.0, x), 7.0) << t << " " << x;
      EXPECT_EQ(band.workspace(), record);
    }
  }
}

// A handler that leaves the real answer unset counts as a step result of 0.
TEST(DeadBandOptions, UnsetRealAnswerPassesThrough) {
  ScriptedOptionsHandler options;
  options.answer(31, Answer{2, 5, {}, {}});
  ScopedBinding binding{nullptr, &options};
  const std::vector<double> record = slots({0.5, 0.25, 3.0, 4.0, 1.0, 0.0});
  DeadBand band{0.0, 1.0, 1.0, record};
  EXPECT_EQ(band.call(7.0, 0.0), 7.0);
  EXPECT_EQ(band.workspace(), record);
}

// Without an options handler every computing call prints one refusal and passes v through.
TEST(DeadBandOptions, NoOptionsHandlerRefusesEachComputingCall) {
  RecordingPrintHandler print;
  ScopedBinding binding{&print, nullptr};
  DeadBand band{0.0, 1.0, 1.0};
  band.call(5.0, 0.0, 1.0);
  EXPECT_EQ(band.call(7.0, 0.0), 7.0);
  EXPECT_EQ(band.call(8.0, 0.0, 4.0), 8.0);
  const std::string refusal = refusal_line(31);
  EXPECT_EQ(print.lines(), (std::vector<std::string>{refusal, refusal}));
  EXPECT_EQ(band.workspace(), slots({.last_v = 5.0, .held = 5.0}));
}

// One call of a sequence: the step result, the inputs, the output and the whole record after it.
struct BandStep {
  double t, v, x;
  double y;
  Record record;
};

// Band [-1, 1] around 0, initialised with v = 5. The held value is renewed only at the first call
// of a later step, and only when the call before it found x outside the band.
TEST_F(DeadBandTest, HeldValueAdvancesOnlyAfterAnOutsideCall) {
  const BandStep steps[] = {
      // The first step: the initialisation's v becomes the held value.
      {1.0, 7.0, 0.0, 5.0, {1.0, 0.0, 7.0, 5.0, 1.0, 0.0}},
      // Same step again: no advance.
      {1.0, 8.0, 0.0, 5.0, {1.0, 0.0, 8.0, 5.0, 1.0, 0.0}},
      // No step result: v passes and the record stays.
      {0.0, 99.0, 5.0, 99.0, {1.0, 0.0, 8.0, 5.0, 1.0, 0.0}},
      // A new step after an inside call keeps the held value.
      {2.0, 9.0, 0.0, 5.0, {2.0, 1.0, 9.0, 5.0, 1.0, 1.0}},
      // Outside, then inside again within the same step: still the old held value.
      {2.0, 10.0, 3.0, 10.0, {2.0, 1.0, 10.0, 5.0, 0.0, 1.0}},
      {2.0, 11.0, 0.0, 5.0, {2.0, 1.0, 11.0, 5.0, 1.0, 1.0}},
      // Outside below the band, then a new step: the held value is that call's v.
      {2.0, 12.0, -3.0, 12.0, {2.0, 1.0, 12.0, 5.0, 0.0, 1.0}},
      {3.0, 13.0, 0.0, 12.0, {3.0, 2.0, 13.0, 12.0, 1.0, 0.0}},
      // The step result went back: no advance, and last_time takes the smaller result.
      {2.5, 14.0, 0.0, 12.0, {2.5, 2.0, 14.0, 12.0, 1.0, 0.0}},
      {2.5, 15.0, 5.0, 15.0, {2.5, 2.0, 15.0, 12.0, 0.0, 0.0}},
      // Rising from the smaller result is an advance.
      {2.7, 16.0, 0.0, 15.0, {2.7, 2.5, 16.0, 15.0, 1.0, 0.0}},
  };
  DeadBand band{0.0, 1.0, 1.0};
  band.call(5.0, 0.0, 1.0);
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const BandStep& s = steps[i];
    t_ = s.t;
    EXPECT_EQ(band.call(s.v, s.x), s.y) << "step " << i + 1;
    EXPECT_EQ(band.workspace(), slots(s.record)) << "step " << i + 1;
  }
  EXPECT_EQ(band.args().status(), kStatusUntouched);
  EXPECT_TRUE(band.args().guards_intact());
}

// Half-widths of the band [a - p, a + q].
struct HalfWidths {
  double p, q;
};

std::string widths_name(const HalfWidths& w) {
  auto text = [](double d) {
    std::string s = std::to_string(d);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    std::replace(s.begin(), s.end(), '.', '_');
    return s;
  };
  return "p" + text(w.p) + "_q" + text(w.q);
}

void PrintTo(const HalfWidths& w, std::ostream* os) {
  *os << widths_name(w);
}

// Around a = 10 with v = 1 and a held value of 5, under a step result that does not advance.
class DeadBandEdges : public DeadBandTest, public ::testing::WithParamInterface<HalfWidths> {
 protected:
  static constexpr double kCentre = 10.0;
  static constexpr double kIncoming = 1.0;
  static constexpr double kHeldValue = 5.0;
  // Far below the resolution of the blend's own rounding, far above its changes near an edge.
  static constexpr double kTolerance = 1e-9 * (kHeldValue - kIncoming);

  // Output and band flag for x.
  std::pair<double, double> at(double x) {
    DeadBand band{kCentre, GetParam().p, GetParam().q,
                  slots({1.0, 0.0, kIncoming, kHeldValue, 1.0, 0.0})};
    const double y = band.call(kIncoming, x);
    EXPECT_EQ(band.workspace()[kHeld], kHeldValue);
    return {y, band.workspace()[kInside]};
  }

  double lower_outer() const { return kCentre - GetParam().p; }
  double lower_inner() const { return kCentre - GetParam().p * 0.99; }
  double upper_outer() const { return kCentre + GetParam().q; }
  double upper_inner() const { return GetParam().q * 0.99 + kCentre; }
};

// The outer edges belong to the outside, the inner edges to the inner band.
TEST_P(DeadBandEdges, EdgesBelongToTheirSides) {
  for (double x : {lower_outer(), upper_outer(), std::nextafter(lower_outer(), -kInf),
                   std::nextafter(upper_outer(), kInf), -kInf, kInf}) {
    EXPECT_EQ(at(x), std::make_pair(kIncoming, 0.0)) << x;
  }
  for (double x : {lower_inner(), upper_inner(), kCentre}) {
    EXPECT_EQ(at(x), std::make_pair(kHeldValue, 1.0)) << x;
  }
}

// Within each edge zone the output runs from v at the outer edge to the held value at the inner
// edge without a jump at either end, and never leaves the range between them.
TEST_P(DeadBandEdges, ZonesBlendContinuously) {
  struct Zone {
    const char* name;
    double outer, inner;
  };
  for (const Zone& zone :
       {Zone{"lower", lower_outer(), lower_inner()}, Zone{"upper", upper_outer(), upper_inner()}}) {
    const auto [near_outer, outer_flag] = at(std::nextafter(zone.outer, zone.inner));
    EXPECT_NEAR(near_outer, kIncoming, kTolerance) << zone.name;
    EXPECT_EQ(outer_flag, 1.0) << zone.name;
    const auto [near_inner, inner_flag] = at(std::nextafter(zone.inner, zone.outer));
    EXPECT_NEAR(near_inner, kHeldValue, kTolerance) << zone.name;
    EXPECT_EQ(inner_flag, 1.0) << zone.name;
    EXPECT_NEAR(at((zone.outer + zone.inner) / 2).first, (kIncoming + kHeldValue) / 2, kTolerance)
        << zone.name;
    constexpr int kPoints = 200;
    for (int i = 1; i < kPoints; ++i) {
      const double x = zone.outer + (zone.inner - zone.outer) * i / kPoints;
      const double y = at(x).first;
      EXPECT_GE(y, kIncoming - kTolerance) << zone.name << " " << x;
      EXPECT_LE(y, kHeldValue + kTolerance) << zone.name << " " << x;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HalfWidths, DeadBandEdges,
                         ::testing::Values(HalfWidths{0.5, 0.5}, HalfWidths{1.0, 1.0},
                                           HalfWidths{2.0, 2.0}, HalfWidths{0.5, 2.0},
                                           HalfWidths{2.0, 0.5}),
                         [](const auto& info) { return widths_name(info.param); });

// An x that is not a number lies in no outer or edge test: the held value, band flag 1.
TEST_F(DeadBandTest, NotANumberWatchedQuantityGivesTheHeldValue) {
  DeadBand band{0.0, 1.0, 1.0, slots({1.0, 0.0, 5.0, 5.0, 1.0, 0.0})};
  EXPECT_EQ(band.call(7.0, kNaN), 5.0);
  EXPECT_EQ(band.workspace()[kInside], 1.0);
  EXPECT_TRUE(same_bits(band.workspace()[kLastV], 7.0));
}

// Where hosts put the arguments and stored models keep the record; the rest of this file takes
// the positions from the catalogue by name.
TEST(DeadBandRow, ArgumentsAndSlotsWhereHostsKeepThem) {
  EXPECT_EQ(names(kRow.inputs), (Names{"v", "a", "p", "q", "x"}));
  EXPECT_EQ(names(kRow.outputs), Names{"y"});
  EXPECT_EQ(names(kRow.workspace),
            (Names{"last_time", "time_before", "last_v", "held", "inside", "inside_before"}));
}

}  // namespace
