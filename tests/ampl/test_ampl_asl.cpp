// The module under the real AMPL Solver Library: .nl files that import every function, read with
// pfgh_read (the module found through AMPLFUNC, or the -i option's variable), evaluated as a
// solver evaluates them, and compared with the library's own calls, with the module's own
// derivatives assembled by hand and with central differences; the solver library's reports of
// the module's errors and warnings; and gjh_asl_json on such a file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "asl_problem.h"
#include "module_host.h"
#include "nl_writer.h"

namespace su55::ampl_test {
namespace {

// An argument of a function in a problem: a variable (its index) or a constant.
struct Arg {
  bool is_variable;
  double value;  // the constant, or the variable's index
};
Arg var(int index) {
  return {true, static_cast<double>(index)};
}
Arg constant(double value) {
  return {false, value};
}

struct Use {
  std::string function;
  std::vector<Arg> args;
};

// The valve table's points as constants, then the query.
std::vector<Arg> valve_args(Arg q) {
  std::vector<Arg> args;
  for (double x : {0.0, 20.0, 40.0, 60.0, 80.0, 100.0}) args.push_back(constant(x));
  for (double y : {0.0, 0.08, 0.25, 0.5, 0.78, 1.0}) args.push_back(constant(y));
  args.push_back(q);
  return args;
}

// Every function once, each as one constraint, at a point where each is smooth; the objective
// K * S(q) + 0.001 sum x_j^2 couples the ramp and the spline.
struct Model {
  std::vector<std::string> functions;
  std::vector<Use> constraints;
  Use ramp, spline;  // the objective's two calls
  std::vector<double> start;
  std::vector<double> duals;
};

Model every_function() {
  Model m;
  m.functions = {"su55_krcalc", "su55_kr1calc", "su55_kr2calc", "su55_cbcspln",
                 "su55_splim",  "su55_pesthtc", "su55_pesthw",  "su55_fraccalc"};
  m.start = {5, 1.2, 1, 40, 35, 0.5, 0.2, 6.2e-4, 0.2, 1, 2, 3};
  m.constraints = {
      {"su55_krcalc", {var(0), var(1), var(2), constant(7)}},
      {"su55_kr1calc", {var(0), var(1), var(2), constant(7)}},
      {"su55_kr2calc", {var(0), var(1), var(2), var(3)}},
      {"su55_cbcspln", valve_args(var(4))},
      {"su55_splim", {var(5), constant(0), constant(1)}},
      {"su55_pesthtc",
       {var(6), constant(40), constant(1e-3), constant(1), constant(1), var(7), constant(0.029),
        constant(2.6e-5)}},
      {"su55_pesthw",
       {var(8), constant(0), constant(0.05), constant(1), constant(1), constant(40),
        constant(0.029), constant(2.6e-5)}},
      {"su55_fraccalc", {constant(2), var(9), var(10), var(11)}},
  };
  m.ramp = m.constraints[0];
  m.spline = m.constraints[3];
  m.duals = {0.5, -0.3, 0.7, 1.1, 0.9, -0.2, 0.4, 1.3};
  return m;
}

int function_number(const Model& m, const std::string& name) {
  return static_cast<int>(std::find(m.functions.begin(), m.functions.end(), name) -
                          m.functions.begin());
}

nl::Expr expression(const Model& m, const Use& u) {
  std::vector<nl::Expr> args;
  for (const Arg& a : u.args)
    args.push_back(a.is_variable ? nl::variable(static_cast<int>(a.value)) : nl::number(a.value));
  return nl::call(function_number(m, u.function), args);
}

nl::Problem problem(const Model& m) {
  nl::Problem p;
  p.functions = m.functions;
  p.start = m.start;
  std::vector<nl::Expr> terms = {nl::times(expression(m, m.ramp), expression(m, m.spline))};
  for (std::size_t j = 0; j < m.start.size(); ++j)
    terms.push_back(nl::times(nl::number(0.001), nl::square(nl::variable(static_cast<int>(j)))));
  p.objective = nl::sum(terms);
  for (const Use& u : m.constraints) p.constraints.push_back({expression(m, u), -10.0, 1e6});
  p.duals = m.duals;
  return p;
}

std::string scratch(const std::string& name) {
  return ::testing::TempDir() + "su55_ampl_" + name;
}

// The module's own evaluation of one use at x, through a host of its own.
Evaluation evaluate(const ModuleHost& host, const Use& u, const std::vector<double>& x) {
  std::vector<double> args;
  std::vector<char> dig;
  for (const Arg& a : u.args) {
    args.push_back(a.is_variable ? x[static_cast<std::size_t>(a.value)] : a.value);
    dig.push_back(a.is_variable ? 0 : 1);
  }
  CallOptions o;
  o.dig = dig;
  return host.call(u.function, args, o);
}

// The dense Hessian of the Lagrangian from the module's own results, assembled as the chain rule
// says for the objective K * S + 0.001 sum x^2 and the weighted constraints.
std::vector<double> assembled_hessian(const Model& m, const std::vector<double>& x,
                                      const std::vector<double>& y) {
  const ModuleHost host;
  const std::size_t n = x.size();
  std::vector<double> h(n * n, 0.0);
  // The Hessian of one use scattered onto the variables, times w.
  auto add_hessian = [&](const Use& u, const Evaluation& e, double w) {
    for (std::size_t b = 0; b < u.args.size(); ++b)
      for (std::size_t a = 0; a < u.args.size(); ++a)
        if (u.args[a].is_variable && u.args[b].is_variable)
          h[static_cast<std::size_t>(u.args[a].value) * n +
            static_cast<std::size_t>(u.args[b].value)] += w * e.hessian[upper(a, b)];
  };
  auto gradient_of = [&](const Use& u, const Evaluation& e) {
    std::vector<double> g(n, 0.0);
    for (std::size_t a = 0; a < u.args.size(); ++a)
      if (u.args[a].is_variable) g[static_cast<std::size_t>(u.args[a].value)] += e.gradient[a];
    return g;
  };
  const Evaluation k = evaluate(host, m.ramp, x), s = evaluate(host, m.spline, x);
  add_hessian(m.ramp, k, s.value);
  add_hessian(m.spline, s, k.value);
  const std::vector<double> gk = gradient_of(m.ramp, k), gs = gradient_of(m.spline, s);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) h[i * n + j] += gk[i] * gs[j] + gs[i] * gk[j];
    h[i * n + i] += 0.002;
  }
  for (std::size_t c = 0; c < m.constraints.size(); ++c)
    add_hessian(m.constraints[c], evaluate(host, m.constraints[c], x), y[c]);
  return h;
}

// The gradient of the Lagrangian sigma f + y'c at x, through the solver library.
std::vector<double> lagrangian_gradient(const AslProblem& p, const std::vector<double>& x,
                                        const std::vector<double>& y) {
  const std::size_t n = x.size();
  std::vector<double> g(n);
  EXPECT_TRUE(p.gradient(x.data(), g.data()));
  const auto structure = p.jacobian_structure();
  std::vector<double> j(structure.size());
  EXPECT_TRUE(p.jacobian(x.data(), j.data()));
  for (std::size_t k = 0; k < structure.size(); ++k)
    g[static_cast<std::size_t>(structure[k].second)] +=
        y[static_cast<std::size_t>(structure[k].first)] * j[k];
  return g;
}

// A central difference's step, relative to the variable; and what the difference may be off by:
// its truncation (relative) and the rounding of the differenced values of magnitude `size`.
double step_for(double x, double relative) {
  return relative * std::max(std::fabs(x), 1e-3);
}
double difference_tolerance(double expected, double size, double step, double relative) {
  return relative * std::fabs(expected) + 64 * 2.2e-16 * (std::fabs(size) + 1e-300) / step;
}

class AmplSolverLibrary : public ::testing::Test {
 protected:
  void SetUp() override { setenv("AMPLFUNC", module_path().c_str(), 1); }
  void TearDown() override { unsetenv("AMPLFUNC"); }
};

TEST_F(AmplSolverLibrary, EvaluatesEveryFunctionAsTheLibraryAndItsDifferencesDo) {
  const Model m = every_function();
  const std::string stub = scratch("every_function");
  nl::write_file(problem(m), stub);
  const AslProblem p(stub);
  ASSERT_EQ(p.variables(), static_cast<int>(m.start.size()));
  ASSERT_EQ(p.constraints(), static_cast<int>(m.constraints.size()));
  const std::vector<double> x = p.start();
  EXPECT_EQ(x, m.start);
  const std::size_t n = x.size();
  const ModuleHost host;

  // Values: each constraint is the module's value (the library's, as test_ampl_module checks).
  std::vector<double> c(m.constraints.size());
  ASSERT_TRUE(p.constraint_values(x.data(), c.data()));
  for (std::size_t i = 0; i < c.size(); ++i) {
    SCOPED_TRACE(m.constraints[i].function);
    EXPECT_EQ(c[i], evaluate(host, m.constraints[i], x).value);
  }
  double f = 0;
  ASSERT_TRUE(p.objective(x.data(), f));
  double expected_f = evaluate(host, m.ramp, x).value * evaluate(host, m.spline, x).value;
  for (double v : x) expected_f += 0.001 * v * v;
  EXPECT_NEAR(f, expected_f, 1e-14 * std::fabs(expected_f));

  // First derivatives: the Jacobian holds each function's own partials, and both it and the
  // gradient agree with central differences of the solver library's values.
  const auto structure = p.jacobian_structure();
  std::vector<double> jac(structure.size());
  ASSERT_TRUE(p.jacobian(x.data(), jac.data()));
  std::vector<double> g(n);
  ASSERT_TRUE(p.gradient(x.data(), g.data()));
  for (std::size_t k = 0; k < structure.size(); ++k) {
    const auto [row, column] = structure[k];
    const Use& u = m.constraints[static_cast<std::size_t>(row)];
    const Evaluation e = evaluate(host, u, x);
    for (std::size_t a = 0; a < u.args.size(); ++a) {
      if (!u.args[a].is_variable || static_cast<int>(u.args[a].value) != column) continue;
      EXPECT_EQ(jac[k], e.gradient[a]) << u.function;
    }
  }
  for (std::size_t j = 0; j < n; ++j) {
    SCOPED_TRACE("variable " + std::to_string(j));
    std::vector<double> plus = x, minus = x;
    const double h = step_for(x[j], 1e-6);
    plus[j] += h;
    minus[j] -= h;
    double fp = 0, fm = 0;
    std::vector<double> cp(c.size()), cm(c.size());
    ASSERT_TRUE(p.objective(plus.data(), fp) && p.objective(minus.data(), fm));
    ASSERT_TRUE(p.constraint_values(plus.data(), cp.data()) &&
                p.constraint_values(minus.data(), cm.data()));
    const double width = plus[j] - minus[j];
    EXPECT_NEAR(g[j], (fp - fm) / width, difference_tolerance(g[j], f, width, 1e-6));
    for (std::size_t k = 0; k < structure.size(); ++k) {
      if (structure[k].second != static_cast<int>(j)) continue;
      const auto i = static_cast<std::size_t>(structure[k].first);
      EXPECT_NEAR(jac[k], (cp[i] - cm[i]) / width, difference_tolerance(jac[k], c[i], width, 1e-6))
          << m.constraints[i].function;
    }
  }

  // The Hessian of the Lagrangian with the file's multipliers: the module's Hessians put
  // together by hand, to rounding, and central differences of the Lagrangian's gradient.
  const std::vector<double> y = p.duals();
  EXPECT_EQ(y, m.duals);
  ASSERT_TRUE(p.objective(x.data(), f));
  ASSERT_TRUE(p.constraint_values(x.data(), c.data()));
  ASSERT_TRUE(p.gradient(x.data(), g.data()));
  ASSERT_TRUE(p.jacobian(x.data(), jac.data()));
  const auto hs = p.hessian_structure();
  std::vector<double> hv(hs.size());
  p.hessian(1.0, y.data(), hv.data());
  std::vector<double> dense(n * n, 0.0);
  for (std::size_t k = 0; k < hs.size(); ++k) {
    const auto [r, col] = hs[k];
    EXPECT_LE(r, col);
    dense[static_cast<std::size_t>(r) * n + static_cast<std::size_t>(col)] = hv[k];
    dense[static_cast<std::size_t>(col) * n + static_cast<std::size_t>(r)] = hv[k];
  }
  const std::vector<double> assembled = assembled_hessian(m, x, y);
  // The differenced gradients are partly difference quotients themselves (the correlations'),
  // whose rounding a wider step keeps small.
  const std::vector<double> g0 = lagrangian_gradient(p, x, y);
  for (std::size_t j = 0; j < n; ++j) {
    const double h = step_for(x[j], 1e-3);
    std::vector<double> plus = x, minus = x;
    plus[j] += h;
    minus[j] -= h;
    const std::vector<double> gp = lagrangian_gradient(p, plus, y),
                              gm = lagrangian_gradient(p, minus, y);
    const double width = plus[j] - minus[j];
    for (std::size_t i = 0; i < n; ++i) {
      SCOPED_TRACE("element " + std::to_string(i) + ", " + std::to_string(j));
      const double value = dense[i * n + j];
      EXPECT_NEAR(value, assembled[i * n + j], 1e-13 * (std::fabs(assembled[i * n + j]) + 1e-300));
      // The gradients' own rounding: a correlation's difference quotient of step 6e-6 relative.
      const double noise = 1e-9 * std::fabs(g0[i]) * std::max(std::fabs(x[j]), 1e-3) / width;
      EXPECT_NEAR(value, (gp[i] - gm[i]) / width, 1e-4 * std::fabs(value) + noise + 1e-9);
    }
  }
}

// One constraint calling `function` with `args` (variables from 0 at `start`).
std::string one_call(const std::string& name, const std::string& function,
                     const std::vector<nl::Expr>& args, const std::vector<double>& start) {
  nl::Problem p;
  p.functions = {function};
  p.start = start;
  p.objective = nl::square(nl::variable(0));
  p.constraints = {{nl::call(0, args), -1e6, 1e6}};
  const std::string stub = scratch(name);
  nl::write_file(p, stub);
  return stub;
}

// A problem read afresh whose evaluations leave their errors to the solver library (which prints
// them and ends the process). A fresh read: after a handled error the solver library keeps the
// handler's jump target, which a later unhandled error would use.
AslProblem& reporting(const std::string& stub, const std::string& functions = "") {
  static std::optional<AslProblem> p;  // made in the death test's child only
  p.emplace(stub, functions);
  p->report_errors();
  return *p;
}

TEST_F(AmplSolverLibrary, AnErrorIsTheLibrarysFirstLineAndNothingElse) {
  unsetenv("AMPLFUNC");
  // The module named as a solver's -i option names it.
  const std::string stub =
      one_call("ramp_error", "su55_krcalc",
               {nl::variable(0), nl::variable(1), nl::variable(2), nl::number(7)}, {1, 2, 0.5});
  const std::string module = module_path();
  AslProblem p(stub, module);
  double c = 0;
  // A solver that handles errors is told, and nothing is printed.
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(p.constraint_values(p.start().data(), &c));
  std::fflush(stdout);
  std::fflush(stderr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The solver library's own report: the function and the library's first line.
  EXPECT_EXIT(reporting(stub, module).constraint_values(p.start().data(), &c),
              ::testing::ExitedWithCode(1),
              "Error in function su55_krcalc:\n\tERROR: Pressure specifications for stage +7\n$");
}

TEST_F(AmplSolverLibrary, ADerivativeErrorComesWithTheDerivativesOnly) {
  const std::string stub =
      one_call("spline_beyond", "su55_cbcspln",
               {nl::number(1), nl::number(2), nl::number(3), nl::number(5), nl::variable(0)}, {7});
  AslProblem p(stub);
  const std::vector<double> x = p.start();
  double c = 0, jac = 0;
  EXPECT_TRUE(p.constraint_values(x.data(), &c));
  EXPECT_DOUBLE_EQ(c, 15.0);
  EXPECT_FALSE(p.jacobian(x.data(), &jac));
  EXPECT_EXIT(reporting(stub).jacobian(x.data(), &jac), ::testing::ExitedWithCode(1),
              "su55_cbcspln:\n\t  Perturbed input value outside known values");
}

TEST_F(AmplSolverLibrary, ArgumentCountsAreTheSolverLibrarysAndTheModulesErrors) {
  // A fixed count the file's call misses: the solver library refuses the file.
  const std::string three =
      one_call("ramp_three", "su55_krcalc", {nl::variable(0), nl::number(2), nl::number(3)}, {1});
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(AslProblem{three}, std::runtime_error);
  EXPECT_NE(
      ::testing::internal::GetCapturedStderr().find("attempt to call su55_krcalc with 3 args"),
      std::string::npos);
  // A spline call of at least three arguments, but no table of 2n + 1: the module's error.
  const std::string uneven =
      one_call("spline_uneven", "su55_cbcspln",
               {nl::number(1), nl::number(2), nl::number(3), nl::variable(0)}, {1.5});
  AslProblem p(uneven);
  double c = 0;
  EXPECT_FALSE(p.constraint_values(p.start().data(), &c));
  EXPECT_EXIT(reporting(uneven).constraint_values(p.start().data(), &c),
              ::testing::ExitedWithCode(1),
              "2n \\+ 1 arguments \\(x1..xn, y1..yn, q\\) with n >= 1 expected, 4 given");
}

TEST_F(AmplSolverLibrary, AWarningReachesTheSolversOutputOnce) {
  const std::string stub =
      one_call("ramp_warning", "su55_krcalc",
               {nl::variable(0), nl::variable(1), nl::variable(2), nl::number(4)}, {1, 2, 1.5});
  const AslProblem p(stub);
  const std::vector<double> x = p.start();
  ::testing::internal::CaptureStdout();
  double c = 0, jac[3] = {};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(p.constraint_values(x.data(), &c));
    EXPECT_EQ(c, 1.0);
    EXPECT_TRUE(p.jacobian(x.data(), jac));
  }
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string first = "su55_krcalc: WARNING: Pressure specifications for stage     4\n";
  const std::size_t at = out.find(first);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find(first, at + 1), std::string::npos) << out;
  EXPECT_NE(out.find("su55_krcalc: ramp coefficient.\n"), std::string::npos) << out;
}

#if defined(SU55_GJH_ASL_JSON)
// gjh_asl_json evaluates the file at its starting point (multipliers 1 where the file gives
// none) and writes STUB.json; its numbers are the solver library's, which the evaluation here
// gives too.
nlohmann::json read_gjh(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  std::string s = text.str();
  // Its bounds spell infinity as a bare word, which JSON has not (the bounds are not compared).
  for (const char* word : {"-Infinity", "Infinity"}) {
    for (std::size_t at; (at = s.find(word)) != std::string::npos;)
      s.replace(at, std::string(word).size(), "null");
  }
  return nlohmann::json::parse(s);
}
#endif

TEST_F(AmplSolverLibrary, GjhAslJsonSeesWhatTheSolverLibrarySees) {
#if !defined(SU55_GJH_ASL_JSON)
  GTEST_SKIP() << "gjh_asl_json (Debian's gjh-asl-json) is not installed";
#else
  Model m = every_function();
  m.duals.clear();
  const std::string stub = scratch("gjh");
  nl::write_file(problem(m), stub);
  std::remove((stub + ".json").c_str());
  const std::string command = std::string(SU55_GJH_ASL_JSON) + " " + stub + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const nlohmann::json j = read_gjh(stub + ".json");
  const nlohmann::json& at = j["initial evaluations"];

  const AslProblem p(stub);
  const std::vector<double> x = p.start();
  const std::size_t n = x.size();
  const std::vector<double> y(m.constraints.size(), 1.0);
  auto near = [](double a, double b) {
    return std::fabs(a - b) <= 1e-13 * (std::fabs(b) + 1e-300) + 1e-300;
  };
  double f = 0;
  ASSERT_TRUE(p.objective(x.data(), f));
  EXPECT_PRED2(near, at["objective function"]["0"]["value"].get<double>(), f);
  std::vector<double> g(n);
  ASSERT_TRUE(p.gradient(x.data(), g.data()));
  for (std::size_t i = 0; i < n; ++i)
    EXPECT_PRED2(near, at["objective function"]["0"]["gradient"][std::to_string(i)].get<double>(),
                 g[i]);
  std::vector<double> c(m.constraints.size());
  ASSERT_TRUE(p.constraint_values(x.data(), c.data()));
  for (std::size_t i = 0; i < c.size(); ++i)
    EXPECT_PRED2(near, at["constraints"][std::to_string(i)].get<double>(), c[i]);
  const auto structure = p.jacobian_structure();
  std::vector<double> jac(structure.size());
  ASSERT_TRUE(p.jacobian(x.data(), jac.data()));
  EXPECT_EQ(at["constraints' jacobian"].size(), structure.size());
  for (std::size_t k = 0; k < structure.size(); ++k) {
    const std::string key =
        std::to_string(structure[k].first) + "_" + std::to_string(structure[k].second);
    EXPECT_PRED2(near, at["constraints' jacobian"][key].get<double>(), jac[k]) << key;
  }
  const auto hs = p.hessian_structure();
  std::vector<double> hv(hs.size());
  p.hessian(1.0, y.data(), hv.data());
  const nlohmann::json& lagrangian = at["objective function"]["0"]["lagrangian hessian"];
  for (std::size_t k = 0; k < hs.size(); ++k) {
    for (const std::string& key :
         {std::to_string(hs[k].first) + "_" + std::to_string(hs[k].second),
          std::to_string(hs[k].second) + "_" + std::to_string(hs[k].first)})
      EXPECT_PRED2(near, lagrangian[key].get<double>(), hv[k]) << key;
  }
#endif
}

}  // namespace
}  // namespace su55::ampl_test
