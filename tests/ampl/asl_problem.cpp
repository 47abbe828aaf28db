/*
 * Opens a .nl problem through the AMPL Solver Library and passes its sizes, bounds, sparsity
 * patterns and evaluations on as plain numbers and vectors. Construction reads the file and fixes
 * the Hessian's form; the later calls all work on that one library object, reached through the
 * macros' `asl`. The evaluations leave their point behind in it, and the Hessian is formed there,
 * so objective and constraints must be evaluated at x first.
 */
#include "asl_problem.h"

#include <stdexcept>

#include "asl_pfgh.h"

namespace su55::ampl_test {
namespace {

// The solver library's macros name their object `asl`.
#define SU55_ASL ASL_pfgh* asl = static_cast<ASL_pfgh*>(asl_)

}  // namespace

AslProblem::AslProblem(const std::string& stub, const std::string& functions) {
  if (!functions.empty()) i_option_ASL = functions.c_str();
  ASL_pfgh* asl = reinterpret_cast<ASL_pfgh*>(ASL_alloc(ASL_read_pfgh));
  asl_ = asl;
  std::string name = stub;
  FILE* nl = jac0dim(&name[0], static_cast<fint>(name.size()));
  if (nl == nullptr) throw std::runtime_error("cannot open " + stub + ".nl");
  // Sized by the header jac0dim has just read, and allocated before pfgh_read, which fills in the
  // starting guesses. M1alloc ties both arrays to the library object, so ASL_free releases them.
  X0 = static_cast<real*>(M1alloc(n_var * sizeof(real)));
  pi0 = static_cast<real*>(M1alloc(n_con * sizeof(real)));
  want_xpi0 = 3;
  const int read = pfgh_read(nl, ASL_return_read_err | ASL_findgroups);
  // The option is global and only borrows the characters of `functions`, so it must not outlive
  // this read.
  i_option_ASL = nullptr;
  if (read != 0)
    throw std::runtime_error("pfgh_read refused " + stub + ".nl: " + std::to_string(read));
  // Weighted objectives (-1 with a weight), multipliers only if there are constraints, upper
  // triangle: hessian() must call sphes to match.
  sphsetup(-1, 1, n_con > 0 ? 1 : 0, 1);
}

AslProblem::~AslProblem() {
  ASL* asl = static_cast<ASL*>(asl_);
  ASL_free(&asl);
}

int AslProblem::variables() const {
  SU55_ASL;
  return n_var;
}
int AslProblem::constraints() const {
  SU55_ASL;
  return n_con;
}
std::vector<double> AslProblem::start() const {
  SU55_ASL;
  return std::vector<double>(X0, X0 + n_var);
}
std::vector<double> AslProblem::duals() const {
  SU55_ASL;
  return std::vector<double>(pi0, pi0 + n_con);
}
std::vector<double> AslProblem::lower() const {
  SU55_ASL;
  std::vector<double> v(static_cast<std::size_t>(n_var));
  // Bounds are stored in pairs: variable 3 has its lower bound at 6 and its upper at 7.
  for (int j = 0; j < n_var; ++j) v[j] = LUv[2 * j];
  return v;
}
std::vector<double> AslProblem::upper() const {
  SU55_ASL;
  std::vector<double> v(static_cast<std::size_t>(n_var));
  for (int j = 0; j < n_var; ++j) v[j] = LUv[2 * j + 1];
  return v;
}
std::vector<double> AslProblem::constraint_lower() const {
  SU55_ASL;
  std::vector<double> v(static_cast<std::size_t>(n_con));
  for (int i = 0; i < n_con; ++i) v[i] = LUrhs[2 * i];
  return v;
}
std::vector<double> AslProblem::constraint_upper() const {
  SU55_ASL;
  std::vector<double> v(static_cast<std::size_t>(n_con));
  for (int i = 0; i < n_con; ++i) v[i] = LUrhs[2 * i + 1];
  return v;
}

bool AslProblem::objective(const double* x, double& f) const {
  SU55_ASL;
  // A non-null, non-negative counter makes the library return on failure; null makes it print and
  // exit.
  fint error = 0;
  f = objval(0, const_cast<real*>(x), report_errors_ ? nullptr : &error);
  return error == 0;
}
bool AslProblem::gradient(const double* x, double* g) const {
  SU55_ASL;
  fint error = 0;
  objgrd(0, const_cast<real*>(x), g, report_errors_ ? nullptr : &error);
  return error == 0;
}
bool AslProblem::constraint_values(const double* x, double* c) const {
  SU55_ASL;
  fint error = 0;
  conval(const_cast<real*>(x), c, report_errors_ ? nullptr : &error);
  return error == 0;
}
bool AslProblem::jacobian(const double* x, double* values) const {
  SU55_ASL;
  fint error = 0;
  jacval(const_cast<real*>(x), values, report_errors_ ? nullptr : &error);
  return error == 0;
}
std::vector<std::pair<int, int>> AslProblem::jacobian_structure() const {
  SU55_ASL;
  std::vector<std::pair<int, int>> s(static_cast<std::size_t>(nzc));
  for (int i = 0; i < n_con; ++i)
    for (cgrad* g = Cgrad[i]; g != nullptr; g = g->next)
      s[g->goff] = {i, static_cast<int>(g->varno)};
  return s;
}
std::vector<std::pair<int, int>> AslProblem::hessian_structure() const {
  SU55_ASL;
  std::vector<std::pair<int, int>> s;
  for (int j = 0; j < n_var; ++j)
    for (fint k = sputinfo->hcolstarts[j]; k < sputinfo->hcolstarts[j + 1]; ++k)
      s.emplace_back(static_cast<int>(sputinfo->hrownos[k]), j);
  return s;
}
void AslProblem::hessian(double sigma, const double* y, double* values) const {
  SU55_ASL;
  real weight = sigma;
  sphes(values, -1, &weight, const_cast<real*>(y));
}

}  // namespace su55::ampl_test
