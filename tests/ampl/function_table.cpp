// Every imported function at a few points, with its gradient and Hessian, through a host of the
// module's own: the cross-platform check runs it on Linux and, with su55_ampl.dll, under Wine.
//
//   ampl_function_table                  prints the table, one call a line, numbers in hex
//   ampl_function_table --compare FILE   evaluates the same calls and compares them with FILE's
//                                        (another platform's table): exit 1 on a difference
//
// The values, the library's derivative rows and the error texts must be the same; difference
// quotients may differ by the rounding of the values they difference (the platforms' C
// libraries round pow and sqrt each their own way), within 1e-9 of the largest partial and 1e-5
// of the largest second partial.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "module_host.h"

namespace {

using su55::ampl_test::Evaluation;
using su55::ampl_test::ModuleHost;

struct Case {
  const char* function;
  std::vector<double> args;
};

std::vector<double> valve(double q) {
  return {0, 20, 40, 60, 80, 100, 0, 0.08, 0.25, 0.5, 0.78, 1, q};
}

const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      {"su55_krcalc", {1, 2, 3, 7}},
      {"su55_krcalc", {5, 1.2, 1, 2}},
      {"su55_krcalc", {1, 2, 1.5, 7}},  // warning
      {"su55_krcalc", {1, 2, 0.5, 7}},  // error
      {"su55_kr1calc", {1, 5, 5.5, 1}},
      {"su55_kr2calc", {5, 1.2, 1, 40}},
      {"su55_cbcspln", valve(35)},
      {"su55_cbcspln", valve(100)},
      {"su55_cbcspln", valve(110)},  // derivative error
      {"su55_cbcspln", {1, 2, 3, 5, 1.25}},
      {"su55_fraccalc", {2, -1, 3, 4}},
      {"su55_splim", {2, 0, 1}},
      {"su55_splim", {0.5, 0, 1}},
      {"su55_pesthtc", {1000, 1, 0.5, 1, 1, 1, 0.69168567, 1}},
      {"su55_pesthtc", {0.2, 40, 1e-3, 1, 1, 6.2e-4, 0.029, 2.6e-5}},
      {"su55_pesthw", {10, 0, 1, 1, 1, 1, 0.99168567, 1}},
      {"su55_pesthw", {0.2, 0, 0.05, 1, 1, 40, 0.029, 2.6e-5}},
      {"su55_krcalc", {1, 2, 3}},  // wrong count
  };
  return c;
}

// One line: function, value, gradient, Hessian (hex), then the error text or "-".
std::string line(const Case& c, const Evaluation& e) {
  std::string out = c.function;
  char number[40];
  auto add = [&](double v) {
    std::snprintf(number, sizeof number, " %a", v);
    out += number;
  };
  add(e.value);
  out += " |";
  for (double g : e.gradient) add(g);
  out += " |";
  for (double h : e.hessian) add(h);
  out += " | " + (e.error ? *e.error : std::string("-"));
  return out;
}

std::vector<double> numbers(std::istringstream& in) {
  std::vector<double> v;
  std::string word;
  while (in >> word && word != "|") v.push_back(std::strtod(word.c_str(), nullptr));
  return v;
}

// The largest difference of two arrays relative to the larger array's largest magnitude.
double relative_difference(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return INFINITY;
  double scale = 0, difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    scale = std::fmax(scale, std::fmax(std::fabs(a[i]), std::fabs(b[i])));
    difference = std::fmax(difference, std::fabs(a[i] - b[i]));
  }
  return scale > 0 ? difference / scale : difference;
}

}  // namespace

int main(int argc, char** argv) {
  const ModuleHost host;
  std::vector<std::string> lines;
  for (const Case& c : cases()) lines.push_back(line(c, host.call(c.function, c.args)));
  if (argc == 1) {
    for (const std::string& l : lines) std::printf("%s\n", l.c_str());
    return 0;
  }
  if (argc != 3 || std::string(argv[1]) != "--compare") {
    std::fprintf(stderr, "usage: ampl_function_table [--compare FILE]\n");
    return 2;
  }
  std::ifstream file(argv[2]);
  std::string other;
  int differences = 0, identical = 0;
  double worst_gradient = 0, worst_hessian = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (!std::getline(file, other)) {
      std::fprintf(stderr, "ampl_function_table: %s ends after %zu lines\n", argv[2], k);
      return 1;
    }
    if (!other.empty() && other.back() == '\r') other.pop_back();
    if (other == lines[k]) {
      ++identical;
      continue;
    }
    std::istringstream mine(lines[k]), theirs(other);
    std::string name_mine, name_theirs;
    mine >> name_mine;
    theirs >> name_theirs;
    const std::vector<double> value_mine = numbers(mine), value_theirs = numbers(theirs);
    const std::vector<double> g_mine = numbers(mine), g_theirs = numbers(theirs);
    const std::vector<double> h_mine = numbers(mine), h_theirs = numbers(theirs);
    std::string error_mine, error_theirs;
    std::getline(mine, error_mine);
    std::getline(theirs, error_theirs);
    const double dg = relative_difference(g_mine, g_theirs),
                 dh = relative_difference(h_mine, h_theirs);
    worst_gradient = std::fmax(worst_gradient, dg);
    worst_hessian = std::fmax(worst_hessian, dh);
    if (name_mine != name_theirs || relative_difference(value_mine, value_theirs) > 1e-15 ||
        dg > 1e-9 || dh > 1e-5 || error_mine != error_theirs) {
      ++differences;
      std::fprintf(stderr, "ampl_function_table: call %zu differs:\n  here:  %s\n  there: %s\n", k,
                   lines[k].c_str(), other.c_str());
    }
  }
  std::printf(
      "ampl_function_table: %zu calls, %d identical bit for bit; largest difference of a "
      "gradient %.2g, of a Hessian %.2g (relative)\n",
      lines.size(), identical, worst_gradient, worst_hessian);
  return differences == 0 ? 0 : 1;
}
