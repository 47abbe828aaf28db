// The cubic spline lookup through its exported procedure: values, the three difference schemes,
// the failures with their status values and notices, sizes of every kind and large tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "procedure_catalogue.h"
#include "spline/spline_reference.h"
#include "support/argument_list.h"
#include "support/constants.h"
#include "support/handlers.h"
#include "support/named_case.h"

namespace {

using su55::testing::CaseName;
using su55::testing::PrintTo;

using su55::Integer;
using su55::testing::ArgumentList;
using su55::testing::End;
using su55::testing::kStatusUntouched;
using su55::testing::kUntouched;
using su55::testing::Line;
using su55::testing::PrintEvent;
using su55::testing::RandomTable;
using su55::testing::RecordingPrintHandler;
using su55::testing::ReferenceSpline;
using su55::testing::same_bits;
using su55::testing::ScopedBinding;

// The procedure's row in the catalogue: its arguments and its notices.
constexpr const auto& kRow = su55::catalogue::row("SU55IF_CBCSPLN");
constexpr int kInputX = su55::catalogue::input(kRow, "x");
constexpr int kInputY = su55::catalogue::input(kRow, "y");
constexpr int kInputQ = su55::catalogue::input(kRow, "q");
constexpr int kValue = su55::catalogue::output(kRow, "value");
// The derivative's step.
constexpr double kStep = su55::catalogue::constant(kRow, "step");
// The argument lists below add the inputs in this order.
static_assert(kInputX == 1 && kInputY == 2 && kInputQ == 3);
constexpr const char* kValueNotice =
    su55::catalogue::kTerminatedText<su55::catalogue::kSplineInputOutside>.chars;
constexpr const char* kDerivativeNotice =
    su55::catalogue::kTerminatedText<su55::catalogue::kSplinePerturbedOutside>.chars;
constexpr const char* kOrderNotice =
    su55::catalogue::kTerminatedText<su55::catalogue::kSplineNotIncreasing>.chars;

// What the print handler receives for these notices, in order: each one line, ended with code 0.
template <typename Texts>
std::vector<PrintEvent> notices(const Texts& texts) {
  std::vector<PrintEvent> events;
  for (const char* text : texts) {
    events.push_back(Line(text));
    events.push_back(End(0));
  }
  return events;
}
constexpr Integer kMin = std::numeric_limits<Integer>::min();
constexpr Integer kMax = std::numeric_limits<Integer>::max();
using su55::testing::kInf;
using su55::testing::kNaN;

// The argument list of one lookup: abscissae, ordinates, the query, one output and a matrix of
// `rows` rows and nx + ny + 1 columns (the sizes the tables have).
ArgumentList lookup(const std::vector<double>& x, const std::vector<double>& y, double q,
                    double call_type, Integer rows = 1) {
  ArgumentList args;
  args.input(x).input(y).input(q).output();
  args.derivatives(rows, static_cast<Integer>(x.size() + y.size() + 1)).call_type(call_type);
  return args;
}

// Equal bits, or both NaN.
::testing::AssertionResult same_value(double actual, double expected) {
  if ((std::isnan(actual) && std::isnan(expected)) || same_bits(actual, expected)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << std::hexfloat << "got " << actual << ", expected " << expected;
}

class SplineTest : public ::testing::Test {
 protected:
  RecordingPrintHandler printer_;
  ScopedBinding binding_{&printer_, nullptr};
};

const std::vector<double> kX = {0.0, 0.5, 1.25, 2.0, 3.5};
const std::vector<double> kY = {1.0, -0.5, 2.0, 0.25, 3.0};
// Tables whose abscissae are not strictly increasing: a repeated abscissa away from the ends, a
// decreasing table, one swapped pair, a NaN abscissa inside.
const std::vector<double> kRepeatedX = {0.0, 0.5, 0.5, 1.0, 1.5, 2.0};
const std::vector<double> kDecreasingX = {2.0, 1.5, 1.0, 0.5, 0.25, 0.0};
const std::vector<double> kSwappedX = {0.0, 0.5, 1.5, 1.0, 2.0, 2.5};
const std::vector<double> kNaNX = {0.0, 0.5, kNaN, 1.0, 1.5, 2.0};
const std::vector<double> kSixY = {1.0, 2.0, 0.5, -1.0, 0.25, 3.0};
// Narrow pieces give a large third derivative, so that the three schemes differ by more than
// the rounding of their quotients.
const std::vector<double> kNarrowX = {0.0, 0.002, 0.005, 0.008, 0.014};

// ---------------------------------------------------------------------------------------------
// The difference scheme follows from where q lies in [x[1], x[nx]].

enum class Scheme { kCentral, kBackward, kForward };

struct SchemeCase {
  const char* name;
  double q;
  Scheme scheme;
};

class SplineScheme : public SplineTest, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(SplineScheme, DerivativeUsesTheSchemeThatFits) {
  const SchemeCase& c = GetParam();
  const ReferenceSpline reference(kNarrowX, kY);
  const double schemes[] = {reference.central(c.q), reference.backward(c.q),
                            reference.forward(c.q)};
  const double expected = schemes[static_cast<int>(c.scheme)];
  // The schemes must give different results here for the test to tell them apart.
  for (int k = 0; k < 3; ++k) {
    if (k != static_cast<int>(c.scheme)) {
      ASSERT_NE(schemes[k], expected) << k;
    }
  }

  ArgumentList args = lookup(kNarrowX, kY, c.q, 3);
  args.call(SU55IF_CBCSPLN);
  EXPECT_TRUE(same_value(args.derivative(1, 11), expected));
  EXPECT_EQ(args.out(kValue), kUntouched);
  EXPECT_EQ(args.status(), kStatusUntouched);
  EXPECT_TRUE(printer_.events().empty());
  EXPECT_TRUE(args.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(
    Queries, SplineScheme,
    ::testing::Values(SchemeCase{"Interior", 0.0061, Scheme::kCentral},
                      SchemeCase{"InteriorKnot", 0.005, Scheme::kCentral},
                      SchemeCase{"FirstPlusStep", 0.0 + kStep, Scheme::kCentral},
                      SchemeCase{"LastMinusStep", 0.014 - kStep, Scheme::kCentral},
                      SchemeCase{"LastKnot", 0.014, Scheme::kBackward},
                      SchemeCase{"JustBelowLast", 0.014 - 0.5 * kStep, Scheme::kBackward},
                      SchemeCase{"FirstKnot", 0.0, Scheme::kForward},
                      SchemeCase{"JustAboveFirst", 0.5 * kStep, Scheme::kForward}),
    CaseName{});

// ---------------------------------------------------------------------------------------------
// Values: knots, pieces, extrapolation; no message and `status` untouched on success.

struct ValueCase {
  const char* name;
  double q;
  double exact;  // the expected value when it is a tabulated ordinate, else NaN (use reference)
};

class SplineValue : public SplineTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(SplineValue, ValueCallStoresTheSplineValueOnly) {
  const ValueCase& c = GetParam();
  const double expected = std::isnan(c.exact) ? *ReferenceSpline(kX, kY).value(c.q) : c.exact;
  ArgumentList args = lookup(kX, kY, c.q, 0);
  args.status(17);
  args.call(SU55IF_CBCSPLN);
  EXPECT_TRUE(same_value(args.out(kValue), expected));
  EXPECT_EQ(args.status(), 17);
  for (double element : args.derivative_elements()) EXPECT_EQ(element, kUntouched);
  EXPECT_TRUE(printer_.events().empty());
  EXPECT_TRUE(args.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(
    Queries, SplineValue,
    ::testing::Values(ValueCase{"FirstKnot", 0.0, 1.0}, ValueCase{"InteriorKnot", 0.5, -0.5},
                      ValueCase{"InteriorKnot3", 1.25, 2.0}, ValueCase{"LastKnot", 3.5, 3.0},
                      ValueCase{"InsidePiece", 0.9, kNaN}, ValueCase{"BelowTable", -2.0, kNaN},
                      ValueCase{"AboveTable", 7.0, kNaN}),
    CaseName{});

TEST_F(SplineTest, TwoPointsInterpolateLinearlyWithTheLinesSlope) {
  const std::vector<double> x = {1.0, 3.0};
  const std::vector<double> y = {2.0, 6.0};
  for (double q : {1.5, 2.0, 0.0, 10.0}) {
    ArgumentList args = lookup(x, y, q, 0);
    args.call(SU55IF_CBCSPLN);
    EXPECT_DOUBLE_EQ(args.out(kValue), 2.0 + 2.0 * (q - 1.0)) << q;
  }
  ArgumentList args = lookup(x, y, 2.2, 3);
  args.call(SU55IF_CBCSPLN);
  EXPECT_NEAR(args.derivative(1, 5), 2.0, 1e-8);
  EXPECT_EQ(args.status(), kStatusUntouched);
}

// ---------------------------------------------------------------------------------------------
// Failures: the status values, their order and the notices, one table row per situation.

struct FailureCase {
  const char* name;
  std::vector<double> x;
  std::vector<double> y;
  double q;
  double call_type;
  std::optional<double> value;       // expected output; nothing: untouched
  std::optional<double> derivative;  // expected column nx+ny+1; nothing: reference
  Integer status;
  std::vector<const char*> messages;
};

class SplineFailure : public SplineTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SplineFailure, ReportsWithStatusAndNotices) {
  const FailureCase& c = GetParam();
  ArgumentList args = lookup(c.x, c.y, c.q, c.call_type);
  args.call(SU55IF_CBCSPLN);
  const Integer nx = static_cast<Integer>(c.x.size());
  const Integer columns = nx + static_cast<Integer>(c.y.size());
  if (c.value) {
    EXPECT_TRUE(same_value(args.out(kValue), *c.value));
  } else {
    EXPECT_EQ(args.out(kValue), kUntouched);
  }
  if (su55::Integer(c.call_type) >= 3) {
    for (Integer j = 1; j <= columns; ++j) EXPECT_EQ(args.derivative(1, j), 0.0) << j;
    const double expected =
        c.derivative ? *c.derivative
                     : ReferenceSpline(c.x, c.y).derivative(c.q, c.x.size()).value_or(0.0);
    EXPECT_TRUE(same_value(args.derivative(1, columns + 1), expected));
  }
  EXPECT_EQ(args.status(), c.status);
  EXPECT_EQ(printer_.events(), notices(c.messages));
  EXPECT_TRUE(args.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(
    Situations, SplineFailure,
    ::testing::Values(
        // Outside the table a value is extrapolated silently, a derivative fails.
        FailureCase{"BelowTableDerivative", kX, kY, -0.25, 3, {}, 0.0, 2, {kDerivativeNotice}},
        FailureCase{"AboveTableDerivative", kX, kY, 3.6, 3, {}, 0.0, 2, {kDerivativeNotice}},
        FailureCase{"AboveTableBoth",
                    kX,
                    kY,
                    3.6,
                    4,
                    *ReferenceSpline(kX, kY).value(3.6),
                    0.0,
                    2,
                    {kDerivativeNotice}},
        // One point: the value fails (status 4), then the derivative (status 2 at the end).
        FailureCase{
            "OnePointBoth", {2.0}, {5.0}, 2.0, 4, 0.0, 0.0, 2, {kValueNotice, kDerivativeNotice}},
        FailureCase{"OnePointValue", {2.0}, {5.0}, 2.0, 0, 0.0, {}, 4, {kValueNotice}},
        // Repeated abscissae at the located interval: the value fails; the derivative's
        // evaluation on that interval contributes 0 and the rest follows IEEE arithmetic.
        FailureCase{"RepeatedLastAbscissa",
                    {0.0, 1.0, 2.0, 2.0},
                    {0.0, 1.0, 0.5, 1.5},
                    2.0,
                    4,
                    0.0,
                    {},
                    4,
                    {kValueNotice}},
        FailureCase{"RepeatedFirstAbscissaBelow",
                    {1.0, 1.0, 2.0},
                    {0.0, 1.0, 0.5},
                    0.5,
                    4,
                    0.0,
                    0.0,
                    2,
                    {kValueNotice, kDerivativeNotice}},
        // A span shorter than one step leaves no scheme.
        FailureCase{"SpanTooShort",
                    {1.0, 1.0 + 1.5 * kStep},
                    {0.0, 1.0},
                    1.0 + 0.7 * kStep,
                    3,
                    {},
                    0.0,
                    2,
                    {kDerivativeNotice}},
        // A NaN query: the bisection ends on the last interval and the value is NaN with no
        // failure; every range test fails for the derivative.
        FailureCase{"NaNQuery", kX, kY, kNaN, 4, kNaN, 0.0, 2, {kDerivativeNotice}},
        FailureCase{"InfiniteQuery",
                    kX,
                    kY,
                    kInf,
                    4,
                    *ReferenceSpline(kX, kY).value(kInf),
                    0.0,
                    2,
                    {kDerivativeNotice}},
        FailureCase{"NegativeInfiniteQuery",
                    kX,
                    kY,
                    -kInf,
                    4,
                    *ReferenceSpline(kX, kY).value(-kInf),
                    0.0,
                    2,
                    {kDerivativeNotice}},
        // Abscissae not strictly increasing: where a value or (in a call of type 3) a derivative
        // would come out of such a table with the status untouched, it is 0 with status 4 (the
        // value) or 2 (the derivative alone) and one notice of its own. A repeated abscissa away
        // from the query, a decreasing pair, a NaN abscissa; a value, a derivative, both.
        FailureCase{"RepeatedInsideValue", kRepeatedX, kSixY, 1.25, 0, 0.0, {}, 4, {kOrderNotice}},
        FailureCase{
            "RepeatedInsideDerivative", kRepeatedX, kSixY, 1.25, 3, {}, 0.0, 2, {kOrderNotice}},
        // With both parts, the value's failure is the call's one notice; the derivative part
        // then runs as it always has, with the status already 4.
        FailureCase{"RepeatedInsideBoth", kRepeatedX, kSixY, 1.25, 4, 0.0, {}, 4, {kOrderNotice}},
        FailureCase{
            "RepeatedInsideQueryBelow", kRepeatedX, kSixY, -0.5, 0, 0.0, {}, 4, {kOrderNotice}},
        FailureCase{"DecreasingValue", kDecreasingX, kSixY, 1.3, 0, 0.0, {}, 4, {kOrderNotice}},
        FailureCase{"DecreasingDerivative", kSwappedX, kSixY, 0.3, 3, {}, 0.0, 2, {kOrderNotice}},
        FailureCase{"DecreasingBoth", kSwappedX, kSixY, 0.3, 4, 0.0, {}, 4, {kOrderNotice}},
        // A decreasing table has no range for the derivative's schemes: that failure stays.
        FailureCase{"DecreasingBothOutsideRange",
                    kDecreasingX,
                    kSixY,
                    1.3,
                    4,
                    0.0,
                    0.0,
                    2,
                    {kOrderNotice, kDerivativeNotice}},
        FailureCase{"NaNAbscissaValue", kNaNX, kSixY, 0.25, 0, 0.0, {}, 4, {kOrderNotice}},
        FailureCase{"NaNAbscissaDerivative", kNaNX, kSixY, 0.25, 3, {}, 0.0, 2, {kOrderNotice}},
        FailureCase{"NaNAbscissaQueryNaN", kNaNX, kSixY, kNaN, 0, 0.0, {}, 4, {kOrderNotice}},
        FailureCase{"NaNOnePointValue", {kNaN}, {5.0}, 1.0, 0, 0.0, {}, 4, {kOrderNotice}},
        // The query at the repeated knot lies in the interval above it, which is not degenerate.
        FailureCase{
            "RepeatedKnotQueryValue", kRepeatedX, kSixY, 0.5, 0, 0.0, {}, 4, {kOrderNotice}},
        FailureCase{
            "RepeatedKnotQueryDerivative", kRepeatedX, kSixY, 0.5, 3, {}, 0.0, 2, {kOrderNotice}},
        // The query in the zero-width interval itself keeps its own failure for the value; for
        // the derivative alone, the evaluation there contributes 0 silently and the others come
        // from the degenerate table, so the derivative fails as such.
        FailureCase{"RepeatedLastAbscissaValue",
                    {0.0, 1.0, 2.0, 2.0},
                    {0.0, 1.0, 0.5, 1.5},
                    2.0,
                    0,
                    0.0,
                    {},
                    4,
                    {kValueNotice}},
        FailureCase{"RepeatedLastAbscissaDerivative",
                    {0.0, 1.0, 2.0, 2.0},
                    {0.0, 1.0, 0.5, 1.5},
                    2.0,
                    3,
                    {},
                    0.0,
                    2,
                    {kOrderNotice}}),
    CaseName{});

// Call types that the procedure does not answer leave everything alone.
TEST_F(SplineTest, UnansweredCallTypesWriteNothing) {
  for (double call_type : {1.0, 2.0, 2.9, -1.0, 5.0, 1e300, kNaN, -kInf}) {
    for (double q : {1.0, 100.0}) {  // a query that would fail both sections, too
      ArgumentList args = lookup({2.0}, {5.0}, q, call_type);
      args.call(SU55IF_CBCSPLN);
      EXPECT_EQ(args.out(kValue), kUntouched) << call_type;
      EXPECT_EQ(args.status(), kStatusUntouched) << call_type;
      for (double element : args.derivative_elements()) EXPECT_EQ(element, kUntouched);
      EXPECT_TRUE(args.guards_intact());
    }
  }
  EXPECT_TRUE(printer_.events().empty());
}

// The table columns of row 1 are cleared on every derivative call; other rows are left alone.
TEST_F(SplineTest, DerivativeCallClearsTheTableColumnsOfRowOneOnly) {
  for (Integer rows : {1, 3}) {
    ArgumentList args = lookup(kX, kY, 1.0, 4, rows);
    args.call(SU55IF_CBCSPLN);
    for (Integer j = 1; j <= 10; ++j) {
      EXPECT_EQ(args.derivative(1, j), 0.0) << j;
      for (Integer i = 2; i <= rows; ++i) EXPECT_EQ(args.derivative(i, j), kUntouched);
    }
    EXPECT_TRUE(same_value(args.derivative(1, 11), ReferenceSpline(kX, kY).central(1.0)));
    EXPECT_TRUE(same_value(args.out(kValue), *ReferenceSpline(kX, kY).value(1.0)));
    EXPECT_TRUE(args.guards_intact());
  }
}

// A host that lays the matrix over the tables and the query: the value still comes from the
// tables as they arrived, and row 1 is cleared only after it, so the slope that follows finds a
// table of zeros, warns and stores 0.
TEST_F(SplineTest, MatrixLaidOverTheTablesIsClearedAfterTheValue) {
  const auto n = static_cast<Integer>(kX.size());
  std::vector<double> cells = kX;  // x, y and q, with row 1 over all of them
  cells.insert(cells.end(), kY.begin(), kY.end());
  cells.push_back(1.0);
  std::vector<Integer> input_sizes = {n, n, 1};
  std::vector<Integer> input_offsets = {1, n + 1, 2 * n + 1};
  double value = kUntouched;
  Integer output_size = 1;
  Integer output_offset = 1;
  Integer status = kStatusUntouched;
  Integer reserved = 0;
  double workspace = 0.0;
  Integer workspace_size = 0;
  Integer rows = 1;
  Integer columns = 2 * n + 1;
  double call_type = 4.0;
  SU55IF_CBCSPLN(cells.data(), input_sizes.data(), &value, &output_size, input_offsets.data(),
                 &output_offset, &status, &reserved, &workspace, &workspace_size, cells.data(),
                 &rows, &columns, &call_type);
  EXPECT_TRUE(same_value(value, *ReferenceSpline(kX, kY).value(1.0)));
  for (double cell : cells) EXPECT_EQ(cell, 0.0);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(printer_.events(), (std::vector<PrintEvent>{Line(kDerivativeNotice), End(0)}));
}

// With no print handler the notices go to standard output, without the error prefix.
TEST(SplineNotices, GoToStandardOutputWithoutPrefix) {
  ArgumentList args = lookup({2.0}, {5.0}, 2.0, 4);
  ::testing::internal::CaptureStdout();
  args.call(SU55IF_CBCSPLN);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, std::string(kValueNotice) + "\n" + kDerivativeNotice + "\n");
  EXPECT_EQ(args.status(), 2);
}

// ---------------------------------------------------------------------------------------------
// Far from zero a step of 1e-06 is not resolved: q + 1e-06 rounds to a neighbour of q. Where a
// shifted point misses its step by more than 1 %, the derivative fails as when no scheme fits.
// The table is x = B + {0, 1, 2, 3}, y = e^k: every B shifts the same spline, whose slope at
// B + 1.5 is that of the table at B = 0.

struct StepCase {
  const char* name;
  double base;      // B
  double position;  // q - B
  bool resolved;
};

class SplineStep : public SplineTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(SplineStep, UnresolvedStepFailsTheDerivative) {
  const StepCase& c = GetParam();
  std::vector<double> x;
  std::vector<double> y;
  for (int k = 0; k < 4; ++k) {
    x.push_back(c.base + k);
    y.push_back(std::exp(static_cast<double>(k)));
  }
  const double q = c.base + c.position;
  ArgumentList args = lookup(x, y, q, 4);
  args.call(SU55IF_CBCSPLN);
  const ReferenceSpline reference(x, y);
  EXPECT_TRUE(same_value(args.out(kValue), *reference.value(q)));
  for (Integer j = 1; j <= 8; ++j) EXPECT_EQ(args.derivative(1, j), 0.0) << j;
  if (c.resolved) {
    // The exact slope of the spline at B + position, from its piece on [1, 2] (or the end
    // pieces) at B = 0.
    const ReferenceSpline origin({0.0, 1.0, 2.0, 3.0}, y);
    const double exact = *origin.derivative(c.position, 4);
    EXPECT_TRUE(same_value(args.derivative(1, 9), *reference.derivative(q, 4)));
    EXPECT_NEAR(args.derivative(1, 9), exact, 1e-3 * std::fabs(exact));
    EXPECT_EQ(args.status(), kStatusUntouched);
    EXPECT_TRUE(printer_.events().empty());
  } else {
    EXPECT_EQ(args.derivative(1, 9), 0.0);
    EXPECT_EQ(args.status(), 2);
    EXPECT_EQ(printer_.events(), (std::vector<PrintEvent>{Line(kDerivativeNotice), End(0)}));
  }
  EXPECT_TRUE(args.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(Abscissae, SplineStep,
                         ::testing::Values(StepCase{"CentralAt1e3", 1e3, 1.5, true},
                                           StepCase{"CentralAt1e6", 1e6, 1.5, true},
                                           StepCase{"BackwardAt1e6", 1e6, 3.0, true},
                                           StepCase{"ForwardAt1e6", 1e6, 0.0, true},
                                           StepCase{"CentralAtMinus1e6", -1e6, 1.5, true},
                                           StepCase{"CentralAt1e9", 1e9, 1.5, false},
                                           StepCase{"BackwardAt1e9", 1e9, 3.0, false},
                                           StepCase{"ForwardAt1e9", 1e9, 0.0, false},
                                           StepCase{"CentralAtMinus1e9", -1e9, 1.5, false},
                                           StepCase{"CentralAt1e12", 1e12, 1.5, false},
                                           StepCase{"BackwardAt1e12", 1e12, 3.0, false}),
                         CaseName{});

// ---------------------------------------------------------------------------------------------
// Sizes: the ordinate count runs the spline, the abscissa count the range tests and the layout.

struct SizeCase {
  const char* name;
  Integer nx;
  Integer ny;
  double call_type;
  Integer rows;
  std::optional<double> value;  // expected output; nothing: the reference value of the 3 points
  Integer status;
  std::vector<const char*> messages;
  Integer zero_columns;              // row 1, columns 1 .. this are 0
  Integer derivative_column;         // 0: none written
  std::optional<double> derivative;  // its value; nothing: the central difference
};

class SplineSizes : public SplineTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SplineSizes, SizesOfEveryKindAreDefined) {
  const SizeCase& c = GetParam();
  const std::vector<double> x = {0.0, 1.0, 2.0};
  const std::vector<double> y = {0.0, 1.0, 4.0};
  const ReferenceSpline reference(x, y);
  ArgumentList args;
  args.input(x).input(y).input(1.5).output().derivatives(3, 8).call_type(c.call_type);
  args.input_size(1, c.nx).input_size(2, c.ny).derivative_dimensions(c.rows, 8);
  args.call(SU55IF_CBCSPLN);

  EXPECT_TRUE(same_value(args.out(kValue), c.value.value_or(*reference.value(1.5))));
  EXPECT_EQ(args.status(), c.status);
  EXPECT_EQ(printer_.events(), notices(c.messages));
  // Row 1 lies at elements 1, 1 + rows, 1 + 2 rows, ... of the allocation (3 x 8).
  const auto elements = args.derivative_elements();
  for (std::size_t e = 0; e < elements.size(); ++e) {
    const bool row_one = c.rows >= 1 && e % static_cast<std::size_t>(c.rows) == 0;
    const Integer column = row_one ? static_cast<Integer>(e) / c.rows + 1 : 0;
    if (row_one && column <= c.zero_columns) {
      EXPECT_EQ(elements[e], 0.0) << e;
    } else if (row_one && column == c.derivative_column) {
      EXPECT_TRUE(same_value(elements[e], c.derivative.value_or(reference.central(1.5))));
    } else {
      EXPECT_EQ(elements[e], kUntouched) << e;
    }
  }
  EXPECT_TRUE(args.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(
    Counts, SplineSizes,
    ::testing::Values(
        SizeCase{"Regular", 3, 3, 4, 1, {}, kStatusUntouched, {}, 6, 7, {}},
        // The spline runs over ny points; nx bounds the derivative's range (q = 1.5 > x[2]).
        SizeCase{"ShortAbscissaCount", 2, 3, 4, 1, {}, 2, {kDerivativeNotice}, 5, 6, 0.0},
        // ny <= 0: the value fails as on a zero-width interval; the central scheme still fits,
        // and its evaluations contribute 0.
        SizeCase{"NoOrdinates", 3, 0, 4, 1, 0.0, 4, {kValueNotice}, 3, 4, 0.0},
        SizeCase{"NegativeOrdinates", 3, -2, 4, 1, 0.0, 4, {kValueNotice}, 1, 2, 0.0},
        SizeCase{"HugeNegativeOrdinates", 3, kMin, 4, 1, 0.0, 4, {kValueNotice}, 0, 0, 0.0},
        // nx <= 0: the derivative fails; no column before the first is written.
        SizeCase{"NoAbscissae", 0, 3, 4, 1, {}, 2, {kDerivativeNotice}, 3, 4, 0.0},
        SizeCase{"NegativeAbscissae", -2, 3, 3, 1, kUntouched, 2, {kDerivativeNotice}, 1, 2, 0.0},
        SizeCase{"HugeNegativeAbscissae", kMin, 3, 4, 1, {}, 2, {kDerivativeNotice}, 0, 0, 0.0},
        SizeCase{
            "BothNonPositive", -1, -1, 4, 1, 0.0, 2, {kValueNotice, kDerivativeNotice}, 0, 0, 0.0},
        // The column sum nx + ny + 1 would leave the INTEGER range: no column is written.
        SizeCase{
            "SumBelowRange", kMin, -1, 4, 1, 0.0, 2, {kValueNotice, kDerivativeNotice}, 0, 0, 0.0},
        // A table too large for the heap fails as a zero-width interval (nx small so that the
        // range tests read only its first three abscissae; a matrix without rows so that no
        // column is written).
        SizeCase{"LargestOrdinateCount", 3, kMax, 4, 0, 0.0, 4, {kValueNotice}, 0, 0, 0.0},
        SizeCase{"OrdinatesBeyondAddressSpace",
                 3,
                 Integer{1} << 60,
                 4,
                 0,
                 0.0,
                 4,
                 {kValueNotice},
                 0,
                 0,
                 0.0},
        // A leading dimension of 0 or less describes no matrix.
        SizeCase{"NoRows", 3, 3, 4, 0, {}, kStatusUntouched, {}, 0, 0, {}},
        SizeCase{"NegativeRows", 3, 3, 4, kMin, {}, kStatusUntouched, {}, 0, 0, {}},
        SizeCase{"ThreeRows", 3, 3, 4, 3, {}, kStatusUntouched, {}, 6, 7, {}}),
    CaseName{});

// ---------------------------------------------------------------------------------------------
// Bit for bit against the plain transcription, on random tables of many sizes (odd and even
// step counts, and both sides of the size where scratch storage moves to the heap).

// Steps over two orders of magnitude, so that neighbouring intervals differ widely.
RandomTable random_table(std::mt19937_64& rng, std::size_t n) {
  return su55::testing::random_table(rng, n, {5.0, 0.01, 2.0, 10.0});
}

// Every call type, and queries in every part of the table: the lowest interval and below it need
// the whole back-substitution, a query high in the table only its upper part.
TEST_F(SplineTest, MatchesThePlainFormulasBitForBit) {
  std::mt19937_64 rng(20240611);
  for (std::size_t n : {3u, 4u, 5u, 6u, 7u, 8u, 15u, 16u, 17u, 33u, 100u, 1001u, 2047u, 2048u,
                        2049u, 2050u, 5000u}) {
    const RandomTable t = random_table(rng, n);
    const ReferenceSpline reference(t.x, t.y);
    std::uniform_real_distribution<double> query(t.x.front() - 1.0, t.x.back() + 1.0);
    std::vector<double> queries = {t.x.front(),
                                   t.x.back(),
                                   t.x[n / 2],
                                   t.x.front() + kStep,
                                   t.x.back() - kStep,
                                   0.5 * (t.x[0] + t.x[1]),
                                   t.x[1],
                                   0.5 * (t.x[n - 2] + t.x[n - 1]),
                                   t.x.front() - 0.25,
                                   t.x.back() + 0.25};
    for (int k = 0; k < 20; ++k) queries.push_back(query(rng));
    const Integer column = static_cast<Integer>(2 * n + 1);
    for (double call_type : {0.0, 3.0, 4.0}) {
      for (double q : queries) {
        ArgumentList args = lookup(t.x, t.y, q, call_type);
        args.call(SU55IF_CBCSPLN);
        const double value = call_type == 3.0 ? kUntouched : *reference.value(q);
        const double slope =
            call_type == 0.0 ? kUntouched : reference.derivative(q, n).value_or(0.0);
        ASSERT_TRUE(same_value(args.out(kValue), value)) << n << " " << q << " " << call_type;
        ASSERT_TRUE(same_value(args.derivative(1, column), slope))
            << n << " " << q << " " << call_type;
      }
    }
  }
}

// A host that lays the output over the query: the value is stored first, so the slope is taken
// at the query as the value left it, exactly as if the two parts ran one after the other.
TEST_F(SplineTest, OutputLaidOverTheQueryMovesTheSlopesPoint) {
  std::mt19937_64 rng(7);
  const RandomTable t = random_table(rng, 40);
  const ReferenceSpline reference(t.x, t.y);
  const auto n = static_cast<Integer>(t.x.size());
  const double q = 0.5 * (t.x[20] + t.x[21]);
  std::vector<double> cells = t.x;
  cells.insert(cells.end(), t.y.begin(), t.y.end());
  cells.push_back(q);
  std::vector<Integer> input_sizes = {n, n, 1};
  std::vector<Integer> input_offsets = {1, n + 1, 2 * n + 1};
  Integer output_size = 1;
  Integer output_offset = 2 * n + 1;  // the query's own cell
  Integer status = kStatusUntouched;
  Integer reserved = 0;
  double workspace = 0.0;
  Integer workspace_size = 0;
  std::vector<double> matrix(static_cast<std::size_t>(2 * n + 1), kUntouched);
  Integer rows = 1;
  Integer columns = 2 * n + 1;
  double call_type = 4.0;
  SU55IF_CBCSPLN(cells.data(), input_sizes.data(), cells.data(), &output_size, input_offsets.data(),
                 &output_offset, &status, &reserved, &workspace, &workspace_size, matrix.data(),
                 &rows, &columns, &call_type);
  const double value = *reference.value(q);
  EXPECT_TRUE(same_value(cells.back(), value));
  const std::optional<double> slope = reference.derivative(value, static_cast<std::size_t>(n));
  EXPECT_TRUE(same_value(matrix.back(), slope.value_or(0.0)));
  EXPECT_EQ(status, slope ? kStatusUntouched : 2);
}

// ---------------------------------------------------------------------------------------------
// Kept setups: each thread keeps its own, and a lookup started by a handler while another prints
// its notice leaves the outer lookup's setup alone.

// Threads, each with instances of its own whose tables change in place now and then: every result
// is that of the plain formulas. The queries lie inside the tables, so nothing is printed.
TEST(SplineThreads, EveryThreadGetsThePlainFormulasResults) {
  constexpr int kThreads = 8;
  constexpr int kInstances = 24;
  constexpr int kCalls = 400;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches] {
      std::mt19937_64 rng(1000 + static_cast<std::uint64_t>(t));
      std::vector<RandomTable> tables;
      std::vector<ArgumentList> instances;
      for (int i = 0; i < kInstances; ++i) {
        // Every thread uses the same sizes, so that the threads' stores fill alike.
        tables.push_back(random_table(rng, static_cast<std::size_t>(4 + 9 * i)));
        instances.push_back(lookup(tables.back().x, tables.back().y, 0.0, 4));
      }
      for (int c = 0; c < kCalls; ++c) {
        const auto i = static_cast<std::size_t>(c * 7 % kInstances);
        RandomTable& table = tables[i];
        ArgumentList& args = instances[i];
        if (c % 5 == 0) {
          table.y[table.y.size() / 2] += 0.25;
          args.set_input(kInputY, table.y);
        }
        const std::size_t n = table.x.size();
        const double q =
            table.x[c % (n - 1)] + 0.37 * (table.x[c % (n - 1) + 1] - table.x[c % (n - 1)]);
        args.set_input(kInputQ, q);
        args.call(SU55IF_CBCSPLN);
        const ReferenceSpline reference(table.x, table.y);
        if (!same_bits(args.out(kValue), *reference.value(q)) ||
            !same_bits(args.derivative(1, static_cast<Integer>(2 * n + 1)),
                       reference.derivative(q, n).value_or(0.0)) ||
            args.status() != kStatusUntouched) {
          ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << t;
}

// A print handler that, at every line, looks up enough other tables to fill every kept setup of
// its thread, and checks what they give.
class LookingUpPrintHandler final : public PrintHandler {
 public:
  LookingUpPrintHandler() {
    std::mt19937_64 rng(5);
    for (int i = 0; i < 80; ++i) {
      tables_.push_back(su55::testing::random_table(rng, 128, {5.0, 0.01, 2.0, 10.0}));
      const RandomTable& t = tables_.back();
      instances_.push_back(lookup(t.x, t.y, 0.5 * (t.x[60] + t.x[61]), 4));
    }
  }
  std::int32_t PrintLine(const char* line) override {
    lines_.emplace_back(line);
    for (std::size_t i = 0; i < instances_.size(); ++i) {
      instances_[i].call(SU55IF_CBCSPLN);
      const RandomTable& t = tables_[i];
      const ReferenceSpline reference(t.x, t.y);
      const double q = 0.5 * (t.x[60] + t.x[61]);
      if (!same_bits(instances_[i].out(kValue), *reference.value(q)) ||
          !same_bits(instances_[i].derivative(1, 257), *reference.derivative(q, 128))) {
        ++wrong_;
      }
    }
    return 0;
  }
  std::int32_t EndMessage(std::int32_t) override { return 0; }

  const std::vector<std::string>& lines() const { return lines_; }
  int wrong() const { return wrong_; }

 private:
  std::vector<RandomTable> tables_;
  std::vector<ArgumentList> instances_;
  std::vector<std::string> lines_;
  int wrong_ = 0;
};

TEST(SplineNested, LookupsFromANoticeLeaveTheOuterLookupIntact) {
  // The last interval has no width: the value fails with its notice, during which the handler
  // looks up its tables; then the backward scheme evaluates the pieces below it.
  std::vector<double> x;
  std::vector<double> y;
  for (int k = 0; k < 40; ++k) {
    x.push_back(0.5 * k + 0.1 * std::sin(k));
    y.push_back(std::cos(0.3 * k));
  }
  x.back() = x[x.size() - 2];
  const double q = x.back();
  LookingUpPrintHandler handler;
  ScopedBinding binding(&handler, nullptr);
  const ReferenceSpline reference(x, y);
  for (int round = 0; round < 2; ++round) {  // a table set up afresh, then a kept one
    ArgumentList args = lookup(x, y, q, 4);
    args.call(SU55IF_CBCSPLN);
    EXPECT_EQ(args.out(kValue), 0.0);
    EXPECT_EQ(args.status(), 4);
    EXPECT_TRUE(same_value(args.derivative(1, 81), *reference.derivative(q, 40)));
  }
  EXPECT_EQ(handler.lines(), (std::vector<std::string>{kValueNotice, kValueNotice}));
  EXPECT_EQ(handler.wrong(), 0);
}

// Two million points: scratch storage comes from the heap, not from the stack.
TEST_F(SplineTest, TwoMillionPointTableWorks) {
  constexpr std::size_t n = 2'000'000;
  std::vector<double> x(n);
  std::vector<double> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = 0.001 * static_cast<double>(i);
    y[i] = std::sin(x[i]);
  }
  const double q = 1234.5678;
  ArgumentList args = lookup(x, y, q, 4);
  args.call(SU55IF_CBCSPLN);
  EXPECT_NEAR(args.out(kValue), std::sin(q), 1e-9);
  EXPECT_NEAR(args.derivative(1, 2 * n + 1), std::cos(q), 1e-6);
  EXPECT_EQ(args.derivative(1, 2 * n), 0.0);
  EXPECT_EQ(args.status(), kStatusUntouched);
  EXPECT_TRUE(printer_.events().empty());
  EXPECT_TRUE(args.guards_intact());
}

}  // namespace
