// One NLP solved end to end: a .nl file importing the module's functions, read by the AMPL Solver
// Library, solved with Ipopt's C++ interface with the exact Hessian of the Lagrangian (the
// module's second derivatives through the solver library), after Ipopt's derivative checker has
// looked at the first and second derivatives at the starting point. The solution's optimality
// is then checked with the functions' independent references.
//
//   ampl_ipopt_solve WORK_FOLDER
//
// The problem: the feed/product pressure p of a falling pressure step (5 to 1.2 bar), the valve
// opening q, the gas velocity u and a set-point v, with
//   minimise   (q - 70)^2 / 100 + 10 (p - 0.5)^2 + 5 (u - 0.1)^2 + (splim(v, -1, 1) - 0.5)^2
//              + pesthw(u, ...)
//   subject to krcalc(5, 1.2, p, 3) * cbcspln(valve table, q) = 0.08
//              pesthtc(u, ...) >= 0.08
//              fraccalc(1, q, 100 u) <= 0.9
//              0 <= p <= 1, 0 <= q <= 100, 0.05 <= u <= 2, -5 <= v <= 5.
// Prints the solve (status, iterations, solution, multipliers) and exits 0 when Ipopt solved it,
// the derivative checker found nothing and the reference's optimality residual is small.
#include <IpIpoptApplication.hpp>
#include <IpSolveStatistics.hpp>
#include <IpTNLP.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "asl_problem.h"
#include "nl_writer.h"
#include "reference.h"

namespace {

using namespace su55::ampl_test;
using Ipopt::Index;
using Ipopt::Number;

const std::vector<double> kValveX = {0, 20, 40, 60, 80, 100};
const std::vector<double> kValveY = {0, 0.08, 0.25, 0.5, 0.78, 1};
// The gas and the bed of the correlations: density 40 mol/m3, particle radius 1 mm, viscosity
// 6.2e-4 mol/(m s), heat capacity 0.029 kJ/(mol K), conductivity 2.6e-5 kW/(m K); the wall's
// length 0.05 m.
const std::vector<double> kParticleRest = {40, 1e-3, 1, 1, 6.2e-4, 0.029, 2.6e-5};
const std::vector<double> kWallRest = {0, 0.05, 1, 1, 40, 0.029, 2.6e-5};
constexpr double kFlowTarget = 0.08;
constexpr double kHeatTransferFloor = 0.08;
constexpr double kFractionCeiling = 0.9;
enum Variable { kP, kQ, kU, kV, kVariables };

nl::Problem problem() {
  using namespace nl;
  Problem p;
  p.functions = {"su55_krcalc", "su55_cbcspln", "su55_pesthtc",
                 "su55_pesthw", "su55_splim",   "su55_fraccalc"};
  p.start = {0.3, 50, 0.2, 0};
  p.lower = {0, 0, 0.05, -5};
  p.upper = {1, 100, 2, 5};
  std::vector<Expr> spline_args;
  for (double x : kValveX) spline_args.push_back(number(x));
  for (double y : kValveY) spline_args.push_back(number(y));
  spline_args.push_back(variable(kQ));
  auto with_rest = [](Expr first, const std::vector<double>& rest) {
    std::vector<Expr> args = {std::move(first)};
    for (double r : rest) args.push_back(number(r));
    return args;
  };
  p.objective = sum({times(number(0.01), square(minus(variable(kQ), number(70)))),
                     times(number(10), square(minus(variable(kP), number(0.5)))),
                     times(number(5), square(minus(variable(kU), number(0.1)))),
                     square(minus(call(4, {variable(kV), number(-1), number(1)}), number(0.5))),
                     call(3, with_rest(variable(kU), kWallRest))});
  p.constraints = {
      {times(call(0, {number(5), number(1.2), variable(kP), number(3)}), call(1, spline_args)),
       kFlowTarget, kFlowTarget},
      {call(2, with_rest(variable(kU), kParticleRest)), kHeatTransferFloor, nl::kInfinity},
      {call(5, {number(1), variable(kQ), times(number(100), variable(kU))}), -nl::kInfinity,
       kFractionCeiling},
  };
  return p;
}

// The problem for Ipopt, evaluated by the solver library.
class AslNlp final : public Ipopt::TNLP {
 public:
  explicit AslNlp(const AslProblem& p)
      : p_(p), jacobian_(p.jacobian_structure()), hessian_(p.hessian_structure()) {}

  bool get_nlp_info(Index& n, Index& m, Index& nnz_jac_g, Index& nnz_h_lag,
                    IndexStyleEnum& index_style) override {
    n = p_.variables();
    m = p_.constraints();
    nnz_jac_g = static_cast<Index>(jacobian_.size());
    nnz_h_lag = static_cast<Index>(hessian_.size());
    index_style = C_STYLE;
    return true;
  }
  bool get_bounds_info(Index n, Number* x_l, Number* x_u, Index m, Number* g_l,
                       Number* g_u) override {
    const auto lo = p_.lower(), hi = p_.upper(), glo = p_.constraint_lower(),
               ghi = p_.constraint_upper();
    for (Index j = 0; j < n; ++j) x_l[j] = lo[j], x_u[j] = hi[j];
    for (Index i = 0; i < m; ++i) g_l[i] = glo[i], g_u[i] = ghi[i];
    return true;
  }
  bool get_starting_point(Index n, bool, Number* x, bool, Number*, Number*, Index, bool,
                          Number*) override {
    const auto start = p_.start();
    for (Index j = 0; j < n; ++j) x[j] = start[j];
    return true;
  }
  bool eval_f(Index, const Number* x, bool, Number& f) override { return p_.objective(x, f); }
  bool eval_grad_f(Index, const Number* x, bool, Number* g) override { return p_.gradient(x, g); }
  bool eval_g(Index, const Number* x, bool, Index, Number* g) override {
    return p_.constraint_values(x, g);
  }
  bool eval_jac_g(Index, const Number* x, bool, Index, Index, Index* rows, Index* columns,
                  Number* values) override {
    if (values == nullptr) {
      for (std::size_t k = 0; k < jacobian_.size(); ++k)
        rows[k] = jacobian_[k].first, columns[k] = jacobian_[k].second;
      return true;
    }
    return p_.jacobian(x, values);
  }
  bool eval_h(Index n, const Number* x, bool, Number sigma, Index m, const Number* lambda, bool,
              Index, Index* rows, Index* columns, Number* values) override {
    if (values == nullptr) {
      // The solver library's upper triangle is Ipopt's lower one.
      for (std::size_t k = 0; k < hessian_.size(); ++k)
        rows[k] = hessian_[k].second, columns[k] = hessian_[k].first;
      return true;
    }
    // The solver library forms the Hessian at the point of its last evaluations.
    double f = 0;
    std::vector<double> g(static_cast<std::size_t>(n)), c(static_cast<std::size_t>(m)),
        j(jacobian_.size());
    if (!p_.objective(x, f) || !p_.gradient(x, g.data()) || !p_.constraint_values(x, c.data()) ||
        !p_.jacobian(x, j.data()))
      return false;
    p_.hessian(sigma, lambda, values);
    return true;
  }
  void finalize_solution(Ipopt::SolverReturn status, Index n, const Number* x, const Number* z_l,
                         const Number* z_u, Index m, const Number*, const Number* lambda,
                         Number objective, const Ipopt::IpoptData*,
                         Ipopt::IpoptCalculatedQuantities*) override {
    status_ = status;
    x_.assign(x, x + n);
    z_l_.assign(z_l, z_l + n);
    z_u_.assign(z_u, z_u + n);
    lambda_.assign(lambda, lambda + m);
    objective_ = objective;
  }

  Ipopt::SolverReturn status_ = Ipopt::UNASSIGNED;
  std::vector<double> x_, z_l_, z_u_, lambda_;
  double objective_ = 0;

 private:
  const AslProblem& p_;
  std::vector<std::pair<int, int>> jacobian_, hessian_;
};

std::string read_file(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

Ipopt::SmartPtr<Ipopt::IpoptApplication> application(const std::string& log) {
  Ipopt::SmartPtr<Ipopt::IpoptApplication> app = IpoptApplicationFactory();
  app->Options()->SetIntegerValue("print_level", 0);
  app->Options()->SetStringValue("output_file", log);
  app->Options()->SetIntegerValue("file_print_level", 5);
  app->Options()->SetStringValue("hessian_approximation", "exact");
  app->Options()->SetNumericValue("tol", 1e-10);
  app->Options()->SetStringValue("sb", "yes");
  return app;
}

// The gradients of the objective and constraints at x from the references, and the residual of
// Ipopt's optimality condition grad f + J' lambda - z_l + z_u = 0 (largest element).
double reference_residual(const AslNlp& nlp) {
  const std::vector<double>& x = nlp.x_;
  auto gradient_of = [](const Formula& f, const std::vector<double>& args) {
    return differentiate(f, args).gradient;
  };
  std::vector<Long> grad(kVariables, 0);
  // The objective.
  grad[kQ] += 0.02L * (x[kQ] - 70);
  grad[kP] += 20.0L * (x[kP] - 0.5);
  grad[kU] += 10.0L * (x[kU] - 0.1);
  // The set-point lies inside its band at the solution: splim(v) = v, slope 1.
  grad[kV] += 2.0L * (x[kV] - 0.5);
  std::vector<double> wall = {x[kU]};
  wall.insert(wall.end(), kWallRest.begin(), kWallRest.end());
  grad[kU] += gradient_of(wall_coefficient, wall)[0];
  // The constraints' gradients, each times its multiplier.
  const Spline valve(kValveX, kValveY);
  const Spline::Point s = valve.at(x[kQ]);
  const Derivatives k = differentiate(ramp, {5, 1.2, x[kP], 3});
  grad[kP] += nlp.lambda_[0] * k.gradient[2] * s.value;
  grad[kQ] += nlp.lambda_[0] * k.value * s.slope;
  std::vector<double> particle = {x[kU]};
  particle.insert(particle.end(), kParticleRest.begin(), kParticleRest.end());
  grad[kU] += nlp.lambda_[1] * gradient_of(particle_coefficient, particle)[0];
  const Derivatives fr = differentiate(fraction, {1, x[kQ], 100 * x[kU]});
  grad[kQ] += nlp.lambda_[2] * fr.gradient[1];
  grad[kU] += nlp.lambda_[2] * 100 * fr.gradient[2];
  Long residual = 0;
  for (int j = 0; j < kVariables; ++j)
    residual = std::max(residual, std::fabs(grad[j] - nlp.z_l_[j] + nlp.z_u_[j]));
  return static_cast<double>(residual);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ampl_ipopt_solve WORK_FOLDER\n");
    return 2;
  }
  const std::string work = argv[1];
  const std::string stub = work + "/valve_step";
  try {
    nl::write_file(problem(), stub);
    const AslProblem p(stub);

    // Ipopt's derivative checker at the starting point, first and second derivatives.
    {
      Ipopt::SmartPtr<AslNlp> nlp = new AslNlp(p);
      const std::string log = work + "/derivative_check.log";
      Ipopt::SmartPtr<Ipopt::IpoptApplication> app = application(log);
      // Its forward differences of the correlation's gradient, itself a difference quotient,
      // carry that quotient's rounding: a perturbation of 1e-5 (relative) keeps it below the
      // tolerance. test_ampl_module measures the Hessians against exact references.
      app->Options()->SetStringValue("derivative_test", "second-order");
      app->Options()->SetNumericValue("derivative_test_perturbation", 1e-5);
      app->Options()->SetNumericValue("derivative_test_tol", 1e-3);
      app->Options()->SetIntegerValue("max_iter", 0);
      if (app->Initialize() != Ipopt::Solve_Succeeded) throw std::runtime_error("Ipopt set-up");
      app->OptimizeTNLP(nlp);
      const std::string text = read_file(log);
      const bool clean =
          text.find("No errors detected by derivative checker.") != std::string::npos;
      std::printf(
          "derivative checker (first and second order, perturbation 1e-5, tolerance "
          "1e-3): %s\n",
          clean ? "no errors" : "errors, see derivative_check.log");
      if (!clean) return 1;
    }

    Ipopt::SmartPtr<AslNlp> nlp = new AslNlp(p);
    Ipopt::SmartPtr<Ipopt::IpoptApplication> app = application(work + "/solve.log");
    if (app->Initialize() != Ipopt::Solve_Succeeded) throw std::runtime_error("Ipopt set-up");
    const Ipopt::ApplicationReturnStatus status = app->OptimizeTNLP(nlp);
    const Index iterations = app->Statistics()->IterationCount();
    std::printf("Ipopt with the exact Hessian: status %d%s, %d iterations, objective %.12g\n",
                static_cast<int>(status), status == Ipopt::Solve_Succeeded ? " (solved)" : "",
                static_cast<int>(iterations), nlp->objective_);
    const char* names[kVariables] = {"p (Pbound, bar)", "q (valve opening)", "u (velocity, m/s)",
                                     "v (set-point)"};
    for (int j = 0; j < kVariables; ++j) std::printf("  %-20s %.12g\n", names[j], nlp->x_[j]);
    for (std::size_t i = 0; i < nlp->lambda_.size(); ++i)
      std::printf("  multiplier %zu        %.12g\n", i, nlp->lambda_[i]);
    // For comparison only: the same solve with Ipopt's limited-memory approximation.
    {
      Ipopt::SmartPtr<AslNlp> approximated = new AslNlp(p);
      Ipopt::SmartPtr<Ipopt::IpoptApplication> other = application(work + "/solve_lbfgs.log");
      other->Options()->SetStringValue("hessian_approximation", "limited-memory");
      if (other->Initialize() == Ipopt::Solve_Succeeded) {
        const Ipopt::ApplicationReturnStatus s = other->OptimizeTNLP(approximated);
        std::printf("for comparison, the limited-memory approximation: status %d, %d iterations\n",
                    static_cast<int>(s), static_cast<int>(other->Statistics()->IterationCount()));
      }
    }
    const double residual = reference_residual(*nlp);
    std::printf("optimality residual from the independent references: %.3g\n", residual);
    return status == Ipopt::Solve_Succeeded && residual < 1e-7 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ampl_ipopt_solve: %s\n", e.what());
    return 1;
  }
}
