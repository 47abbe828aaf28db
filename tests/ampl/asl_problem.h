// A .nl file read by the AMPL Solver Library for its first and second derivatives (pfgh_read),
// with the library's evaluations behind a plain C++ interface. The imported functions come from
// the libraries named by AMPLFUNC, or by `functions` when it is given (as a solver's -i option).
#ifndef SU55_TESTS_AMPL_ASL_PROBLEM_H
#define SU55_TESTS_AMPL_ASL_PROBLEM_H

#include <string>
#include <utility>
#include <vector>

namespace su55::ampl_test {

class AslProblem {
 public:
  // Reads STUB.nl; throws with the reason when the file cannot be read.
  explicit AslProblem(const std::string& stub, const std::string& functions = "");
  ~AslProblem();
  AslProblem(const AslProblem&) = delete;
  AslProblem& operator=(const AslProblem&) = delete;

  int variables() const;
  int constraints() const;
  std::vector<double> start() const;
  std::vector<double> duals() const;  // the file's starting multipliers (0 where none)
  std::vector<double> lower() const, upper() const;                        // variables
  std::vector<double> constraint_lower() const, constraint_upper() const;  // constraints

  // Each returns false when the solver library reports an evaluation error; after
  // report_errors(), the solver library prints the error itself and ends the process, as it does
  // for a solver that leaves errors to it.
  void report_errors() { report_errors_ = true; }
  bool objective(const double* x, double& f) const;
  bool gradient(const double* x, double* g) const;
  bool constraint_values(const double* x, double* c) const;
  bool jacobian(const double* x, double* values) const;
  // The Jacobian's elements (constraint, variable), in the order jacobian() gives their values.
  std::vector<std::pair<int, int>> jacobian_structure() const;
  // The Hessian of sigma f + sum y_i c_i at the last point evaluated: the upper triangle's
  // elements (row <= column) and their values in that order.
  std::vector<std::pair<int, int>> hessian_structure() const;
  void hessian(double sigma, const double* y, double* values) const;

 private:
  void* asl_ = nullptr;
  bool report_errors_ = false;
};

}  // namespace su55::ampl_test

#endif  // SU55_TESTS_AMPL_ASL_PROBLEM_H
