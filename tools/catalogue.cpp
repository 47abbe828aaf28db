// The rows of the procedure catalogue.
#include "catalogue.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "errors.h"

namespace su55::tool {
namespace {

using K = ValueKind;

// Shared pieces.
constexpr CallTypeSpec kValueDerivativeCalls[] = {
    {"0", "computes the output values"},
    {"3", "writes the derivative matrix"},
    {"4", "computes the output values, then writes the derivative matrix"},
    {"1, 2 and any other", "does nothing"},
};
constexpr CallTypeSpec kEveryCallComputes[] = {
    {"any", "computes the output values; the call type is not examined"},
};
constexpr CallTypeSpec kInitialiseOrCompute[] = {
    {"1", "initialises the workspace record and writes no output"},
    {"0, 2, 3, 4 and any other", "computes the output values (no derivatives)"},
};
constexpr StatusSpec kAlwaysSuccess[] = {{1, "on every call"}};

// Tear procedures.
constexpr ArgumentSpec kTearScalarIn[] = {{"x", K::kScalar, "tear variable"}};
constexpr ArgumentSpec kTearScalarOut[] = {{"y", K::kScalar, "y = x"}};
constexpr ArgumentSpec kTearVectorIn[] = {{"x", K::kVector, "tear variables, n values"}};
constexpr ArgumentSpec kTearVectorOut[] = {{"y", K::kVector, "y = x, n values", 1}};
constexpr std::string_view kTearScalarPoints[] = {"2.5", "-1000"};
constexpr std::string_view kTearVectorPoints[] = {"1,2,3", "0.5,-4"};

// Pressure-ramp coefficients.
constexpr ArgumentSpec kRampIn[] = {
    {"Pstart", K::kScalar, "ramp start pressure"},
    {"Pend", K::kScalar, "ramp end pressure"},
    {"Pbound", K::kScalar, "feed/product pressure"},
    {"stage", K::kScalar, "stage number, used in messages only"},
};
constexpr ArgumentSpec kRamp2In[] = {
    {"x1", K::kScalar, "ramp start pressure"},
    {"x2", K::kScalar, "ramp end pressure"},
    {"x3", K::kScalar, "feed/product pressure"},
    {"x4", K::kScalar, "formula parameter; the second term shrinks as it grows"},
};
constexpr ArgumentSpec kRampOut[] = {{"K", K::kScalar, "ramp coefficient"}};
constexpr StatusSpec kKrStatus[] = {
    {1, "the coefficient is computed: (Pend - Pbound) / (Pstart - Pbound)"},
    {2, "Pbound on or between the ramp's end points: default 1, warning message (code 2)"},
    {4, "Pbound on the wrong side of the ramp: default 1, error message (code -1)"},
};
constexpr StatusSpec kKr1Status[] = {
    {1, "the coefficient is computed, or Pbound on or between the end points (default 1)"},
    {4, "Pbound on the wrong side of the ramp: default 1, error message (code -1)"},
};
constexpr StatusSpec kKr2Status[] = {
    {1, "the coefficient is computed by its formula; the default 1 leaves status alone"},
};
constexpr std::string_view kRampPoints[] = {"1 2 3 7", "3 2 1 7", "5 1.2 1 2", "1 5 5.5 1"};
constexpr std::string_view kRamp2Points[] = {"1 2 3 2", "5 1.2 1 40", "1 5 5.5 40"};

// Cubic spline table lookup.
constexpr ArgumentSpec kSplineIn[] = {
    {"x", K::kVector, "abscissa table, strictly increasing"},
    {"y", K::kVector, "ordinate table, as many values as x"},
    {"q", K::kScalar, "query value"},
};
constexpr ArgumentSpec kSplineOut[] = {{"value", K::kScalar, "natural cubic spline at q"}};
constexpr StatusSpec kSplineStatus[] = {
    {4, "zero-width interval at q: output 0, message \"  Input value outside known values\""},
    {2,
     "no difference scheme fits q (outside the table): derivative 0, message "
     "\"  Perturbed input value outside known values\""},
};
constexpr std::string_view kSplinePoints[] = {
    "0,20,40,60,80,100 0,0.08,0.25,0.5,0.78,1 35",
    "0,20,40,60,80,100 0,0.08,0.25,0.5,0.78,1 60",
    "0,20,40,60,80,100 0,0.08,0.25,0.5,0.78,1 0",
    "0,20,40,60,80,100 0,0.08,0.25,0.5,0.78,1 100",
    "1,2 3,5 1.25",
};

// Fraction normalisation.
constexpr ArgumentSpec kFracIn[] = {{"x", K::kVector, "n values"}};
constexpr ArgumentSpec kFracOut[] = {{"y", K::kVector, "|x| / sum |x|, n values", 1}};

// Step-change delay.
constexpr ArgumentSpec kDelayIn[] = {
    {"clock", K::kScalar, "clock t; at or below 0 the record starts afresh"},
    {"switch", K::kScalar, "switch, rounded to a whole number"},
};
constexpr ArgumentSpec kDelayOut[] = {{"delay", K::kScalar, "0, the on-interval D, or n * D"}};
constexpr SlotSpec kDelaySlots[] = {
    {"rise", "clock at the last change of the switch to 1"},
    {"fall", "clock at the last measured change to 0"},
    {"interval", "on-interval D of the last measured period"},
    {"max_clock", "largest clock since the last fresh start"},
    {"last_switch", "rounded switch of the last value call"},
};
constexpr CallTypeSpec kDelayCalls[] = {
    {"0", "computes the output; status 1"},
    {"3", "writes a zero derivative matrix; status 1"},
    {"4", "computes the output, then writes the zero matrix; status 1"},
    {"1, 2 and any other", "sets status 1 and nothing else"},
};
constexpr std::string_view kDelayPoints[] = {"5 0", "25 1", "-1 1"};

// Simulation information and run mode.
constexpr ArgumentSpec kSimInfoOut[] = {
    {"CommInt", K::kScalar, "real answer to request 32"},
    {"IntInt", K::kScalar, "distance between the two latest points of request 31's answers"},
};
constexpr SlotSpec kSimInfoSlots[] = {
    {"previous", "previous point of request 31's rising answers"},
    {"latest", "latest point of request 31's rising answers"},
};
constexpr RequestSpec kSimInfoRequests[] = {
    {32, "real answer used as CommInt when the result kind is 2"},
    {31, "real answer moves the workspace window when the result kind is 2"},
};
constexpr ArgumentSpec kRunModeOut[] = {{"run_mode", K::kScalar, "integer answer to request 18"}};
constexpr StatusSpec kRunModeStatus[] = {
    {4, "request 18 not answered: message \"F-SPRMOD-Failure in obtaining simulation Run Mode\""},
};
constexpr RequestSpec kRunModeRequests[] = {{18, "integer answer is the run mode"}};

// Set-point limiter.
constexpr ArgumentSpec kLimitIn[] = {
    {"v", K::kScalar, "value to be limited"},
    {"lo", K::kScalar, "lower limit"},
    {"hi", K::kScalar, "upper limit"},
};
constexpr ArgumentSpec kLimitOut[] = {
    {"y", K::kScalar, "limited value; its entry value (the output variable) shapes the slope"}};
constexpr std::string_view kLimitPoints[] = {"0.5 0 1", "-1 0 1", "2 0 1"};

// Manual and automatic set-point switch.
constexpr ArgumentSpec kSwitchIn[] = {
    {"clamp", K::kText, "\"Yes...\" clamps input 6 to 0..100"},
    {"tracking", K::kText, "\"Yes...\" runs the hold logic and computes output 1"},
    {"mode", K::kScalar, "mode 1 at or above 0.5, else mode 0"},
    {"offset_term", K::kScalar, "subtracted in output 1"},
    {"value0", K::kScalar, "mode-0 source of output 2"},
    {"value1", K::kScalar, "mode-1 source of output 2 (after the optional clamp)"},
    {"second1", K::kScalar, "mode-1 source of output 3"},
    {"second0a", K::kScalar, "mode-0 source of output 3 when the selector is at or above 0.5"},
    {"second0b", K::kScalar, "mode-0 source of output 3 when the selector is below 0.5"},
    {"selector", K::kScalar, "chooses second0a or second0b in mode 0"},
    {"signed_term", K::kScalar, "added (action \"Direct...\") or subtracted in output 1"},
    {"action", K::kText, "\"Direct...\" adds signed_term in output 1"},
};
constexpr ArgumentSpec kSwitchOut[] = {
    {"offset", K::kScalar, "value - offset_term +/- signed_term in mode 1, held in mode 0"},
    {"value", K::kScalar, "value1 in mode 1, value0 in mode 0"},
    {"second", K::kScalar, "second1 in mode 1, second0a or second0b in mode 0"},
};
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
constexpr RequestSpec kSwitchRequests[] = {
    {31, "asked on every call, answer not used"},
    {35, "integer answer 1 resets the workspace record"},
};

// Set-point dead band.
constexpr ArgumentSpec kBandIn[] = {
    {"v", K::kScalar, "incoming value"},   {"a", K::kScalar, "reference, the centre of the band"},
    {"p", K::kScalar, "lower half-width"}, {"q", K::kScalar, "upper half-width"},
    {"x", K::kScalar, "watched quantity"},
};
constexpr ArgumentSpec kBandOut[] = {{"y", K::kScalar, "v outside the band, held value inside"}};
constexpr SlotSpec kBandSlots[] = {
    {"last_time", "request 31's answer at the previous computing call"},
    {"time_before", "last_time before the last advance"},
    {"last_v", "v at the previous computing call"},
    {"held", "the held value"},
    {"inside", "1 when x was inside the band at the previous computing call"},
    {"inside_before", "inside before the last advance"},
};
constexpr RequestSpec kBandRequests[] = {
    {31, "real answer: the held value advances when it has increased"}};

// Heat-transfer correlations.
constexpr ArgumentSpec kParticleIn[] = {
    {"x1", K::kScalar, "multiplies the Reynolds number (mass flux x1*x2*x4/x5)"},
    {"x2", K::kScalar, "multiplies the Reynolds number"},
    {"x3", K::kScalar, "particle radius"},
    {"x4", K::kScalar, "multiplies the Reynolds number"},
    {"x5", K::kScalar, "divides the Reynolds number"},
    {"x6", K::kScalar, "viscosity"},
    {"x7", K::kScalar, "heat capacity"},
    {"x8", K::kScalar, "thermal conductivity"},
};
constexpr ArgumentSpec kParticleOut[] = {{"h", K::kScalar, "particle heat-transfer coefficient"}};
constexpr ArgumentSpec kWallIn[] = {
    {"x1", K::kScalar, "multiplies the flow group"},
    {"x2", K::kScalar, "not read"},
    {"x3", K::kScalar, "length; the correlation's length is 2.3 * x3"},
    {"x4", K::kScalar, "numerator of the correction term 12 * x4 / x5"},
    {"x5", K::kScalar, "denominator of the correction term"},
    {"x6", K::kScalar, "multiplies the flow group"},
    {"x7", K::kScalar, "heat capacity"},
    {"x8", K::kScalar, "thermal conductivity"},
};
constexpr ArgumentSpec kWallOut[] = {{"hw", K::kScalar, "wall heat-transfer coefficient"}};

constexpr ProcedureSpec kCatalogue[] = {
    {.name = "SU55IF_TEARSCALAR",
     .summary = "passes one tear variable through with a unit derivative",
     .inputs = kTearScalarIn,
     .outputs = kTearScalarOut,
     .derivatives = Derivatives::kSlopes,
     .derivative_note = "every element of the matrix is 1",
     .call_types_answered = "0, 3, 4",
     .call_types = kValueDerivativeCalls,
     .check_points = kTearScalarPoints},
    {.name = "SU55IF_TEARVECTOR1D",
     .summary = "passes a vector of tear variables through with an identity derivative",
     .inputs = kTearVectorIn,
     .outputs = kTearVectorOut,
     .derivatives = Derivatives::kSlopes,
     .derivative_note = "the identity pattern",
     .call_types_answered = "0, 3, 4",
     .call_types = kValueDerivativeCalls,
     .check_points = kTearVectorPoints},
    {.name = "SU55IF_KRCALC",
     .summary = "ramp coefficient of a stage; checks the pressure specification, warns and stops",
     .inputs = kRampIn,
     .outputs = kRampOut,
     .derivatives = Derivatives::kFormulaAtErrors,
     .derivative_note = "row 1: slopes of the formula; zeros where the default 1 is used because "
                        "(Pend - Pbound) * (Pstart - Pbound) <= 0; the formula's slopes at errors",
     .call_types_answered = "0, 3, 4",
     .call_types = kValueDerivativeCalls,
     .statuses = kKrStatus,
     .check_points = kRampPoints},
    {.name = "SU55IF_KR1CALC",
     .summary = "ramp coefficient of a stage; accepts a pressure between the end points silently",
     .inputs = kRampIn,
     .outputs = kRampOut,
     .derivatives = Derivatives::kFormulaAtErrors,
     .derivative_note = "as SU55IF_KRCALC",
     .call_types_answered = "0, 3, 4",
     .call_types = kValueDerivativeCalls,
     .statuses = kKr1Status,
     .check_points = kRampPoints},
    {.name = "SU55IF_KR2CALC",
     .summary = "ramp coefficient variant whose fourth input enters the formula; checks nothing",
     .inputs = kRamp2In,
     .outputs = kRampOut,
     .derivatives = Derivatives::kSlopes,
     .derivative_note = "row 1: slopes of N / D; zeros where the default 1 is used",
     .call_types_answered = "0, 3, 4",
     .call_types = kValueDerivativeCalls,
     .statuses = kKr2Status,
     .check_points = kRamp2Points},
    {.name = "SU55IF_CBCSPLN",
     .summary = "natural cubic spline through a table, evaluated at a query value",
     .inputs = kSplineIn,
     .outputs = kSplineOut,
     .derivatives = Derivatives::kZeroTableColumns,
     .derivative_note = "row 1: zeros for the table entries, d value / d q in the last column",
     .call_types_answered = "0, 3, 4",
     .call_types = kValueDerivativeCalls,
     .statuses = kSplineStatus,
     .same_length_first = 1,
     .same_length_second = 2,
     .check_points = kSplinePoints},
    {.name = "SU55IF_FRACCALC",
     .summary = "normalises a vector into non-negative fractions that sum to 1",
     .inputs = kFracIn,
     .outputs = kFracOut,
     .call_types_answered = "none examined",
     .call_types = kEveryCallComputes},
    {.name = "SU55IF_ATDLY",
     .summary = "step-change delay: the on-interval of a switch measured against a clock",
     .inputs = kDelayIn,
     .outputs = kDelayOut,
     .workspace = kDelaySlots,
     .derivatives = Derivatives::kZeroMatrix,
     .derivative_note = "the whole matrix is set to 0: the output is a step function",
     .call_types_answered = "0, 3, 4",
     .call_types = kDelayCalls,
     .statuses = kAlwaysSuccess,
     .check_points = kDelayPoints},
    {.name = "SU55IF_SIMINFO",
     .summary = "simulation information: CommInt (request 32) and IntInt (request 31)",
     .outputs = kSimInfoOut,
     .workspace = kSimInfoSlots,
     .call_types_answered = "none examined",
     .call_types = kEveryCallComputes,
     .statuses = kAlwaysSuccess,
     .requests = kSimInfoRequests},
    {.name = "SU55IF_SPRMOD",
     .summary = "simulation run mode (request 18)",
     .outputs = kRunModeOut,
     .call_types_answered = "none examined",
     .call_types = kEveryCallComputes,
     .statuses = kRunModeStatus,
     .requests = kRunModeRequests},
    {.name = "SU55IF_SPLIM",
     .summary = "limits a set-point to a band",
     .inputs = kLimitIn,
     .outputs = kLimitOut,
     .derivatives = Derivatives::kChordWhenLimited,
     .derivative_note = "row 1 over (v, lo, hi); when a limit applies, d y / d v is the chord "
                        "slope from (v, limit) to the output variable's entry value",
     .call_types_answered = "0, 3, 4",
     .call_types = kValueDerivativeCalls,
     .check_points = kLimitPoints},
    {.name = "SU55IF_SPMANW",
     .summary = "manual and automatic set-point switch with tracking hold",
     .inputs = kSwitchIn,
     .outputs = kSwitchOut,
     .workspace = kSwitchSlots,
     .call_types_answered = "1; any other computes values",
     .call_types = kInitialiseOrCompute,
     .requests = kSwitchRequests},
    {.name = "SU55IF_SPDBAND",
     .summary = "set-point dead band with blended edge zones",
     .inputs = kBandIn,
     .outputs = kBandOut,
     .workspace = kBandSlots,
     .call_types_answered = "1; any other computes values",
     .call_types = kInitialiseOrCompute,
     .requests = kBandRequests},
    {.name = "PESTHTC",
     .summary = "particle-to-fluid heat-transfer coefficient",
     .origin = 0,
     .inputs = kParticleIn,
     .outputs = kParticleOut,
     .call_types_answered = "none examined",
     .call_types = kEveryCallComputes,
     .statuses = kAlwaysSuccess},
    {.name = "PESTHW",
     .summary = "wall heat-transfer coefficient",
     .origin = 0,
     .inputs = kWallIn,
     .outputs = kWallOut,
     .call_types_answered = "none examined",
     .call_types = kEveryCallComputes,
     .statuses = kAlwaysSuccess},
};

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// Edit distance, ignoring letter case.
std::size_t distance(std::string_view a_text, std::string_view b_text) {
  const std::string a = upper(a_text), b = upper(b_text);
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string_view short_name(std::string_view name) {
  constexpr std::string_view prefix = "SU55IF_";
  return name.starts_with(prefix) ? name.substr(prefix.size()) : name;
}

}  // namespace

std::span<const ProcedureSpec> catalogue() {
  return kCatalogue;
}

std::vector<std::string_view> closest_procedure_names(std::string_view name, std::size_t count) {
  std::vector<std::pair<std::size_t, std::string_view>> ranked;
  for (const ProcedureSpec& p : kCatalogue)
    ranked.emplace_back(std::min(distance(name, p.name), distance(name, short_name(p.name))),
                        p.name);
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < ranked.size() && i < count; ++i) names.push_back(ranked[i].second);
  return names;
}

const ProcedureSpec& find_procedure(std::string_view name) {
  const std::string wanted = upper(name);
  for (const ProcedureSpec& p : kCatalogue)
    if (wanted == p.name || wanted == short_name(p.name)) return p;
  std::string message = "unknown procedure '" + std::string(name) + "'; closest:";
  const auto names = closest_procedure_names(name, 3);
  for (std::size_t i = 0; i < names.size(); ++i)
    message += (i == 0 ? " " : ", ") + std::string(names[i]);
  throw InputError(message + " (su55 list shows them all)");
}

}  // namespace su55::tool
