// The rows of the procedure catalogue, one per exported procedure, and the named facts that the
// kernels take from them (message texts and codes, status values). Headers only: the kernels,
// the host services and the tools all compile the same constants.
#ifndef SU55_CATALOGUE_PROCEDURE_ROWS_H
#define SU55_CATALOGUE_PROCEDURE_ROWS_H

#include "catalogue_types.h"

namespace su55::catalogue {

// Holds the constant facts about fifteen exported procedures and checks them while the program is
// compiled. Small pieces come first (unit texts, call type rules, arguments, statuses, messages,
// workspace slots, kernel argument lists), and the rows of kCatalogue then refer to them by name,
// so a piece has to stand above the row that uses it. After the rows come the checks:
// all_well_formed() walks kCatalogue, well_formed() tests one row, and kernel_well_formed()
// matches the kernel's arguments with the row's inputs and outputs by name. A row that fails stops
// the build at the static_assert. All the state here is constant, so no call order matters at run
// time.
inline constexpr std::string_view kOwn = "the model's own";
// Unit text for ratios, switches, modes and similar pure numbers. It is a string and has nothing
// to do with enumerators of the same name, such as DerivativeElements::kNone in well_formed().
inline constexpr std::string_view kNone = "dimensionless";

// How the procedures answer the call types.
inline constexpr CallTypeRule kValueDerivativeRule{Answer::kValues,
                                                   Answer::kNothing,
                                                   Answer::kNothing,
                                                   Answer::kDerivatives,
                                                   Answer::kValuesThenDerivatives,
                                                   Answer::kNothing};
// The six answers go by position: call types 0, 1, 2, 3, 4, then any other code. The value and
// derivative rule shows the order, with values at 0, derivatives at 3 and both at 4. Here the six
// are equal, so the call type makes no difference.
inline constexpr CallTypeRule kEveryCallRule{Answer::kValues, Answer::kValues, Answer::kValues,
                                             Answer::kValues, Answer::kValues, Answer::kValues};
// Only the second position, call type 1, differs from kEveryCallRule. Call types 3 and 4 therefore
// answer with plain values too: a procedure under this rule writes no derivatives even when the
// host asks for them.
inline constexpr CallTypeRule kInitialiseRule{Answer::kValues, Answer::kInitialise,
                                              Answer::kValues, Answer::kValues,
                                              Answer::kValues, Answer::kValues};

// Shared pieces.
inline constexpr CallTypeSpec kValueDerivativeCalls[] = {
    {"0", "computes the output values"},
    {"3", "writes the derivative matrix"},
    {"4", "computes the output values, then writes the derivative matrix"},
    {"1, 2 and any other", "does nothing"},
};
// One entry stands for all six positions of kEveryCallRule. A row that takes these texts must take
// that rule as well, because well_formed() compares the two through call_types_agree().
inline constexpr CallTypeSpec kEveryCallComputes[] = {
    {"any", "computes the output values; the call type is not examined"},
};
// The texts for kInitialiseRule: code 1 alone in one entry, all other codes in the second. A
// change to either the rule or these texts has to be made in both, since well_formed() compares
// them.
inline constexpr CallTypeSpec kInitialiseOrCompute[] = {
    {"1", "initialises the workspace record and writes no output"},
    {"0, 2, 3, 4 and any other", "computes the output values (no derivatives)"},
};
// Status 1 on every call, whatever happens.
inline constexpr StatusSpec kSuccessEveryCall{1, "on every call", Part::kEveryCall};
// Has to stay a single entry with value 1. Rows that set status_every_call to 1 use this list, and
// well_formed() refuses such a row when the list has another length or its first value differs.
inline constexpr StatusSpec kAlwaysSuccess[] = {kSuccessEveryCall};

// The message of an options request that no handler can take; printed once per request.
inline constexpr MessageSpec kRequestRefused{
    -1610547201, "QRV Solver options not available, QRV_RQST_F %d refused",
    "no options handler is bound: once per request, %d showing the request code"};
// Its code is the 32-bit pattern A000FFFF.
static_assert(static_cast<unsigned int>(kRequestRefused.code) == 0xA000FFFFu);

// Kernel arguments, as each entry routine hands them on (the kernel's own order).
constexpr KernelArgument In(std::string_view name) {
  // The input is handed on by its address. kernel_well_formed() looks the name up among the row's
  // inputs and refuses a text input here, which has to go through Text().
  return {Pass::kInput, name};
}
constexpr KernelArgument Out(std::string_view name) {
  // The name is looked up among the row's outputs only, so an input and an output may share a name
  // without confusion.
  return {Pass::kOutput, name};
}
constexpr KernelArgument Text(std::string_view name) {
  // Accepted only for an input whose kind is ValueKind::kText, such as the switch's "clamp",
  // "tracking" and "action". Naming a scalar this way fails the compile-time check.
  return {Pass::kText, name};
}
constexpr KernelArgument Value(std::string_view name) {
  // Hands on the number itself, not its address. Only the two heat-transfer correlations take
  // their inputs so; they return the coefficient instead of writing it through a pointer.
  return {Pass::kInputValue, name};
}
constexpr KernelArgument SizeOf(std::string_view name) {
  // Names the input whose length is wanted, not the length. The check asks that this input's size
  // come from input_sizes: SizeOf("x") passes for the spline, whose x is sized by input_sizes
  // element 1, but would be refused for the fraction procedure, whose x takes its size from
  // output_sizes.
  return {Pass::kInputSize, name};
}
// This and the constants down to kCallTypeArgument carry no name, since each stands for one fixed
// thing of the call and not for a catalogued argument. kernel_well_formed() refuses a row in which
// such an argument has a name.
inline constexpr KernelArgument kStatusArgument{Pass::kStatus};
inline constexpr KernelArgument kWorkspaceArgument{Pass::kWorkspace};
// Follows kWorkspaceArgument directly in each kernel list that uses the workspace, so the kernel
// gets the record together with its length.
inline constexpr KernelArgument kWorkspaceSizeArgument{Pass::kWorkspaceSize};
inline constexpr KernelArgument kDerivativesArgument{Pass::kDerivatives};
// The row and column counts follow kDerivativesArgument, in that order, wherever it appears.
// Swapping them would still compile, as neither has a name to check, but the kernel would then see
// the matrix with its shape exchanged.
inline constexpr KernelArgument kRowsArgument{Pass::kDerivativeRows};
inline constexpr KernelArgument kColumnsArgument{Pass::kDerivativeColumns};
// Left out of the kernel lists whose rows answer each call type alike. A kernel that has to tell
// values from derivatives, or an initialising call from a computing one, needs it.
inline constexpr KernelArgument kCallTypeArgument{Pass::kCallType};

// Tear procedures.
inline constexpr ArgumentSpec kTearScalarIn[] = {
    {"x", ValueKind::kScalar, kOwn, "tear variable", "tear variable"}};
// A scalar names no input whose length it follows, so layout() gives it one element and the
// derivative matrix of this procedure is 1 by 1.
inline constexpr ArgumentSpec kTearScalarOut[] = {
    {"y", ValueKind::kScalar, kOwn, "y = x, copied bit for bit", "tear variable"}};
// The 0 after the texts says that the vector's length follows no other input. The length, called
// n, is element 1 of input_sizes, counted from 1 as the positions in these rows are.
inline constexpr ArgumentSpec kTearVectorIn[] = {{"x",
                                                  ValueKind::kVector,
                                                  kOwn,
                                                  "tear variables, n values",
                                                  "tear variables",
                                                  0,
                                                  {SizeArray::kInputSizes, 1, "n"}}};
// The 1 after the texts makes the output as long as input 1. With x = 1,2,3 layout() copies
// input_sizes[0] = 3 into output_sizes[0], and the derivative matrix becomes 3 by 3. The size
// still names input_sizes, because the kernel takes n from there and not from output_sizes.
inline constexpr ArgumentSpec kTearVectorOut[] = {{"y",
                                                   ValueKind::kVector,
                                                   kOwn,
                                                   "y = x, n values copied bit for bit",
                                                   "tear variables",
                                                   1,
                                                   {SizeArray::kInputSizes, 1, "n"}}};
// Each string holds the inputs of one call in argument order, parted by blanks. The values of a
// vector argument are parted by commas instead, as in the next array, where "1,2,3" is one vector
// of three values.
inline constexpr std::string_view kTearScalarPoints[] = {"2.5", "-1000"};
inline constexpr std::string_view kTearVectorPoints[] = {"1,2,3", "0.5,-4"};
// No size arrays are handed on, as both arguments are scalars. The list follows the parameter
// order of the kernel function, which need not be the order of the row's arguments.
inline constexpr KernelArgument kTearScalarKernel[] = {
    In("x"),       Out("y"),         kStatusArgument,  kDerivativesArgument,
    kRowsArgument, kColumnsArgument, kCallTypeArgument};
// The two size entries stand for the whole arrays input_sizes and output_sizes, hence no name.
// SizeOf() would instead hand on the length of one named input.
inline constexpr KernelArgument kTearVectorKernel[] = {
    In("x"),          {Pass::kInputSizes},  Out("y"),      {Pass::kOutputSizes},
    kStatusArgument,  kDerivativesArgument, kRowsArgument, kColumnsArgument,
    kCallTypeArgument};

// Pressure-ramp coefficients.
// Any pressure unit, the same for all three pressures: the coefficient is their ratio.
inline constexpr std::string_view kPressure = kOwn;
// For Pstart = 1, Pend = 2, Pbound = 3 the coefficient is (2 - 3) / (1 - 3) = 0.5. Multiplying all
// three pressures by the same factor leaves it unchanged, which is why any common unit will do.
// The stage takes a column of the derivative matrix although it never enters the formula.
inline constexpr ArgumentSpec kRampIn[] = {
    {"Pstart", ValueKind::kScalar, kPressure, "ramp start pressure", "ramp start pressure"},
    {"Pend", ValueKind::kScalar, kPressure, "ramp end pressure", "ramp end pressure"},
    {"Pbound", ValueKind::kScalar, kPressure, "feed/product pressure", "feed/product pressure"},
    {"stage", ValueKind::kScalar, kNone,
     "stage number, printed in messages only; its derivative is 0", "stage number"},
};
// Same three pressures as kRampIn, but here the fourth value changes the result. For 1 2 3 with
// shape 2 the coefficient is (2 - 3) / (1 - 3) + (2 - 1) / (2 * (1 - 3)) = 0.5 - 0.25 = 0.25.
inline constexpr ArgumentSpec kRamp2In[] = {
    {"Pstart", ValueKind::kScalar, kPressure, "ramp start pressure", "ramp start pressure"},
    {"Pend", ValueKind::kScalar, kPressure, "ramp end pressure", "ramp end pressure"},
    {"Pbound", ValueKind::kScalar, kPressure, "feed/product pressure", "feed/product pressure"},
    {"shape", ValueKind::kScalar, kNone,
     "shape parameter of the formula: K = (Pend - Pbound) / (Pstart - Pbound) + "
     "(Pend - Pstart) / (shape * (Pstart - Pbound)); the second term shrinks as it grows",
     "shape parameter of the formula"},
};
// The default covers two different cases. With Pbound on or between the end points the quotient
// would be zero, negative or a division by zero. With Pbound on the wrong side it would look
// ordinary: 1 2 0.5 gives (2 - 0.5) / (1 - 0.5) = 3, yet the output is 1, while the derivatives
// still follow the formula.
inline constexpr ArgumentSpec kRampOut[] = {
    {"K", ValueKind::kScalar, kNone,
     "ramp coefficient (Pend - Pbound) / (Pstart - Pbound), or 1 by default", "ramp coefficient"}};
// Testing the product N * D before dividing also covers D = 0, which arises when shape is 0 or
// Pstart equals Pbound. An N of exactly 0 falls under the same test, so the result there is 1 and
// not 0. For 1 2 3 2: N = 3 * 2 - 1 - 2 * 3 = -1, D = 2 * (1 - 3) = -4, K = 0.25.
inline constexpr ArgumentSpec kRamp2Out[] = {
    {"K", ValueKind::kScalar, kNone,
     "ramp coefficient N / D with N = (1 + shape) * Pend - Pstart - shape * Pbound and "
     "D = shape * (Pstart - Pbound), or 1 where N * D <= 0",
     "ramp coefficient"}};
// The ramp kernels' status values.
inline constexpr StatusSpec kRampComputed{
    1, "the coefficient is computed: (Pend - Pbound) / (Pstart - Pbound)"};
// Example: 1 2 1.5 gives (2 - 1.5) * (1 - 1.5) = -0.25, and a product at or below 0 marks this
// case. The last number is the code of the message, kRampBetween, which here happens to equal the
// status value.
inline constexpr StatusSpec kRampBetweenWarning{
    2, "Pbound on or between the ramp's end points: default 1, warning message (code 2)",
    Part::kValues, 2};
// Two messages share the code -1: kRampBelow for a rising ramp and kRampAbove for a falling one.
// The status alone does not tell which of them was printed.
inline constexpr StatusSpec kRampWrongSideError{
    4, "Pbound on the wrong side of the ramp: default 1, error message (code -1)", Part::kValues,
    -1};
// Under this status a coefficient of 1 can be the formula's result or the silent default. A caller
// that must tell them apart has to compare the pressures itself or use SU55IF_KRCALC, which
// reports 2 for the default.
inline constexpr StatusSpec kRamp1ComputedOrDefault{
    1, "the coefficient is computed, or Pbound on or between the end points (default 1)"};
// Where the default applies, the kernel does not write the status, so that variable keeps the
// value it had on entry. For the same reason the row of SU55IF_KR2CALC does not set
// status_every_values_part.
inline constexpr StatusSpec kRamp2Computed{
    1, "the coefficient is computed by its formula; the default 1 leaves status alone"};
// The three outcomes together cover each values part, as the row states with
// status_every_values_part. A new outcome in the kernel needs an entry here.
inline constexpr StatusSpec kKrStatus[] = {kRampComputed, kRampBetweenWarning, kRampWrongSideError};
// Has no status 2, because this variant reports a pressure on or between the end points as status
// 1. The error entry is the one SU55IF_KRCALC uses.
inline constexpr StatusSpec kKr1Status[] = {kRamp1ComputedOrDefault, kRampWrongSideError};
// The single entry does not mean that the status is set on each call, so the row leaves
// status_every_call out.
inline constexpr StatusSpec kKr2Status[] = {kRamp2Computed};
// The three value lines shared by the ramp messages, joined to their neighbours as adjacent string
// literals. A macro is needed because the compiler joins literals only, not string_view constants.
// It is undefined again after the last message, so that it does not reach the files that include
// this header.
#define SU55_RAMP_VALUES \
  "  Pstart: %8.4f\n"    \
  "  Pend:   %8.4f\n"    \
  "  Pbound: %8.4f\n\n"
// The format takes four floating-point values in this order: stage, Pstart, Pend, Pbound. The
// stage prints without decimals, the pressures with four, so 1.5 appears as "1.5000" padded to
// eight places. Changing the placeholders here means changing the values the kernels print with
// it.
inline constexpr MessageSpec kRampBelow{
    -1,
    "ERROR: Pressure specifications for stage %5.0f\n"
    "are incorrect. The feed/product pressure is\n"
    "less than the ramp start pressure.\n" SU55_RAMP_VALUES "Run terminated.",
    "values part: a rising ramp with Pbound below Pstart (status 4)"};
// Takes the same four values in the same order as kRampBelow and has the same code, so one print
// call can serve both. In the text only the word "greater" differs.
inline constexpr MessageSpec kRampAbove{
    -1,
    "ERROR: Pressure specifications for stage %5.0f\n"
    "are incorrect. The feed/product pressure is\n"
    "greater than the ramp start pressure.\n" SU55_RAMP_VALUES "Run terminated.",
    "values part: a falling ramp with Pbound above Pstart (status 4)"};
// Unlike the two error texts this one announces that the run goes on, and its code is 2 and not
// -1. It takes the same four values; the lines after them contain no placeholder.
inline constexpr MessageSpec kRampBetween{
    2,
    "WARNING: Pressure specifications for stage %5.0f\n"
    "are incorrect. The feed/product pressure is\n"
    "either equal to or between the ramp start\n"
    "and end pressures.\n" SU55_RAMP_VALUES
    "A default value of 1 will be used for the\n"
    "ramp coefficient.",
    "values part: Pbound on or between the ramp's end points (status 2)"};
#undef SU55_RAMP_VALUES
// Holds each message the kernel can print, errors and warning alike, in step with the message
// codes named in kKrStatus.
inline constexpr MessageSpec kKrMessages[] = {kRampBelow, kRampAbove, kRampBetween};
// Leaves out kRampBetween, since SU55IF_KR1CALC takes that case silently.
inline constexpr MessageSpec kKr1Messages[] = {kRampBelow, kRampAbove};
// In all four points Pbound lies beyond Pend, so the formula applies: K is 0.5, 0.5, 0.05 and
// about 0.111. None of them reaches the default or prints a message; those cases are in
// kRampExamples.
inline constexpr std::string_view kRampPoints[] = {"1 2 3 7", "3 2 1 7", "5 1.2 1 2", "1 5 5.5 1"};
// Below a rising ramp (error), above a falling one (error), between the end points (warning).
inline constexpr std::string_view kRampExamples[] = {"1 2 0.5 7", "2 1 3 7", "1 2 1.5 7"};
// Each point keeps N * D above 0. The large shape matters in the last two: 5 1.2 1 with shape 40
// gives N = 4.2, D = 160 and K = 0.02625, while shape 2 would give N = -3.4, D = 8 and thus the
// default 1.
inline constexpr std::string_view kRamp2Points[] = {"1 2 3 2", "5 1.2 1 40", "1 5 5.5 40"};
// Serves both SU55IF_KRCALC and SU55IF_KR1CALC, whose rows share kRampIn and kRampOut. The two
// kernels must therefore keep the same parameter order.
inline constexpr KernelArgument kRampKernel[] = {
    In("Pstart"),    In("Pend"),           In("Pbound"),  In("stage"),      Out("K"),
    kStatusArgument, kDerivativesArgument, kRowsArgument, kColumnsArgument, kCallTypeArgument};
// Differs from kRampKernel only in the fourth name. That list could not be reused, as kRamp2In has
// no input "stage" and the row would fail its check.
inline constexpr KernelArgument kRamp2Kernel[] = {
    In("Pstart"),    In("Pend"),           In("Pbound"),  In("shape"),      Out("K"),
    kStatusArgument, kDerivativesArgument, kRowsArgument, kColumnsArgument, kCallTypeArgument};

// Cubic spline table lookup.
inline constexpr ArgumentSpec kSplineIn[] = {
    {"x",
     ValueKind::kVector,
     kOwn,
     "abscissa table, strictly increasing",
     "abscissa table",
     0,
     {SizeArray::kInputSizes, 1, "nx"},
     {},
     true,
     2},
    {"y",
     ValueKind::kVector,
     kOwn,
     "ordinate table, as many values as x",
     "ordinate table",
     0,
     {SizeArray::kInputSizes, 2, "ny"}},
    {"q", ValueKind::kScalar, kOwn, "query value, in the unit of x", "query value"},
};
// A natural spline has zero curvature at both ends, so through two points it is a straight line: x
// = 1,2, y = 3,5 and q = 1.25 give 3 + 0.25 * 2 = 3.5. That call has 2 + 2 + 1 = 5 input elements,
// so its derivative matrix is 1 by 5 with the slope for q in column 5.
inline constexpr ArgumentSpec kSplineOut[] = {
    {"value", ValueKind::kScalar, kOwn,
     "natural cubic spline through the ny points at q, in the unit of y; outside the table the "
     "end piece is extrapolated; 0 on a zero-width interval (a one-point table, a repeated "
     "abscissa at q's interval, ny <= 0)",
     "natural cubic spline"}};
// The status tells the parts apart: 4 comes from the values part, 2 from the derivatives part. The
// zero-width test takes precedence over the order test. For x = 0,1,1,2 and q = 1.5 the interval
// at q, from 1 to 2, has width 1, so the repeated abscissa is reported by the second entry, again
// with output 0.
inline constexpr StatusSpec kSplineStatus[] = {
    {4, "zero-width interval at q: output 0, the notice that the input value lies outside",
     Part::kValues, 0},
    {4,
     "abscissae not strictly increasing (a repeated or decreasing pair, or NaN among them) where "
     "a value would otherwise be returned: output 0, the notice that the abscissae are not "
     "strictly increasing",
     Part::kValues, 0},
    {2,
     "call type 3, abscissae not strictly increasing where a derivative would otherwise be "
     "returned: derivative 0, the notice that the abscissae are not strictly increasing",
     Part::kDerivatives, 0},
    {2,
     "no difference scheme fits q (outside the table), or q +/- step misses its step by more "
     "than step_tolerance of it (|q| beyond about 1e8): derivative 0, the notice that the "
     "perturbed input value lies outside",
     Part::kDerivatives, 0},
};
// The difference quotients' step and how closely a shifted point must resolve it.
inline constexpr ConstantSpec kSplineConstants[] = {
    {"step", 1e-06, "the unit of x",
     "the step h of the difference quotients: the central scheme evaluates at q + h and q - h, "
     "the one-sided ones at q and q +/- h, q +/- 2 h, each shifted point formed from q directly; "
     "every quotient divides by 2 h"},
    {"step_tolerance", 0.01, kNone,
     "a shifted point q + s (s = +/- h or +/- 2 h) as represented counts only when it lies within "
     "step_tolerance * |s| of s from q; otherwise the derivative fails"},
};
// The spline kernel's notices.
inline constexpr MessageSpec kSplineInputOutside{
    0, "  Input value outside known values",
    "values part: the interval at q has zero width (a one-point table, a repeated abscissa)"};
// Covers queries inside the table too, once q is so large that the step is lost in rounding. In
// double precision the spacing of numbers from 2^27 (about 1.34e8) up to 2^28 is 2.98e-8. The step
// 1e-6 is then 33.55 spacings and rounds to 34, a miss of 1.3e-8, more than the 1e-8 that
// step_tolerance allows.
inline constexpr MessageSpec kSplinePerturbedOutside{
    0, "  Perturbed input value outside known values",
    "derivatives part: q lies outside [x[1], x[nx]], the table is too short for a scheme, or "
    "the scheme's step is not resolved at q"};
// A NaN abscissa counts as out of order because no comparison with NaN shows an increase. Call
// type 4 runs both parts, yet the notice appears once; the derivatives part reports it only when
// called alone, with call type 3.
inline constexpr MessageSpec kSplineNotIncreasing{
    0, "  Abscissae not strictly increasing",
    "values part, or the derivatives part of call type 3: the abscissae are not strictly "
    "increasing (a repeated or decreasing pair, or NaN among them) where a result would "
    "otherwise be returned; one notice per call"};
// All three carry code 0, so a reader of the output can tell them apart by their text only.
inline constexpr MessageSpec kSplineMessages[] = {kSplineInputOutside, kSplinePerturbedOutside,
                                                  kSplineNotIncreasing};
// A one-point table (the value fails), a query beyond the table (the derivative fails).
inline constexpr std::string_view kSplineExamples[] = {"1 3 1", "1,2 3,5 7"};
// The queries reach the different difference schemes: 35 and 60 have room on both sides for the
// central one, while at the end points 0 and 100 one of q - step and q + step leaves the table, so
// a one-sided scheme has to serve.
inline constexpr std::string_view kSplinePoints[] = {
    "0,20,40,60,80,100 0,0.08,0.25,0.5,0.78,1 35",
    "0,20,40,60,80,100 0,0.08,0.25,0.5,0.78,1 60",
    "0,20,40,60,80,100 0,0.08,0.25,0.5,0.78,1 0",
    "0,20,40,60,80,100 0,0.08,0.25,0.5,0.78,1 100",
    "1,2 3,5 1.25",
    // A repeated abscissa away from the query: the table is refused.
    "0,1,1,2 0,1,2,3 1.5",
};
// Each table is followed by its own length, so the kernel gets nx and ny separately and can meet
// tables of unequal length. Both SizeOf() entries pass the check because x and y take their sizes
// from input_sizes.
inline constexpr KernelArgument kSplineKernel[] = {
    In("x"),       SizeOf("x"),      In("y"),          SizeOf("y"),
    In("q"),       Out("value"),     kStatusArgument,  kDerivativesArgument,
    kRowsArgument, kColumnsArgument, kCallTypeArgument};

// Fraction normalisation.
inline constexpr ArgumentSpec kFracIn[] = {{"x",
                                            ValueKind::kVector,
                                            kOwn,
                                            "n values; their signs play no part",
                                            "",
                                            0,
                                            {SizeArray::kOutputSizes, 1, "n"}}};
// Example: x = 1,-3 has the sum of magnitudes 4 and gives 0.25 and 0.75. The second division takes
// out what rounding left the first sum short of or above 1. The 1 after the texts ties the
// output's length to input 1, while the kernel reads n from element 1 of output_sizes.
inline constexpr ArgumentSpec kFracOut[] = {
    {"y",
     ValueKind::kVector,
     kNone,
     "|x| / sum |x|, normalised once more by its own sum; n values",
     "",
     1,
     {SizeArray::kOutputSizes, 1, "n"}}};
// Both size arrays are handed on, although n is read from output_sizes. There is no call type and
// no derivative matrix, in keeping with a row that computes its values on each call.
inline constexpr KernelArgument kFracKernel[] = {
    In("x"), {Pass::kInputSizes}, Out("y"), {Pass::kOutputSizes}, kStatusArgument};

// Step-change delay.
inline constexpr ArgumentSpec kDelayIn[] = {
    {"clock", ValueKind::kScalar, kOwn, "clock t; at or below 0 the record starts afresh", ""},
    {"switch", ValueKind::kScalar, kNone,
     "switch, rounded to a whole number (halves away from zero)", ""},
};
// Example: the switch rises at clock 10 and falls at 14, so D is 4. At clock 16 the time since the
// rise is 6 and the output 4; at clock 21 it is 11, which holds two whole intervals, and the
// output is 8.
inline constexpr ArgumentSpec kDelayOut[] = {
    {"delay", ValueKind::kScalar, "the clock's unit",
     "0 until an on-interval D is measured, then D, then (t - rise) truncated to a whole "
     "multiple of D",
     "step-change delay"}};
// The position in this list is the slot's index in the workspace, and slot() finds it by name. The
// five entries also set the workspace length that layout() reports. last_switch is what lets a
// call see a change: the switch has risen when the record holds 0 and the new rounded value is 1.
inline constexpr SlotSpec kDelaySlots[] = {
    {"rise", "clock at the last change of the switch to 1"},
    {"fall", "clock at the last measured change to 0"},
    {"interval", "on-interval D of the last measured period"},
    {"max_clock", "largest clock since the last fresh start"},
    {"last_switch", "rounded switch of the last value call"},
};
// The same answers as the common value and derivative rule. The texts differ, as this procedure
// sets its status even on call types that the rule answers with nothing.
inline constexpr CallTypeRule kDelayRule = kValueDerivativeRule;
// Each entry mentions status 1 because the row promises it with status_every_call. The shared
// kValueDerivativeCalls says "does nothing" for codes 1 and 2, which would not be true here.
inline constexpr CallTypeSpec kDelayCalls[] = {
    {"0", "computes the output; status 1"},
    {"3", "writes a zero derivative matrix; status 1"},
    {"4", "computes the output, then writes the zero matrix; status 1"},
    {"1, 2 and any other", "sets status 1 and nothing else"},
};
// Each point is a clock and a switch value. The last has a clock below 0, which makes the record
// start afresh even though the switch is on.
inline constexpr std::string_view kDelayPoints[] = {"5 0", "25 1", "-1 1"};
// The workspace pair stands between the status and the derivative arguments; the other kernels
// with a workspace have no derivative arguments at all.
inline constexpr KernelArgument kDelayKernel[] = {
    In("clock"),        In("switch"),           Out("delay"),         kStatusArgument,
    kWorkspaceArgument, kWorkspaceSizeArgument, kDerivativesArgument, kRowsArgument,
    kColumnsArgument,   kCallTypeArgument};

// Simulation information and run mode.
inline constexpr ArgumentSpec kSimInfoOut[] = {
    {"CommInt", ValueKind::kScalar, "the host's time unit",
     "communication interval: the real answer to request 32 (0 when it is not answered)",
     "communication interval"},
    {"IntInt", ValueKind::kScalar, "the host's time unit",
     "integration interval: the distance between the two latest points of the rising current "
     "times answered to request 31",
     "integration interval"},
};
// Two points are kept because the interval is their distance. For answers 1.0, 1.5, 1.5, 2.0 the
// repeated 1.5 is no rise and leaves the window alone, so the interval stays 0.5 and does not drop
// to 0 when the procedure is called twice at one time.
inline constexpr SlotSpec kSimInfoSlots[] = {
    {"previous", "previous point of request 31's rising answers"},
    {"latest", "latest point of request 31's rising answers"},
};
// Both answers count only when the result kind is 2. Otherwise CommInt becomes 0, while the time
// window in the workspace stays as it was.
inline constexpr RequestSpec kSimInfoRequests[] = {
    {RequestCode::kCommunicationInterval, "real answer used as CommInt when the result kind is 2"},
    {RequestCode::kCurrentTime, "real answer moves the workspace window when the result kind is 2"},
};
// Each procedure that makes requests lists kRequestRefused, since the refusal can be printed for
// any request when no options handler is bound.
inline constexpr MessageSpec kSimInfoMessages[] = {kRequestRefused};
// The answer is an integer, but the output is an element of a REAL array, so the code is delivered
// as a floating-point number.
inline constexpr ArgumentSpec kRunModeOut[] = {
    {"run_mode", ValueKind::kScalar, kNone, "simulation run mode: the integer answer to request 18",
     "simulation run mode"}};
// The last number is the code of kRunModeFailure, the message printed together with this status.
inline constexpr StatusSpec kRunModeNotAnswered{
    4, "request 18 not answered: the run-mode failure message", Part::kValues, -1};
// Lists the failure only. The row therefore sets no status_every_call, which would demand a single
// status that holds on each call.
inline constexpr StatusSpec kRunModeStatus[] = {kRunModeNotAnswered};
inline constexpr RequestSpec kRunModeRequests[] = {
    {RequestCode::kRunMode, "integer answer is the run mode"}};
// Tells of an unanswered request 18. It is separate from kRequestRefused, which is about a missing
// handler and is printed once per request.
inline constexpr MessageSpec kRunModeFailure{-1,
                                             "F-SPRMOD-Failure in obtaining simulation Run Mode",
                                             "no handler answers request 18 (status 4)"};
inline constexpr MessageSpec kRunModeMessages[] = {kRequestRefused, kRunModeFailure};
// The row has no inputs, and the list has no call type: the kernel does the same work on each
// call.
inline constexpr KernelArgument kSimInfoKernel[] = {Out("CommInt"), Out("IntInt"), kStatusArgument,
                                                    kWorkspaceArgument, kWorkspaceSizeArgument};
// Needs no workspace, because the run mode is asked for afresh and nothing is kept between calls.
inline constexpr KernelArgument kRunModeKernel[] = {Out("run_mode"), kStatusArgument};

// Set-point limiter.
inline constexpr ArgumentSpec kLimitIn[] = {
    {"v", ValueKind::kScalar, kOwn, "value to be limited", "value to be limited"},
    {"lo", ValueKind::kScalar, kOwn, "lower limit, in the unit of v", "lower limit"},
    {"hi", ValueKind::kScalar, kOwn, "upper limit, in the unit of v", "upper limit"},
};
// The lower limit is tested first and wins when the limits are crossed: v = 1.5, lo = 2, hi = 1
// gives 2, although that lies above hi. The slopes use the output variable's value on entry, so
// the row sets derivatives_read_outputs and a host has to supply that value before a derivative
// call.
inline constexpr ArgumentSpec kLimitOut[] = {
    {"y", ValueKind::kScalar, kOwn,
     "limited value: lo when lo >= v, else hi when v >= hi, else v; its entry value (the output "
     "variable) shapes the slope",
     "limited value"}};
// One point for each branch: inside the limits, below lo and above hi. For 2 0 1 with an output
// variable of 1.5 the slope factor is 1 / (1.5 - 2) = -2, and the derivative row is (0.5 * -2, 0,
// 1) = (-1, 0, 1).
inline constexpr std::string_view kLimitPoints[] = {"0.5 0 1", "-1 0 1", "2 0 1"};
// The unnamed kReserved entry holds a parameter position between the status and the derivatives.
// Dropping it would move each later argument up by one place.
inline constexpr KernelArgument kLimitKernel[] = {In("v"),
                                                  In("lo"),
                                                  In("hi"),
                                                  Out("y"),
                                                  kStatusArgument,
                                                  {Pass::kReserved},
                                                  kDerivativesArgument,
                                                  kRowsArgument,
                                                  kColumnsArgument,
                                                  kCallTypeArgument};

// Manual and automatic set-point switch.
inline constexpr ArgumentSpec kSwitchIn[] = {
    {"clamp", ValueKind::kText, "text", "\"Yes...\" clamps value1 to 0..100", ""},
    {"tracking", ValueKind::kText, "text", "\"Yes...\" runs the hold logic and computes output 1",
     ""},
    {"mode", ValueKind::kScalar, kNone, "mode 1 at or above 0.5, else mode 0", ""},
    {"offset_term", ValueKind::kScalar, kOwn, "subtracted in output 1", ""},
    {"value0", ValueKind::kScalar, kOwn, "mode-0 source of output 2", ""},
    {"value1", ValueKind::kScalar, kOwn, "mode-1 source of output 2 (after the optional clamp)",
     ""},
    {"second1", ValueKind::kScalar, kOwn, "mode-1 source of output 3", ""},
    {"second0a", ValueKind::kScalar, kOwn,
     "mode-0 source of output 3 when the selector is at or above 0.5", ""},
    {"second0b", ValueKind::kScalar, kOwn,
     "mode-0 source of output 3 when the selector is below 0.5", ""},
    {"selector", ValueKind::kScalar, kNone, "chooses second0a or second0b in mode 0", ""},
    {"signed_term", ValueKind::kScalar, kOwn,
     "added (action \"Direct...\") or subtracted in output 1", ""},
    {"action", ValueKind::kText, "text", "\"Direct...\" adds signed_term in output 1", ""},
};
// Example for mode 1 with tracking: value 80, offset_term 30 and signed_term 5 give 80 - 30 + 5 =
// 55 when the action text begins with "Direct", else 80 - 30 - 5 = 45. Back in mode 0 the first
// output keeps the last such result from its slot.
inline constexpr ArgumentSpec kSwitchOut[] = {
    {"offset", ValueKind::kScalar, kOwn,
     "value - offset_term +/- signed_term in mode 1, held in mode 0, 0 without tracking", ""},
    {"value", ValueKind::kScalar, kOwn, "value1 in mode 1, value0 in mode 0", ""},
    {"second", ValueKind::kScalar, kOwn, "second1 in mode 1, second0a or second0b in mode 0", ""},
};
// The last_ slots keep values of earlier calls, against which a movement of the source can be
// seen; the hold slots keep what is shown until then. value_follows and second_holds are flags
// stored as numbers and run opposite ways: 1 means following in the first and holding in the
// second.
inline constexpr SlotSpec kSwitchSlots[] = {
    {"last_value1", "value1 at the previous call"},
    {"last_offset", "the last computed output 1"},
    {"value_follows", "1 while output 2 follows value1"},
    {"value_hold", "hold value of output 2"},
    {"second_hold", "hold value of output 3"},
    {"last_second0b", "second0b at the previous call"},
    {"second_holds", "1 while output 3 holds second_hold"},
    {"marker", "999 once the record has been reset"},
};
// The time request is listed although its answer is not used, because the host still sees it and a
// refusal can still be printed for it. The row also sets requests_on_initialise, so an
// initialising call makes requests too.
inline constexpr RequestSpec kSwitchRequests[] = {
    {RequestCode::kCurrentTime, "asked on every call, answer not used"},
    {RequestCode::kReset, "integer answer 1 resets the workspace record"},
};
inline constexpr MessageSpec kSwitchMessages[] = {kRequestRefused};
// The text inputs go through Text(), the scalars through In(); mixing them up fails the check. The
// call type is needed because code 1 initialises the record, but no derivative arguments follow,
// as the rule has no derivative answer.
inline constexpr KernelArgument kSwitchKernel[] = {
    Text("clamp"),      Text("tracking"),       In("mode"),        In("offset_term"),
    In("value0"),       In("value1"),           In("second1"),     In("second0a"),
    In("second0b"),     In("selector"),         In("signed_term"), Text("action"),
    Out("offset"),      Out("value"),           Out("second"),     kStatusArgument,
    kWorkspaceArgument, kWorkspaceSizeArgument, kCallTypeArgument};

// Set-point dead band.
inline constexpr ArgumentSpec kBandIn[] = {
    {"v", ValueKind::kScalar, kOwn, "incoming value", "incoming value"},
    {"a", ValueKind::kScalar, kOwn, "reference, the centre of the band, in the unit of x",
     "reference"},
    {"p", ValueKind::kScalar, kOwn, "lower half-width: the band's lower edge is a - p",
     "lower half-width"},
    {"q", ValueKind::kScalar, kOwn, "upper half-width: the band's upper edge is a + q",
     "upper half-width"},
    {"x", ValueKind::kScalar, kOwn, "watched quantity", "watched quantity"},
};
// With a = 50, p = 10, q = 5 the band runs from 40 to 55. The blend zones are a hundredth of each
// half-width, so they reach from 40 to 40.1 and from 54.95 to 55. Running from v to the held value
// there keeps the output from jumping as x crosses an edge.
inline constexpr ArgumentSpec kBandOut[] = {
    {"y", ValueKind::kScalar, kOwn,
     "v outside [a - p, a + q] (edges included) or while request 31 answers below 1e-10; the "
     "held value inside; across the outermost hundredth of each half-width a blend running "
     "from v at the outer edge to the held value at the inner edge",
     "set-point dead band"}};
// The held value advances only when request 31's answer has increased. For answers 3, 3, 4 the
// second call finds no rise over last_time and repeats the step, and the third begins a new one.
// The two _before slots keep the state from ahead of the last advance.
inline constexpr SlotSpec kBandSlots[] = {
    {"last_time", "request 31's answer at the previous computing call"},
    {"time_before", "last_time before the last advance"},
    {"last_v", "v at the previous computing call"},
    {"held", "the held value"},
    {"inside", "1 when x was inside the band at the previous computing call"},
    {"inside_before", "inside before the last advance"},
};
// This answer does two jobs: its rise starts a new step, and below 1e-10 the output is simply the
// incoming value.
inline constexpr RequestSpec kBandRequests[] = {
    {RequestCode::kCurrentTime, "real answer: the held value advances when it has increased"}};
inline constexpr MessageSpec kBandMessages[] = {kRequestRefused};
// Takes the call type for the initialising code 1, but no derivative arguments, like the kernel of
// the set-point switch.
inline constexpr KernelArgument kBandKernel[] = {In("v"),
                                                 In("a"),
                                                 In("p"),
                                                 In("q"),
                                                 In("x"),
                                                 Out("y"),
                                                 kStatusArgument,
                                                 kWorkspaceArgument,
                                                 kWorkspaceSizeArgument,
                                                 kCallTypeArgument};

// Heat-transfer correlations. Both add the gas constant R in kJ/(mol K) to the heat capacity,
// which makes the ideal gas's molar heat capacity at constant pressure of its molar heat capacity
// at constant volume: the heat capacity input is that at constant volume, in kJ/(mol K), and the
// inputs it is combined with take the units that keep the groups dimensionless: a molar density,
// a viscosity in moles (the dynamic viscosity over the molar mass) and a conductivity in
// kW/(m K); the coefficients come out in kW/(m2 K).
inline constexpr ConstantSpec kGasConstant{
    "R", 0.00831433, "kJ/(mol K)",
    "the gas constant, added to heat_capacity: heat_capacity + R is the molar heat capacity at "
    "constant pressure"};
inline constexpr ConstantSpec kHeatTransferConstants[] = {kGasConstant};
// Starts at 0 and has no upper end. It describes inputs for which the formulas make sense and
// guards nothing at run time: the rows that use it state that no input is checked.
inline constexpr Range kPositive{0.0, std::nullopt, true};
// The unit texts from here on must fit together for the groups to be pure numbers. For the
// Reynolds number, m * m/s * mol/m3 gives mol/(m s), which the viscosity in the same unit cancels.
inline constexpr std::string_view kVelocity = "m/s";
inline constexpr std::string_view kLength = "m";
inline constexpr std::string_view kMolarDensity = "mol/m3";
// In moles and not in kilograms: a gas of 1.8e-5 Pa s and 0.029 kg/mol has 1.8e-5 / 0.029, about
// 6.2e-4 mol/(m s). Passing the ordinary dynamic viscosity would make the Reynolds number too
// large and the Prandtl number too small.
inline constexpr std::string_view kMolarViscosity = "mol/(m s)";
inline constexpr std::string_view kMolarHeatCapacity = "kJ/(mol K)";
// Kilowatts here go with kilojoules in the heat capacity, as kJ/s is kW. Then heat capacity times
// viscosity over conductivity has no unit; a conductivity in W/(m K) would put the groups out by a
// factor of 1000.
inline constexpr std::string_view kConductivity = "kW/(m K)";
inline constexpr std::string_view kCoefficient = "kW/(m2 K)";
// Example: velocity 0.1, density 40, radius 0.001, both flux numbers 1 and viscosity 6.2e-4 give
// Re = 2 * 0.001 * 0.1 * 40 / 6.2e-4, about 12.9. The length is the diameter, so giving a diameter
// as the radius would double Re.
inline constexpr ArgumentSpec kParticleIn[] = {
    {"velocity", ValueKind::kScalar, kVelocity,
     "superficial velocity; with density * flux_factor / flux_divisor it forms the molar flux of "
     "the Reynolds number; its sign plays no part",
     "superficial velocity"},
    {"density",
     ValueKind::kScalar,
     kMolarDensity,
     "fluid molar density; multiplies the molar flux",
     "fluid molar density",
     0,
     {},
     kPositive},
    {"particle_radius",
     ValueKind::kScalar,
     kLength,
     "particle radius: the particle diameter 2 * particle_radius is the length of the Reynolds "
     "number and of the coefficient",
     "particle radius",
     0,
     {},
     kPositive},
    {"flux_factor", ValueKind::kScalar, kNone, "multiplies the molar flux", "", 0, {}, kPositive},
    {"flux_divisor", ValueKind::kScalar, kNone, "divides the molar flux", "", 0, {}, kPositive},
    {"viscosity",
     ValueKind::kScalar,
     kMolarViscosity,
     "viscosity in moles, the dynamic viscosity over the molar mass: divides the Reynolds "
     "number, multiplies the Prandtl number",
     "viscosity in moles",
     0,
     {},
     kPositive},
    {"heat_capacity",
     ValueKind::kScalar,
     kMolarHeatCapacity,
     "molar heat capacity at constant volume c_v of the fluid (an ideal gas); the correlation "
     "adds the gas constant R to form the molar heat capacity at constant pressure c_p = c_v + "
     "R, which enters the Prandtl number",
     "molar heat capacity at constant volume",
     0,
     {},
     kPositive},
    {"thermal_conductivity",
     ValueKind::kScalar,
     kConductivity,
     "fluid thermal conductivity: divides the Prandtl number, multiplies the coefficient",
     "fluid thermal conductivity",
     0,
     {},
     kPositive},
};
inline constexpr ArgumentSpec kParticleOut[] = {
    {"h", ValueKind::kScalar, kCoefficient,
     "particle-to-fluid heat-transfer coefficient Nu * thermal_conductivity / (2 * "
     "particle_radius)",
     "particle-to-fluid heat-transfer coefficient"}};
inline constexpr GroupSpec kParticleGroups[] = {
    {"Re", "|2 * particle_radius * velocity * density * flux_factor / flux_divisor| / viscosity",
     Range{1.0, 1e6},
     "particle Reynolds number; at 0 the Nusselt number is that of a sphere in still fluid, 2. "
     "The range starts at 1: for Pr below 1 the turbulent term's denominator "
     "Re^0.8 + 2.443 (Pr^(2/3) - 1) vanishes at Re = (2.443 (1 - Pr^(2/3)))^1.25, which is "
     "largest at the lowest Pr of the range, about 0.44 at Pr 0.7, and at Re 1 the denominator "
     "is still 0.48 or more"},
    {"Pr", "(heat_capacity + R) * viscosity / thermal_conductivity", Range{0.7, 600.0},
     "Prandtl number"},
};
// The correlations take their inputs' values and return the coefficient.
inline constexpr KernelArgument kParticleKernel[] = {
    Value("velocity"),        Value("density"),
    Value("particle_radius"), Value("flux_factor"),
    Value("flux_divisor"),    Value("viscosity"),
    Value("heat_capacity"),   Value("thermal_conductivity")};
// The second input is not read but keeps its place. Offsets count from 0 here, so "length" sits at
// offset 2; removing the unused entry would move it and each input after it. The kernel list names
// the other seven inputs only.
inline constexpr ArgumentSpec kWallIn[] = {
    {"velocity", ValueKind::kScalar, kVelocity,
     "superficial velocity; multiplies the flow group; its sign plays no part",
     "superficial velocity"},
    {"unused", ValueKind::kScalar, kOwn, "not read", "", 0, {}, {}, false},
    {"length",
     ValueKind::kScalar,
     kLength,
     "characteristic length: the correlation's length is 2.3 times it",
     "characteristic length",
     0,
     {},
     kPositive},
    {"correction_numerator",
     ValueKind::kScalar,
     kNone,
     "numerator of the denominator's correction term 12 * correction_numerator / "
     "correction_denominator",
     "correction numerator",
     0,
     {},
     kPositive},
    {"correction_denominator",
     ValueKind::kScalar,
     kNone,
     "denominator of the correction term",
     "denominator of the correction term",
     0,
     {},
     kPositive},
    {"density",
     ValueKind::kScalar,
     kMolarDensity,
     "fluid molar density; multiplies the flow group",
     "fluid molar density",
     0,
     {},
     kPositive},
    {"heat_capacity",
     ValueKind::kScalar,
     kMolarHeatCapacity,
     "molar heat capacity at constant volume c_v of the fluid (an ideal gas); the correlation "
     "adds the gas constant R to form the molar heat capacity at constant pressure c_p = c_v + "
     "R, which enters the flow group",
     "molar heat capacity at constant volume",
     0,
     {},
     kPositive},
    {"thermal_conductivity",
     ValueKind::kScalar,
     kConductivity,
     "fluid thermal conductivity: divides the flow group, multiplies the coefficient",
     "fluid thermal conductivity",
     0,
     {},
     kPositive},
};
// The kernel's result is matched to this output through the name "hw" in the row, so renaming it
// here alone stops the build.
inline constexpr ArgumentSpec kWallOut[] = {{"hw", ValueKind::kScalar, kCoefficient,
                                             "wall heat-transfer coefficient",
                                             "wall heat-transfer coefficient"}};
// Example: length 0.05, density 40, velocity 0.1, heat_capacity 0.021 and conductivity 2.5e-5 give
// P about 539. At velocity 0.001 P would be about 5.4 and is raised to 10, so fluid at rest gets
// the coefficient of P = 10 and not zero.
inline constexpr GroupSpec kWallGroups[] = {
    {"P", "|2.3 * length * density * velocity * (heat_capacity + R)| / thermal_conductivity",
     Range{10.0, 10000.0},
     "flow group; outside its range it is clamped to the nearer end, so the coefficient is "
     "flat there"},
};
// Input "unused" is not read: its offset may hold anything.
inline constexpr KernelArgument kWallKernel[] = {Value("velocity"),
                                                 Value("length"),
                                                 Value("correction_numerator"),
                                                 Value("correction_denominator"),
                                                 Value("density"),
                                                 Value("heat_capacity"),
                                                 Value("thermal_conductivity")};

// Rows stand in the order of the exports, which procedures() passes on. The designated
// initialisers have to follow the order of ProcedureSpec's members, and a member left out keeps
// its default. Only the last two rows set origin to 0: there the second input has offset 1,
// whereas with origin 1 a second input after a scalar has offset 2.
inline constexpr ProcedureSpec kCatalogue[] = {
    {.name = "SU55IF_TEARSCALAR",
     .summary = "passes one tear variable through with a unit derivative",
     .purpose = "Breaks an algebraic loop in the host's model: the output is the input, copied "
                "bit for bit, and the derivative block reports that it follows the input one "
                "for one. No state, no status, no message.",
     .inputs = kTearScalarIn,
     .outputs = kTearScalarOut,
     .kernel = {"SU55_TEARSCALAR", kTearScalarKernel},
     .derivatives = DerivativePattern::kUnit,
     .derivative_elements = DerivativeElements::kBlock,
     .derivative_note = "every element of the rows x columns block is 1",
     .answers = kValueDerivativeRule,
     .call_types = kValueDerivativeCalls,
     .check_points = kTearScalarPoints},
    {.name = "SU55IF_TEARVECTOR1D",
     .summary = "passes a vector of tear variables through with an identity derivative",
     .purpose = "The vector form of the tear procedure: n values are copied bit for bit and the "
                "derivative block is the identity pattern. The length comes from input_sizes "
                "alone; the output needs room for as many values.",
     .inputs = kTearVectorIn,
     .outputs = kTearVectorOut,
     .kernel = {"SU55_TEARVECTOR1D", kTearVectorKernel},
     .derivatives = DerivativePattern::kIdentity,
     .derivative_elements = DerivativeElements::kBlock,
     .derivative_note = "identity pattern over the rows x columns block",
     .answers = kValueDerivativeRule,
     .call_types = kValueDerivativeCalls,
     .check_points = kTearVectorPoints},
    {.name = "SU55IF_KRCALC",
     .summary = "ramp coefficient of a stage; checks the pressure specification, warns and stops",
     .purpose =
         "Gives the ramp coefficient (Pend - Pbound) / (Pstart - Pbound) of a bed stage "
         "during a pressure step. A feed/product pressure on the wrong side of the ramp "
         "stops the run (status 4, error message); one on or between the ramp's end "
         "points is a warning (status 2); both fall back on the coefficient 1. The pressures "
         "may be in any unit, the same for all three.",
     .inputs = kRampIn,
     .outputs = kRampOut,
     .kernel = {"SU55_KRCALC", kRampKernel},
     .derivatives = DerivativePattern::kFormulaAtErrors,
     .derivative_elements = DerivativeElements::kFirstRowZeroRowAllColumns,
     .derivative_note = "row 1, columns 1-4: the formula's partials (stage: 0), also where an "
                        "error chose the default; row 1 zero over all columns where "
                        "(Pend - Pbound) * (Pstart - Pbound) <= 0",
     .derivative_fixed_columns = "1-4 where the formula applies",
     .answers = kValueDerivativeRule,
     .call_types = kValueDerivativeCalls,
     .statuses = kKrStatus,
     .status_every_values_part = true,
     .messages = kKrMessages,
     .check_points = kRampPoints,
     .examples = kRampExamples},
    {.name = "SU55IF_KR1CALC",
     .summary = "ramp coefficient of a stage; accepts a pressure between the end points silently",
     .purpose = "The ramp coefficient of SU55IF_KRCALC with the same error checks, but a "
                "feed/product pressure on or between the ramp's end points is accepted silently "
                "with the default coefficient 1 and status 1.",
     .inputs = kRampIn,
     .outputs = kRampOut,
     .kernel = {"SU55_KR1CALC", kRampKernel},
     .derivatives = DerivativePattern::kFormulaAtErrors,
     .derivative_elements = DerivativeElements::kFirstRowZeroRowAllColumns,
     .derivative_note = "as SU55IF_KRCALC",
     .derivative_fixed_columns = "1-4 where the formula applies",
     .answers = kValueDerivativeRule,
     .call_types = kValueDerivativeCalls,
     .statuses = kKr1Status,
     .status_every_values_part = true,
     .messages = kKr1Messages,
     .check_points = kRampPoints,
     .examples = kRampExamples},
    {.name = "SU55IF_KR2CALC",
     .summary = "ramp coefficient variant whose fourth input enters the formula; checks nothing",
     .purpose = "A ramp coefficient N / D with N = (1 + shape) * Pend - Pstart - shape * Pbound "
                "and D = shape * (Pstart - Pbound): the coefficient of SU55IF_KRCALC plus a term "
                "that shrinks as the shape parameter grows. Where N * D <= 0 it is 1 and status "
                "is left alone; nothing is printed.",
     .inputs = kRamp2In,
     .outputs = kRamp2Out,
     .kernel = {"SU55_KR2CALC", kRamp2Kernel},
     .derivatives = DerivativePattern::kSlopes,
     .derivative_elements = DerivativeElements::kFirstRowZeroRowAllColumns,
     .derivative_note = "row 1, columns 1-4: the slopes of N / D; row 1 zero over all columns "
                        "where N * D <= 0",
     .derivative_fixed_columns = "1-4 where the formula applies",
     .answers = kValueDerivativeRule,
     .call_types = kValueDerivativeCalls,
     .statuses = kKr2Status,
     .check_points = kRamp2Points},
    {.name = "SU55IF_CBCSPLN",
     .summary = "natural cubic spline through a table, evaluated at a query value",
     .purpose = "Evaluates a curve given as a table of points: a natural cubic spline through "
                "the table, set up at a thread's first call with the table and kept while the "
                "table stays the same, at the query value, with the derivative with "
                "respect to the query by finite differences. A degenerate interval and a table "
                "whose abscissae are not strictly increasing are errors (status 4; a derivative "
                "call alone gets a warning), a query where no difference scheme fits a warning "
                "(status 2), each with a notice.",
     .inputs = kSplineIn,
     .outputs = kSplineOut,
     .kernel = {"SU55_CBCSPLN", kSplineKernel},
     .derivatives = DerivativePattern::kZeroTableColumns,
     .derivative_elements = DerivativeElements::kFirstRow,
     .derivative_note = "row 1: columns 1 to nx+ny are 0; column nx+ny+1 is d value / d q by "
                        "central, backward or forward differences with the constant step "
                        "inside [x[1], x[nx]], 0 where no scheme fits (outside the table, nx <= "
                        "0) or its step is not resolved at q; no column before the first is "
                        "written. The step is absolute, the same whatever q, so the slope's "
                        "relative error grows with |q|, to about 1e-10 * |q| (the rounding of "
                        "q +/- step and of the values over a step ever smaller beside q); measured "
                        "on a six-point table scaled with q: 8e-10 at |q| = 9.9, 1.5e-5 at "
                        "3.3e5, 1.1e-3 at 3.3e7, 3.3e-3 at 9.9e7. A table in a unit that keeps "
                        "|q| small keeps the slope accurate",
     .derivative_fixed_columns = "1 to nx+ny+1",
     .answers = kValueDerivativeRule,
     .call_types = kValueDerivativeCalls,
     .statuses = kSplineStatus,
     .messages = kSplineMessages,
     .constants = kSplineConstants,
     .same_length_first = 1,
     .same_length_second = 2,
     .check_points = kSplinePoints,
     .examples = kSplineExamples},
    {.name = "SU55IF_FRACCALC",
     .summary = "normalises a vector into non-negative fractions that sum to 1",
     .purpose = "Turns n values into fractions |x| / sum |x| and normalises them once more by "
                "their own sum; all 0 when the sum is 0 or not a number, nothing written when n "
                "<= 0.",
     .inputs = kFracIn,
     .outputs = kFracOut,
     .kernel = {"SU55_FRACCALC", kFracKernel},
     .answers = kEveryCallRule,
     .call_types = kEveryCallComputes},
    {.name = "SU55IF_ATDLY",
     .summary = "step-change delay: the on-interval of a switch measured against a clock",
     .purpose = "Watches a switch against a clock: records when the rounded switch rises to 1 "
                "and next falls to 0, and gives the measured on-interval D, then the time since "
                "the rise truncated to a whole multiple of D. A clock at or below 0 starts "
                "afresh. The record lives in the workspace slots.",
     .inputs = kDelayIn,
     .outputs = kDelayOut,
     .workspace = kDelaySlots,
     .kernel = {"SU55_ATDLY", kDelayKernel},
     .derivatives = DerivativePattern::kZeroMatrix,
     .derivative_elements = DerivativeElements::kBlock,
     .derivative_note = "the whole rows x columns block is 0, by design. Between the switch's "
                        "changes the output is a staircase in the clock (0, D, whole multiples "
                        "of D); at the value call where the switch falls it is the interval t - "
                        "rise just measured, which moves with the clock: there a difference "
                        "quotient in the clock is 1, the matrix still 0",
     .answers = kDelayRule,
     .call_types = kDelayCalls,
     .statuses = kAlwaysSuccess,
     .status_every_call = 1,
     .check_points = kDelayPoints},
    {.name = "SU55IF_SIMINFO",
     .summary = "simulation information: CommInt (request 32) and IntInt (request 31)",
     .purpose = "Brings two facts of the running simulation into the model: the communication "
                "interval CommInt, and the integration interval IntInt, the distance between "
                "the two latest points of the rising current times, tracked in the workspace "
                "slots.",
     .outputs = kSimInfoOut,
     .workspace = kSimInfoSlots,
     .kernel = {"SU55_SIMINFO", kSimInfoKernel},
     .answers = kEveryCallRule,
     .call_types = kEveryCallComputes,
     .statuses = kAlwaysSuccess,
     .status_every_call = 1,
     .requests = kSimInfoRequests,
     .messages = kSimInfoMessages},
    {.name = "SU55IF_SPRMOD",
     .summary = "simulation run mode (request 18)",
     .purpose = "Gives the host's simulation run mode as a REAL; stops the run (status 4, "
                "message) when the host cannot answer.",
     .outputs = kRunModeOut,
     .kernel = {"SU55_SPRMOD", kRunModeKernel},
     .answers = kEveryCallRule,
     .call_types = kEveryCallComputes,
     .statuses = kRunModeStatus,
     .requests = kRunModeRequests,
     .messages = kRunModeMessages},
    {.name = "SU55IF_SPLIM",
     .summary = "limits a set-point to a band",
     .purpose = "Returns a set-point limited to [lo, hi]. Its derivative row uses chord slopes "
                "to the output variable's current value where a limit applies, so the solver "
                "is not stranded on the flat limit.",
     .inputs = kLimitIn,
     .outputs = kLimitOut,
     .kernel = {"SU55_SPLIM", kLimitKernel},
     .derivatives = DerivativePattern::kChordWhenLimited,
     .derivative_elements = DerivativeElements::kFirstRow,
     .derivative_note = "row 1, columns 1-3, with y0 the entry value of output 1 and "
                        "f = 1 / (y0 - v), or 1 when |y0 - v| <= 1e-30: ((y0 - lo) * f, 1, 0) "
                        "when lo > v, ((y0 - hi) * f, 0, 1) when v > hi, else (1, 0, 0); "
                        "nothing when derivative_rows <= 0",
     .derivative_fixed_columns = "1-3",
     .derivatives_read_outputs = true,
     .answers = kValueDerivativeRule,
     .call_types = kValueDerivativeCalls,
     .check_points = kLimitPoints},
    {.name = "SU55IF_SPMANW",
     .summary = "manual and automatic set-point switch with tracking hold",
     .purpose = "Switches a controller's results between two modes. With tracking, a switched "
                "result holds its old value until its new source moves, and the offset output "
                "is computed in mode 1 and held in mode 0. Text options clamp one input to "
                "0..100 and choose the sign of one term. The hold state lives in the "
                "workspace slots.",
     .inputs = kSwitchIn,
     .outputs = kSwitchOut,
     .workspace = kSwitchSlots,
     .kernel = {"SU55_SPMANW", kSwitchKernel},
     .answers = kInitialiseRule,
     .call_types = kInitialiseOrCompute,
     .requests = kSwitchRequests,
     .requests_on_initialise = true,
     .messages = kSwitchMessages},
    {.name = "SU55IF_SPDBAND",
     .summary = "set-point dead band with blended edge zones",
     .purpose = "Holds a value steady while a watched quantity stays inside a band around a "
                "reference: outside the band the output is the incoming value, inside a held "
                "value renewed only when a new step begins (request 31 has risen), blended "
                "across the outermost hundredth of each half-width, kept in the workspace slots.",
     .inputs = kBandIn,
     .outputs = kBandOut,
     .workspace = kBandSlots,
     .kernel = {"SU55_SPDBAND", kBandKernel},
     .answers = kInitialiseRule,
     .call_types = kInitialiseOrCompute,
     .requests = kBandRequests,
     .messages = kBandMessages},
    {.name = "PESTHTC",
     .summary = "particle-to-fluid heat-transfer coefficient",
     .purpose = "The particle-to-fluid heat-transfer coefficient of a packed bed from a "
                "single-sphere Nusselt correlation, Nu = 2 + sqrt(laminar^2 + turbulent^2), in "
                "the particle Reynolds and Prandtl numbers. Offsets count from 0; status 1 on "
                "every call; no input is checked.",
     .origin = 0,
     .inputs = kParticleIn,
     .outputs = kParticleOut,
     .kernel = {"su55::particle_heat_transfer", kParticleKernel, "h"},
     .answers = kEveryCallRule,
     .call_types = kEveryCallComputes,
     .statuses = kAlwaysSuccess,
     .status_every_call = 1,
     .groups = kParticleGroups,
     .constants = kHeatTransferConstants},
    {.name = "PESTHW",
     .summary = "wall heat-transfer coefficient",
     .purpose = "The wall heat-transfer coefficient of a packed bed from a quadratic "
                "correlation in a flow group clamped to its range. Offsets count from 0; input "
                "2 is not read; status 1 on every call; no input is checked.",
     .origin = 0,
     .inputs = kWallIn,
     .outputs = kWallOut,
     .kernel = {"su55::wall_heat_transfer", kWallKernel, "hw"},
     .answers = kEveryCallRule,
     .call_types = kEveryCallComputes,
     .statuses = kAlwaysSuccess,
     .status_every_call = 1,
     .groups = kWallGroups,
     .constants = kHeatTransferConstants},
};

// The binding functions, exported after the procedures. Their declarations for hosts are those of
// su55/host_binding.h, against which the definitions made from these rows are compiled.
inline constexpr BindingFunctionSpec kBindingFunctions[] = {
    {"KVInitialize", "std::int32_t", "DLLInitializationData*", "record",
     "binds the record's print and options handlers; 1 when the record is accepted, 0 when not"},
    {"GetDLLInitializationData",
     "DLLInitializationData*",
     {},
     {},
     "the library's copy of the last accepted record; never null"},
    {"RegisterDummyOptionsHandler", "std::int32_t", "QRVOptionsHandler*", "handler",
     "puts a fallback options handler behind the bound one; 1 when none was bound before"},
};

// The kernel argument names an input the pass can take: a text input for a text, one whose size
// is an element of input_sizes for a size, any other input for its address or value.
inline constexpr bool names_input(const ProcedureSpec& p, const KernelArgument& a) {
  // The first input of that name decides, and the search ends with it. An input name used twice in
  // a row would be judged by its first entry alone.
  for (const ArgumentSpec& in : p.inputs) {
    if (in.name != a.name) continue;
    if (a.pass == Pass::kText) return in.kind == ValueKind::kText;
    // Asks where the length is kept and not whether the input is a vector, so an input sized
    // through output_sizes is refused here.
    if (a.pass == Pass::kInputSize) return in.size_from.array == SizeArray::kInputSizes;
    // Reached for kInput and kInputValue. A text has no single number to hand on, so it is refused
    // for both.
    return in.kind != ValueKind::kText;
  }
  // No input has the name. This is how a misspelt kernel argument in a row comes to light while
  // compiling.
  return false;
}

// Used for two things: the outputs a kernel writes through its arguments and the one output that
// takes its return value.
inline constexpr bool names_output(const ProcedureSpec& p, std::string_view name) {
  for (const ArgumentSpec& out : p.outputs)
    if (out.name == name) return true;
  return false;
}

// Every kernel argument names what its pass takes (an input, an output, or nothing), and a
// kernel's result goes to an output.
inline constexpr bool kernel_well_formed(const ProcedureSpec& p) {
  // Refuses a row that leaves its kernel entry out, since the name would then be empty.
  if (p.kernel.name.empty()) return false;
  // An empty result means that the kernel writes its outputs through its arguments. Only the two
  // correlations fill it in, with "h" and "hw".
  if (!p.kernel.result.empty() && !names_output(p, p.kernel.result)) return false;
  for (const KernelArgument& a : p.kernel.arguments) {
    switch (a.pass) {
      case Pass::kInput:
      case Pass::kInputValue:
      case Pass::kText:
      case Pass::kInputSize:
        if (!names_input(p, a)) return false;
        break;
      case Pass::kOutput:
        if (!names_output(p, a.name)) return false;
        break;
      // Takes the passes that stand for a fixed part of the call, such as status, workspace or
      // call type. A new kind of pass that does carry a name needs a case of its own above, or
      // each row using it is refused here.
      default:
        if (!a.name.empty()) return false;
    }
  }
  return true;
}

// Facts every row must hold, checked when the library is compiled.
inline constexpr bool well_formed(const ProcedureSpec& p) {
  if (!kernel_well_formed(p)) return false;
  // 0 means that the output follows no input. Any other value is a position from 1 that layout()
  // turns into the index value - 1 into input_sizes. A negative value would wrap to a huge index
  // there, and one beyond the last input would read a size that was never filled in.
  for (const ArgumentSpec& o : p.outputs)
    if (o.length_of_input < 0 || o.length_of_input > static_cast<int>(p.inputs.size()))
      return false;
  // The same rule for an input that reads another input's length: 0 for none, else a position
  // among this row's inputs.
  for (const ArgumentSpec& i : p.inputs)
    if (i.reads_length_of_input < 0 || i.reads_length_of_input > static_cast<int>(p.inputs.size()))
      return false;
  // A first position of 0 means that the row has no pair of inputs with equal length. The spline
  // row gives 1 and 2, its tables x and y, out of three inputs.
  if (p.same_length_first != 0 &&
      (p.same_length_second > static_cast<int>(p.inputs.size()) || p.same_length_first < 1))
    return false;
  // Compares two truth values, so it refuses both halves of a contradiction: a derivative pattern
  // without saying which elements are written, and elements named where no derivatives are
  // written.
  if (p.writes_derivatives() != (p.derivative_elements != DerivativeElements::kNone)) return false;
  if (!call_types_agree(p.call_types, p.answers)) return false;
  // A status promised for each call must be the only one listed and have the same value. A second
  // entry in the list would contradict the promise.
  if (p.status_every_call &&
      (p.statuses.size() != 1 || p.statuses[0].value != *p.status_every_call))
    return false;
  // layout() adds the origin to each offset and subtracts it again for the array index, so other
  // numbers would compute as well, but the catalogue admits these two conventions only.
  return p.origin == 0 || p.origin == 1;
}

// Stops at the first bad row and yields only true or false, so the build error does not name the
// row. Testing well_formed() on single rows narrows it down.
inline constexpr bool all_well_formed() {
  for (const ProcedureSpec& p : kCatalogue)
    if (!well_formed(p)) return false;
  return true;
}
// Stands after kCatalogue because it needs the finished array. It is evaluated in each source file
// that includes this header, so a wrong row cannot get into any of them.
static_assert(all_well_formed(), "a catalogue row contradicts itself");

}  // namespace su55::catalogue

#endif  // SU55_CATALOGUE_PROCEDURE_ROWS_H
