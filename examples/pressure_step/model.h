// A packed bed pressurised from a feed header through a control valve.
//
// A compressor fills the feed header; a control valve lets gas from the header into the bed,
// where part of it is adsorbed (Langmuir isotherm, linear driving force). The bed pressure
// follows a set-point that ramps from the bed's start pressure toward the step's end pressure
// with the library's ramp coefficient, seen against the header pressure (the feed pressure of
// the step); a limiter caps the set-point at the bed's pressure rating. A PI controller with
// back-calculation moves the valve, whose position is limited to [0, 1] and whose flow
// characteristic is looked up in a spline table.
//
// Unknowns (differential: Ph, Pb, q, I; the rest algebraic):
//   Ph   header pressure [bar]        Ch dPh/dt = Fc(Ph) - Fv
//   Pb   bed pressure [bar]           Cb dPb/dt + m dq/dt = Fv
//   q    adsorbed loading [mol/kg]    dq/dt = kL (q*(Pb) - q)
//   I    controller integral [-]      dI/dt = Kc/Ti e + (u - v)/Tt,  e = (Psp - Pb)/span
//   Fv   valve flow [mol/s]           Fv = Cv f sqrt(Ph^2 - Pb^2)
//   f    valve characteristic [-]     f = SU55IF_CBCSPLN(table, u)
//   u    valve position [-]           u = SU55IF_SPLIM(v, 0, 1)
//   v    controller output [-]        v = Kc e + I
//   Psp  bed pressure set-point [bar] Psp = SU55IF_SPLIM(Pr, Plow, Prating)
//   Pr   ramp reference [bar]         Pr = Pf - (Pf - Pstart) K^tau,  tau = min(t / tstep, 1)
//   K    ramp coefficient [-]         K = SU55IF_KRCALC(Pstart, Pend, Pf, stage)
//   Pf   feed pressure [bar]          Pf = SU55IF_TEARSCALAR(Ph)
//
// At tau = 1 the reference reaches Pend whatever the feed pressure: K is the ratio of the end
// and start driving forces (Pend - Pf) / (Pstart - Pf).
#ifndef SU55_EXAMPLES_MODEL_H
#define SU55_EXAMPLES_MODEL_H

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "procedure_call.h"

namespace example {

enum Unknown : int { kPh, kPb, kQ, kI, kFv, kChar, kU, kV, kPsp, kPr, kK, kPf, kUnknowns };

// Each unknown's symbol, unit and meaning, in the order of Unknown, as the trajectory labels them.
struct UnknownLabel {
  const char* symbol;
  const char* unit;
  const char* meaning;
};
inline constexpr std::array<UnknownLabel, kUnknowns> kUnknownLabels = {{
    {"Ph", "bar", "header pressure"},
    {"Pb", "bar", "bed pressure"},
    {"q", "mol/kg", "adsorbed loading"},
    {"I", "-", "controller integral"},
    {"Fv", "mol/s", "valve flow"},
    {"f", "-", "valve characteristic at u (SU55IF_CBCSPLN)"},
    {"u", "-", "valve position, v limited to [0, 1] (SU55IF_SPLIM)"},
    {"v", "-", "controller output"},
    {"Psp", "bar", "bed pressure set-point, Pr limited to [Plow, Prating] (SU55IF_SPLIM)"},
    {"Pr", "bar", "ramp reference"},
    {"K", "-", "ramp coefficient (SU55IF_KRCALC)"},
    {"Pf", "bar", "feed pressure of the step, the tear variable of Ph (SU55IF_TEARSCALAR)"},
}};

// What the output cells hold when the host asks for derivatives.
enum class EntryValues {
  kSettled,  // each output's value at the last accepted step (what the library expects)
  kIterate,  // the solver's current iterate of the output unknown
  kZero,     // cleared to 0 before every call
};

struct Parameters {
  // Compressor and feed header.
  double compressor_flow = 4.0;      // Fc at zero header pressure [mol/s]
  double compressor_pressure = 7.0;  // header pressure at which Fc vanishes [bar]
  double header_capacity = 2.0;      // Ch [mol/bar]
  // Bed.
  double bed_capacity = 8.0;       // Cb, gas hold-up of the voids [mol/bar]
  double adsorbent_mass = 20.0;    // m [kg]
  double langmuir_capacity = 3.0;  // qs [mol/kg]
  double langmuir_affinity = 0.3;  // b [1/bar]
  double uptake_rate = 0.1;        // kL [1/s]
  // Valve.
  double valve_coefficient = 0.3;      // Cv [mol/s/bar]
  double characteristic_range = 20.0;  // R of the modified equal-percentage characteristic
  // Step and set-point.
  double start_pressure = 1.0;   // Pstart [bar]
  double end_pressure = 4.0;     // Pend [bar]
  double step_time = 60.0;       // tstep [s]
  double low_limit = 0.5;        // Plow [bar]
  double pressure_rating = 3.6;  // Prating [bar]
  double stage = 1.0;
  // Controller.
  double gain = 3.0;            // Kc [1/bar of span]
  double integral_time = 10.0;  // Ti [s]
  double tracking_time = 2.0;   // Tt [s]
  double span = 1.0;            // [bar]
};

// One dense Jacobian, column-major with leading dimension kUnknowns.
using Jacobian = std::array<double, kUnknowns * kUnknowns>;

class PressureStep {
 public:
  explicit PressureStep(const Parameters& p, EntryValues entry = EntryValues::kSettled);

  // The consistent state at t = 0: the valve closed, the bed at its start pressure in
  // equilibrium with the adsorbent, the header at the compressor's shut-off pressure.
  void initial_state(double* y, double* yp) const;

  // F(t, y, y') into r. Returns 0, or 1 when the point cannot be evaluated (a procedure reported
  // status 2 or 4, or the point lies outside the model's domain): a recoverable failure, so the
  // solver retries with a smaller step.
  int residual(double t, const double* y, const double* yp, double* r);

  // dF/dy + cj dF/dy' into J, the procedure rows from the library's derivatives (call type 3).
  int jacobian(double t, double cj, const double* y, Jacobian& J);

  // Settles the output values after an accepted step: the entry values of later derivative calls.
  void accept(const double* y);

  long library_calls() const;
  int failed_calls() const { return failed_calls_; }
  const MessageLog& messages() const { return log_; }
  MessageLog& messages() { return log_; }

 private:
  double ramp_fraction(double t) const;
  double equilibrium_loading(double pressure) const;
  double equilibrium_slope(double pressure) const;
  std::int64_t procedure_values(ProcedureCall& call, const double* y, double* r);
  std::int64_t procedure_rows(ProcedureCall& call, const double* y, Jacobian& J);

  // The pressures on either side of the valve and its drive Ph^2 - Pb^2.
  struct ValvePressures {
    double ph;
    double pb;
    double drive;
  };
  // Makes every procedure call with `evaluate` (all of them, even after one fails, so that every
  // procedure row is written), then checks the point against the model's domain. Returns the
  // valve's pressures, or nothing when a call failed (counted in failed_calls()) or the point
  // lies outside the domain.
  template <class Evaluate>
  std::optional<ValvePressures> evaluate_procedures(const double* y, Evaluate evaluate);

  Parameters p_;
  EntryValues entry_;
  MessageLog log_;
  std::vector<ProcedureCall> calls_;
  std::array<double, kUnknowns> settled_{};
  int failed_calls_ = 0;
};

// The valve characteristic's table: positions from -0.1 to 1.1 in steps of 0.1. The margin
// beyond [0, 1] keeps a Newton iterate that overshoots a fully open or closed valve inside the
// table, where the spline's derivative exists.
std::vector<double> characteristic_positions();
std::vector<double> characteristic_values(double range);

}  // namespace example

#endif  // SU55_EXAMPLES_MODEL_H
