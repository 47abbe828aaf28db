// End-to-end tests of the su55 command: each test runs the built command as a user does, with its
// standard output and standard error sent to files, and checks what it printed and its exit
// status. The command and the libraries are found beside this program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace {

using Json = nlohmann::json;

std::filesystem::path g_bin;  // the folder of this program, the command and the libraries

#if defined(_WIN32)
const char* const kCommand = "su55.exe";
#else
const char* const kCommand = "su55";
#endif

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Standard output in text mode ends lines with CR LF on Windows; compare lines, not line ends.
std::string text_lines(std::string text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
  return lines;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file name of the running test, so that tests run in parallel do not share scratch files.
std::string scratch(const std::string& suffix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + suffix;
}

std::string quote(const std::string& word) {
  return "\"" + word + "\"";
}

// Runs the command with these arguments (each quoted).
Outcome su55(const std::vector<std::string>& args) {
  const std::string out = scratch(".out"), err = scratch(".err");
  std::string command = quote((g_bin / kCommand).string());
  for (const std::string& a : args) command += " " + quote(a);
  command += " > " + out + " 2> " + err;
#if defined(_WIN32)
  command = "\"" + command + "\"";  // cmd strips one pair of quotes around the whole line
#endif
  const int raw = std::system(command.c_str());
  Outcome o;
#if defined(_WIN32)
  o.status = raw;
#else
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  o.out = text_lines(read_file(out));
  o.err = text_lines(read_file(err));
  return o;
}

std::string library_option() {
  return (g_bin / SU55_FAKE_LIBRARY).string();
}

Json json_of(const Outcome& o) {
  EXPECT_EQ(o.status, 0) << o.err;
  return Json::parse(o.out);
}

double number(const Json& j) {
  return j.get<double>();
}

// ---------------------------------------------------------------------------------------------
// Values the tests compute for themselves, from the textbook forms of the formulas.

// Natural cubic spline through (x, y) at q, from the moment equations
// h[i-1] M[i-1] + 2 (h[i-1] + h[i]) M[i] + h[i] M[i+1] = 6 (slope[i] - slope[i-1]), M at the ends
// 0.
double natural_spline(const std::vector<double>& x, const std::vector<double>& y, double q) {
  const std::size_t n = x.size();
  std::vector<double> h(n - 1), m(n, 0.0), diag(n, 1.0), rhs(n, 0.0), upper(n, 0.0), lower(n, 0.0);
  for (std::size_t i = 0; i + 1 < n; ++i) h[i] = x[i + 1] - x[i];
  for (std::size_t i = 1; i + 1 < n; ++i) {
    lower[i] = h[i - 1];
    diag[i] = 2 * (h[i - 1] + h[i]);
    upper[i] = h[i];
    rhs[i] = 6 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1]);
  }
  for (std::size_t i = 1; i < n; ++i) {  // forward elimination
    const double w = lower[i] / diag[i - 1];
    diag[i] -= w * upper[i - 1];
    rhs[i] -= w * rhs[i - 1];
  }
  for (std::size_t i = n; i-- > 0;)
    m[i] = (rhs[i] - (i + 1 < n ? upper[i] * m[i + 1] : 0)) / diag[i];
  std::size_t k = 0;
  while (k + 2 < n && q >= x[k + 1]) ++k;
  const double t = q - x[k], hk = h[k];
  return y[k] + t * ((y[k + 1] - y[k]) / hk - hk * (2 * m[k] + m[k + 1]) / 6) + t * t * m[k] / 2 +
         t * t * t * (m[k + 1] - m[k]) / (6 * hk);
}

double particle_coefficient(const std::vector<double>& x) {
  const double re = std::fabs(2 * x[3] * x[2] * x[0] * x[1] / (x[5] * x[4]));
  const double pr = (x[6] + 0.00831433) * x[5] / x[7];
  const double laminar = 0.664 * std::sqrt(re * pr + 1e-10);
  const double turbulent =
      0.037 * std::pow(re, 1.6) * pr / (std::pow(re, 0.8) + 2.443 * (std::pow(pr, 2.0 / 3) - 1));
  return (2 + std::sqrt(laminar * laminar + turbulent * turbulent + 1e-10)) * x[7] / (2 * x[2]);
}

double wall_coefficient(const std::vector<double>& x) {
  const double length = 2.3 * x[2];
  const double group =
      std::clamp(std::fabs(length * x[5] * x[0] * (x[6] + 0.00831433) / x[7]), 10.0, 10000.0);
  const double numerator = 22.11 + 0.0477 * group - 2e-6 * group * group;
  return numerator / (1 + 12 * x[3] / x[4] / group) * x[7] / length;
}

// ---------------------------------------------------------------------------------------------
// call: one procedure of each family, against values worked out here.

struct CallCase {
  std::string label;
  std::vector<std::string> args;  // after "call"
  std::string output;             // name of the output to check
  std::size_t element;            // which of its values
  double expected;
  double tolerance;
  Json status;                         // expected status, null for "not set"
  std::vector<double> derivative_row;  // row 1 of the matrix, when not empty
};

std::vector<CallCase> call_cases() {
  const std::vector<double> x{0, 20, 40, 60, 80, 100}, y{0, 0.08, 0.25, 0.5, 0.78, 1.0};
  const std::vector<double> particle{1000, 1, 0.5, 1, 1, 1, 0.69168567, 1};
  const std::vector<double> wall{10, 123, 1, 1, 1, 1, 0.99168567, 1};
  return {
      {"TearScalar", {"SU55IF_TEARSCALAR", "2.5", "-c", "4"}, "y", 0, 2.5, 0, nullptr, {1}},
      {"TearVectorIsShortNameToo", {"tearvector1d", "1,-2,3"}, "y", 1, -2, 0, nullptr, {}},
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
       nullptr,
       {}},
      {"Fractions", {"FRACCALC", "-1,3"}, "y", 1, 0.75, 1e-15, nullptr, {}},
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
      {"RunMode", {"SPRMOD", "--run-mode", "3"}, "run_mode", 0, 3, 0, nullptr, {}},
      {"LimiterChordSlope",
       {"SPLIM", "0", "1", "2", "--outputs-on-entry", "2", "-c", "4"},
       "y",
       0,
       1,
       0,
       nullptr,
       {0.5, 1, 0}},
      {"SwitchClampsAutomaticValue",
       {"SPMANW", "Yes", "Yes", "1", "0", "3", "120", "0.5", "0.2", "0.3", "0", "0.1", "Direct"},
       "offset",
       0,
       100.1,
       1e-12,
       nullptr,
       {}},
      {"DeadBandHolds",
       {"SPDBAND", "7", "5", "1", "1", "5", "--time", "1", "--workspace", "0,0,5,5,1,0"},
       "y",
       0,
       5,
       0,
       nullptr,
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

void PrintTo(const CallCase& c, std::ostream* os) {
  *os << c.label;
}

class CallTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(CallTest, MatchesIndependentValue) {
  const CallCase& c = GetParam();
  std::vector<std::string> args{"call"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back("--json");
  const Json doc = json_of(su55(args));
  const Json& out = doc["outputs"][c.output];
  const double value = out.is_array() ? number(out[c.element]) : number(out);
  EXPECT_NEAR(value, c.expected, c.tolerance);
  EXPECT_EQ(doc["status"], c.status);
  if (!c.derivative_row.empty()) {
    ASSERT_TRUE(doc["derivatives"].is_object());
    const Json& row = doc["derivatives"]["values"][0];
    ASSERT_EQ(row.size(), c.derivative_row.size());
    for (std::size_t j = 0; j < row.size(); ++j)
      EXPECT_NEAR(number(row[j]), c.derivative_row[j], 1e-15) << "column " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(Families, CallTest, ::testing::ValuesIn(call_cases()),
                         [](const auto& info) { return info.param.label; });

TEST(Call, ReportsMessagesWithTheirCodesAndTheRequests) {
  const Json warned = json_of(su55({"call", "KRCALC", "1", "2", "1.5", "7", "--json"}));
  ASSERT_EQ(warned["messages"].size(), 1u);
  EXPECT_EQ(warned["messages"][0]["code"], 2);
  EXPECT_EQ(warned["messages"][0]["lines"][0], "WARNING: Pressure specifications for stage     7");
  EXPECT_EQ(warned["messages"][0]["lines"].back(), "ramp coefficient.");

  const Json refused = json_of(su55({"call", "SPRMOD", "--answer", "18=refuse", "--json"}));
  EXPECT_EQ(refused["status"], 4);
  EXPECT_EQ(refused["messages"][0]["code"], -1);
  EXPECT_EQ(refused["messages"][0]["lines"][0],
            "F-SPRMOD-Failure in obtaining simulation Run Mode");
  ASSERT_EQ(refused["requests"].size(), 1u);
  EXPECT_EQ(refused["requests"][0]["code"], 18);
  EXPECT_EQ(refused["requests"][0]["kind"], -1);

  // Without an options handler the library refuses the request itself, with its own message.
  const Json unbound = json_of(su55({"call", "SPRMOD", "--no-options-handler", "--json"}));
  ASSERT_EQ(unbound["messages"].size(), 2u);
  EXPECT_EQ(unbound["messages"][0]["code"], -1610547201);
  EXPECT_EQ(unbound["messages"][0]["lines"][0],
            "QRV Solver options not available, QRV_RQST_F 18 refused");
  EXPECT_TRUE(unbound["requests"].empty());

  // An answer overrides the host's own: request 31 answered 0.25 with kind 2.
  const Json answered = json_of(su55({"call", "SIMINFO", "--answer", "31=2:0.25", "--json"}));
  EXPECT_EQ(answered["outputs"]["IntInt"], 0.25);
  EXPECT_EQ(answered["workspace"]["latest"], 0.25);
}

TEST(Call, TextReportLabelsTheMatrixAndMarksUnwrittenElements) {
  const Outcome o = su55({"call", "SU55IF_CBCSPLN", "1,2", "3,5", "1.5", "-c", "3"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("x[1]  x[2]  y[1]  y[2]"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("value     0     0     0     0  2.0000000"), std::string::npos) << o.out;
  // Call type 3 writes no output: the output variable keeps its entry value.
  EXPECT_NE(o.out.find("status: not set"), std::string::npos);
  EXPECT_TRUE(o.err.empty());
}

TEST(Call, NonNumbersReachTheLibraryAndComeBack) {
  const Json doc = json_of(su55({"call", "TEARSCALAR", "nan", "--json"}));
  EXPECT_EQ(doc["outputs"]["y"], "nan");
  const Json inf = json_of(su55({"call", "TEARVECTOR1D", "inf,-inf", "--json"}));
  EXPECT_EQ(inf["outputs"]["y"], Json::array({"inf", "-inf"}));
}

// ---------------------------------------------------------------------------------------------
// run: a workspace procedure over time keeps its state from step to step.

TEST(Run, DelayStateCarriesOverBetweenSteps) {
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
    const Json& row = doc["rows"][t];
    EXPECT_EQ(row[1], t);
    EXPECT_EQ(row[2], delay) << "time " << t;
    EXPECT_EQ(row[4], 1) << "time " << t;
  }
  EXPECT_EQ(doc["rows"][41][3], 10);  // the rise time recorded at 10 is still there
  EXPECT_EQ(doc["rows"][60][3], 60);
  EXPECT_TRUE(doc["rows"][5][2].is_null());  // not called at 5
  const std::string table = read_file(csv);
  EXPECT_EQ(table.substr(0, table.find('\n')), "step,time,timer.delay,rise,timer.status");
  EXPECT_NE(table.find("\n41,41,30,10,1\n"), std::string::npos) << table;
  EXPECT_NE(table.find("\n5,5,,,\n"), std::string::npos) << table;
}

TEST(Run, OutputsFeedOtherInstancesAndTheHostAnswersTime) {
  const std::string scenario = scratch(".json");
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

// ---------------------------------------------------------------------------------------------
// demo: the built-in cycle.

TEST(Demo, KnownRowsAndTheWarningOfTheMisSpecifiedStep) {
  const Json doc = json_of(su55({"demo", "--json"}));
  const Json& columns = doc["columns"];
  auto at = [&](int step, const std::string& label) -> Json {
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (columns[c] == label) return doc["rows"][step][c];
    ADD_FAILURE() << "no column " << label;
    return nullptr;
  };
  ASSERT_EQ(doc["rows"].size(), 21u);
  EXPECT_EQ(at(0, "time"), 0);
  EXPECT_DOUBLE_EQ(number(at(0, "K")), (5.0 - 5.5) / (1.2 - 5.5));
  EXPECT_EQ(at(0, "st"), 1);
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
  EXPECT_NEAR(number(at(0, "flow")),
              natural_spline({0, 20, 40, 60, 80, 100}, {0, 0.08, 0.25, 0.5, 0.78, 1.0}, 30), 1e-12);
  EXPECT_EQ(at(1, "dt"), 2);
  ASSERT_EQ(doc["messages"].size(), 1u);
  EXPECT_EQ(doc["messages"][0]["step"], 15);
  EXPECT_EQ(doc["messages"][0]["instance"], "ramp");
  EXPECT_EQ(doc["messages"][0]["code"], 2);

  const Outcome text = su55({"demo"});
  ASSERT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("step 15, time 30, ramp (SU55IF_KRCALC):\n"
                          "    2 | WARNING: Pressure specifications for stage     4\n"),
            std::string::npos)
      << text.out;
}

TEST(Demo, PrintedScenarioRunsToTheSameTable) {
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
  EXPECT_NE(o.out.find(" 0 points with a mismatch"), std::string::npos);
  EXPECT_NE(o.out.find("by design: chord slope of the limited value"), std::string::npos);
  EXPECT_NE(o.out.find("by design: the matrix is zero"), std::string::npos);
  EXPECT_NE(o.out.find("by design: the table columns are zero"), std::string::npos);
}

TEST(Check, GivenPointsIncludingByDesignCases) {
  const Outcome o = su55({"check", "KRCALC", "--point", "1 2 0.5 7", "--point", "3 2 1 7"});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.out.find("by design: the formula's slopes"), std::string::npos) << o.out;
  const Outcome outside = su55({"check", "CBCSPLN", "-p", "1,2,3 1,4,9 5"});
  EXPECT_EQ(outside.status, 0) << outside.out;
  EXPECT_NE(outside.out.find("no slope outside the table (status 2)"), std::string::npos);
}

TEST(Check, FailsOnAWrongDerivative) {
  const Outcome o = su55({"check", "SU55IF_TEARSCALAR", "--library", library_option()});
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE(o.out.find("MISMATCH y by x: 2 against 1"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find(" 2 points with a mismatch"), std::string::npos);
}

TEST(Library, AMissingProcedureIsNamedOnlyWhenUsed) {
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
  EXPECT_EQ(version.out.rfind("su55 ", 0), 0u) << version.out;
  // list works from the catalogue, with no library at all.
  const Outcome list = su55({"list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("SU55IF_SPMANW"), std::string::npos);
  const Outcome one = su55({"list", "spmanw"});
  EXPECT_NE(one.out.find("text of 40 characters"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("marker"), std::string::npos);
}

struct BadInput {
  std::string label;
  std::vector<std::string> args;
  std::string file;     // written to the scenario file scratch(".json") when not empty
  std::string message;  // part of the one line on standard error
};

std::vector<BadInput> bad_inputs() {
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
       "--workspace takes 5 values, 2 given"},
      {"WorkspaceWithout",
       {"call", "TEARSCALAR", "1", "--workspace", "1"},
       "",
       "SU55IF_TEARSCALAR uses no workspace"},
      {"BadAnswer", {"call", "SIMINFO", "--answer", "31"}, "", "is not of the form CODE=KIND"},
      {"BadCallType", {"call", "TEARSCALAR", "1", "--call-type", "three"}, "", "three"},
      {"MissingLibrary",
       {"call", "TEARSCALAR", "1", "--library", "no-such-library.so"},
       "",
       "cannot load library no-such-library.so"},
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
       "time.steps: must be a whole number from 1 to 1000000"},
      {"ScenarioStepNotPositive",
       {"run", "@"},
       R"({"time": {"step": -1, "steps": 3}, "instances": [{"name": "a", "procedure": "SIMINFO"}]})",
       "time.step: must be greater than 0"},
      {"ScenarioInputNotANumber",
       {"run", "@"},
       R"({"time": {"step": 1, "steps": 1},
           "instances": [{"name": "a", "procedure": "TEARSCALAR", "inputs": {"x": "fast"}}]})",
       "instances[0] (a).inputs.x: 'fast' is not a number"},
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
  };
}

void PrintTo(const BadInput& c, std::ostream* os) {
  *os << c.label;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, OneLineOnStandardErrorAndNothingOnStandardOutput) {
  const BadInput& c = GetParam();
  std::vector<std::string> args = c.args;
  if (!c.file.empty()) {
    write_file(scratch(".json"), c.file);
    for (std::string& a : args)
      if (a == "@") a = scratch(".json");
  }
  const Outcome o = su55(args);
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(o.out.empty()) << o.out;
  EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

INSTANTIATE_TEST_SUITE_P(Errors, BadInputTest, ::testing::ValuesIn(bad_inputs()),
                         [](const auto& info) { return info.param.label; });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_bin = std::filesystem::absolute(std::filesystem::path(argv[0])).parent_path();
  return RUN_ALL_TESTS();
}
