// Particle-to-fluid and wall heat-transfer coefficients.
//
// Both procedures do their work themselves: they read only the first seven arguments, count
// offsets from 0, compute on every call whatever the call type, write no derivative and set
// `status` to 1. Every step below is one rounded operation in the order written, so results are
// reproducible to the bit; no input is tested, and a zero divisor or a negative base gives an
// infinite or not-a-number coefficient in the usual floating-point way.
#include <cmath>

#include "frame.h"

namespace {

// Gas constant in kJ/(mol K), added to the heat capacity in both flow groups.
constexpr double kGasConstant = 0.00831433;

// Input k (counted from 1) of an eight-input correlation.
struct Inputs {
  const su55::Frame& frame;
  double operator()(int k) const { return *frame.input(k); }
};

double particle_coefficient(const Inputs& x) {
  double re = ((((x(4) + x(4)) * x(3)) * x(1)) * x(2)) / (x(6) * x(5));
  if (0.0 > re) re = re * -1.0;
  const double pr = ((x(7) + kGasConstant) * x(6)) / x(8);
  // Laminar term: 0.664 times the root of Pr Re.
  const double laminar = std::sqrt(pr * re + 1e-10) * 0.664;
  // Turbulent term over Re^0.8 + 2.443 (Pr^(2/3) - 1); 0.6666666666666666 is the double nearest
  // to 2/3.
  const double turbulent = ((std::pow(re, 1.6) * 0.037) * pr) /
                           (((std::pow(pr, 0.6666666666666666) - 1.0) * 2.443) + std::pow(re, 0.8));
  const double nusselt = std::sqrt((turbulent * turbulent + laminar * laminar) + 1e-10) + 2.0;
  return (nusselt * x(8)) / (x(3) + x(3));
}

// Input 2 is not read.
double wall_coefficient(const Inputs& x) {
  const double length = x(3) * 2.3;
  double group = (((length * x(6)) * x(1)) * (x(7) + kGasConstant)) / x(8);
  if (0.0 > group) group = group * -1.0;
  double clamped = group;
  if (10.0 > group) {
    clamped = 10.0;
  } else if (10000.0 < group) {
    clamped = 10000.0;
  }
  const double numerator = ((clamped * 0.0477) - ((clamped * 2e-06) * clamped)) + 22.11;
  const double denominator = (((x(4) * 12.0) / x(5)) / clamped) + 1.0;
  return ((numerator / denominator) * x(8)) / length;
}

}  // namespace

extern "C" {

SU55_API void PESTHTC(SU55_PROCEDURE_PARAMETERS) {
  const su55::Frame f{su55::Origin::kZero, SU55_PROCEDURE_ARGUMENTS};
  *f.output(1) = particle_coefficient(Inputs{f});
  *f.status() = su55::kStatusSuccess;
}

SU55_API void PESTHW(SU55_PROCEDURE_PARAMETERS) {
  const su55::Frame f{su55::Origin::kZero, SU55_PROCEDURE_ARGUMENTS};
  *f.output(1) = wall_coefficient(Inputs{f});
  *f.status() = su55::kStatusSuccess;
}

}  // extern "C"
