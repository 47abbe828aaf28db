/*
 * Evaluates the twelve equations of the bed model for an integrator: five rows come from library
 * procedures, seven are written out by hand. residual and jacobian both go through
 * evaluate_procedures, which fills the procedure rows and rejects points the other rows cannot
 * handle, before they add those rows. Each procedure reads its inputs from the solver's y, not
 * from another's output, so the solver closes the chain between them. jacobian can also depend on
 * settled_, which is all zeros until accept is first called.
 */
#include "model.h"

#include <algorithm>
#include <cmath>

namespace example {
namespace {

Source u(int index) {
  return Source::unknown(index);
}
Source c(double value) {
  return Source::constant(value);
}

std::vector<Source> constants(const std::vector<double>& values) {
  std::vector<Source> sources;
  for (double v : values) sources.push_back(c(v));
  return sources;
}

double& at(Jacobian& J, int row, int column) {
  return J[column * kUnknowns + row];
}

}  // namespace

std::vector<double> characteristic_positions() {
  std::vector<double> x;
  // Multiplying an integer index, rather than adding 0.1 repeatedly, keeps rounding from piling up
  // and puts the second of the 13 positions at exactly 0.
  for (int i = -1; i <= 11; ++i) x.push_back(0.1 * i);
  return x;
}

std::vector<double> characteristic_values(double range) {
  // Modified equal percentage: f(0) = 0, f(1) = 1, the gain rising with the opening.
  std::vector<double> f;
  // range must be positive and not 1. With range 20, position 0.5 gives (4.47 - 1) / 19 = 0.18,
  // and position -0.1 gives a slightly negative -0.014.
  for (double x : characteristic_positions()) f.push_back((std::pow(range, x) - 1) / (range - 1));
  return f;
}

PressureStep::PressureStep(const Parameters& p, EntryValues entry) : p_(p), entry_(entry) {
  // Each entry pairs the inputs, in the procedure's argument order, with the unknown its output
  // defines. The limiter appears twice as separate instances, so each use keeps its own workspace.
  calls_.emplace_back(SU55_TEARSCALAR_NAME, &SU55IF_TEARSCALAR, EXAMPLE_LAYOUT(TEARSCALAR),
                      std::vector<std::vector<Source>>{{u(kPh)}}, std::vector<int>{kPf});
  calls_.emplace_back(SU55_KRCALC_NAME, &SU55IF_KRCALC, EXAMPLE_LAYOUT(KRCALC),
                      std::vector<std::vector<Source>>{
                          {c(p.start_pressure)}, {c(p.end_pressure)}, {u(kPf)}, {c(p.stage)}},
                      std::vector<int>{kK});
  calls_.emplace_back(
      "SU55IF_SPLIM set-point", &SU55IF_SPLIM, EXAMPLE_LAYOUT(SPLIM),
      std::vector<std::vector<Source>>{{u(kPr)}, {c(p.low_limit)}, {c(p.pressure_rating)}},
      std::vector<int>{kPsp});
  calls_.emplace_back("SU55IF_SPLIM valve", &SU55IF_SPLIM, EXAMPLE_LAYOUT(SPLIM),
                      std::vector<std::vector<Source>>{{u(kV)}, {c(0.0)}, {c(1.0)}},
                      std::vector<int>{kU});
  calls_.emplace_back(
      SU55_CBCSPLN_NAME, &SU55IF_CBCSPLN, EXAMPLE_LAYOUT(CBCSPLN),
      std::vector<std::vector<Source>>{constants(characteristic_positions()),
                                       constants(characteristic_values(p.characteristic_range)),
                                       {u(kU)}},
      std::vector<int>{kChar});
}

double PressureStep::ramp_fraction(double t) const {
  return std::clamp(t / p_.step_time, 0.0, 1.0);
}

double PressureStep::equilibrium_loading(double pressure) const {
  const double bp = p_.langmuir_affinity * pressure;
  return p_.langmuir_capacity * bp / (1 + bp);
}

// Derivative of equilibrium_loading, used in the uptake row of jacobian, so the two formulas must
// change together. At 1 bar with the defaults it is 0.9 / 1.69 = 0.53.
double PressureStep::equilibrium_slope(double pressure) const {
  const double d = 1 + p_.langmuir_affinity * pressure;
  return p_.langmuir_capacity * p_.langmuir_affinity / (d * d);
}

void PressureStep::initial_state(double* y, double* yp) const {
  std::fill(yp, yp + kUnknowns, 0.0);
  const double pf = p_.compressor_pressure;
  y[kPh] = pf;
  y[kPb] = p_.start_pressure;
  y[kQ] = equilibrium_loading(p_.start_pressure);
  y[kI] = 0.0;
  y[kFv] = 0.0;
  y[kChar] = 0.0;  // the table's value at position 0
  y[kU] = 0.0;
  y[kV] = 0.0;
  y[kPsp] = p_.start_pressure;
  y[kPr] = p_.start_pressure;
  // With the defaults this is (4 - 7) / (1 - 7) = 0.5. The two pressures in the divisor must
  // differ, and the logarithm below needs a positive ratio.
  y[kK] = (p_.end_pressure - pf) / (p_.start_pressure - pf);
  y[kPf] = pf;
  // The differential unknowns start at rest, but the ramp starts moving the reference at once:
  // the algebraic unknowns downstream of it start with these rates, which the integrator's
  // first predictor needs at tight tolerances.
  yp[kPr] = -(pf - p_.start_pressure) * std::log(y[kK]) / p_.step_time;
  // Equal rates hold only while the limiter passes its input through, so the start pressure must
  // lie between low_limit and pressure_rating.
  yp[kPsp] = yp[kPr];
  yp[kV] = p_.gain * yp[kPsp] / p_.span;
  yp[kU] = yp[kV];
  const double range = p_.characteristic_range;
  yp[kChar] = std::log(range) / (range - 1) * yp[kU];
  // The characteristic is 0 here, so the term from the changing square root drops out of the
  // product rule.
  yp[kFv] = p_.valve_coefficient * yp[kChar] * std::sqrt(pf * pf - y[kPb] * y[kPb]);
}

std::int64_t PressureStep::procedure_values(ProcedureCall& call, const double* y, double* r) {
  const std::int64_t status = call.values(y);
  for (std::size_t o = 0; o < call.output_count(); ++o) {
    const int unknown = call.output_unknowns()[o];
    r[unknown] = y[unknown] - call.value(o);
  }
  return status;
}

std::int64_t PressureStep::procedure_rows(ProcedureCall& call, const double* y, Jacobian& J) {
  std::array<double, kUnknowns> entry{};
  for (std::size_t o = 0; o < call.output_count(); ++o) {
    const int unknown = call.output_unknowns()[o];
    switch (entry_) {
      case EntryValues::kSettled:
        entry[o] = settled_[unknown];
        break;
      case EntryValues::kIterate:
        entry[o] = y[unknown];
        break;
      case EntryValues::kZero:
        entry[o] = 0.0;
        break;
    }
  }
  const std::int64_t status =
      call.derivatives(y, std::span<const double>(entry.data(), call.output_count()));
  const auto sources = call.input_values();
  for (std::size_t o = 0; o < call.output_count(); ++o) {
    const int row = call.output_unknowns()[o];
    // Adding and subtracting, instead of assigning, sums the contributions when one unknown feeds
    // several inputs or an output feeds its own call. This relies on jacobian clearing J first.
    at(J, row, row) += 1.0;
    for (std::size_t j = 0; j < sources.size(); ++j) {
      if (sources[j].is_unknown()) at(J, row, sources[j].index) -= call.derivative(o, j);
    }
  }
  return status;
}

template <class Evaluate>
std::optional<PressureStep::ValvePressures> PressureStep::evaluate_procedures(const double* y,
                                                                              Evaluate evaluate) {
  bool failed = false;
  for (ProcedureCall& call : calls_) {
    if (evaluate(call) != su55::kStatusSuccess) failed = true;
  }
  if (failed) {
    // Counts once per evaluation, however many procedures failed; a point rejected by the domain
    // check below is not counted.
    ++failed_calls_;
    return std::nullopt;
  }

  const double ph = y[kPh];
  const double pb = y[kPb];
  const double drive = ph * ph - pb * pb;
  // A positive drive keeps the square root real and nonzero, since jacobian divides by it; a
  // positive K allows the fractional and negative exponents of the ramp.
  if (drive <= 0 || y[kK] <= 0) return std::nullopt;  // outside the model's domain
  return ValvePressures{ph, pb, drive};
}

int PressureStep::residual(double t, const double* y, const double* yp, double* r) {
  const auto valve =
      evaluate_procedures(y, [&](ProcedureCall& call) { return procedure_values(call, y, r); });
  if (!valve) return 1;
  const auto [ph, pb, drive] = *valve;
  const double e = (y[kPsp] - pb) / p_.span;
  const double compressor = p_.compressor_flow * (1 - ph / p_.compressor_pressure);

  r[kPh] = p_.header_capacity * yp[kPh] - (compressor - y[kFv]);
  r[kPb] = p_.bed_capacity * yp[kPb] + p_.adsorbent_mass * yp[kQ] - y[kFv];
  r[kQ] = yp[kQ] - p_.uptake_rate * (equilibrium_loading(pb) - y[kQ]);
  // The tracking term acts only while the limiter holds u away from v: with v = 1.4 and u = 1, (1
  // - 1.4) / 2 = -0.2 per second draws the integral down.
  r[kI] = yp[kI] - (p_.gain / p_.integral_time * e + (y[kU] - y[kV]) / p_.tracking_time);
  r[kFv] = y[kFv] - p_.valve_coefficient * y[kChar] * std::sqrt(drive);
  r[kV] = y[kV] - (p_.gain * e + y[kI]);
  const double pf = y[kPf];
  r[kPr] = y[kPr] - (pf - (pf - p_.start_pressure) * std::pow(y[kK], ramp_fraction(t)));
  return 0;
}

int PressureStep::jacobian(double t, double cj, const double* y, Jacobian& J) {
  J.fill(0.0);
  const auto valve =
      evaluate_procedures(y, [&](ProcedureCall& call) { return procedure_rows(call, y, J); });
  if (!valve) return 1;
  const auto [ph, pb, drive] = *valve;
  const double root = std::sqrt(drive);
  const double cv = p_.valve_coefficient;

  // cj scales the derivatives taken through yp, so it appears only in rows with a yp term. Plain
  // assignment works from here on because no procedure writes these rows.
  at(J, kPh, kPh) = p_.header_capacity * cj + p_.compressor_flow / p_.compressor_pressure;
  at(J, kPh, kFv) = 1.0;

  at(J, kPb, kPb) = p_.bed_capacity * cj;
  at(J, kPb, kQ) = p_.adsorbent_mass * cj;
  at(J, kPb, kFv) = -1.0;

  at(J, kQ, kQ) = cj + p_.uptake_rate;
  at(J, kQ, kPb) = -p_.uptake_rate * equilibrium_slope(pb);

  const double ki = p_.gain / p_.integral_time / p_.span;
  at(J, kI, kI) = cj;
  at(J, kI, kPsp) = -ki;
  at(J, kI, kPb) = ki;
  at(J, kI, kU) = -1.0 / p_.tracking_time;
  at(J, kI, kV) = 1.0 / p_.tracking_time;

  at(J, kFv, kFv) = 1.0;
  at(J, kFv, kChar) = -cv * root;
  at(J, kFv, kPh) = -cv * y[kChar] * ph / root;
  at(J, kFv, kPb) = cv * y[kChar] * pb / root;

  const double kp = p_.gain / p_.span;
  at(J, kV, kV) = 1.0;
  at(J, kV, kPsp) = -kp;
  at(J, kV, kPb) = kp;
  at(J, kV, kI) = -1.0;

  const double tau = ramp_fraction(t);
  const double k = y[kK];
  at(J, kPr, kPr) = 1.0;
  at(J, kPr, kPf) = -(1 - std::pow(k, tau));
  // At fraction 0 the reference does not depend on K. Halfway, with Pf = 7 and K = 0.5, the entry
  // is 6 * 0.5 * 0.5^-0.5 = 4.24.
  at(J, kPr, kK) = tau > 0 ? (y[kPf] - p_.start_pressure) * tau * std::pow(k, tau - 1) : 0.0;
  return 0;
}

void PressureStep::accept(const double* y) {
  std::copy(y, y + kUnknowns, settled_.begin());
}

// Counts value and derivative calls alike, failed ones included.
long PressureStep::library_calls() const {
  long total = 0;
  for (const ProcedureCall& call : calls_) total += call.calls();
  return total;
}

}  // namespace example
