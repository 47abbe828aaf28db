// Particle-to-fluid and wall heat-transfer coefficients.
//
// Every step below is one rounded operation in the order written (the file is compiled without
// multiply-add contraction), so results are reproducible to the bit.
#include "heat_transfer.h"

#include <cmath>

#include "procedure_catalogue.h"

namespace {

namespace catalogue = su55::catalogue;
constexpr const catalogue::ProcedureSpec& kParticle = catalogue::row("PESTHTC");
constexpr const catalogue::ProcedureSpec& kWall = catalogue::row("PESTHW");

// The gas constant of each row, added to the heat capacity at constant volume in its group: the
// heat capacity at constant pressure.
constexpr double kParticleGasConstant = catalogue::constant(kParticle, "R");
constexpr double kWallGasConstant = catalogue::constant(kWall, "R");
// Keeps each square root's argument off zero.
constexpr double kRootOffset = 1e-10;

// The particle correlation: Nu = 2 + sqrt(laminar^2 + turbulent^2 + offset) with
// laminar = 0.664 sqrt(Pr Re + offset) and
// turbulent = 0.037 Re^1.6 Pr / (Re^0.8 + 2.443 (Pr^(2/3) - 1)).
constexpr double kStillFluidNusselt = 2.0;  // a sphere in still fluid
constexpr double kLaminarFactor = 0.664;
constexpr double kTurbulentFactor = 0.037;
constexpr double kTurbulentReynoldsPower = 1.6;
constexpr double kDenominatorReynoldsPower = 0.8;
constexpr double kDenominatorFactor = 2.443;
constexpr double kPrandtlPower = 0.6666666666666666;  // the double nearest to 2/3

// The wall correlation: Nu = (22.11 + 0.0477 P - 2e-06 P^2) / (1 + 12 numerator / denominator / P)
// over the flow group P clamped to its range in the row, with the length 2.3 times the input
// length.
constexpr double kLengthFactor = 2.3;
constexpr catalogue::Range kGroupRange = catalogue::group(kWall, "P").range;
constexpr double kGroupMin = *kGroupRange.min;
constexpr double kGroupMax = *kGroupRange.max;
constexpr double kConstantTerm = 22.11;
constexpr double kLinearFactor = 0.0477;
constexpr double kQuadraticFactor = 2e-06;
constexpr double kCorrectionFactor = 12.0;

}  // namespace

namespace su55 {

double particle_heat_transfer(const double& velocity, const double& density,
                              const double& particle_radius, const double& flux_factor,
                              const double& flux_divisor, const double& viscosity,
                              const double& heat_capacity,
                              const double& thermal_conductivity) noexcept {
  double reynolds = ((((flux_factor + flux_factor) * particle_radius) * velocity) * density) /
                    (viscosity * flux_divisor);
  if (0.0 > reynolds) reynolds = reynolds * -1.0;  // the sign of the flow plays no part
  const double prandtl =
      ((heat_capacity + kParticleGasConstant) * viscosity) / thermal_conductivity;
  const double laminar = std::sqrt(prandtl * reynolds + kRootOffset) * kLaminarFactor;
  const double turbulent =
      ((std::pow(reynolds, kTurbulentReynoldsPower) * kTurbulentFactor) * prandtl) /
      (((std::pow(prandtl, kPrandtlPower) - 1.0) * kDenominatorFactor) +
       std::pow(reynolds, kDenominatorReynoldsPower));
  const double nusselt =
      std::sqrt((turbulent * turbulent + laminar * laminar) + kRootOffset) + kStillFluidNusselt;
  return (nusselt * thermal_conductivity) / (particle_radius + particle_radius);
}

double wall_heat_transfer(const double& velocity, const double& length,
                          const double& correction_numerator, const double& correction_denominator,
                          const double& density, const double& heat_capacity,
                          const double& thermal_conductivity) noexcept {
  const double wall_length = length * kLengthFactor;
  double group = (((wall_length * density) * velocity) * (heat_capacity + kWallGasConstant)) /
                 thermal_conductivity;
  if (0.0 > group) group = group * -1.0;  // the sign of the flow plays no part
  double clamped = group;
  if (kGroupMin > group) {
    clamped = kGroupMin;
  } else if (kGroupMax < group) {
    clamped = kGroupMax;
  }
  const double numerator =
      ((clamped * kLinearFactor) - ((clamped * kQuadraticFactor) * clamped)) + kConstantTerm;
  const double denominator =
      (((correction_numerator * kCorrectionFactor) / correction_denominator) / clamped) + 1.0;
  return ((numerator / denominator) * thermal_conductivity) / wall_length;
}

}  // namespace su55
