// The heat-transfer correlations behind PESTHTC and PESTHW. The library fixes no unit system: the
// inputs need only be consistent, except that the rows' gas constant R, in kJ/(mol K), is added to
// the molar heat capacity at constant volume to form that at constant pressure. No input is tested;
// a zero divisor or a negative base gives an infinite or not-a-number coefficient in the usual
// floating-point way.
#ifndef SU55_CORRELATIONS_HEAT_TRANSFER_H
#define SU55_CORRELATIONS_HEAT_TRANSFER_H

namespace su55 {

// Particle-to-fluid coefficient from the single-sphere Nusselt correlation
// Nu = 2 + sqrt(laminar^2 + turbulent^2) in the particle Reynolds number
// Re = |2 particle_radius velocity density flux_factor / flux_divisor| / viscosity and the Prandtl
// number Pr = (heat_capacity + R) viscosity / thermal_conductivity; h = Nu k / (2 particle_radius).
double particle_heat_transfer(const double& velocity, const double& density,
                              const double& particle_radius, const double& flux_factor,
                              const double& flux_divisor, const double& viscosity,
                              const double& heat_capacity,
                              const double& thermal_conductivity) noexcept;

// Wall coefficient from a quadratic correlation in the flow group
// P = |L density velocity (heat_capacity + R)| / thermal_conductivity with L = 2.3 length, clamped
// to 10 .. 10000, with the correction 12 correction_numerator / correction_denominator / P in its
// denominator; hw = Nu k / L.
double wall_heat_transfer(const double& velocity, const double& length,
                          const double& correction_numerator, const double& correction_denominator,
                          const double& density, const double& heat_capacity,
                          const double& thermal_conductivity) noexcept;

}  // namespace su55

#endif  // SU55_CORRELATIONS_HEAT_TRANSFER_H
