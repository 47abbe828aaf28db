// The setup of the natural cubic spline: the forward elimination and the back substitution of
// its tridiagonal system (see natural_spline.h for the method).
#include "natural_spline.h"

namespace su55::spline {

bool eliminate(const double* x, const double* y, double* y2, double* u, Integer n) noexcept {
  if (n <= 0) return false;
  y2[0] = 0.0;
  u[0] = 0.0;
  y2[n - 1] = 0.0;
  if (n == 1) return false;
  if (n == 2) return x[1] - x[0] > 0.0;

  // Row i (0-based, 0 < i < n-1) holds five quotients: the slope to its right, sig, r, and the
  // pivot's two, y2[i] = (sig - 1) / p and u[i] = (r - sig u[i-1]) / p with
  // p = sig y2[i-1] + 2. Only the pivot's two wait on the row before; the other three come from
  // the table alone. So rows are taken two at a time and their six quotients of the table are
  // formed as three pairs, which leaves the divider to the chain of pivots when it needs it. The
  // slope to the right of one row is the slope to the left of the next.
  double y2_before = 0.0;  // y2[i-1]
  double u_before = 0.0;   // u[i-1]
  const auto pivot = [&](Integer i, double sig, double r) {
    const double p = sig * y2_before + 2.0;
    y2_before = (sig - 1.0) / p;
    u_before = (r - sig * u_before) / p;
    y2[i] = y2_before;
    u[i] = u_before;
  };
  double dx_left = x[1] - x[0];                 // x[i] - x[i-1]
  double slope_left = (y[1] - y[0]) / dx_left;  // (y[i] - y[i-1]) / (x[i] - x[i-1])
  bool increasing = dx_left > 0.0;
  Integer i = 1;
  for (; i + 1 < n - 1; i += 2) {  // rows i and i + 1
    const double dx_mid = x[i + 1] - x[i];
    const double dx_right = x[i + 2] - x[i + 1];
    increasing &= (dx_mid > 0.0) & (dx_right > 0.0);
    double slope_mid;
    double slope_right;
    quotients(y[i + 1] - y[i], y[i + 2] - y[i + 1], dx_mid, dx_right, slope_mid, slope_right);
    const double span = x[i + 1] - x[i - 1];
    const double span_next = x[i + 2] - x[i];
    double sig;
    double sig_next;
    quotients(dx_left, dx_mid, span, span_next, sig, sig_next);
    double r;
    double r_next;
    quotients(6.0 * (slope_mid - slope_left), 6.0 * (slope_right - slope_mid), span, span_next, r,
              r_next);
    pivot(i, sig, r);
    pivot(i + 1, sig_next, r_next);
    dx_left = dx_right;
    slope_left = slope_right;
  }
  if (i < n - 1) {  // the last row, when the count of rows is odd
    const double dx_right = x[i + 1] - x[i];
    increasing &= dx_right > 0.0;
    const double slope_right = (y[i + 1] - y[i]) / dx_right;
    const double span = x[i + 1] - x[i - 1];
    double sig;
    double r;
    quotients(dx_left, 6.0 * (slope_right - slope_left), span, span, sig, r);
    pivot(i, sig, r);
  }
  return increasing;
}

void back_substitute(double* y2, const double* u, Integer above, Integer below) noexcept {
  double next = y2[above];  // M of the point above
  for (Integer k = above - 1; k >= below; --k) {
    next = y2[k] * next + u[k];
    y2[k] = next;
  }
}

}  // namespace su55::spline
