// A small writer of .nl files (the text "g" form the AMPL Solver Library reads) for problems whose
// nonlinear parts call imported functions: expressions in the file's prefix form, one objective,
// constraints with bounds, bounds on the variables and a starting point.
#ifndef SU55_TESTS_AMPL_NL_WRITER_H
#define SU55_TESTS_AMPL_NL_WRITER_H

#include <limits>
#include <set>
#include <string>
#include <vector>

namespace su55::ampl_test::nl {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

// An expression: its lines in the file's prefix form and the variables it reads.
struct Expr {
  std::string text;
  std::set<int> variables;
};

Expr number(double value);
Expr variable(int index);
Expr plus(const Expr& a, const Expr& b);
Expr minus(const Expr& a, const Expr& b);
Expr times(const Expr& a, const Expr& b);
Expr square(const Expr& a);
Expr sum(const std::vector<Expr>& terms);
// A call of imported function `function` (its number in Problem::functions).
Expr call(int function, const std::vector<Expr>& args);

struct Constraint {
  Expr body;
  double lower = -kInfinity, upper = kInfinity;  // equal for an equality
};

struct Problem {
  std::vector<std::string> functions;  // the imported functions, numbered from 0
  std::vector<double> start;           // one per variable
  std::vector<double> lower, upper;    // the variables' bounds (empty: free)
  Expr objective;
  std::vector<Constraint> constraints;  // each nonlinear (it calls a function or is not linear)
  std::vector<double> duals;            // a starting point of the multipliers (may be empty)
};

// The .nl text of the problem. Every variable counts as nonlinear in the objective and in the
// constraints, so the file needs no reordering of the variables.
std::string write(const Problem& p);

// Writes the text to STUB.nl; returns the path.
std::string write_file(const Problem& p, const std::string& stub);

}  // namespace su55::ampl_test::nl

#endif  // SU55_TESTS_AMPL_NL_WRITER_H
