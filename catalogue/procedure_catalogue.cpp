// The rows of the procedure catalogue.
#include "procedure_catalogue.h"

#include <cctype>

#include "su55/kernel/kernel.h"  // the request codes the kernels ask

namespace su55::catalogue {
namespace {

using K = ValueKind;
using A = Answer;
using R = RequestCode;

// Unit text for arguments whose unit the host's model chooses. kPressure is set to it too, so
// rewording it also changes the unit shown for the ramp pressures.
constexpr std::string_view kOwn = "the model's own";
constexpr std::string_view kNone = "dimensionless";

// How the procedures answer the call types.
constexpr CallTypeRule kValueDerivativeRule{
    A::kValues, A::kNothing, A::kNothing, A::kDerivatives, A::kValuesThenDerivatives, A::kNothing};
// None of the entries is kNothing, so served_call_types sets bits 0 to 4 and the header's
// _CALL_TYPES constant is 31. kValueDerivativeRule, by contrast, yields 1 + 8 + 16 = 25.
constexpr CallTypeRule kEveryCallRule{A::kValues, A::kValues, A::kValues,
                                      A::kValues, A::kValues, A::kValues};
// Call type 1 sits in the second place because the entries run from call type 0 upwards, with the
// sixth for other call types. kInitialise counts as doing something, so the generated mask is 31
// here too; that call type 1 writes no output shows only in this rule and in kInitialiseOrCompute.
constexpr CallTypeRule kInitialiseRule{A::kValues, A::kInitialise, A::kValues,
                                       A::kValues, A::kValues,     A::kValues};

// Shared pieces.
constexpr CallTypeSpec kValueDerivativeCalls[] = {
    {"0", "computes the output values"},
    {"3", "writes the derivative matrix"},
    {"4", "computes the output values, then writes the derivative matrix"},
    {"1, 2 and any other", "does nothing"},
};
// Pairs with kEveryCallRule: the rows that use one use the other, so a change to either must be
// made in both.
constexpr CallTypeSpec kEveryCallComputes[] = {
    {"any", "computes the output values; the call type is not examined"},
};
// The wording for people of kInitialiseRule. Nothing compares the two at compile time, so they
// must be kept in step by hand.
constexpr CallTypeSpec kInitialiseOrCompute[] = {
    {"1", "initialises the workspace record and writes no output"},
    {"0, 2, 3, 4 and any other", "computes the output values (no derivatives)"},
};
// Rows that use this also set status_every_call to 1. well_formed then requires exactly one entry
// whose value is 1, so adding a second status here stops the build.
constexpr StatusSpec kAlwaysSuccess[] = {{1, "on every call", Part::kEveryCall}};

// The message of an options request that no handler can take; printed once per request.
constexpr MessageSpec kRefusal{
    -1610547201, "QRV Solver options not available, QRV_RQST_F %d refused",
    "no options handler is bound: once per request, %d showing the request code"};

// Tear procedures.
constexpr ArgumentSpec kTearScalarIn[] = {{"x", K::kScalar, kOwn, "tear variable"}};
// No length_of_input is given, so it stays 0 and layout() gives the output exactly one element.
constexpr ArgumentSpec kTearScalarOut[] = {{"y", K::kScalar, kOwn, "y = x, copied bit for bit"}};
// The last group says where a call carries the length: element 1, counted from 1, of input_sizes.
// The header generator turns it into a _SIZE_ELEMENT constant instead of a fixed _ELEMENTS count.
constexpr ArgumentSpec kTearVectorIn[] = {
    {"x", K::kVector, kOwn, "tear variables, n values", 0, {SizeArray::kInputSizes, 1, "n"}}};
// The 1 after the description is length_of_input, a position from 1, not an index. layout() reads
// input_sizes[1 - 1] for it, so an input of 3 values gives an output of 3 elements and a
// derivative matrix of 3 rows by 3 columns.
constexpr ArgumentSpec kTearVectorOut[] = {{"y",
                                            K::kVector,
                                            kOwn,
                                            "y = x, n values copied bit for bit",
                                            1,
                                            {SizeArray::kInputSizes, 1, "n"}}};
// Each point is one string with a value per input argument in argument order; this procedure has a
// single scalar, so each string is one number.
constexpr std::string_view kTearScalarPoints[] = {"2.5", "-1000"};
// Commas join the values of one vector argument, while spaces separate arguments. "1,2,3" is
// therefore one argument of length 3, and "0.5,-4" one of length 2.
constexpr std::string_view kTearVectorPoints[] = {"1,2,3", "0.5,-4"};

// Pressure-ramp coefficients.
// Any pressure unit, the same for all three pressures: the coefficient is their ratio.
constexpr std::string_view kPressure = kOwn;
// Shared by SU55IF_KRCALC and SU55IF_KR1CALC. An argument's place in the array is its position in
// the call and its derivative column, so reordering changes the offsets and header constants of
// both procedures.
constexpr ArgumentSpec kRampIn[] = {
    {"Pstart", K::kScalar, kPressure, "ramp start pressure"},
    {"Pend", K::kScalar, kPressure, "ramp end pressure"},
    {"Pbound", K::kScalar, kPressure, "feed/product pressure"},
    {"stage", K::kScalar, kNone, "stage number, printed in messages only; its derivative is 0"},
};
// Differs from kRampIn in the fourth argument, which enters the result here. For Pstart 1, Pend 2,
// Pbound 3 and shape 2, K = (2 - 3) / (1 - 3) + (2 - 1) / (2 * (1 - 3)) = 0.5 - 0.25 = 0.25.
constexpr ArgumentSpec kRamp2In[] = {
    {"Pstart", K::kScalar, kPressure, "ramp start pressure"},
    {"Pend", K::kScalar, kPressure, "ramp end pressure"},
    {"Pbound", K::kScalar, kPressure, "feed/product pressure"},
    {"shape", K::kScalar, kNone,
     "shape parameter of the formula: K = (Pend - Pbound) / (Pstart - Pbound) + "
     "(Pend - Pstart) / (shape * (Pstart - Pbound)); the second term shrinks as it grows"},
};
// For Pstart 1, Pend 2 and Pbound 3 the ratio is (-1) / (-2) = 0.5. The default 1 also covers
// Pbound equal to Pstart, where the denominator would be 0.
constexpr ArgumentSpec kRampOut[] = {
    {"K", K::kScalar, kNone,
     "ramp coefficient (Pend - Pbound) / (Pstart - Pbound), or 1 by default"}};
// The quotient form equals the two-term form given for shape: with 1, 2, 3 and shape 2, N = 3 * 2
// - 1 - 2 * 3 = -1 and D = 2 * (1 - 3) = -4, so K = 0.25. Testing the product N * D also catches D
// = 0 before any division. With Pbound 2 instead, N = 1 and D = -2, the product is negative and K
// is 1.
constexpr ArgumentSpec kRamp2Out[] = {
    {"K", K::kScalar, kNone,
     "ramp coefficient N / D with N = (1 + shape) * Pend - Pstart - shape * Pbound and "
     "D = shape * (Pstart - Pbound), or 1 where N * D <= 0"}};
// The last number of an entry is the code of the message that goes with the status and must match
// an entry of kKrMessages. The header or-s the values together, so this procedure's _STATUSES
// constant is 1 | 2 | 4 = 7.
constexpr StatusSpec kKrStatus[] = {
    {1, "the coefficient is computed: (Pend - Pbound) / (Pstart - Pbound)"},
    {2, "Pbound on or between the ramp's end points: default 1, warning message (code 2)",
     Part::kValues, 2},
    {4, "Pbound on the wrong side of the ramp: default 1, error message (code -1)", Part::kValues,
     -1},
};
// Status 2 is absent because a Pbound on or between the end points counts as success here, which
// makes the or-ed constant 1 | 4 = 5. Status 1 therefore does not tell a host whether K came from
// the ratio or from the default.
constexpr StatusSpec kKr1Status[] = {
    {1, "the coefficient is computed, or Pbound on or between the end points (default 1)"},
    {4, "Pbound on the wrong side of the ramp: default 1, error message (code -1)", Part::kValues,
     -1},
};
// Since the default path does not touch status, the row for SU55IF_KR2CALC leaves
// status_every_values_part unset, unlike the other two ramp rows. A host cannot take an unchanged
// status as a sign that nothing was computed.
constexpr StatusSpec kKr2Status[] = {
    {1, "the coefficient is computed by its formula; the default 1 leaves status alone"},
};
// Adjacent string literals join, so each ramp message gets these three lines in its middle. Each
// message then takes four floating-point values in this order: the stage for %5.0f, then Pstart,
// Pend and Pbound. Changing the conversions or their order here changes what has to be passed for
// all three messages.
#define SU55_RAMP_VALUES \
  "  Pstart: %8.4f\n"    \
  "  Pend:   %8.4f\n"    \
  "  Pbound: %8.4f\n\n"
// With Pstart 1, Pend 2 and Pbound 0.5 the ratio would be 1.5 / 0.5 = 3, yet K is reported as 1.
// The product 1.5 * 0.5 is positive, so the derivative row still holds the formula's partials: -6,
// 2, 4 and 0 for the stage. That is what the pattern kFormulaAtErrors in the rows records.
constexpr MessageSpec kRampBelow{-1,
                                 "ERROR: Pressure specifications for stage %5.0f\n"
                                 "are incorrect. The feed/product pressure is\n"
                                 "less than the ramp start pressure.\n" SU55_RAMP_VALUES
                                 "Run terminated.",
                                 "values part: a rising ramp with Pbound below Pstart (status 4)"};
// Carries the same code -1 as kRampBelow, so only the text tells the two cases apart. Example:
// Pstart 2, Pend 1 and Pbound 3 describe a falling ramp with Pbound above its start.
constexpr MessageSpec kRampAbove{-1,
                                 "ERROR: Pressure specifications for stage %5.0f\n"
                                 "are incorrect. The feed/product pressure is\n"
                                 "greater than the ramp start pressure.\n" SU55_RAMP_VALUES
                                 "Run terminated.",
                                 "values part: a falling ramp with Pbound above Pstart (status 4)"};
// The code is positive because a negative one marks an error. The case is (Pend - Pbound) *
// (Pstart - Pbound) <= 0: for 1, 2 and 1.5 it is 0.5 * (-0.5) = -0.25, and Pbound equal to either
// end gives 0. The derivative row is zero there.
constexpr MessageSpec kRampBetween{
    2,
    "WARNING: Pressure specifications for stage %5.0f\n"
    "are incorrect. The feed/product pressure is\n"
    "either equal to or between the ramp start\n"
    "and end pressures.\n" SU55_RAMP_VALUES
    "A default value of 1 will be used for the\n"
    "ramp coefficient.",
    "values part: Pbound on or between the ramp's end points (status 2)"};
#undef SU55_RAMP_VALUES
// The order numbers the header's constants: _MESSAGE_1_CODE and _MESSAGE_2_CODE are -1 and
// _MESSAGE_3_CODE is 2. Inserting an entry in front renumbers those after it.
constexpr MessageSpec kKrMessages[] = {kRampBelow, kRampAbove, kRampBetween};
// Leaves out kRampBetween because this variant accepts that case silently; it matches the missing
// status 2 in kKr1Status.
constexpr MessageSpec kKr1Messages[] = {kRampBelow, kRampAbove};
// In each of these Pbound lies beyond the start of the ramp on the valid side, so the ratio is
// computed without a message: 0.5, 0.5, 0.05 and about 0.111. The fourth number is the stage and
// does not affect the result.
constexpr std::string_view kRampPoints[] = {"1 2 3 7", "3 2 1 7", "5 1.2 1 2", "1 5 5.5 1"};
// Below a rising ramp (error), above a falling one (error), between the end points (warning).
constexpr std::string_view kRampExamples[] = {"1 2 0.5 7", "2 1 3 7", "1 2 1.5 7"};
// These need their own list because the fourth number is the shape. N * D is positive in each, so
// the formula applies: K is 0.25, then 4.2 / 160 = 0.02625, then -16 / -180, about 0.089.
constexpr std::string_view kRamp2Points[] = {"1 2 3 2", "5 1.2 1 40", "1 5 5.5 40"};

// Cubic spline table lookup.
constexpr ArgumentSpec kSplineIn[] = {
    {"x",
     K::kVector,
     kOwn,
     "abscissa table, strictly increasing",
     0,
     {SizeArray::kInputSizes, 1, "nx"}},
    {"y",
     K::kVector,
     kOwn,
     "ordinate table, as many values as x",
     0,
     {SizeArray::kInputSizes, 2, "ny"}},
    {"q", K::kScalar, kOwn, "query value, in the unit of x"},
};
// One value whatever the table's length, so the derivative matrix has one row and nx + ny + 1
// columns. The 0 on a zero-width interval can also be a genuine spline value; status 4 is what
// tells them apart.
constexpr ArgumentSpec kSplineOut[] = {
    {"value", K::kScalar, kOwn,
     "natural cubic spline through the ny points at q, in the unit of y; outside the table the "
     "end piece is extrapolated; 0 on a zero-width interval (a one-point table, a repeated "
     "abscissa at q's interval, ny <= 0)"}};
// The same bad table gives status 4 when a value was asked for and status 2 when call type 3 asked
// for the derivative alone. Entries share values, so or-ing them gives 4 | 2 = 6. Status 1 is not
// listed, so a host must not wait for it as a sign of success.
constexpr StatusSpec kSplineStatus[] = {
    {4, "zero-width interval at q: output 0, message \"  Input value outside known values\"",
     Part::kValues, 0},
    {4,
     "abscissae not strictly increasing (a repeated or decreasing pair, or NaN among them) where "
     "a value would otherwise be returned: output 0, message "
     "\"  Abscissae not strictly increasing\"",
     Part::kValues, 0},
    {2,
     "call type 3, abscissae not strictly increasing where a derivative would otherwise be "
     "returned: derivative 0, message \"  Abscissae not strictly increasing\"",
     Part::kDerivatives, 0},
    {2,
     "no difference scheme fits q (outside the table), or q +/- 1e-06 misses its step by more "
     "than 1 % (|q| beyond about 1e8): derivative 0, message "
     "\"  Perturbed input value outside known values\"",
     Part::kDerivatives, 0},
};
// All three have code 0, so neither the code nor its sign tells a host which one was printed or
// how serious it is. The status does that: 4 when the value failed, 2 when only the derivative
// did.
constexpr MessageSpec kSplineMessages[] = {
    {0, "  Input value outside known values",
     "values part: the interval at q has zero width (a one-point table, a repeated abscissa)"},
    {0, "  Perturbed input value outside known values",
     "derivatives part: q lies outside [x[1], x[nx]], the table is too short for a scheme, or "
     "the scheme's step is not resolved at q"},
    {0, "  Abscissae not strictly increasing",
     "values part, or the derivatives part of call type 3: the abscissae are not strictly "
     "increasing (a repeated or decreasing pair, or NaN among them) where a result would "
     "otherwise be returned; one notice per call"},
};
// A one-point table (the value fails), a query beyond the table (the derivative fails).
constexpr std::string_view kSplineExamples[] = {"1 3 1", "1,2 3,5 7"};
// The first table is queried between two abscissae, on one, and at both ends, where a central
// difference would step outside and a one-sided scheme has to serve. The two-point table makes the
// spline a straight line: at 1.25 the value is 3 + 2 * 0.25 = 3.5 and the slope 2. With six x and
// six y values there are 13 input elements, so the query's derivative stands in column 13.
constexpr std::string_view kSplinePoints[] = {
    "0,20,40,60,80,100 0,0.08,0.25,0.5,0.78,1 35",
    "0,20,40,60,80,100 0,0.08,0.25,0.5,0.78,1 60",
    "0,20,40,60,80,100 0,0.08,0.25,0.5,0.78,1 0",
    "0,20,40,60,80,100 0,0.08,0.25,0.5,0.78,1 100",
    "1,2 3,5 1.25",
    // A repeated abscissa away from the query: the table is refused.
    "0,1,1,2 0,1,2,3 1.5",
};

// Fraction normalisation.
constexpr ArgumentSpec kFracIn[] = {{"x",
                                     K::kVector,
                                     kOwn,
                                     "n values; their signs play no part",
                                     0,
                                     {SizeArray::kOutputSizes, 1, "n"}}};
// The length n comes from element 1 of output_sizes, not input_sizes, for the input as well; the
// generated comment beside _SIZE_ELEMENT says so. length_of_input 1 still lets layout() size the
// output from the input's length. Example: -1 and 3 have the sum 4 and give 0.25 and 0.75, whose
// own sum is already 1.
constexpr ArgumentSpec kFracOut[] = {
    {"y",
     K::kVector,
     kNone,
     "|x| / sum |x|, normalised once more by its own sum; n values",
     1,
     {SizeArray::kOutputSizes, 1, "n"}}};

// Step-change delay.
constexpr ArgumentSpec kDelayIn[] = {
    {"clock", K::kScalar, kOwn, "clock t; at or below 0 the record starts afresh"},
    {"switch", K::kScalar, kNone, "switch, rounded to a whole number (halves away from zero)"},
};
// Example: a switch that rises at clock 10 and falls at 15 gives D = 5. With that rise still on
// record, clock 23 gives t - rise = 13, truncated to 10.
constexpr ArgumentSpec kDelayOut[] = {
    {"delay", K::kScalar, "the clock's unit",
     "0 until an on-interval D is measured, then D, then (t - rise) truncated to a whole "
     "multiple of D"}};
// An entry's place is its index from 0 in the workspace, and the number of entries is the
// workspace length. Moving an entry renumbers the header's _SLOT_ constants, so the order has to
// stay that of the record the procedure keeps.
constexpr SlotSpec kDelaySlots[] = {
    {"rise", "clock at the last change of the switch to 1"},
    {"fall", "clock at the last measured change to 0"},
    {"interval", "on-interval D of the last measured period"},
    {"max_clock", "largest clock since the last fresh start"},
    {"last_switch", "rounded switch of the last value call"},
};
// Same answers as the other value and derivative procedures, but kNothing here means no output and
// no derivatives: the status is still set. That is why the procedure has its own call type texts
// below and the generated mask 25 does not cover calls that only set status.
constexpr CallTypeRule kDelayRule = kValueDerivativeRule;
// Every entry names status 1, in line with kAlwaysSuccess and the row's status_every_call; a
// change to one has to reach the others.
constexpr CallTypeSpec kDelayCalls[] = {
    {"0", "computes the output; status 1"},
    {"3", "writes a zero derivative matrix; status 1"},
    {"4", "computes the output, then writes the zero matrix; status 1"},
    {"1, 2 and any other", "sets status 1 and nothing else"},
};
// Each pair is the clock, then the switch. The last has a clock below 0, which takes the
// fresh-start path even though the switch is 1.
constexpr std::string_view kDelayPoints[] = {"5 0", "25 1", "-1 1"};

// Simulation information and run mode.
constexpr ArgumentSpec kSimInfoOut[] = {
    {"CommInt", K::kScalar, "the host's time unit",
     "communication interval: the real answer to request 32 (0 when it is not answered)"},
    {"IntInt", K::kScalar, "the host's time unit",
     "integration interval: the distance between the two latest points of the rising current "
     "times answered to request 31"},
};
// IntInt is latest minus previous. Answers of 1.0 and then 1.25 leave 1.0 and 1.25 here and give
// 0.25; a repeated 1.25 is not a rise, so it does not collapse the interval to 0.
constexpr SlotSpec kSimInfoSlots[] = {
    {"previous", "previous point of request 31's rising answers"},
    {"latest", "latest point of request 31's rising answers"},
};
// Each answer counts only with result kind 2, a real. Otherwise CommInt is 0, or the workspace
// window stays where it was, while the status is still 1, so a host cannot see a missing answer in
// the status.
constexpr RequestSpec kSimInfoRequests[] = {
    {R::kCommunicationInterval, "real answer used as CommInt when the result kind is 2"},
    {R::kCurrentTime, "real answer moves the workspace window when the result kind is 2"},
};
// One entry serves both requests: the text is printed once per refused request with its own code
// in place of %d. The header's _MESSAGES constant of 1 therefore counts kinds of message, not
// printed lines.
constexpr MessageSpec kSimInfoMessages[] = {kRefusal};
// The answer is an integer, but output values are REALs, so a host has to convert it back before
// comparing it with its run mode numbers.
constexpr ArgumentSpec kRunModeOut[] = {
    {"run_mode", K::kScalar, kNone, "simulation run mode: the integer answer to request 18"}};
// Only the failure is listed, which makes the or-ed constant 4. The -1 links the status to the
// second entry of kRunModeMessages, whose text is repeated here and has to be changed in both
// places.
constexpr StatusSpec kRunModeStatus[] = {
    {4, "request 18 not answered: message \"F-SPRMOD-Failure in obtaining simulation Run Mode\"",
     Part::kValues, -1},
};
// The integer answer is what counts here, unlike the real answers used by SU55IF_SIMINFO.
constexpr RequestSpec kRunModeRequests[] = {{R::kRunMode, "integer answer is the run mode"}};
// The first entry reports the refused request, the second what its missing answer means for this
// procedure. Both codes are negative, so the second, not the first, is the one tied to status 4.
constexpr MessageSpec kRunModeMessages[] = {
    kRefusal,
    {-1, "F-SPRMOD-Failure in obtaining simulation Run Mode",
     "no handler answers request 18 (status 4)"},
};

// Set-point limiter.
constexpr ArgumentSpec kLimitIn[] = {
    {"v", K::kScalar, kOwn, "value to be limited"},
    {"lo", K::kScalar, kOwn, "lower limit, in the unit of v"},
    {"hi", K::kScalar, kOwn, "upper limit, in the unit of v"},
};
// The lower limit is tested first, which decides the result when the limits are crossed: with v
// 0.5, lo 1 and hi 0 both tests hold and y is 1. The derivative uses the value that stands in the
// output variable on entry, so a host must leave it in place before a derivative call; the row
// marks this with derivatives_read_outputs.
constexpr ArgumentSpec kLimitOut[] = {
    {"y", K::kScalar, kOwn,
     "limited value: lo when lo >= v, else hi when v >= hi, else v; its entry value (the output "
     "variable) shapes the slope"}};
// One point inside the limits, one below and one above, giving 0.5, 0 and 1. For the last, an
// entry value y0 of 1.5 makes f = 1 / (1.5 - 2) = -2 and the derivative row ((1.5 - 1) * -2, 0, 1)
// = (-1, 0, 1).
constexpr std::string_view kLimitPoints[] = {"0.5 0 1", "-1 0 1", "2 0 1"};

// Manual and automatic set-point switch.
constexpr ArgumentSpec kSwitchIn[] = {
    {"clamp", K::kText, "text", "\"Yes...\" clamps value1 to 0..100"},
    {"tracking", K::kText, "text", "\"Yes...\" runs the hold logic and computes output 1"},
    {"mode", K::kScalar, kNone, "mode 1 at or above 0.5, else mode 0"},
    {"offset_term", K::kScalar, kOwn, "subtracted in output 1"},
    {"value0", K::kScalar, kOwn, "mode-0 source of output 2"},
    {"value1", K::kScalar, kOwn, "mode-1 source of output 2 (after the optional clamp)"},
    {"second1", K::kScalar, kOwn, "mode-1 source of output 3"},
    {"second0a", K::kScalar, kOwn,
     "mode-0 source of output 3 when the selector is at or above 0.5"},
    {"second0b", K::kScalar, kOwn, "mode-0 source of output 3 when the selector is below 0.5"},
    {"selector", K::kScalar, kNone, "chooses second0a or second0b in mode 0"},
    {"signed_term", K::kScalar, kOwn, "added (action \"Direct...\") or subtracted in output 1"},
    {"action", K::kText, "text", "\"Direct...\" adds signed_term in output 1"},
};
// The offset is built from the value chosen in the same call. With tracking on, mode 1, value 50,
// offset_term 10 and signed_term 5, it is 45 when the action text starts with "Direct" and 35
// otherwise. No derivatives are described for these outputs; the row leaves those fields out.
constexpr ArgumentSpec kSwitchOut[] = {
    {"offset", K::kScalar, kOwn,
     "value - offset_term +/- signed_term in mode 1, held in mode 0, 0 without tracking"},
    {"value", K::kScalar, kOwn, "value1 in mode 1, value0 in mode 0"},
    {"second", K::kScalar, kOwn, "second1 in mode 1, second0a or second0b in mode 0"},
};
// The two flags have opposite senses: value_follows is 1 while output 2 is not held, second_holds
// is 1 while output 3 is held. The "last" slots keep the previous call's inputs, so that a held
// output can notice its source moving and let go.
constexpr SlotSpec kSwitchSlots[] = {
    {"last_value1", "value1 at the previous call"},
    {"last_offset", "the last computed output 1"},
    {"value_follows", "1 while output 2 follows value1"},
    {"value_hold", "hold value of output 2"},
    {"second_hold", "hold value of output 3"},
    {"last_second0b", "second0b at the previous call"},
    {"second_holds", "1 while output 3 holds second_hold"},
    {"marker", "999 once the record has been reset"},
};
// The current time is listed although its answer is dropped, because a host's handler still
// receives the request and, with none bound, a refusal is printed for it. The row also sets
// requests_on_initialise, so call type 1 asks as well.
constexpr RequestSpec kSwitchRequests[] = {
    {R::kCurrentTime, "asked on every call, answer not used"},
    {R::kReset, "integer answer 1 resets the workspace record"},
};
// Used once for each of the two requests, told apart by the code printed in the text.
constexpr MessageSpec kSwitchMessages[] = {kRefusal};

// Set-point dead band.
constexpr ArgumentSpec kBandIn[] = {
    {"v", K::kScalar, kOwn, "incoming value"},
    {"a", K::kScalar, kOwn, "reference, the centre of the band, in the unit of x"},
    {"p", K::kScalar, kOwn, "lower half-width: the band's lower edge is a - p"},
    {"q", K::kScalar, kOwn, "upper half-width: the band's upper edge is a + q"},
    {"x", K::kScalar, kOwn, "watched quantity"},
};
// With a = 10, p = 2 and q = 1 the band runs from 8 to 11. The blend zones are a hundredth of each
// half-width: 8 to 8.02 and 10.99 to 11. At x = 8 the output equals v and at 8.02 the held value,
// so it does not jump as x crosses an edge.
constexpr ArgumentSpec kBandOut[] = {
    {"y", K::kScalar, kOwn,
     "v outside [a - p, a + q] (edges included) or while request 31 answers below 1e-10; the "
     "held value inside; across the outermost hundredth of each half-width a blend running "
     "from v at the outer edge to the held value at the inner edge"}};
// The two "before" slots change only on an advance, that is when request 31's answer has
// increased. Repeated calls at one time therefore still find the state from before the present
// step, and the held value is not renewed by each repeat.
constexpr SlotSpec kBandSlots[] = {
    {"last_time", "request 31's answer at the previous computing call"},
    {"time_before", "last_time before the last advance"},
    {"last_v", "v at the previous computing call"},
    {"held", "the held value"},
    {"inside", "1 when x was inside the band at the previous computing call"},
    {"inside_before", "inside before the last advance"},
};
// The answer has a second use: below 1e-10 the output is v, whatever the band says. A host whose
// clock stays at 0 therefore sees the value passed through.
constexpr RequestSpec kBandRequests[] = {
    {R::kCurrentTime, "real answer: the held value advances when it has increased"}};
// The refusal is the only message; being on or off the band, or in a blend zone, is never
// reported.
constexpr MessageSpec kBandMessages[] = {kRefusal};

// Heat-transfer correlations. The library fixes no unit system: the inputs need only be
// consistent, except that the gas constant 0.00831433 kJ/(mol K) is added to the heat capacity.
constexpr Range kPositive{0.0, std::nullopt, true};
// The 0 and {} in front of kPositive fill length_of_input and the size source, which a scalar does
// not need, to reach the range field. The ranges only inform a host, since the procedure checks no
// input. velocity has none because its magnitude alone counts. The added gas constant ties
// heat_capacity to kJ/(mol K), the one input whose unit is not free.
constexpr ArgumentSpec kParticleIn[] = {
    {"velocity", K::kScalar, kOwn,
     "superficial velocity; with density * flux_factor / flux_divisor it forms the mass flux of "
     "the Reynolds number; its sign plays no part"},
    {"density", K::kScalar, kOwn, "fluid density; multiplies the mass flux", 0, {}, kPositive},
    {"particle_radius",
     K::kScalar,
     kOwn,
     "particle radius: the particle diameter 2 * particle_radius is the length of the Reynolds "
     "number and of the coefficient",
     0,
     {},
     kPositive},
    {"flux_factor", K::kScalar, kNone, "multiplies the mass flux", 0, {}, kPositive},
    {"flux_divisor", K::kScalar, kNone, "divides the mass flux", 0, {}, kPositive},
    {"viscosity",
     K::kScalar,
     kOwn,
     "dynamic viscosity: divides the Reynolds number, multiplies the Prandtl number",
     0,
     {},
     kPositive},
    {"heat_capacity",
     K::kScalar,
     kOwn,
     "heat capacity; the gas constant 0.00831433 (kJ/(mol K)) is added to it in the Prandtl "
     "number",
     0,
     {},
     kPositive},
    {"thermal_conductivity",
     K::kScalar,
     kOwn,
     "fluid thermal conductivity: divides the Prandtl number, multiplies the coefficient",
     0,
     {},
     kPositive},
};
constexpr ArgumentSpec kParticleOut[] = {
    {"h", K::kScalar, kOwn,
     "particle-to-fluid heat-transfer coefficient Nu * thermal_conductivity / (2 * "
     "particle_radius)"}};
// Each group holds its formula in terms of the input names above, so renaming an input means
// editing these texts too. Example: radius 0.001, velocity, density and both flux terms 1, and
// viscosity 2e-05 give Re = 0.002 / 2e-05 = 100.
constexpr GroupSpec kParticleGroups[] = {
    {"Re", "|2 * particle_radius * velocity * density * flux_factor / flux_divisor| / viscosity",
     Range{0.0, 1e6},
     "particle Reynolds number; at 0 the Nusselt number is that of a sphere in still fluid, 2"},
    {"Pr", "(heat_capacity + 0.00831433) * viscosity / thermal_conductivity", Range{0.7, 600.0},
     "Prandtl number"},
};
// The second argument is not read, which the closing false records, but it must stay: without it,
// length and all later inputs would move down one position and hosts' offsets would no longer fit.
// The correction term is 12 times a ratio, so a numerator of 1 and a denominator of 4 give 3.
constexpr ArgumentSpec kWallIn[] = {
    {"velocity", K::kScalar, kOwn,
     "superficial velocity; multiplies the flow group; its sign plays no part"},
    {"unused", K::kScalar, kOwn, "not read", 0, {}, {}, false},
    {"length",
     K::kScalar,
     kOwn,
     "characteristic length: the correlation's length is 2.3 times it",
     0,
     {},
     kPositive},
    {"correction_numerator",
     K::kScalar,
     kNone,
     "numerator of the denominator's correction term 12 * correction_numerator / "
     "correction_denominator",
     0,
     {},
     kPositive},
    {"correction_denominator",
     K::kScalar,
     kNone,
     "denominator of the correction term",
     0,
     {},
     kPositive},
    {"density", K::kScalar, kOwn, "fluid density; multiplies the flow group", 0, {}, kPositive},
    {"heat_capacity",
     K::kScalar,
     kOwn,
     "heat capacity; the gas constant 0.00831433 (kJ/(mol K)) is added to it in the flow group",
     0,
     {},
     kPositive},
    {"thermal_conductivity",
     K::kScalar,
     kOwn,
     "fluid thermal conductivity: divides the flow group, multiplies the coefficient",
     0,
     {},
     kPositive},
};
// A change in a wall input reaches hw through P, the correction term or the conductivity factor;
// velocity and density act through P alone.
constexpr ArgumentSpec kWallOut[] = {{"hw", K::kScalar, kOwn, "wall heat-transfer coefficient"}};
// Here the range is enforced by clamping, not just stated: P = 5 is used as 10 and P = 20000 as
// 10000. Beyond either end a change in velocity no longer changes the coefficient.
constexpr GroupSpec kWallGroups[] = {
    {"P",
     "|2.3 * length * density * velocity * (heat_capacity + 0.00831433)| / "
     "thermal_conductivity",
     Range{10.0, 10000.0},
     "flow group; outside its range it is clamped to the nearer end, so the coefficient is "
     "flat there"},
};

// Row order is the order of procedures(), of the blocks in the generated header and of the search
// in find(). Designated initialisers must follow the member order of ProcedureSpec, and a field
// left out keeps its default. SU55IF_SPMANW has 12 inputs, exactly kMaxArguments, so a longer row
// needs that constant raised first, because layout() indexes arrays of that size. Several rows
// share argument, status or message arrays, so an edit there reaches each of them.
constexpr ProcedureSpec kCatalogue[] = {
    {.name = "SU55IF_TEARSCALAR",
     .summary = "passes one tear variable through with a unit derivative",
     .purpose = "Breaks an algebraic loop in the host's model: the output is the input, copied "
                "bit for bit, and the derivative block reports that it follows the input one "
                "for one. No state, no status, no message.",
     .inputs = kTearScalarIn,
     .outputs = kTearScalarOut,
     .derivatives = DerivativePattern::kUnit,
     .derivative_elements = DerivativeElements::kBlock,
     .derivative_note = "every element of the rows x columns block is 1",
     .call_types_answered = "0, 3, 4",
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
     .derivatives = DerivativePattern::kIdentity,
     .derivative_elements = DerivativeElements::kBlock,
     .derivative_note = "identity pattern over the rows x columns block",
     .call_types_answered = "0, 3, 4",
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
     .derivatives = DerivativePattern::kFormulaAtErrors,
     .derivative_elements = DerivativeElements::kFirstRowZeroRowAllColumns,
     .derivative_note = "row 1, columns 1-4: the formula's partials (stage: 0), also where an "
                        "error chose the default; row 1 zero over all columns where "
                        "(Pend - Pbound) * (Pstart - Pbound) <= 0",
     .derivative_fixed_columns = "1-4 where the formula applies",
     .call_types_answered = "0, 3, 4",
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
     .derivatives = DerivativePattern::kFormulaAtErrors,
     .derivative_elements = DerivativeElements::kFirstRowZeroRowAllColumns,
     .derivative_note = "as SU55IF_KRCALC",
     .derivative_fixed_columns = "1-4 where the formula applies",
     .call_types_answered = "0, 3, 4",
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
     .derivatives = DerivativePattern::kSlopes,
     .derivative_elements = DerivativeElements::kFirstRowZeroRowAllColumns,
     .derivative_note = "row 1, columns 1-4: the slopes of N / D; row 1 zero over all columns "
                        "where N * D <= 0",
     .derivative_fixed_columns = "1-4 where the formula applies",
     .call_types_answered = "0, 3, 4",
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
     .derivatives = DerivativePattern::kZeroTableColumns,
     .derivative_elements = DerivativeElements::kFirstRow,
     .derivative_note = "row 1: columns 1 to nx+ny are 0; column nx+ny+1 is d value / d q by "
                        "central, backward or forward differences with step 1e-06 inside "
                        "[x[1], x[nx]], 0 where no scheme fits (outside the table, nx <= 0) or "
                        "its step is not resolved at q; no column before the first is written",
     .derivative_fixed_columns = "1 to nx+ny+1",
     .call_types_answered = "0, 3, 4",
     .answers = kValueDerivativeRule,
     .call_types = kValueDerivativeCalls,
     .statuses = kSplineStatus,
     .messages = kSplineMessages,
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
     .call_types_answered = "none examined",
     .answers = kEveryCallRule,
     .call_types = kEveryCallComputes},
    {.name = "SU55IF_ATDLY",
     .summary = "step-change delay: the on-interval of a switch measured against a clock",
     .purpose = "Watches a switch against a clock: records when the rounded switch rises to 1 "
                "and next falls to 0, and gives the measured on-interval D, then the time since "
                "the rise truncated to a whole multiple of D. A clock at or below 0 starts "
                "afresh. The record lives in five workspace slots.",
     .inputs = kDelayIn,
     .outputs = kDelayOut,
     .workspace = kDelaySlots,
     .derivatives = DerivativePattern::kZeroMatrix,
     .derivative_elements = DerivativeElements::kBlock,
     .derivative_note = "the whole rows x columns block is 0: the output is a step function",
     .call_types_answered = "0, 3, 4",
     .answers = kDelayRule,
     .call_types = kDelayCalls,
     .statuses = kAlwaysSuccess,
     .status_every_call = 1,
     .check_points = kDelayPoints},
    {.name = "SU55IF_SIMINFO",
     .summary = "simulation information: CommInt (request 32) and IntInt (request 31)",
     .purpose = "Brings two facts of the running simulation into the model: the communication "
                "interval CommInt, and the integration interval IntInt, the distance between "
                "the two latest points of the rising current times, tracked in two workspace "
                "slots.",
     .outputs = kSimInfoOut,
     .workspace = kSimInfoSlots,
     .call_types_answered = "none examined",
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
     .call_types_answered = "none examined",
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
     .derivatives = DerivativePattern::kChordWhenLimited,
     .derivative_elements = DerivativeElements::kFirstRow,
     .derivative_note = "row 1, columns 1-3, with y0 the entry value of output 1 and "
                        "f = 1 / (y0 - v), or 1 when |y0 - v| <= 1e-30: ((y0 - lo) * f, 1, 0) "
                        "when lo > v, ((y0 - hi) * f, 0, 1) when v > hi, else (1, 0, 0); "
                        "nothing when derivative_rows <= 0",
     .derivative_fixed_columns = "1-3",
     .derivatives_read_outputs = true,
     .call_types_answered = "0, 3, 4",
     .answers = kValueDerivativeRule,
     .call_types = kValueDerivativeCalls,
     .check_points = kLimitPoints},
    {.name = "SU55IF_SPMANW",
     .summary = "manual and automatic set-point switch with tracking hold",
     .purpose = "Switches a controller's results between two modes. With tracking, a switched "
                "result holds its old value until its new source moves, and the offset output "
                "is computed in mode 1 and held in mode 0. Text options clamp one input to "
                "0..100 and choose the sign of one term. The hold state lives in eight "
                "workspace slots.",
     .inputs = kSwitchIn,
     .outputs = kSwitchOut,
     .workspace = kSwitchSlots,
     .call_types_answered = "1; any other computes values",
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
                "across the outermost hundredth of each half-width. Six workspace slots.",
     .inputs = kBandIn,
     .outputs = kBandOut,
     .workspace = kBandSlots,
     .call_types_answered = "1; any other computes values",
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
     .call_types_answered = "none examined",
     .answers = kEveryCallRule,
     .call_types = kEveryCallComputes,
     .statuses = kAlwaysSuccess,
     .status_every_call = 1,
     .groups = kParticleGroups},
    {.name = "PESTHW",
     .summary = "wall heat-transfer coefficient",
     .purpose = "The wall heat-transfer coefficient of a packed bed from a quadratic "
                "correlation in a flow group clamped to 10..10000. Offsets count from 0; input "
                "2 is not read; status 1 on every call; no input is checked.",
     .origin = 0,
     .inputs = kWallIn,
     .outputs = kWallOut,
     .call_types_answered = "none examined",
     .answers = kEveryCallRule,
     .call_types = kEveryCallComputes,
     .statuses = kAlwaysSuccess,
     .status_every_call = 1,
     .groups = kWallGroups},
};

// Done by hand because std::toupper is neither constexpr nor independent of the locale. Only a to
// z change; digits, underscores and other characters pass through.
constexpr char upper(char c) {
  // The arithmetic is done in int, so the result needs the cast back to char.
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Compares byte by byte after upper-casing both sides, so either argument may be in any mix of
// cases.
constexpr bool same_ignoring_case(std::string_view a, std::string_view b) {
  // The loop runs to a's length and indexes b with the same i. Without this test a shorter b would
  // be read past its end, and "SU55IF_SPL" would match the beginning of "SU55IF_SPLIM".
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// Facts every row must hold, checked when the library is compiled.
constexpr bool well_formed(const ProcedureSpec& p) {
  // 0 means the output follows no input; otherwise the number is a position from 1. layout() uses
  // it minus one as an index without a test, so a 2 in a row with one input would pick up the size
  // of an argument that does not exist. A row without inputs can only have 0.
  for (const ArgumentSpec& o : p.outputs)
    if (o.length_of_input < 0 || o.length_of_input > static_cast<int>(p.inputs.size()))
      return false;
  // A first position of 0 means the row names no pair of equally long inputs, and the rest is
  // skipped. SU55IF_CBCSPLN names 1 and 2 among its three inputs and passes.
  if (p.same_length_first != 0 &&
      (p.same_length_second > static_cast<int>(p.inputs.size()) || p.same_length_first < 1))
    return false;
  // A row either writes derivatives and says which elements, or does neither. SU55IF_FRACCALC
  // leaves both out and passes; giving only one of them stops the build.
  if (p.writes_derivatives() != (p.derivative_elements != DerivativeElements::kNone)) return false;
  // The first operand asks whether a fixed status is given at all, not whether it is nonzero. The
  // size test must stand before statuses[0], so that an empty list is rejected without being
  // indexed.
  if (p.status_every_call &&
      (p.statuses.size() != 1 || p.statuses[0].value != *p.status_every_call))
    return false;
  // layout() adds the origin to each offset and input_start() takes it off again. The fourth
  // scalar of a list thus has offset 4 with origin 1 and offset 3 with origin 0, and the same
  // index 3 in the array.
  return p.origin == 0 || p.origin == 1;
}

// The catalogue's request codes are the kernels' own.
static_assert(static_cast<int>(RequestCode::kRunMode) == static_cast<int>(su55::Request::kRunMode));
// The two enumerations are different types, hence the casts to int. The generated SU55_REQUEST_
// constants come from the catalogue's enumeration while the kernels ask with their own, so a
// difference would have a host's handler answer the wrong request. The numbers written out in the
// description texts, such as 31, are not checked by this.
static_assert(static_cast<int>(RequestCode::kCurrentTime) ==
              static_cast<int>(su55::Request::kCurrentTime));
static_assert(static_cast<int>(RequestCode::kCommunicationInterval) ==
              static_cast<int>(su55::Request::kCommunicationInterval));
static_assert(static_cast<int>(RequestCode::kReset) == static_cast<int>(su55::Request::kReset));

// Must be constexpr, as must everything it calls, because the static_assert below evaluates it
// while compiling.
constexpr bool all_well_formed() {
  for (const ProcedureSpec& p : kCatalogue)
    if (!well_formed(p)) return false;
  return true;
}
// The message cannot say which row failed or why; to find it, check the latest edited row against
// the tests in well_formed in turn.
static_assert(all_well_formed(), "a catalogue row contradicts itself");

}  // namespace

// The span views a constant with static storage, so it and the pointers find() returns stay valid
// for the whole run, and callers own nothing.
std::span<const ProcedureSpec> procedures() {
  return kCatalogue;
}

// Accepts the full name or the short one in any case: "krcalc" and "SU55IF_KRCALC" give the same
// row. The first matching row wins, so a new row must not repeat an existing full or short name.
// An unknown name gives a null pointer, which the caller has to test before use.
const ProcedureSpec* find(std::string_view name) {
  // The loop variable has to be a reference, since its address is returned; a copy would be gone
  // when the function ends.
  for (const ProcedureSpec& p : kCatalogue)
    if (same_ignoring_case(name, p.name) || same_ignoring_case(name, p.short_name())) return &p;
  return nullptr;
}

}  // namespace su55::catalogue
