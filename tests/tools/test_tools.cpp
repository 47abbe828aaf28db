// End-to-end tests of the su55 command: each test runs the built command as a user does, with its
// standard output and standard error sent to files, and checks what it printed and its exit
// status. The command and the libraries are found beside this program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "procedure_catalogue.h"
#include "support/catalogue_terms.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace cat = su55::catalogue;
using Json = nlohmann::json;
using su55::testing::message_lines;

// Set in main after InitGoogleTest, which already expands the parameter tables. So call_cases()
// and bad_inputs() must not use it or anything built on it, such as library_option(). Test bodies
// run later and may.
std::filesystem::path g_bin;  // the folder of this program, the command and the libraries

#if defined(_WIN32)
const char* const kCommand = "su55.exe";
#else
const char* const kCommand = "su55";
#endif

// What one run of the command left behind. The texts are copies, since the next run in the same
// test overwrites the scratch files they came from.
struct Outcome {
  // -1 is no exit status a normal end can give on POSIX, so an Outcome of a command that did not
  // exit by itself matches none of the expected 0, 1, 2 or 3.
  int status = -1;
  std::string out, err;
};

// Reads the bytes as they stand, CR included. A file that cannot be opened gives an empty string,
// the same as an empty file, so tests that care about the difference also ask
// std::filesystem::exists.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Standard output in text mode ends lines with CR LF on Windows; compare lines, not line ends.
std::string text_lines(std::string text) {
  std::string lines;
  // Only a CR directly before a LF is dropped: "a\r\nb\rc" becomes "a\nb\rc". The bound check
  // keeps a CR that is the last character.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
  return lines;
}

// The temporary stream is closed at the end of the statement, so the text is complete on disk
// before a command started next can read it. Binary mode keeps LF as written, and an existing file
// is replaced.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file name of the running test, so that tests run in parallel do not share scratch files.
std::string scratch(const std::string& suffix) {
  // There is a current test only while a test body runs, so this must not be called from main or
  // while the case tables are built.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  // Parameterized tests have slashes in their names, which would point into folders:
  // "Families/CallTest" with "MatchesIndependentValue/RampRising" becomes
  // Families_CallTest_MatchesIndependentValue_RampRising. The cast is needed because isalnum is
  // undefined for negative char values.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  // The same suffix gives the same name throughout one test. Tests rely on this to name a file
  // again, and su55() and shell() take ".out" and ".err" for themselves.
  return name + suffix;
}

// Wraps the word and escapes nothing, so a word must not hold a double quote itself. Blanks inside
// a word, as in the point "1 2 0.5 7", survive the shell this way.
std::string quote(const std::string& word) {
  return "\"" + word + "\"";
}

// Runs the command with these arguments (each quoted), standard input from `input` when given.
Outcome su55(const std::vector<std::string>& args, const std::string& input = "") {
  // Relative names, so they land in the working directory. They consist of letters, digits,
  // underscores and the suffix, and therefore go into the command line without quotes.
  const std::string out = scratch(".out"), err = scratch(".err");
  std::string command = quote((g_bin / kCommand).string());
  for (const std::string& a : args) command += " " + quote(a);
  // An empty `input` leaves standard input as this program has it. The name goes in unquoted, so
  // it should come from scratch().
  if (!input.empty()) command += " < " + input;
  command += " > " + out + " 2> " + err;
#if defined(_WIN32)
  command = "\"" + command + "\"";  // cmd strips one pair of quotes around the whole line
#endif
  int raw = std::system(command.c_str());
  Outcome o;
#if defined(_WIN32)
  // 9009 is the shell's own "not recognized": it could not start the program at all. Under Wine,
  // with many test programs starting processes at once, that happens now and then to a program
  // that is there; one more start tells that apart from a program that is missing.
  constexpr int kShellCouldNotStart = 9009;
  if (raw == kShellCouldNotStart) raw = std::system(command.c_str());
  o.status = raw;
#else
  // std::system returns a wait status here, not the exit status: on Linux an exit with 2 arrives
  // as 512. The macros take it apart, and anything but a normal exit becomes -1.
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  o.out = text_lines(read_file(out));
  o.err = text_lines(read_file(err));
  return o;
}

// The value for --library that selects the library with the wrong TEARSCALAR slope and without the
// other procedures. It reads g_bin, so it is for test bodies only.
std::string library_option() {
  return (g_bin / SU55_FAKE_LIBRARY).string();
}

// Expects success but goes on after a failure, so the error text is reported even when the parse
// then throws on empty output. Tests that expect another exit status call Json::parse themselves.
Json json_of(const Outcome& o) {
  EXPECT_EQ(o.status, 0) << o.err;
  return Json::parse(o.out);
}

// Throws when the value is null or a text such as "not written", so an unwritten element cannot
// pass as a number. Whole numbers are converted.
double number(const Json& j) {
  return j.get<double>();
}

// ---------------------------------------------------------------------------------------------
// Values the tests compute for themselves, from the textbook forms of the formulas.

// Natural cubic spline through (x, y) at q, from the moment equations
// h[i-1] M[i-1] + 2 (h[i-1] + h[i]) M[i] + h[i] M[i+1] = 6 (slope[i] - slope[i-1]), M at the ends
// 0.
double natural_spline(const std::vector<double>& x, const std::vector<double>& y, double q) {
  // Needs at least two points with x strictly increasing, because each interval width is divided
  // by. With two points there is no interior equation and the result is the straight line.
  const std::size_t n = x.size();
  // The defaults of diag (1), rhs, upper and lower (0) are already the two end equations, M = 0.
  // The next loops fill in the interior rows only.
  std::vector<double> h(n - 1), m(n, 0.0), diag(n, 1.0), rhs(n, 0.0), upper(n, 0.0), lower(n, 0.0);
  for (std::size_t i = 0; i + 1 < n; ++i) h[i] = x[i + 1] - x[i];
  for (std::size_t i = 1; i + 1 < n; ++i) {
    lower[i] = h[i - 1];
    diag[i] = 2 * (h[i - 1] + h[i]);
    upper[i] = h[i];
    // For the flow table at i = 1 this is 6 * ((0.25 - 0.08) / 20 - (0.08 - 0) / 20) = 6 * (0.0085
    // - 0.004) = 0.027.
    rhs[i] = 6 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1]);
  }
  for (std::size_t i = 1; i < n; ++i) {  // forward elimination
    // Each row needs the already reduced diagonal of the row before it, so the loop must run
    // upwards. The last row has lower 0 and stays M = 0.
    const double w = lower[i] / diag[i - 1];
    diag[i] -= w * upper[i - 1];
    rhs[i] -= w * rhs[i - 1];
  }
  // Back substitution from the last row. The index is unsigned, so it is tested before it is
  // decremented: the body sees n - 1 down to 0 and never a wrapped value.
  for (std::size_t i = n; i-- > 0;)
    m[i] = (rhs[i] - (i + 1 < n ? upper[i] * m[i + 1] : 0)) / diag[i];
  // Finds the interval that holds q, at most n - 2 so that k + 1 stays inside the table. For q =
  // 35 in 0, 20, 40, ... it stops at k = 1 and t is 15. A q outside the table uses the first or
  // last interval's cubic.
  std::size_t k = 0;
  while (k + 2 < n && q >= x[k + 1]) ++k;
  const double t = q - x[k], hk = h[k];
  // The cubic of the interval written in powers of t. At t = 0 it is y[k], and at t = hk the terms
  // add up to y[k + 1], so neighbouring intervals meet at the table points.
  return y[k] + t * ((y[k + 1] - y[k]) / hk - hk * (2 * m[k] + m[k + 1]) / 6) + t * t * m[k] / 2 +
         t * t * t * (m[k + 1] - m[k]) / (6 * hk);
}

// The gas constant and the wall group's range, as the correlations' rows state them.
constexpr double kGasConstant = su55::catalogue::constant(su55::catalogue::row("PESTHTC"), "R");
constexpr su55::catalogue::Range kWallGroup =
    su55::catalogue::group(su55::catalogue::row("PESTHW"), "P").range;

// Takes the eight inputs in the order the procedure takes them on the command line. The vector
// `particle` in call_cases() and the argument list of ParticleCoefficient must therefore hold the
// same numbers.
double particle_coefficient(const std::vector<double>& x) {
  // The sign is dropped, so the powers below get a base that is not negative. For the test's
  // inputs this is 2 * 1 * 0.5 * 1000 * 1 / (1 * 1) = 1000.
  const double re = std::fabs(2 * x[3] * x[2] * x[0] * x[1] / (x[5] * x[4]));
  const double pr = (x[6] + kGasConstant) * x[5] / x[7];
  // The small term keeps the argument of the root above zero when re is 0.
  const double laminar = 0.664 * std::sqrt(re * pr + 1e-10);
  const double turbulent =
      0.037 * std::pow(re, 1.6) * pr / (std::pow(re, 0.8) + 2.443 * (std::pow(pr, 2.0 / 3) - 1));
  // The two parts are joined as the root of the sum of their squares, so the larger one dominates.
  // The last factor is x[7] / (2 * x[2]), which is 1 for the test's inputs.
  return (2 + std::sqrt(laminar * laminar + turbulent * turbulent + 1e-10)) * x[7] / (2 * x[2]);
}

// Like particle_coefficient(), this takes the inputs in command line order, and `wall` in
// call_cases() must match the arguments of WallCoefficient.
double wall_coefficient(const std::vector<double>& x) {
  const double length = 2.3 * x[2];
  // The group is limited before it is used, so the quadratic and the division by it below both
  // work on the limited value. The limits come from the catalogue, not from numbers repeated here.
  const double group = std::clamp(std::fabs(length * x[5] * x[0] * (x[6] + kGasConstant) / x[7]),
                                  *kWallGroup.min, *kWallGroup.max);
  // The quadratic in the group is divided by a correction with x[3] / x[4], and x[7] / length
  // turns the result into the coefficient. Length is 2.3 for the test's x[2] of 1.
  const double numerator = 22.11 + 0.0477 * group - 2e-6 * group * group;
  return numerator / (1 + 12 * x[3] / x[4] / group) * x[7] / length;
}

// ---------------------------------------------------------------------------------------------
// call: one procedure of each family, against values worked out here.

struct CallCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // characters GoogleTest accepts there. Letters and digits are enough.
  std::string label;
  std::vector<std::string> args;  // after "call"
  std::string output;             // name of the output to check
  // Counts from 0 and is used for vector outputs only; a scalar output is reported as a bare
  // number and ignores it.
  std::size_t element;            // which of its values
  double expected;
  // 0 asks for the exact value. It fits results that are copied or computed without rounding, such
  // as 0.5.
  double tolerance;
  Json status;                         // expected status, or "not set"
  std::vector<double> derivative_row;  // row 1 of the matrix, when not empty
};

// Builds the whole table, computed expectations included, when GoogleTest expands the parameters.
// Nothing here may need a running test or g_bin.
std::vector<CallCase> call_cases() {
  // The same table as the text arguments of SplineInsideTable. If one changes, the other has to
  // follow.
  const std::vector<double> x{0, 20, 40, 60, 80, 100}, y{0, 0.08, 0.25, 0.5, 0.78, 1.0};
  const std::vector<double> particle{1000, 1, 0.5, 1, 1, 1, 0.69168567, 1};
  const std::vector<double> wall{10, 123, 1, 1, 1, 1, 0.99168567, 1};
  // RampRising as an example: with Pstart 1, Pend 2 and Pbound 3, K = (2 - 3) / (1 - 3) = 0.5. Its
  // slopes are 0.25 by Pstart, 1 / (1 - 3) = -0.5 by Pend and (2 - 1) / (1 - 3)^2 = 0.25 by
  // Pbound; the stage has none. RampDefaultWithWarning puts Pbound between the ends and gets K =
  // 1, status 2 and a zero row.
  return {
      {"TearScalar", {"SU55IF_TEARSCALAR", "2.5", "-c", "4"}, "y", 0, 2.5, 0, "not set", {1}},
      {"TearVectorIsShortNameToo", {"tearvector1d", "1,-2,3"}, "y", 1, -2, 0, "not set", {}},
      {"RampRising",
       {"KRCALC", "1", "2", "3", "7", "-c", "4"},
       "K",
       0,
       0.5,
       0,
       1,
       {0.25, -0.5, 0.25, 0}},
      {"RampDefaultWithWarning",
       {"KRCALC", "1", "2", "1.5", "7", "-c", "4"},
       "K",
       0,
       1,
       0,
       2,
       {0, 0, 0, 0}},
      {"RampBetweenAcceptedSilently", {"KR1CALC", "1", "2", "1.5", "7"}, "K", 0, 1, 0, 1, {}},
      {"RampVariant",
       {"KR2CALC", "1", "2", "3", "2", "-c", "4"},
       "K",
       0,
       0.25,
       1e-15,
       1,
       {0.375, -0.75, 0.375, 0.125}},
      {"SplineInsideTable",
       {"CBCSPLN", "0,20,40,60,80,100", "0,0.08,0.25,0.5,0.78,1", "35"},
       "value",
       0,
       natural_spline(x, y, 35),
       1e-12,
       "not set",
       {}},
      {"Fractions", {"FRACCALC", "-1,3"}, "y", 1, 0.75, 1e-15, "not set", {}},
      {"DelayMeasuresFall",
       {"ATDLY", "25", "0", "--workspace", "10,0,0,10,1"},
       "delay",
       0,
       15,
       0,
       1,
       {}},
      {"SimulationInformation",
       {"SIMINFO", "--time", "0.5", "--step", "2"},
       "IntInt",
       0,
       0.5,
       0,
       1,
       {}},
      {"RunMode", {"SPRMOD", "--run-mode", "3"}, "run_mode", 0, 3, 0, "not set", {}},
      {"LimiterChordSlope",
       {"SPLIM", "0", "1", "2", "--outputs-on-entry", "2", "-c", "4"},
       "y",
       0,
       1,
       0,
       "not set",
       {0.5, 1, 0}},
      {"SwitchClampsAutomaticValue",
       {"SPMANW", "Yes", "Yes", "1", "0", "3", "120", "0.5", "0.2", "0.3", "0", "0.1", "Direct"},
       "offset",
       0,
       100.1,
       1e-12,
       "not set",
       {}},
      {"DeadBandHolds",
       {"SPDBAND", "7", "5", "1", "1", "5", "--time", "1", "--workspace", "0,0,5,5,1,0"},
       "y",
       0,
       5,
       0,
       "not set",
       {}},
      {"ParticleCoefficient",
       {"PESTHTC", "1000", "1", "0.5", "1", "1", "1", "0.69168567", "1"},
       "h",
       0,
       particle_coefficient(particle),
       1e-9,
       1,
       {}},
      {"WallCoefficient",
       {"PESTHW", "10", "123", "1", "1", "1", "1", "0.99168567", "1"},
       "hw",
       0,
       wall_coefficient(wall),
       1e-9,
       1,
       {}},
  };
}

// GoogleTest finds this by the argument's type, so it must stay in the namespace of CallCase.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const CallCase& c, std::ostream* os) {
  *os << c.label;
}

// Holds no state. Each row of the table becomes a test of its own, so one failing case does not
// hide the ones after it.
class CallTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(CallTest, MatchesIndependentValue) {
  const CallCase& c = GetParam();
  std::vector<std::string> args{"call"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back("--json");
  const Json doc = json_of(su55(args));
  // The document is const, and looking up a missing key in a const document is not allowed by the
  // JSON library. The output name in the table must therefore be spelled exactly as the command
  // reports it.
  const Json& out = doc["outputs"][c.output];
  const double value = out.is_array() ? number(out[c.element]) : number(out);
  EXPECT_NEAR(value, c.expected, c.tolerance);
  // A JSON comparison, so the expected status may be a number or the text "not set", and the two
  // never compare equal.
  EXPECT_EQ(doc["status"], c.status);
  if (!c.derivative_row.empty()) {
    // A call without a matrix must stop the test here, before its values are indexed.
    ASSERT_TRUE(doc["derivatives"].is_object());
    const Json& row = doc["derivatives"]["values"][0];
    // Equal lengths are a condition of the loop below, which indexes both rows with the same j.
    // This also catches a matrix with a missing or extra column.
    ASSERT_EQ(row.size(), c.derivative_row.size());
    for (std::size_t j = 0; j < row.size(); ++j)
      EXPECT_NEAR(number(row[j]), c.derivative_row[j], 1e-15) << "column " << j;
  }
}

// The generator names each test by its label, as
// Families/CallTest.MatchesIndependentValue/RampRising, instead of by its position in the table.
// Adding a row then does not rename the others.
INSTANTIATE_TEST_SUITE_P(Families, CallTest, ::testing::ValuesIn(call_cases()),
                         [](const auto& info) { return info.param.label; });

TEST(Call, ReportsMessagesWithTheirCodesAndTheRequests) {
  // Pbound 1.5 lies between 1 and 2, so the ramp falls back to its default and warns once. The
  // message's values are listed below as stage, Pstart, Pend, Pbound, while the command takes the
  // stage last.
  const Json warned = json_of(su55({"call", "KRCALC", "1", "2", "1.5", "7", "--json"}));
  ASSERT_EQ(warned["messages"].size(), 1u);
  EXPECT_EQ(warned["messages"][0]["code"], cat::kRampBetween.code);
  EXPECT_EQ(warned["messages"][0]["lines"],
            Json(message_lines(cat::kRampBetween, {"    7", "  1.0000", "  2.0000", "  1.5000"})));

  // A refusal is an answer of the handler with kind -1, so the request is recorded. The procedure
  // then reports its own failure and sets status 4.
  const Json refused = json_of(su55({"call", "SPRMOD", "--answer", "18=refuse", "--json"}));
  EXPECT_EQ(refused["status"], 4);
  EXPECT_EQ(refused["messages"][0]["code"], cat::kRunModeFailure.code);
  EXPECT_EQ(refused["messages"][0]["lines"], Json(message_lines(cat::kRunModeFailure)));
  ASSERT_EQ(refused["requests"].size(), 1u);
  EXPECT_EQ(refused["requests"][0]["code"], 18);
  EXPECT_EQ(refused["requests"][0]["kind"], -1);

  // Without an options handler the library refuses the request itself, with its own message.
  const Json unbound = json_of(su55({"call", "SPRMOD", "--no-options-handler", "--json"}));
  // The refusal comes first because the request fails before the procedure can react to it. The
  // list of requests is empty since there was no handler to record one.
  ASSERT_EQ(unbound["messages"].size(), 2u);
  EXPECT_EQ(unbound["messages"][0]["code"], cat::kRequestRefused.code);
  EXPECT_EQ(unbound["messages"][0]["lines"], Json::array({su55::testing::refusal_line(18)}));
  EXPECT_TRUE(unbound["requests"].empty());

  // An answer overrides the host's own: request 31 answered 0.25 with kind 2.
  const Json answered = json_of(su55({"call", "SIMINFO", "--answer", "31=2:0.25", "--json"}));
  // The answer is seen in two places: in the output and in the workspace slot the procedure keeps
  // for its next call.
  EXPECT_EQ(answered["outputs"]["IntInt"], 0.25);
  EXPECT_EQ(answered["workspace"]["latest"], 0.25);
}

TEST(Call, TextReportLabelsTheMatrixAndMarksUnwrittenElements) {
  // Two table points make the spline a straight line, so the slope by q is (5 - 3) / (2 - 1) = 2
  // anywhere between them. The four table columns before it are zero.
  const Outcome o = su55({"call", "SU55IF_CBCSPLN", "1,2", "3,5", "1.5", "-c", "3"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("x[1]  x[2]  y[1]  y[2]"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("value     0     0     0     0  2.0000000"), std::string::npos) << o.out;
  // Call type 3 writes no output: the output variable keeps its entry value.
  EXPECT_NE(o.out.find("status: not set"), std::string::npos);
  EXPECT_TRUE(o.err.empty());
}

TEST(Call, NonNumbersReachTheLibraryAndComeBack) {
  // JSON has no notation for NaN or infinities, so the report carries them as texts. That is why
  // these are compared with strings and not through number().
  const Json doc = json_of(su55({"call", "TEARSCALAR", "nan", "--json"}));
  EXPECT_EQ(doc["outputs"]["y"], "nan");
  const Json inf = json_of(su55({"call", "TEARVECTOR1D", "inf,-inf", "--json"}));
  EXPECT_EQ(inf["outputs"]["y"], Json::array({"inf", "-inf"}));
}

// ---------------------------------------------------------------------------------------------
// run: a workspace procedure over time keeps its state from step to step.

TEST(Run, DelayStateCarriesOverBetweenSteps) {
  // One instance is called at chosen times only, so the workspace has to survive the steps between
  // the calls. The switch rises at 10 and falls at 25, which makes the delay at 25 equal to 25 -
  // 10 = 15.
  const std::string scenario = scratch(".json"), csv = scratch(".csv");
  write_file(scenario, R"({
    "time": {"start": 0, "step": 1, "steps": 61},
    "instances": [
      {"name": "timer", "procedure": "SU55IF_ATDLY", "at": [0, 10, 25, 40, 41, 55, 60],
       "inputs": {"clock": "time", "switch": {"step": [[0, 0], [10, 1], [25, 0], [60, 1]]}}}
    ],
    "columns": ["timer.delay", {"label": "rise", "value": "timer.workspace.rise"}, "timer.status"]
  })");
  const Outcome o = su55({"run", scenario, "--json", "--csv", csv});
  const Json doc = json_of(o);
  EXPECT_EQ(doc["columns"], Json::array({"step", "time", "timer.delay", "rise", "timer.status"}));
  const std::vector<std::pair<int, double>> expected{{0, 0},   {10, 0},  {25, 15}, {40, 15},
                                                     {41, 30}, {55, 45}, {60, 0}};
  for (const auto& [t, delay] : expected) {
    // Start 0 and step 1 make the row index equal to the time. Columns 0 and 1 are step and time,
    // so the requested columns begin at index 2.
    const Json& row = doc["rows"][t];
    EXPECT_EQ(row[1], t);
    EXPECT_EQ(row[2], delay) << "time " << t;
    EXPECT_EQ(row[4], 1) << "time " << t;
  }
  EXPECT_EQ(doc["rows"][41][3], 10);  // the rise time recorded at 10 is still there
  EXPECT_EQ(doc["rows"][60][3], 60);
  // Null stands for "not called", apart from "not set" and "not written", which mean that the call
  // took place.
  EXPECT_TRUE(doc["rows"][5][2].is_null());  // not called at 5
  // Read without text_lines(), so the comparisons below also require lines that end in LF alone. A
  // step without a call leaves its cells empty but keeps the commas, as in "5,5,,,".
  const std::string table = read_file(csv);
  EXPECT_EQ(table.substr(0, table.find('\n')), "step,time,timer.delay,rise,timer.status");
  EXPECT_NE(table.find("\n41,41,30,10,1\n"), std::string::npos) << table;
  EXPECT_NE(table.find("\n5,5,,,\n"), std::string::npos) << table;
}

TEST(Run, OutputsFeedOtherInstancesAndTheHostAnswersTime) {
  const std::string scenario = scratch(".json");
  // The times are 1, 1.5 and 2, and the answer to request 32 runs linearly from 10 to 20 over
  // them, which gives 10, 15 and 20. The copy reads the output of the same step, because info is
  // called before it.
  write_file(scenario, R"({
    "time": {"start": 1, "step": 0.5, "steps": 3},
    "host": {"answers": {"32": {"kind": 2, "value": {"linear": [[1, 10], [2, 20]]}}}},
    "instances": [
      {"name": "info", "procedure": "SIMINFO"},
      {"name": "copy", "procedure": "TEARSCALAR", "inputs": [{"output": "info.CommInt"}]}
    ],
    "columns": ["copy.y", "info.IntInt"]
  })");
  const Json doc = json_of(su55({"run", scenario, "--json"}));
  EXPECT_EQ(doc["rows"][0][2], 10);
  EXPECT_EQ(doc["rows"][1][2], 15);
  EXPECT_EQ(doc["rows"][2][2], 20);
  EXPECT_EQ(doc["rows"][0][3], 1);  // window (0, 1) from the first answer 1
  EXPECT_EQ(doc["rows"][2][3], 0.5);
}

// The documentation's dead-band scenario: while the watched pressure stays inside 5 +/- 1 the
// output holds the set-point of the last step outside the band, and follows again outside.
TEST(Run, DocumentedDeadBandHolds) {
  // The name is relative, so the test needs a working directory that holds deadband.json.
  const Json doc = json_of(su55({"run", "deadband.json", "--json"}));
  ASSERT_EQ(doc["columns"], Json::array({"step", "time", "set-point in", "pressure [bar]",
                                         "set-point out", "held", "inside"}));
  ASSERT_EQ(doc["rows"].size(), 13u);
  EXPECT_EQ(doc["rows"][0][4], "not written");  // the initialising call
  for (int step = 3; step <= 9; ++step) {
    const Json& row = doc["rows"][step];
    EXPECT_EQ(row[4], 3) << "step " << step;  // held while the set-point rises
    // The incoming set-point has moved away from 3 in each of these steps. An output of 3 is
    // therefore held and not merely copied.
    EXPECT_GT(number(row[2]), 3) << "step " << step;
    EXPECT_EQ(row[6], 1) << "step " << step;
  }
  for (int step : {1, 2, 10, 11, 12}) EXPECT_EQ(doc["rows"][step][4], doc["rows"][step][2]);
}

// Derivative columns show the elements the procedure writes, at the places the catalogue's layout
// gives them: the spline's slope with respect to q stands after the nx + ny table columns.
TEST(Run, DerivativeColumnsShowTheMatrixElements) {
  const std::string scenario = scratch(".json"), csv = scratch(".csv");
  // The spline's call type is 4 at times 0 and 1 and 0 at time 2, and q runs 30, 50, 70. The last
  // step therefore calculates a value but writes no matrix.
  write_file(scenario, R"({
    "time": {"step": 1, "steps": 3},
    "instances": [
      {"name": "valve", "procedure": "CBCSPLN", "call_type": {"step": [[0, 4], [2, 0]]},
       "inputs": {"X": [0, 20, 40, 60, 80, 100], "y": [0, 0.08, 0.25, 0.5, 0.78, 1.0],
                  "q": {"linear": [[0, 30], [2, 70]]}}},
      {"name": "ramp", "procedure": "KRCALC", "call_type": 3,
       "inputs": {"pstart": 1, "PEND": 2, "Pbound": 3, "stage": 7}},
      {"name": "copy", "procedure": "TEARVECTOR1D", "call_type": 4, "inputs": [[5, 6]]}
    ],
    "columns": ["valve.dvalue/dq", {"label": "slope", "value": "valve.dvalue/dx[2]"},
                "ramp.dk/dpend", "copy.dy/dx"]
  })");
  const Outcome o = su55({"run", scenario, "--json", "--csv", csv});
  const Json doc = json_of(o);
  // Input names are accepted in other letter cases, but the labels show the catalogue's spelling,
  // as dK/dPend for "dk/dpend". A column of a vector by a vector expands to one column per
  // element, by output value first and then by input value.
  EXPECT_EQ(doc["columns"], Json::array({"step", "time", "valve.dvalue/dq", "slope",
                                         "ramp.dK/dPend", "copy.dy[1]/dx[1]", "copy.dy[1]/dx[2]",
                                         "copy.dy[2]/dx[1]", "copy.dy[2]/dx[2]"}));
  for (int step = 0; step < 2; ++step) {
    const Json call =
        json_of(su55({"call", "CBCSPLN", "0,20,40,60,80,100", "0,0.08,0.25,0.5,0.78,1",
                      std::to_string(30 + 20 * step), "-c", "4", "--json"}));
    // Row 0 is the spline value. Its columns are six of x, six of y, then q, so q is at index 12
    // and x[2] at index 1. Comparing with a single call makes the run and the call agree to the
    // last bit.
    const Json& values = call["derivatives"]["values"][0];
    EXPECT_EQ(doc["rows"][step][2], values[12]) << "step " << step;
    EXPECT_EQ(doc["rows"][step][3], values[1]) << "step " << step;
  }
  EXPECT_EQ(doc["rows"][2][2], "not written");  // call type 0
  // With K = (Pend - Pbound) / (Pstart - Pbound) the slope by Pend is 1 / (1 - 3) = -0.5.
  EXPECT_EQ(doc["rows"][0][4], -0.5);           // (Pbound - Pstart) / (Pend - Pstart)^2 negated
  // The copy has the identity as its matrix, so its four elements read 1, 0, 0, 1.
  EXPECT_EQ(doc["rows"][0][5], 1);
  EXPECT_EQ(doc["rows"][0][6], 0);
  EXPECT_EQ(doc["rows"][0][7], 0);
  EXPECT_EQ(doc["rows"][0][8], 1);
  const std::string table = read_file(csv);
  EXPECT_NE(table.find("\n2,2,not written,not written,-0.5,1,0,0,1\n"), std::string::npos) << table;
  const Outcome text = su55({"run", scenario});
  // The text table shows "~" where the JSON and CSV forms say "not written".
  EXPECT_NE(text.out.find("\n2        2                ~      ~           -0.5"), std::string::npos)
      << text.out;
}

// ---------------------------------------------------------------------------------------------
// demo: the built-in cycle.

TEST(Demo, KnownRowsAndTheWarningOfTheMisSpecifiedStep) {
  const Json doc = json_of(su55({"demo", "--json"}));
  const Json& columns = doc["columns"];
  // Finds a column by its label, so the checks below do not depend on the order of the columns. An
  // unknown label fails the test and gives null, on which number() would then throw.
  auto at = [&](int step, const std::string& label) -> Json {
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (columns[c] == label) return doc["rows"][step][c];
    ADD_FAILURE() << "no column " << label;
    return nullptr;
  };
  ASSERT_EQ(doc["rows"].size(), 21u);
  EXPECT_EQ(at(0, "time"), 0);
  // The ramp formula K = (Pend - Pbound) / (Pstart - Pbound) for a rise from 1.2 to 5.0 against
  // 5.5: -0.5 / -4.3, about 0.116.
  EXPECT_DOUBLE_EQ(number(at(0, "K")), (5.0 - 5.5) / (1.2 - 5.5));
  EXPECT_EQ(at(0, "st"), 1);
  // The same formula for the fall from 5.0 to 1.2 against 1.0: 0.2 / 4 = 0.05.
  EXPECT_DOUBLE_EQ(number(at(10, "K")), (1.2 - 1.0) / (5.0 - 1.0));
  EXPECT_EQ(at(15, "K"), 1);  // the purge step: default coefficient with a warning
  EXPECT_EQ(at(15, "st"), 2);
  EXPECT_EQ(at(15, "K1st"), 1);       // the same step accepted silently
  EXPECT_TRUE(at(3, "K").is_null());  // called at stage starts only
  EXPECT_EQ(at(10, "delay"), 10);
  EXPECT_EQ(at(16, "delay"), 20);
  EXPECT_EQ(at(20, "delay"), 30);
  EXPECT_EQ(at(5, "SPlim"), 5.5);
  EXPECT_EQ(at(15, "SPlim"), 1.2);
  EXPECT_DOUBLE_EQ(number(at(0, "yN2")), 78.0 / 100.2);
  // The reference is the spline worked out in this program at 30, so the demo's flow is checked
  // against a second calculation and not against a stored number.
  EXPECT_NEAR(number(at(0, "flow")),
              natural_spline({0, 20, 40, 60, 80, 100}, {0, 0.08, 0.25, 0.5, 0.78, 1.0}, 30), 1e-12);
  EXPECT_EQ(at(1, "dt"), 2);
  ASSERT_EQ(doc["messages"].size(), 1u);
  EXPECT_EQ(doc["messages"][0]["step"], 15);
  EXPECT_EQ(doc["messages"][0]["instance"], "ramp");
  EXPECT_EQ(doc["messages"][0]["code"], 2);

  // The text form: each line of the message after its code.
  const Outcome text = su55({"demo"});
  ASSERT_EQ(text.status, 0);
  // The time is twice the step number, as the step is 2. The stage and the three pressures of 1.2
  // in the message show why it warns: start, end and bound coincide.
  std::string warning = "step 15, time 30, ramp (SU55IF_KRCALC):\n";
  for (const std::string& line :
       message_lines(cat::kRampBetween, {"    4", "  1.2000", "  1.2000", "  1.2000"}))
    warning += "    2 | " + line + "\n";
  EXPECT_NE(text_lines(text.out).find(warning), std::string::npos) << text.out;
}

TEST(Demo, PrintedScenarioRunsToTheSameTable) {
  // The printed scenario must be a complete input. If anything of the built-in cycle were missing
  // from it, the table of the second run would differ from the demo's.
  const std::string scenario = scratch(".json");
  const Outcome printed = su55({"demo", "--print-scenario"});
  ASSERT_EQ(printed.status, 0);
  write_file(scenario, printed.out);
  EXPECT_EQ(su55({"run", scenario}).out, su55({"demo"}).out);
}

// ---------------------------------------------------------------------------------------------
// check: passes on the library, fails on a wrong derivative.

TEST(Check, PassesOnTheLibrary) {
  const Outcome o = su55({"check"});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.out.find("check: 8 procedures"), std::string::npos) << o.out;
  // The leading blank keeps "10 points" or "20 points" from matching.
  EXPECT_NE(o.out.find(" 0 points with a mismatch"), std::string::npos);
  EXPECT_NE(o.out.find("by design: chord slope of the limited value"), std::string::npos);
  EXPECT_NE(o.out.find("by design: the matrix is zero"), std::string::npos);
  EXPECT_NE(o.out.find("by design: the table columns are zero"), std::string::npos);
}

TEST(Check, GivenPointsIncludingByDesignCases) {
  // The first point puts Pbound below a rising ramp, where K is the default and not the formula's
  // value. The second is a falling ramp with the bound below both ends, K = (2 - 1) / (3 - 1) =
  // 0.5.
  const Outcome o = su55({"check", "KRCALC", "--point", "1 2 0.5 7", "--point", "3 2 1 7"});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.out.find("by design: the formula's slopes"), std::string::npos) << o.out;
  // The table ends at 3 and q is 5, so there is no slope to compare. The check reports this as by
  // design and still exits with 0.
  const Outcome outside = su55({"check", "CBCSPLN", "-p", "1,2,3 1,4,9 5"});
  EXPECT_EQ(outside.status, 0) << outside.out;
  EXPECT_NE(outside.out.find("no slope outside the table (status 2)"), std::string::npos);
}

TEST(Check, FailsOnAWrongDerivative) {
  const Outcome o = su55({"check", "SU55IF_TEARSCALAR", "--library", library_option()});
  // 1 means that the check ran and found a mismatch. Bad input and failures of the command itself
  // give 2.
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  // The procedure copies x to y, so the slope measured from its values is 1, against the 2 it
  // reports.
  EXPECT_NE(o.out.find("MISMATCH y by x: 2 against 1"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find(" 2 points with a mismatch"), std::string::npos);
}

TEST(Library, AMissingProcedureIsNamedOnlyWhenUsed) {
  // The same library serves both calls. The first works although almost every procedure is
  // missing, so a missing name may only be an error when that procedure is called.
  EXPECT_EQ(su55({"call", "TEARSCALAR", "1", "--library", library_option()}).status, 0);
  const Outcome o = su55({"call", "KRCALC", "1", "2", "3", "4", "--library", library_option()});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("does not export SU55IF_KRCALC"), std::string::npos) << o.err;
  EXPECT_TRUE(o.out.empty());
}

// ---------------------------------------------------------------------------------------------
// Conventions: help, version, list, and one line on standard error for every bad input.

TEST(Conventions, HelpOnEveryVerbVersionAndList) {
  for (const char* verb : {"list", "call", "run", "demo", "check"}) {
    const Outcome o = su55({verb, "--help"});
    EXPECT_EQ(o.status, 0) << verb;
    EXPECT_NE(o.out.find("--help"), std::string::npos) << verb;
  }
  const Outcome version = su55({"--version"});
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 looks at the beginning only, so this tests that the text starts with
  // "su55 ". The same form is used for the other prefixes in these tests.
  EXPECT_EQ(version.out.rfind("su55 ", 0), 0u) << version.out;
  // list works from the catalogue, with no library at all.
  const Outcome list = su55({"list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("SU55IF_SPMANW"), std::string::npos);
  const Outcome one = su55({"list", "spmanw"});
  EXPECT_NE(one.out.find("text of 40 characters"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("marker"), std::string::npos);
  // The overview names each status value once, however many cases set it.
  std::istringstream rows(list.out);
  std::string row;
  // Reads on until the row of this procedure; the body is empty because the condition does the
  // work. The blank after the name keeps a longer name with the same beginning from matching.
  while (std::getline(rows, row) && row.rfind("SU55IF_CBCSPLN ", 0) != 0) {
  }
  EXPECT_NE(row.find(" 4, 2 "), std::string::npos) << row;
  EXPECT_EQ(row.find("4, 4"), std::string::npos) << row;
  // A procedure in full shows the constants it is built on.
  const Outcome wall = su55({"list", "pesthw"});
  EXPECT_NE(wall.out.find("constants\n"), std::string::npos) << wall.out;
  EXPECT_NE(wall.out.find("\n  R "), std::string::npos) << wall.out;
}

// One wrong use of the command. Besides its test, a case with a scenario text is also written out
// by write_scenarios().
struct BadInput {
  // Serves as the test's name and as a file name in write_scenarios(), so it must be unique and
  // hold only letters and digits.
  std::string label;
  // An argument "@" stands for the scenario file; the test replaces it with the real name.
  std::vector<std::string> args;
  std::string file;     // written to the scenario file scratch(".json") when not empty
  std::string message;  // part of the one line on standard error
};

// Messages give line and column counted in the scenario texts below, so changing the blanks or
// line breaks of a text changes the expected position. In {"time": {"step": 1, "steps": 0} the key
// "steps" begins at column 22 and its value at column 31.
std::vector<BadInput> bad_inputs() {
  // The title case shows how nesting is counted. The outer object is level 1 and the first bracket
  // stands at column 11, so column 73 opens level 64 and column 74 the first level too many.
  return {
      {"UnknownProcedure",
       {"call", "KRCAL", "1", "2", "3", "4"},
       "",
       "unknown procedure 'KRCAL'; closest: SU55IF_KRCALC"},
      {"TooFewInputs",
       {"call", "KRCALC", "1", "2", "3"},
       "",
       "SU55IF_KRCALC takes 4 inputs (Pstart, Pend, Pbound, stage), 3 given"},
      {"ListForAScalar",
       {"call", "KRCALC", "1,2", "2", "3", "4"},
       "",
       "input Pstart takes one value, not a list"},
      {"NotANumber", {"call", "TEARSCALAR", "1.5x"}, "", "input x: '1.5x' is not a number"},
      {"EmptyVectorElement", {"call", "TEARVECTOR1D", "1,,2"}, "", "'' is not a number"},
      {"TablesOfDifferentLengths",
       {"call", "CBCSPLN", "1,2,3", "1,2", "1.5"},
       "",
       "inputs x and y must have the same number of values (3 and 2 given)"},
      {"TextTooLong",
       {"call", "SPMANW", std::string(41, 'Y'), "Yes", "1", "0", "3", "1", "0.5", "0.2", "0.3", "0",
        "0.1", "Direct"},
       "",
       "input clamp is a text of at most 40 characters, 41 given"},
      {"WorkspaceCount",
       {"call", "ATDLY", "1", "0", "--workspace", "1,2"},
       "",
       "--workspace takes 5 values, 2 given (slots: rise, fall, interval, max_clock, "
       "last_switch)"},
      {"WorkspaceWithout",
       {"call", "TEARSCALAR", "1", "--workspace", "1"},
       "",
       "SU55IF_TEARSCALAR uses no workspace"},
      {"BadAnswer", {"call", "SIMINFO", "--answer", "31"}, "", "is not of the form CODE=KIND"},
      {"BadCallType", {"call", "TEARSCALAR", "1", "--call-type", "three"}, "", "three"},
      {"MissingLibrary",
       {"call", "TEARSCALAR", "1", "--library", "no-such-library.so"},
       "",
       "library not found: no-such-library.so (named by --library) does not exist; name the "
       "library with --library PATH or the environment variable SU55_LIBRARY"},
      {"UnknownVerb", {"frobnicate"}, "", "unknown verb 'frobnicate'"},
      {"MissingProcedureName", {"call"}, "", "(see su55 call --help)"},
      {"PointWithoutOneProcedure",
       {"check", "--point", "1"},
       "",
       "--point needs exactly one procedure"},
      {"PointOfWrongShape",
       {"check", "KRCALC", "--point", "1 2"},
       "",
       "SU55IF_KRCALC takes 4 inputs"},
      {"MissingScenario",
       {"run", "no-such-scenario.json"},
       "",
       "cannot read scenario no-such-scenario.json"},
      {"JsonSyntax", {"run", "@"}, "{\n  \"time\": ,\n}", "parse error at line 2, column 11"},
      {"ScenarioProcedure",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1}, "instances": [{"name": "a", "procedure": "KRCAL"}]})",
       "instances[0].procedure: unknown procedure 'KRCAL'"},
      {"ScenarioSteps",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 0}, "instances": [{"name": "a", "procedure": "SIMINFO"}]})",
       "line 1, column 31: time.steps: expected a whole number from 1 to 1000000, found 0"},
      {"ScenarioStepNotPositive",
       {"run", "@"},
       R"({"time": {"step": -1, "steps": 3}, "instances": [{"name": "a", "procedure": "SIMINFO"}]})",
       "time.step: must be greater than 0"},
      {"ScenarioInputNotANumber",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "TEARSCALAR", "inputs": {"x": "fast"}}]})",
       "line 2, column 83: instances[0] (a).inputs.x: expected a number, found the text \"fast\""},
      {"ScenarioUnknownOutput",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "TEARSCALAR", "inputs": [1]}],
           "columns": ["a.z"]})",
       "columns[0]: SU55IF_TEARSCALAR has no output 'z' (outputs: y)"},
      {"ScenarioMisspeltKey",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "SIMINFO", "call_typ": 1}]})",
       "instances[0] (a): unknown key 'call_typ'"},
      {"ScenarioOutputOfAScalarUsedForAVector",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "TEARSCALAR", "inputs": [[1, 2]]}]})",
       "input x takes one value, 2 given"},
      // Scenarios are strict: each error names its line and column.
      {"NestedFiftyThousandLevelsInTheTitle",
       {"run", "@"},
       "{\"title\": " + std::string(50000, '[') + std::string(50000, ']') + "}",
       "line 1, column 74: lists and objects nested deeper than 64 levels"},
      {"NestedDeeplyInAnInput",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1}, "instances": [{"name": "a", "procedure": "TEARSCALAR",
           "inputs": [)" +
           std::string(50000, '[') + "1" + std::string(50000, ']') + "]}]}",
       "lists and objects nested deeper than 64 levels"},
      {"DirectoryAsScenario", {"run", "."}, "", "cannot read scenario .: Is a directory"},
      {"DuplicateKey",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 3, "steps": 5},
           "instances": [{"name": "a", "procedure": "SIMINFO"}]})",
       "line 1, column 34: duplicate key 'steps' (first at line 1, column 22)"},
      {"StepsAsText",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": "3"}, "instances": [{"name": "a", "procedure": "SIMINFO"}]})",
       "line 1, column 31: time.steps: expected a number, found the text \"3\""},
      {"CallTypeAsText",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 3},
           "instances": [{"name": "a", "procedure": "SIMINFO", "call_type": "4"}]})",
       "line 2, column 77: instances[0] (a).call_type: expected a number, found the text \"4\""},
      {"OutputsListOfTheWrongSize",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "TEARSCALAR", "inputs": [1],
                          "outputs": [[1, 2, 3]]}]})",
       "line 3, column 39: instances[0] (a).outputs[0]: SU55IF_TEARSCALAR output y has 1 value, 3 "
       "given"},
      {"TooManyOutputLists",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "TEARSCALAR", "inputs": [1],
                          "outputs": [[1], [2]]}]})",
       "instances[0] (a).outputs: expected the starting values of the 1 outputs, 2 given"},
      {"ColumnIndexPastTheVector",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "TEARVECTOR1D", "inputs": [[1, 2]]}],
           "columns": ["a.y[7]"]})",
       "line 3, column 24: columns[0]: value 7 of a.y, which has 2 values"},
      {"InputIndexPastTheVector",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "TEARVECTOR1D", "inputs": [[1, 2]]},
                         {"name": "b", "procedure": "TEARSCALAR",
                          "inputs": [{"output": "a.y[3]"}]}]})",
       "line 4, column 38: instances[1] (b).inputs.x: value 3 of a.y, which has 2 values"},
      {"VectorLengthThatDependsOnItself",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "TEARVECTOR1D",
                          "inputs": [{"output": "a.y"}]}]})",
       "the number of values of this input depends on itself"},
      {"FromAfterUntil",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 9},
           "instances": [{"name": "a", "procedure": "SIMINFO", "from": 5, "until": 1}]})",
       "line 2, column 72: instances[0] (a).from: from 5 is after until 1"},
      {"FromAfterTheLastStep",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 9},
           "instances": [{"name": "a", "procedure": "SIMINFO", "from": 8.5}]})",
       "instances[0] (a).from: from and until select no step (the run's steps are at 0 to 8, "
       "every 1)"},
      {"AtTimeThatNeverOccurs",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 9},
           "instances": [{"name": "a", "procedure": "SIMINFO", "at": [1, 70]}]})",
       "line 2, column 74: instances[0] (a).at[1]: time 70 is no step of the run"},
      {"AtTimesOutsideFromAndUntil",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 9},
           "instances": [{"name": "a", "procedure": "SIMINFO", "at": [1, 2], "from": 4}]})",
       "instances[0] (a).at: no time of the list lies within from and until"},
      {"EmptyAtList",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 9},
           "instances": [{"name": "a", "procedure": "SIMINFO", "at": []}]})",
       "instances[0] (a).at: an empty list selects no step"},
      {"NumberBeyondAReal",
       {"run", "@"},
       R"({"time": {"step": 1e400, "steps": 9},
           "instances": [{"name": "a", "procedure": "SIMINFO"}]})",
       "line 1, column 19: a number beyond the range of a REAL"},
      // Input names in any letter case, each input once.
      {"InputGivenTwiceInTwoSpellings",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "TEARSCALAR", "inputs": {"x": 1, "X": 2}}]})",
       "instances[0] (a).inputs: input x is given twice, as 'x' and as 'X'"},
      // Derivative columns: of a procedure that writes derivatives, with respect to a numeric
      // input, at elements that exist.
      {"DerivativeOfAProcedureWithout",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "SPDBAND", "inputs": [1, 2, 3, 4, 5]}],
           "columns": ["a.dy/dv"]})",
       "columns[0]: SU55IF_SPDBAND writes no derivatives"},
      {"DerivativeWithoutD",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "KRCALC", "inputs": [1, 2, 3, 4]}],
           "columns": ["a.K/dPend"]})",
       "columns[0]: 'a.K/dPend': a derivative is written instance.dOUTPUT/dINPUT, as "
       "ramp.dK/dPbound"},
      {"DerivativeOfAnUnknownInput",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "KRCALC", "inputs": [1, 2, 3, 4]}],
           "columns": ["a.dK/dPmid"]})",
       "columns[0]: SU55IF_KRCALC has no input 'Pmid' (Pstart, Pend, Pbound, stage)"},
      {"DerivativePastTheVector",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "TEARVECTOR1D", "inputs": [[1, 2]]}],
           "columns": ["a.dy[1]/dx[3]"]})",
       "line 3, column 24: columns[0]: value 3 of input x of a, which has 2 values"},
      {"DerivativeColumnsBeyondTheBound",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "TEARVECTOR1D",
                          "inputs": [{"linear": [[0, [)" +
           [] {
             // Makes the list 0,1,...,64 of 65 values. A vector by itself then gives 65 * 65 =
             // 4225 columns; 64 values would give exactly 4096, which is still within the bound.
             std::string values = "0";
             for (int k = 1; k < 65; ++k) values += "," + std::to_string(k);
             return values;
           }() +
           R"(]]]}]}],
           "columns": ["a.dy/dx"]})",
       "columns[0]: 'a.dy/dx' gives 4225 columns (65 values of y by 65 of x), more than 4096; "
       "name one value, as dy[k]/dx"},
      {"TimeUnitWithATab",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1, "unit": "m\ts"},
           "instances": [{"name": "a", "procedure": "SIMINFO"}]})",
       "time.unit: 'm\\ts': a unit holds a control character (at byte 2)"},
      // Names and labels are parts of the table's lines: a control character would break them.
      {"InstanceNameWithALineFeed",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a\nb", "procedure": "TEARSCALAR", "inputs": [1]}]})",
       "line 2, column 35: instances[0].name: 'a\\nb': a name holds a control character (at "
       "byte 2)"},
      {"InstanceNameWithANul",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a\u0000", "procedure": "TEARSCALAR", "inputs": [1]}]})",
       "instances[0].name: 'a\\x00': a name holds a control character (at byte 2)"},
      {"ColumnLabelWithALineFeed",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "TEARSCALAR", "inputs": [1]}],
           "columns": [{"label": "first\nsecond", "value": "a.y"}]})",
       "columns[0].label: 'first\\nsecond': a label holds a control character (at byte 6)"},
      {"ColumnLabelWithATab",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "TEARSCALAR", "inputs": [1]}],
           "columns": [{"label": "\t", "value": "a.y"}]})",
       "columns[0].label: '\\t': a label holds a control character (at byte 1)"},
      // Errors about workspace values name the slots.
      {"ScenarioWorkspaceOfTheWrongSize",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "ATDLY", "inputs": [1, 0], "workspace": [1]}]})",
       "instances[0] (a).workspace: SU55IF_ATDLY has 5 workspace slots, 1 given (slots: rise, "
       "fall, interval, max_clock, last_switch)"},
      {"ScenarioUnknownWorkspaceSlot",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "ATDLY", "inputs": [1, 0]}],
           "columns": ["a.workspace.clock"]})",
       "columns[0]: SU55IF_ATDLY has no workspace slot 'clock' (slots: rise, fall, interval, "
       "max_clock, last_switch)"},
      {"CheckOfABrokenScenario",
       {"run", "--check", "@"},
       R"({"time": {"step": 1, "steps": 0}, "instances": [{"name": "a", "procedure": "SIMINFO"}]})",
       "line 1, column 31: time.steps: expected a whole number from 1 to 1000000, found 0"},
      {"CheckWithCsv",
       {"run", "--check", "deadband.json", "--csv", "x.csv"},
       "",
       "--csv excludes --check"},
      // Scenario input is bounded.
      {"ScenarioBeyondTheBound",
       {"run", "@"},
       std::string(17 << 20, ' '),
       "larger than 16 MiB, the most a scenario may hold"},
      // Output files.
      {"EmptyCsvName", {"demo", "--csv", ""}, "", "an output file needs a name"},
      {"CsvIsADirectory", {"demo", "--csv", "."}, "", "cannot write .: Is a directory"},
      {"CsvInAMissingFolder",
       {"demo", "--csv", "no-such-folder/table.csv"},
       "",
       "cannot write no-such-folder/table.csv: No such file or directory"},
      {"CsvAndJsonOnStandardOutput",
       {"demo", "--csv", "-", "--json"},
       "",
       "--csv - and --json would both write standard output"},
      // Options.
      {"UnknownOptionAlone", {"--bogus"}, "", "unknown option '--bogus' (see su55 --help)"},
      {"UnknownOptionOfAVerb",
       {"call", "KRCALC", "--bogus", "1", "2", "3", "4"},
       "",
       "unknown option '--bogus' for su55 call (see su55 call --help)"},
      {"UnexpectedArgument", {"demo", "extra"}, "", "unexpected argument 'extra' for su55 demo"},
      {"NoVerb", {}, "", "a verb is needed: list, call, run, sweep, demo, check, trace or replay"},
      {"WrongPrefixSuggestsTheProcedure",
       {"call", "SU55IF_PESTHTC", "1"},
       "",
       "unknown procedure 'SU55IF_PESTHTC'; closest: PESTHTC, PESTHW"},
      {"SweepWithoutRange",
       {"sweep", "KRCALC", "1", "2", "3", "7"},
       "",
       "sweep: give exactly one input as a range FROM:TO (0 given)"},
      {"SweepWithTwoRanges",
       {"sweep", "KRCALC", "1:2", "2", "3:4", "7"},
       "",
       "sweep: give exactly one input as a range FROM:TO (2 given)"},
      {"SweepOfAVector",
       {"sweep", "TEARVECTOR1D", "1:2"},
       "",
       "SU55IF_TEARVECTOR1D input x is a vector; only a scalar input can be swept"},
      {"SweepLogarithmicThroughZero",
       {"sweep", "KRCALC", "1", "2", "0:5", "7", "--log"},
       "",
       "--log: both ends of the range must be greater than 0"},
      {"SweepOfOnePoint",
       {"sweep", "KRCALC", "1", "2", "0:5", "7", "-n", "1"},
       "",
       "--points: expected a whole number from 2 to 1000000, found 1"},
      {"SweepRangeNotANumber",
       {"sweep", "KRCALC", "1", "2", "0:x", "7"},
       "",
       "SU55IF_KRCALC input Pbound range end: 'x' is not a number"},
  };
}

void PrintTo(const BadInput& c, std::ostream* os) {
  *os << c.label;
}

// ---------------------------------------------------------------------------------------------
// Options as people expect them.

TEST(Options, AnswerAndPointTakeOneValueEachAndRepeat) {
  // The inputs after an answer stay inputs.
  const Json ramp = json_of(su55({"call", "KRCALC", "-a", "31=2:1", "1", "2", "3", "7", "--json"}));
  // K = 0.5 needs all four numbers as inputs. Had the option taken any of them as a further
  // answer, the call would have too few.
  EXPECT_EQ(ramp["outputs"]["K"], 0.5);
  const Json info =
      json_of(su55({"call", "SIMINFO", "-a", "31=2:0.25", "--answer", "32=2:4", "--json"}));
  EXPECT_EQ(info["outputs"]["IntInt"], 0.25);
  EXPECT_EQ(info["outputs"]["CommInt"], 4);
  // The option stands once before and once after the procedure's name, and both points must count.
  const Outcome points = su55({"check", "-p", "1 2 3 7", "KRCALC", "-p", "3 2 1 7"});
  EXPECT_EQ(points.status, 0) << points.err;
  EXPECT_NE(points.out.find("check: 1 procedure, 2 points"), std::string::npos) << points.out;
}

TEST(Options, NegativeNumbersAndMinusInfinityAreValues) {
  // These values begin with a dash and must not be read as options, neither as inputs nor as the
  // value of an option such as -c or --time.
  EXPECT_EQ(json_of(su55({"call", "TEARSCALAR", "-inf", "--json"}))["outputs"]["y"], "-inf");
  EXPECT_EQ(json_of(su55({"call", "TEARSCALAR", "-5", "--json"}))["outputs"]["y"], -5);
  // The sign and the letter case of a NaN are not kept: it is reported as "nan".
  EXPECT_EQ(json_of(su55({"call", "TEARSCALAR", "-NaN", "--json"}))["outputs"]["y"], "nan");
  const Json typed = json_of(su55({"call", "TEARSCALAR", "1", "-c", "-inf", "--json"}));
  EXPECT_EQ(typed["call_type"], "-inf");
  EXPECT_EQ(json_of(su55({"call", "SIMINFO", "--time", "-1", "--json"}))["workspace"]["latest"],
            -1);
}

TEST(Options, ShortVersionFlag) {
  const Outcome o = su55({"-V"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.rfind("su55 ", 0), 0u) << o.out;
}

TEST(Options, DashIsStandardInputAndOutput) {
  const std::string scenario = scratch(".json");
  write_file(scenario, su55({"demo", "--print-scenario"}).out);
  // The same scenario through standard input has to give the same table as the built-in run.
  const Outcome from_input = su55({"run", "-"}, scenario);
  EXPECT_EQ(from_input.status, 0) << from_input.err;
  EXPECT_EQ(from_input.out, su55({"demo"}).out);
  // Clears a file named "-" that an earlier run may have left. Otherwise the last check would not
  // tell what this run did.
  std::filesystem::remove("-");
  const Outcome csv = su55({"demo", "--csv", "-"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out.rfind("step,time,P,K,st", 0), 0u) << csv.out;
  EXPECT_FALSE(std::filesystem::exists("-"));
}

// Under Windows an absolute path written the Unix way (as Wine users and scripts do) is an
// argument, not a Windows-style option ("/json"); natively it is just an absolute path.
TEST(Options, AbsolutePathsAreArguments) {
  std::string scenario = std::filesystem::absolute("deadband.json").string();
  std::string csv = std::filesystem::absolute(scratch(".csv")).string();
#if defined(_WIN32)
  // Wine shows the Unix root as drive Z:; the same file has a Unix path there.
  auto unix_path = [](std::string path) {
    // A path on another drive is returned unchanged. It then does not begin with a slash, which
    // leads to the skip below.
    if (path.size() < 2 || (path[0] != 'Z' && path[0] != 'z') || path[1] != ':') return path;
    std::replace(path.begin(), path.end(), '\\', '/');
    // Cuts off the drive: "Z:\home\a" has become "Z:/home/a" and is returned as "/home/a".
    return path.substr(2);
  };
  scenario = unix_path(scenario);
  csv = unix_path(csv);
  if (scenario.front() != '/') GTEST_SKIP() << "needs the build folder on Wine's drive Z:";
#endif
  ASSERT_EQ(scenario.front(), '/');
  const Outcome o = su55({"run", scenario, "--csv", csv});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("step  time  set-point in"), std::string::npos) << o.out;
  // The relative name leads to the same file as the absolute path given to the command, which
  // shows that the path was used as written.
  EXPECT_EQ(read_file(scratch(".csv")).rfind("step,time,set-point in,", 0), 0u);
  const Outcome checked = su55({"run", "--check", scenario});
  EXPECT_EQ(checked.status, 0) << checked.err;
}

// The file standard output is sent to, named as the CSV file too: refused on every platform
// (by device and inode, or by volume and file index), before either is written.
TEST(Options, TheFileOfStandardOutputIsNoSecondOutput) {
  const Outcome o = su55({"demo", "--csv", scratch(".out")});  // su55() sends standard output there
  EXPECT_EQ(o.status, 2);
  // The shell has already emptied the file when the command starts, so anything in it now would
  // have been written by the command.
  EXPECT_TRUE(o.out.empty()) << o.out;
  EXPECT_NE(
      o.err.find("cannot write " + scratch(".out") + ": it is also the command's standard output"),
      std::string::npos)
      << o.err;
}

TEST(Conventions, HelpNamesTheProgramAndTheLibrarySearch) {
  const Outcome top = su55({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_NE(top.out.find("Usage: su55 [OPTIONS]"), std::string::npos) << top.out;
  const Outcome run = su55({"run", "--help"});
  EXPECT_NE(run.out.find("Usage: su55 run"), std::string::npos) << run.out;
  // Every step of the search, in order.
  const std::size_t variable = run.out.find("SU55_LIBRARY");
  const std::size_t beside = run.out.find("in the folder of this command");
  ASSERT_NE(variable, std::string::npos) << run.out;
  ASSERT_NE(beside, std::string::npos) << run.out;
  EXPECT_LT(variable, beside);
#if !defined(_WIN32)
  const std::size_t installed = run.out.find("(the library folder of the installation)");
  ASSERT_NE(installed, std::string::npos) << run.out;
  EXPECT_LT(beside, installed);
#endif
  EXPECT_NE(run.out.find("--check"), std::string::npos);
  EXPECT_NE(run.out.find("also the command's standard output is refused"), std::string::npos);
}

// --check reads and plans without the library: a scenario whose procedure fails runs no call.
TEST(Run, CheckReadsAndPlansWithoutCallingAProcedure) {
  const std::string scenario = scratch(".json");
  // Pbound 0.5 lies below the ramp, so a real call would set status 4 and print a message. The
  // library named in the run does not exist either, so success shows that it was not needed.
  write_file(scenario, R"({
  "time": {"step": 1, "steps": 5},
  "instances": [{"name": "ramp", "procedure": "KRCALC",
                 "inputs": {"Pstart": 1, "Pend": 2, "Pbound": 0.5, "stage": 7}}]
})");
  const Outcome o = su55({"run", "--check", scenario, "--library", "no-such-library.so"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            scenario + ": reads and plans: 1 instance, 5 steps (0 to 4, every 1), 2 columns\n");
  EXPECT_TRUE(o.err.empty()) << o.err;
  const Outcome docs = su55({"run", "--check", "deadband.json"});
  // The five columns are the scenario's own; step and time, which the table puts in front, are not
  // counted.
  EXPECT_EQ(
      docs.out,
      "deadband.json: reads and plans: 3 instances, 13 steps (0 to 60, every 5), 5 columns\n");
}

// A scenario whose ramp is on the wrong side at time 2: status 4 there.
const char* const kFailingRamp = R"({
  "time": {"step": 1, "steps": 5},
  "instances": [{"name": "ramp", "procedure": "KRCALC",
                 "inputs": {"Pstart": 1, "Pend": 2, "Pbound": {"step": [[0, 3], [2, 0.5], [3, 3]]},
                            "stage": 7}}]
})";

TEST(Options, StopOnErrorEndsWithItsOwnExitStatus) {
  const std::string scenario = scratch(".json"), csv = scratch(".csv");
  write_file(scenario, kFailingRamp);
  const Outcome plain = su55({"run", scenario});
  EXPECT_EQ(plain.status, 0) << plain.err;  // without the option a status 4 is only reported

  const Outcome stopped = su55({"run", scenario, "--stop-on-error", "--json", "--csv", csv});
  // 3 is kept for this option, apart from 1 for a failed check and 2 for bad input or a failed
  // write.
  EXPECT_EQ(stopped.status, 3);
  EXPECT_EQ(stopped.err,
            "su55: instance 'ramp' (SU55IF_KRCALC) set status 4 at step 2, time 2: the run stops "
            "there (--stop-on-error)\n");
  const Json doc = Json::parse(stopped.out);  // complete, up to and including that step
  // Steps 0, 1 and 2: the failing step is still part of the report. The scenario names no columns,
  // and in the default ones the status stands at index 3, after step, time and K.
  ASSERT_EQ(doc["rows"].size(), 3u);
  EXPECT_EQ(doc["rows"][2][3], 4);
  EXPECT_EQ(doc["messages"][0]["code"], -1);
  const std::string table = read_file(csv);
  // The header and three rows, each ending in a line feed.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4) << table;

  const Outcome call = su55({"call", "SPRMOD", "-a", "18=refuse", "--stop-on-error"});
  EXPECT_EQ(call.status, 3);
  EXPECT_NE(call.out.find("status: 4 (error)"), std::string::npos) << call.out;
  EXPECT_EQ(call.err, "su55: SU55IF_SPRMOD set status 4 (--stop-on-error)\n");
  EXPECT_EQ(su55({"call", "SPRMOD", "-a", "18=refuse"}).status, 0);
}

// ---------------------------------------------------------------------------------------------
// Marks: not called, status not set, not written.

TEST(Marks, NotCalledStatusNotSetAndNotWrittenAreToldApart) {
  const std::string scenario = scratch(".json"), csv = scratch(".csv");
  // Each instance shows another mark. The copy is called at step 1 only, the limiter gets a NaN
  // call type at step 2 and then writes nothing, and the ramp is called and writes in every step.
  // The limiter's starting value 9 must not appear where nothing was written.
  write_file(scenario, R"({
    "time": {"step": 1, "steps": 3},
    "instances": [
      {"name": "copy", "procedure": "TEARSCALAR", "inputs": [5], "at": [1]},
      {"name": "limit", "procedure": "SPLIM", "inputs": [1, 2, 3],
       "call_type": {"step": [[0, 0], [2, "nan"]]}, "outputs": [[9]]},
      {"name": "ramp", "procedure": "KR2CALC", "inputs": [1, 2, 3, 2]}
    ],
    "columns": ["copy.y", "limit.y", "ramp.K", "ramp.status"]
  })");
  const Outcome text = su55({"run", scenario, "--csv", csv});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("step  time  copy.y  limit.y  ramp.K  ramp.status\n"
                          "0        0                2    0.25            1\n"
                          "1        1       5        2    0.25            1\n"
                          "2        2                ~    0.25            1\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("(blank: not called; -: status not set; ~: not written"),
            std::string::npos);
  const std::string table = read_file(csv);
  EXPECT_NE(table.find("\n0,0,,2,0.25,1\n1,1,5,2,0.25,1\n2,2,,not written,0.25,1\n"),
            std::string::npos)
      << table;
  const Json doc = json_of(su55({"run", scenario, "--json"}));
  // The copy was not called at step 0 and gives null. The limiter was called at step 2 without
  // writing and gives a text.
  EXPECT_TRUE(doc["rows"][0][2].is_null());
  EXPECT_EQ(doc["rows"][2][3], "not written");

  // KR2CALC's default leaves status alone; TEARSCALAR never sets it.
  write_file(scenario, R"({"time": {"step": 1, "steps": 1},
    "instances": [{"name": "ramp", "procedure": "KR2CALC", "inputs": [1.2, 1.2, 1.2, 40]}],
    "columns": ["ramp.status"]})");
  const std::string table2 = su55({"run", scenario, "--csv", "-"}).out;
  EXPECT_EQ(table2, "step,time,ramp.status\n0,0,not set\n");
  EXPECT_EQ(json_of(su55({"run", scenario, "--json"}))["rows"][0][2], "not set");
  EXPECT_NE(su55({"run", scenario}).out.find("\n0        0            -\n"), std::string::npos);
}

TEST(Marks, CallNamesAnOutputTheProcedureDidNotWrite) {
  // A NaN call type equals none of the known ones, so the limiter is called but leaves its output
  // alone.
  const Json unrecognised = json_of(su55({"call", "SPLIM", "1", "2", "3", "-c", "nan", "--json"}));
  EXPECT_EQ(unrecognised["outputs"]["y"], "not written");
  // Call type 3 asks for derivatives only: the matrix is there while the output is not written.
  const Json derivatives = json_of(su55({"call", "SPLIM", "1", "2", "3", "-c", "3", "--json"}));
  EXPECT_EQ(derivatives["outputs"]["y"], "not written");
  EXPECT_EQ(derivatives["status"], "not set");
  ASSERT_TRUE(derivatives["derivatives"].is_object());
  // The limiter reads its output on entry: a value equal to the entry value is still written.
  const Json same = json_of(
      su55({"call", "SPLIM", "2", "1", "3", "--outputs-on-entry", "2", "-c", "4", "--json"}));
  EXPECT_EQ(same["outputs"]["y"], 2);
  const Json copied = json_of(su55({"call", "TEARVECTOR1D", "1,2", "-c", "1", "--json"}));
  EXPECT_EQ(copied["outputs"]["y"], Json::array({"not written", "not written"}));
}

TEST(Marks, CallTextReportMarksAnOutputTheProcedureDidNotWrite) {
  const std::string legend = "  (~: not written, the output variable keeps its value)\n";
  // The limiter reads its output on entry (0 here) and leaves it alone for this call type: the
  // report shows the mark, not the entry value.
  const Outcome unrecognised = su55({"call", "SPLIM", "0.5", "0", "1", "-c", "nan"});
  ASSERT_EQ(unrecognised.status, 0) << unrecognised.err;
  // The text runs from the heading to the next section, so it also proves that there is no second
  // output and that the legend stands directly below the mark.
  EXPECT_NE(unrecognised.out.find("outputs\n  name  value\n  y     ~\n" + legend + "status:"),
            std::string::npos)
      << unrecognised.out;
  const Outcome limited =
      su55({"call", "SPLIM", "0.5", "0", "1", "--outputs-on-entry", "0.5", "-c", "4"});
  EXPECT_NE(limited.out.find("  y     0.5\nstatus:"), std::string::npos) << limited.out;
  // Without a mark the legend must be absent too, and it would bring a "~" of its own.
  EXPECT_EQ(limited.out.find("~"), std::string::npos) << limited.out;
  // One mark per value of a vector output.
  const Outcome copied = su55({"call", "TEARVECTOR1D", "1,2", "-c", "3"});
  EXPECT_NE(copied.out.find("  y     ~, ~\n" + legend), std::string::npos) << copied.out;
}

// ---------------------------------------------------------------------------------------------
// check --json and sweep.

TEST(Check, JsonReport) {
  const Outcome o = su55({"check", "KRCALC", "SPLIM", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const Json doc = Json::parse(o.out);
  EXPECT_EQ(doc["summary"]["procedures"], 2);
  EXPECT_EQ(doc["summary"]["points_with_mismatch"], 0);
  EXPECT_EQ(doc["procedures"][0]["procedure"], "SU55IF_KRCALC");
  EXPECT_EQ(doc["procedures"][0]["points"][0]["result"], "ok");
  const Outcome bad = su55({"check", "TEARSCALAR", "--library", library_option(), "--json"});
  EXPECT_EQ(bad.status, 1);
  // Parsed directly, because json_of() expects exit status 0 and a found mismatch exits with 1.
  // The report has to be complete all the same.
  const Json failed = Json::parse(bad.out);
  EXPECT_EQ(failed["summary"]["points_with_mismatch"], 2);
  EXPECT_EQ(failed["procedures"][0]["points"][0]["result"], "mismatch");
  EXPECT_EQ(failed["procedures"][0]["points"][0]["mismatches"][0], "y by x: 2 against 1");
}

TEST(Sweep, LinearRangeWithStatusAndSlope) {
  // A ramp rising from 1 to 2 with Pbound from -1 to 4: below the start an error (default 1,
  // status 4), on or between the end points the default with a warning (status 2), above the
  // end K = (Pend - Pbound) / (Pstart - Pbound) with dK/dPbound = (Pend - Pstart) / (Pstart -
  // Pbound)^2.
  const Json doc =
      json_of(su55({"sweep", "KRCALC", "1", "2", "-1:4", "7", "-n", "6", "-c", "4", "--json"}));
  EXPECT_EQ(doc["columns"], Json::array({"point", "Pbound", "K", "status", "dK/dPbound"}));
  EXPECT_EQ(doc["input"], "Pbound");
  ASSERT_EQ(doc["rows"].size(), 6u);
  // -1 and 0 lie below the ramp, 1 and 2 are its end points, and 3 and 4 lie above it.
  const std::vector<int> statuses{4, 4, 2, 2, 1, 1};
  for (std::size_t k = 0; k < 6; ++k) {
    const Json& row = doc["rows"][k];
    const double pb = -1.0 + static_cast<double>(k);
    EXPECT_EQ(number(row[1]), pb);
    EXPECT_EQ(row[3], statuses[k]) << pb;
    // The formula holds for status 1 only; at Pbound = 1 it would divide by zero. Pbound 3 gives K
    // = 0.5 with slope 0.25, and Pbound 4 gives 2 / 3 with slope 1 / 9.
    if (statuses[k] == 1) {
      EXPECT_DOUBLE_EQ(number(row[2]), (2 - pb) / (1 - pb)) << pb;
      EXPECT_DOUBLE_EQ(number(row[4]), 1 / ((1 - pb) * (1 - pb))) << pb;
    } else {
      EXPECT_EQ(row[2], 1) << pb;
    }
  }
  // Two errors and then two warnings, in the order of the points. Index 2 is thus the first
  // warning, which belongs to Pbound 1.
  ASSERT_EQ(doc["messages"].size(), 4u);
  EXPECT_EQ(doc["messages"][0]["code"], -1);
  EXPECT_EQ(doc["messages"][2]["code"], 2);
  EXPECT_EQ(doc["messages"][2]["Pbound"], 1);
}

TEST(Sweep, LogarithmicPointsAndCsvFile) {
  const std::string csv = scratch(".csv");
  // Three logarithmic points are 1, 10 and 100, as each is the same factor away from the next.
  const Outcome o = su55({"sweep", "TEARSCALAR", "1:100", "-n", "3", "--log", "--csv", csv});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("SU55IF_TEARSCALAR, call type 0: x from 1 to 100, 3 points, logarithmic"),
            std::string::npos)
      << o.out;
  const std::string table = read_file(csv);
  EXPECT_EQ(table.substr(0, table.find('\n')), "point,x,y,status");
  // The ends must come out exactly as given. The middle point may carry rounding and is compared
  // with a tolerance below.
  EXPECT_NE(table.find("\n0,1,1,not set\n"), std::string::npos) << table;
  EXPECT_NE(table.find("\n2,100,100,not set\n"), std::string::npos) << table;
  const Json doc = json_of(su55({"sweep", "TEARSCALAR", "1:100", "-n", "3", "--log", "--json"}));
  EXPECT_NEAR(number(doc["rows"][1][1]), 10, 1e-12);
}

// ---------------------------------------------------------------------------------------------
// Runs of any length: values along thousands of points, and memory that does not grow with the
// number of steps.

TEST(Run, ManyPointsAndAtTimes) {
  constexpr int kSteps = 20000;
  std::string step = "[", linear = "[", at = "[";
  // Builds three long lists: a step point at each time, a linear point at each even time (2k has
  // the value 4k), and each third time for the calls. The linear points reach past the last step,
  // so odd times are interpolated between their neighbours.
  for (int k = 0; k < kSteps; ++k) {
    const std::string sep = k == 0 ? "" : ",";
    step += sep + "[" + std::to_string(k) + "," + std::to_string(k % 7) + "]";
    linear += sep + "[" + std::to_string(2 * k) + "," + std::to_string(4 * k) + "]";
    if (k % 3 == 0) at += sep + std::to_string(k);
  }
  const std::string scenario = scratch(".json");
  write_file(scenario,
             "{\"time\": {\"step\": 1, \"steps\": " + std::to_string(kSteps) +
                 "}, \"instances\": ["
                 "{\"name\": \"s\", \"procedure\": \"TEARSCALAR\", \"inputs\": [{\"step\": " +
                 step +
                 "]}]},"
                 "{\"name\": \"l\", \"procedure\": \"TEARSCALAR\", \"inputs\": [{\"linear\": " +
                 linear + "]}], \"at\": " + at + "]}]}");
  const Outcome o = su55({"run", scenario, "--csv", "-"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The step value is k % 7; the linear one 2 t, at every third step only.
  EXPECT_NE(
      o.out.find("\n12345,12345,4,24690\n12346,12346,5,\n12347,12347,6,\n12348,12348,0,24696\n"),
      std::string::npos);
  EXPECT_NE(o.out.find("\n19998,19998,6,39996\n"), std::string::npos);
}

#if !defined(_WIN32)
// Runs a command line through the shell; standard output and error go to files.
Outcome shell(const std::string& line) {
  const std::string out = scratch(".out"), err = scratch(".err");
  // The parentheses put the whole line under the redirections, also when it holds several commands
  // or a pipe. They run it in a subshell as well, so limits and variables set there end with it.
  const int raw = std::system(("( " + line + " ) > " + out + " 2> " + err).c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
}

// For lines that redirect standard output themselves. It is not captured, so `out` is left empty.
Outcome shell_err(const std::string& line) {
  const std::string err = scratch(".err");
  const int raw = std::system(("( " + line + " ) 2> " + err).c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", read_file(err)};
}

std::string command_path() {
  return quote((g_bin / kCommand).string());
}

// The command under a limit on the size of the files it writes, as a full file system stops
// it: a write past the limit fails with "File too large".
std::string limited(const std::string& args) {
  // An ignored signal stays ignored across exec, so the command sees a failed write instead of
  // being ended by the signal. The limit is counted in blocks and lies below the size of the
  // demo's output, while the one line on standard error still fits.
  return "trap '' XFSZ; ulimit -f 2; exec " + command_path() + " " + args;
}

// Looks for temporary files, whose names are a dot, the name of the output file and possibly more.
// It searches the working directory only, so the output file must be given without a folder.
bool leftovers(const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.path().filename().string().starts_with("." + name)) return true;
  return false;
}

TEST(Writes, FailedWritesToStandardOutputAreErrors) {
  // Every write to /dev/full fails as on a full disk.
  const Outcome full = shell_err(command_path() + " demo > /dev/full");
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "su55: error: cannot write standard output: No space left on device\n");
  // Output this short can sit in a buffer until the program ends. These verbs therefore show that
  // the last flush is checked too and not only the writes before it.
  for (const char* verb : {"list", "call KRCALC 1 2 3 4", "check TEARSCALAR",
                           "sweep TEARSCALAR 0:1", "demo --print-scenario"}) {
    const Outcome o = shell_err(command_path() + " " + verb + " > /dev/full");
    EXPECT_EQ(o.status, 2) << verb;
    EXPECT_NE(o.err.find("cannot write standard output"), std::string::npos) << verb;
  }
  const std::string big = scratch(".txt");
  const Outcome limited_file = shell_err(limited("demo --json > " + big));
  EXPECT_EQ(limited_file.status, 2);
  EXPECT_EQ(limited_file.err, "su55: error: cannot write standard output: File too large\n");
}

TEST(Writes, AFileIsCompleteOrNotThere) {
  const std::string csv = scratch(".csv");
  // A file left from an earlier run would make the check that none exists meaningless.
  std::filesystem::remove(csv);
  Outcome o = shell(limited("demo --csv " + csv));
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "su55: error: cannot write " + csv + ": File too large\n");
  EXPECT_FALSE(std::filesystem::exists(csv));
  EXPECT_FALSE(leftovers(csv));
  // An existing file keeps its old content.
  write_file(csv, "old\n");
  o = shell(limited("demo --csv " + csv));
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(read_file(csv), "old\n");
  EXPECT_FALSE(leftovers(csv));
  // A complete file replaces it.
  o = shell(command_path() + " demo --csv " + csv);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(read_file(csv).rfind("step,time,P,", 0), 0u);
  EXPECT_FALSE(leftovers(csv));
}

TEST(Writes, DevicesAndLinksAreWrittenInPlace) {
  const std::string link = scratch(".csv");
  std::filesystem::remove(link);
  // A device cannot be replaced by a finished file, so the write has to go to it directly. The
  // error shows that it did, and the link must still be a link afterwards.
  std::filesystem::create_symlink("/dev/full", link);
  const Outcome full = shell(command_path() + " demo --csv " + link);
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "su55: error: cannot write " + link + ": No space left on device\n");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // Removes the link itself and not the device it leads to.
  std::filesystem::remove(link);
  const Outcome null = shell(command_path() + " demo --csv /dev/null");
  EXPECT_EQ(null.status, 0) << null.err;
  // A link to a file: the file is replaced and the link stays.
  const std::string target = scratch(".target");
  write_file(target, "old\n");
  std::filesystem::create_symlink(target, link);
  EXPECT_EQ(shell(command_path() + " demo --csv " + link).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(target).rfind("step,time,", 0), 0u);
}

// An output file that is standard output as well, under any of its names, is refused before
// anything is written (the CSV would replace the table, or run into it). Before, the link was
// resolved and the file standard output had been sent to was replaced by the CSV alone.
TEST(Writes, AFileThatIsStandardOutputTooIsRefused) {
  const std::string out = scratch(".txt"), link = scratch(".link");
  const std::string refused = ": it is also the command's standard output";
  // The lines below append with >>, so the shell does not empty the file. Anything the command
  // wrote would follow "old" or replace it.
  write_file(out, "old\n");
  std::filesystem::remove(link);
  std::filesystem::create_symlink(out, link);
  struct Case {
    std::string line;
    std::string name;  // the name in the error
  };
  for (const Case& c : std::vector<Case>{
           {command_path() + " demo --csv /dev/stdout >> " + out, "/dev/stdout"},
           {command_path() + " demo --csv /proc/self/fd/1 >> " + out, "/proc/self/fd/1"},
           {command_path() + " demo --csv " + link + " >> " + out, link},
           {command_path() + " demo --csv " + out + " >> " + out, out},
           {command_path() + " sweep TEARSCALAR 0:1 --csv /dev/stdout >> " + out, "/dev/stdout"},
       }) {
    const Outcome o = shell_err(c.line);
    EXPECT_EQ(o.status, 2) << c.line;
    // The whole line is compared, with the name as the user gave it and not the file it resolves
    // to.
    EXPECT_EQ(o.err, "su55: error: cannot write " + c.name + refused +
                         ", where the two would overwrite or run into each other (--csv - "
                         "writes CSV there instead of the table)\n")
        << c.line;
    EXPECT_EQ(read_file(out), "old\n") << c.line;
  }
  // Through a pipe: the table (or JSON) and the CSV would run together.
  const Outcome piped = shell_err(command_path() + " demo --json --csv /dev/stdout | cat > " + out);
  EXPECT_EQ(piped.status, 0);  // the status of cat; the command's line tells
  EXPECT_NE(piped.err.find("cannot write /dev/stdout" + refused), std::string::npos) << piped.err;
  // cat has created the file anew, and it stays empty: the command refused before it wrote any
  // JSON to the pipe.
  EXPECT_EQ(read_file(out), "");
  // The null device keeps nothing, so it may be both.
  EXPECT_EQ(shell_err(command_path() + " demo --csv /dev/null > /dev/null").status, 0);
  // Another file is fine.
  EXPECT_EQ(shell_err(command_path() + " demo --csv " + scratch(".csv") + " > " + out).status, 0);
}

// The file size limit without the signal ignored: before, SIGXFSZ ended the command with no
// message (exit status 153 from the shell) and left the temporary file behind.
TEST(Writes, FileSizeLimitIsAWriteErrorWithoutLeftovers) {
  const std::string csv = scratch(".csv"), big = scratch(".txt");
  std::filesystem::remove(csv);
  // No trap as in limited(): the signal keeps its default action when the command starts, so the
  // command has to deal with it itself to reach the error message.
  const std::string limit = "ulimit -f 2; exec " + command_path();
  Outcome o = shell(limit + " demo --csv " + csv);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "su55: error: cannot write " + csv + ": File too large\n");
  EXPECT_FALSE(std::filesystem::exists(csv));
  EXPECT_FALSE(leftovers(csv));
  o = shell_err(limit + " demo --json > " + big);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "su55: error: cannot write standard output: File too large\n");
}

// Standard output into a pipe that nobody reads: a failed write like any other, with no
// temporary file left. Before, SIGPIPE ended the command without a word.
TEST(Writes, APipeWithoutReaderIsAWriteError) {
  const std::string csv = scratch(".csv"), err = scratch(".pipe.err");
  std::filesystem::remove(csv);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Closed before the fork, so neither process holds a reading end and the first write to the pipe
  // fails.
  close(ends[0]);
  const pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    const std::string line = "exec " + command_path() + " demo --csv " + csv + " 2> " + err;
    // With exec the shell is replaced by the command, so the status collected below is the
    // command's own. A signal that ended it would show as one and not as an exit status of the
    // shell.
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    // Reached only if the shell could not be started. _exit leaves without running the exit
    // handlers or flushing the buffers copied from the test program.
    _exit(127);
  }
  close(ends[1]);
  int status = 0;
  waitpid(child, &status, 0);
  // The macros for the exit status are valid only after a normal exit, so this must stop the test.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(read_file(err), "su55: error: cannot write standard output: Broken pipe\n");
  // The CSV was complete before standard output failed: it is there whole, or not at all.
  if (std::filesystem::exists(csv)) {
    EXPECT_EQ(read_file(csv), su55({"demo", "--csv", "-"}).out);
  }
  EXPECT_FALSE(leftovers(csv));
}

// A link whose file does not exist yet: the file is made where the link points, and the link
// stays. Before, the link itself was replaced by a regular file.
TEST(Writes, ADanglingLinkWritesTheFileItNames) {
  const std::string link = scratch(".link"), second = scratch(".second"),
                    target = scratch(".target.csv");
  // Removes links themselves and not what they lead to, so all three names have to be cleared one
  // by one.
  for (const std::string& f : {link, second, target}) std::filesystem::remove(f);
  std::filesystem::create_symlink(second, link);  // a chain: link -> second -> target
  std::filesystem::create_symlink(target, second);
  Outcome o = shell(command_path() + " demo --csv " + link);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(second));
  // The content is at the end of the chain, while both links are still links. Any temporary file
  // would carry the name of the target, as it has to become that file.
  EXPECT_EQ(read_file(target).rfind("step,time,P,", 0), 0u);
  EXPECT_FALSE(leftovers(target));
  // A link into a folder that does not exist: the system's reason, and the link stays.
  std::filesystem::remove(link);
  std::filesystem::create_symlink("no-such-folder/table.csv", link);
  o = shell(command_path() + " demo --csv " + link);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "su55: error: cannot write " + link + ": No such file or directory\n");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // A link that leads to itself.
  std::filesystem::remove(link);
  // The link names itself, so following it never arrives at a file and the system gives up with
  // its own reason.
  std::filesystem::create_symlink(link, link);
  o = shell(command_path() + " demo --csv " + link);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "su55: error: cannot write " + link + ": Too many levels of symbolic links\n");
}

// Scenario input is read up to its bound, from devices and pipes too. Before, /dev/zero was read
// until memory ran out (528 MB before "out of memory").
TEST(Run, ScenarioInputIsBounded) {
  const std::string tail = ": larger than 16 MiB, the most a scenario may hold\n";
  // The device never ends, so the command can only return because it stops reading at the bound.
  const Outcome zero = shell(command_path() + " run /dev/zero");
  EXPECT_EQ(zero.status, 2);
  EXPECT_EQ(zero.err, "su55: error: cannot read scenario /dev/zero" + tail);
  EXPECT_TRUE(zero.out.empty());
  // 20 000 000 bytes are more than 16 MiB, which is 16 777 216. A pipe has no size to ask for in
  // advance, so the bound must be kept while reading.
  const Outcome piped = shell("head -c 20000000 /dev/zero | " + command_path() + " run -");
  EXPECT_EQ(piped.status, 2);
  EXPECT_EQ(piped.err, "su55: error: cannot read scenario standard input" + tail);
  const Outcome checked = shell(command_path() + " run --check /dev/zero");
  EXPECT_EQ(checked.status, 2);
  EXPECT_EQ(checked.err, "su55: error: cannot read scenario /dev/zero" + tail);
}

TEST(Writes, NoPermissionNamesTheReason) {
  // Permissions do not bind the superuser, so as root the command runs as the user nobody.
  std::string as_user;
  if (geteuid() == 0) {
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    // The probe loads the library as the test's call does: the user must reach it too.
    if (shell(as_user + command_path() + " call TEARSCALAR 1").status != 0) {
      GTEST_SKIP() << "as root, needs setpriv and a build folder (library included) the user "
                      "nobody can reach";
    }
  }
  const std::string folder = scratch(".locked");
  std::filesystem::create_directory(folder);
  // The folder can be read and entered but no file can be created in it.
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const Outcome o = shell(as_user + command_path() + " demo --csv " + folder + "/table.csv");
  // Given back before the checks, so that the folder can be used and removed again whatever their
  // result.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find(": Permission denied"), std::string::npos) << o.err;
}

TEST(Library, NamedByEnvironmentOrNotFoundWithAdvice) {
  const std::filesystem::path folder = scratch(".alone");
  std::filesystem::create_directories(folder);
  // The command looks for the library in its own folder. A copy alone in a new folder finds none
  // there, which the original beside the library could not show.
  std::filesystem::copy_file(g_bin / kCommand, folder / kCommand,
                             std::filesystem::copy_options::overwrite_existing);
  const std::string moved = quote((folder / kCommand).string());
  // A value inherited from the environment would lead to the library and hide the error.
  const Outcome lost = shell("unset SU55_LIBRARY; " + moved + " call TEARSCALAR 1");
  EXPECT_EQ(lost.status, 2);
  EXPECT_NE(lost.err.find("su55: error: library not found: no "), std::string::npos) << lost.err;
  EXPECT_NE(lost.err.find("; name the library with --library PATH or the environment variable "
                          "SU55_LIBRARY\n"),
            std::string::npos)
      << lost.err;
  const std::string library = quote((g_bin / "libsu55.so").string());
  const Outcome found =
      shell("SU55_LIBRARY=" + library + " " + moved + " call TEARSCALAR 1 --json");
  EXPECT_EQ(found.status, 0) << found.err;
  // --library wins over the environment.
  const Outcome chosen = shell("SU55_LIBRARY=" + library + " " + moved +
                               " call KRCALC 1 2 3 4 --library " + quote(library_option()));
  EXPECT_NE(chosen.err.find("does not export SU55IF_KRCALC"), std::string::npos) << chosen.err;
}

// Peak memory of one run of the command, in kilobytes.
long peak_kilobytes(const std::string& args) {
  // Forks instead of using std::system so that the process can be waited for by its number and its
  // own resource usage read.
  const pid_t child = fork();
  if (child == 0) {
    // The sanitizers' quarantine of freed blocks would grow with the run; keep it small.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Added at the end, because a later setting of the same option replaces an earlier one. It is
    // set in the child only and does not reach the test program.
    const std::string options = std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=1";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    // exec makes the measured process the command itself and not the shell around it.
    const std::string line = "exec " + command_path() + " " + args + " > /dev/null";
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 gives the usage of this one child. A total over all children would hold the peak of the
  // largest one so far, and a second measurement could not be told from the first.
  wait4(child, &status, 0, &usage);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args;
  // Linux gives this value in kilobytes.
  return usage.ru_maxrss;
}

TEST(Run, MemoryDoesNotGrowWithTheNumberOfSteps) {
  // The number of steps is part of the file name, so the two scenarios do not overwrite each
  // other. The ramp's Pbound of 1.5 lies between its ends and warns in each step, so messages are
  // produced at the same rate as rows.
  auto scenario = [&](int steps) {
    const std::string file = scratch(std::to_string(steps) + ".json");
    write_file(file,
               "{\"time\": {\"step\": 1, \"steps\": " + std::to_string(steps) +
                   "}, \"instances\": ["
                   "{\"name\": \"a\", \"procedure\": \"TEARVECTOR1D\", "
                   "\"inputs\": [{\"linear\": [[0, [1, 2, 3, 4]], [1e6, [5, 6, 7, 8]]]}]},"
                   "{\"name\": \"b\", \"procedure\": \"KRCALC\", \"inputs\": [1, 2, 1.5, 3]}]}");
    return file;
  };
  const long small = peak_kilobytes("run " + scenario(1000) + " --json --csv /dev/null");
  // A hundred times the steps of the first run. Comparing the two cancels out what the program and
  // the library need in any case.
  const long large = peak_kilobytes("run " + scenario(100000) + " --json --csv /dev/null");
  // 100 000 rows, each with messages, kept in memory would take tens of megabytes.
  EXPECT_LT(large - small, 8 * 1024) << small << " kB against " << large << " kB";
}
#endif

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, OneLineOnStandardErrorAndNothingOnStandardOutput) {
  const BadInput& c = GetParam();
  // The parameter is shared and constant, so the placeholder is replaced in a copy.
  std::vector<std::string> args = c.args;
  if (!c.file.empty()) {
    write_file(scratch(".json"), c.file);
    // The scenario's name depends on the running test and cannot stand in the table, which is
    // built before any test runs.
    for (std::string& a : args)
      if (a == "@") a = scratch(".json");
  }
  const Outcome o = su55(args);
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(o.out.empty()) << o.out;
  EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  // Exactly one line feed: the message is one line, complete with its end, and without usage text
  // or a second error after it.
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

INSTANTIATE_TEST_SUITE_P(Errors, BadInputTest, ::testing::ValuesIn(bad_inputs()),
                         [](const auto& info) { return info.param.label; });

// `test_tools --write-scenarios FOLDER` writes each broken scenario of the table above to
// FOLDER/LABEL.json and lists them with their errors in FOLDER/cases.json, so that the check of
// the scenario schema reads the same cases as these tests.
int write_scenarios(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  Json cases = Json::array();
  for (const BadInput& c : bad_inputs()) {
    // Cases about options or arguments have no scenario text and are left out.
    if (c.file.empty()) continue;
    write_file(folder / (c.label + ".json"), c.file);
    // The arguments keep their "@", so a reader of cases.json has to put the file's name in its
    // place.
    cases.push_back({{"label", c.label},
                     {"file", c.label + ".json"},
                     {"message", c.message},
                     {"args", c.args}});
  }
  write_file(folder / "cases.json", cases.dump(1) + "\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before GoogleTest sees the arguments, and without setting g_bin. This works because
  // bad_inputs() needs neither.
  if (argc == 3 && std::string(argv[1]) == "--write-scenarios") return write_scenarios(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  // Made absolute at once, since commands run from here by a relative path would depend on the
  // working directory. It is taken from argv[0], so this program has to be started by its path.
  g_bin = std::filesystem::absolute(std::filesystem::path(argv[0])).parent_path();
  return RUN_ALL_TESTS();
}
