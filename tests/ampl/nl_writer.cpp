/*
 * Builds .nl text from the bottom up: each expression function joins the text of its operands
 * behind its own operator line and merges the sets of variables they read. The writer then copies
 * those texts into the segments and uses the sets for the sparsity, so the header counts, the
 * column counts and the Jacobian and gradient entries come from the same data. Variable and
 * function numbers are not checked here; they must fit the sizes of the problem's start and
 * functions.
 */
#include "nl_writer.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace su55::ampl_test::nl {
namespace {

// 17 significant digits let a double be read back exactly: 0.1 becomes 0.10000000000000001.
std::string format(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

Expr operation(int code, const std::vector<Expr>& operands) {
  // Prefix form puts the operator first: times(variable(0), variable(1)) gives the lines o2, v0,
  // v1.
  Expr e{"o" + std::to_string(code) + "\n", {}};
  for (const Expr& o : operands) {
    e.text += o.text;
    e.variables.insert(o.variables.begin(), o.variables.end());
  }
  return e;
}

// A bound line of the r and b segments: 0 range, 1 upper, 2 lower, 3 free, 4 equal.
std::string bounds(double lower, double upper) {
  // Equality is tested first because equal finite bounds would also pass the range test below.
  // Bounds of -10 and 1e6 give "0 -10 1000000".
  if (lower == upper) return "4 " + format(lower) + "\n";
  if (std::isfinite(lower) && std::isfinite(upper))
    return "0 " + format(lower) + " " + format(upper) + "\n";
  if (std::isfinite(upper)) return "1 " + format(upper) + "\n";
  if (std::isfinite(lower)) return "2 " + format(lower) + "\n";
  return "3\n";
}

}  // namespace

Expr number(double value) {
  return {"n" + format(value) + "\n", {}};
}
Expr variable(int index) {
  return {"v" + std::to_string(index) + "\n", {index}};
}
Expr plus(const Expr& a, const Expr& b) {
  return operation(0, {a, b});
}
Expr minus(const Expr& a, const Expr& b) {
  return operation(1, {a, b});
}
Expr times(const Expr& a, const Expr& b) {
  return operation(2, {a, b});
}
Expr square(const Expr& a) {
  return operation(5, {a, number(2)});
}

Expr sum(const std::vector<Expr>& terms) {
  // The operator for sums takes any number of terms, so its count goes on a line between the
  // operator and the operands; hence the empty operand list here.
  Expr e = operation(54, {});
  e.text += std::to_string(terms.size()) + "\n";
  for (const Expr& t : terms) {
    e.text += t.text;
    e.variables.insert(t.variables.begin(), t.variables.end());
  }
  return e;
}

Expr call(int function, const std::vector<Expr>& args) {
  Expr e{"f" + std::to_string(function) + " " + std::to_string(args.size()) + "\n", {}};
  for (const Expr& a : args) {
    e.text += a.text;
    e.variables.insert(a.variables.begin(), a.variables.end());
  }
  return e;
}

std::string write(const Problem& p) {
  const int n = static_cast<int>(p.start.size());
  const int m = static_cast<int>(p.constraints.size());
  int ranges = 0, equalities = 0;
  std::size_t jacobian = 0;
  std::vector<int> column_counts(static_cast<std::size_t>(n), 0);
  for (const Constraint& c : p.constraints) {
    // The same tests in the same order as in bounds(), so the header's counts match the lines of
    // the r segment. One-sided and free constraints add to neither count.
    if (c.lower == c.upper) {
      ++equalities;
    } else if (std::isfinite(c.lower) && std::isfinite(c.upper)) {
      ++ranges;
    }
    jacobian += c.body.variables.size();
    // The set holds a variable once however often the body reads it, so each constraint adds at
    // most one entry to a column.
    for (int v : c.body.variables) ++column_counts[static_cast<std::size_t>(v)];
  }
  std::ostringstream out;
  out << "g3 1 1 0\t# problem written by the su55 tests\n"
      << " " << n << " " << m << " 1 " << ranges << " " << equalities
      << "\t# vars, constraints, objectives, ranges, eqns\n"
      << " " << m << " 1\t# nonlinear constraints, objectives\n"
      << " 0 0\t# network constraints: nonlinear, linear\n"
      << " " << n << " " << n << " " << n << "\t# nonlinear vars in constraints, objectives, both\n"
      << " 0 " << p.functions.size()
      << " 0 1\t# linear network variables; functions; arith, flags\n"
      << " 0 0 0 0 0\t# discrete variables: binary, integer, nonlinear (b,c,o)\n"
      << " " << jacobian << " " << p.objective.variables.size()
      << "\t# nonzeros in Jacobian, gradients\n"
      << " 0 0\t# max name lengths: constraints, variables\n"
      << " 0 0 0 0 0\t# common exprs: b,c,o,c1,o1\n";
  // Type 0 means real arguments only, and -1 leaves their number open, so the same line suits a
  // spline table of any length.
  for (std::size_t f = 0; f < p.functions.size(); ++f)
    out << "F" << f << " 0 -1 " << p.functions[f] << "\n";
  for (int i = 0; i < m; ++i)
    out << "C" << i << "\n" << p.constraints[static_cast<std::size_t>(i)].body.text;
  out << "O0 0\n" << p.objective.text;
  if (!p.duals.empty()) {
    out << "d" << p.duals.size() << "\n";
    for (std::size_t i = 0; i < p.duals.size(); ++i) out << i << " " << format(p.duals[i]) << "\n";
  }
  out << "x" << n << "\n";
  for (int j = 0; j < n; ++j)
    out << j << " " << format(p.start[static_cast<std::size_t>(j)]) << "\n";
  if (m > 0) {
    out << "r\n";
    for (const Constraint& c : p.constraints) out << bounds(c.lower, c.upper);
  }
  out << "b\n";
  for (int j = 0; j < n; ++j) {
    const auto k = static_cast<std::size_t>(j);
    out << bounds(p.lower.empty() ? -kInfinity : p.lower[k],
                  p.upper.empty() ? kInfinity : p.upper[k]);
  }
  if (m > 0) {
    // Running totals for all columns but the last, whose end is the header's nonzero count. Column
    // counts 2, 0, 1 give k2 followed by 2 and 2.
    out << "k" << n - 1 << "\n";
    int cumulative = 0;
    for (int j = 0; j + 1 < n; ++j)
      out << (cumulative += column_counts[static_cast<std::size_t>(j)]) << "\n";
    for (int i = 0; i < m; ++i) {
      const Constraint& c = p.constraints[static_cast<std::size_t>(i)];
      out << "J" << i << " " << c.body.variables.size() << "\n";
      // The whole body stands in the C segment, so the linear coefficient is 0 and the entry only
      // declares the nonzero. The set yields the variables in ascending order.
      for (int v : c.body.variables) out << v << " 0\n";
    }
  }
  out << "G0 " << p.objective.variables.size() << "\n";
  for (int v : p.objective.variables) out << v << " 0\n";
  return out.str();
}

std::string write_file(const Problem& p, const std::string& stub) {
  const std::string path = stub + ".nl";
  // Binary mode keeps the newlines as written on Windows too.
  std::ofstream file(path, std::ios::binary);
  file << write(p);
  // A file that could not be opened is caught here as well, since the stream stays failed through
  // the write.
  if (!file) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace su55::ampl_test::nl
