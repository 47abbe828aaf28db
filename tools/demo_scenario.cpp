// The built-in scenario of `su55 demo`: one packed-bed column through a pressure-swing cycle of
// four 10 s stages (pressurisation, feed, blowdown, purge), sampled every 2 s. The purge stage's
// ramp is deliberately mis-specified (its feed/product pressure equals the bed pressure), so the
// ramp coefficient falls back to 1 with a warning. The heat-transfer correlations take air near
// 300 K at about 1.7 bar in the catalogue's molar units: 69 mol/m3, a viscosity of 1.85e-5 Pa s
// over 0.029 kg/mol, a heat capacity at constant volume of 20.8 J/(mol K) (the correlations add
// the gas constant) and a conductivity of 0.0262 W/(m K); with the valve's flow as the velocity,
// Re (26 to 210), Pr (0.709) and the wall's flow group (700 to 5700) lie within the ranges the
// catalogue gives.
#include "commands.h"

namespace su55::tool {

const char* demo_scenario_text() {
  return R"json({
  "title": "Pressure-swing cycle of one packed-bed column: pressurisation 0-10 s, feed 10-20 s, blowdown 20-30 s, purge 30-40 s",
  "time": {"start": 0, "step": 2, "steps": 21, "unit": "s"},
  "host": {"run_mode": 1, "reset": 0},
  "instances": [
    {"name": "info", "procedure": "SU55IF_SIMINFO"},
    {"name": "mode", "procedure": "SU55IF_SPRMOD"},
    {"name": "bed", "procedure": "SU55IF_TEARSCALAR",
     "inputs": {"x": {"linear": [[0, 1.2], [10, 5.0], [20, 5.0], [30, 1.2], [40, 1.2]]}}},
    {"name": "ramp", "procedure": "SU55IF_KRCALC", "call_type": 4, "at": [0, 10, 20, 30, 40],
     "inputs": {
       "Pstart": {"step": [[0, 1.2], [10, 5.0], [20, 5.0], [30, 1.2], [40, 1.2]]},
       "Pend":   {"step": [[0, 5.0], [10, 5.0], [20, 1.2], [30, 1.2], [40, 5.0]]},
       "Pbound": {"step": [[0, 5.5], [10, 5.5], [20, 1.0], [30, 1.2], [40, 5.5]]},
       "stage":  {"step": [[0, 1], [10, 2], [20, 3], [30, 4], [40, 1]]}}},
    {"name": "ramp1", "procedure": "SU55IF_KR1CALC", "call_type": 4, "at": [0, 10, 20, 30, 40],
     "inputs": {
       "Pstart": {"step": [[0, 1.2], [10, 5.0], [20, 5.0], [30, 1.2], [40, 1.2]]},
       "Pend":   {"step": [[0, 5.0], [10, 5.0], [20, 1.2], [30, 1.2], [40, 5.0]]},
       "Pbound": {"step": [[0, 5.5], [10, 5.5], [20, 1.0], [30, 1.2], [40, 5.5]]},
       "stage":  {"step": [[0, 1], [10, 2], [20, 3], [30, 4], [40, 1]]}}},
    {"name": "ramp2", "procedure": "SU55IF_KR2CALC", "call_type": 4, "at": [0, 10, 20, 30, 40],
     "inputs": {
       "Pstart": {"step": [[0, 1.2], [10, 5.0], [20, 5.0], [30, 1.2], [40, 1.2]]},
       "Pend":   {"step": [[0, 5.0], [10, 5.0], [20, 1.2], [30, 1.2], [40, 5.0]]},
       "Pbound": {"step": [[0, 5.5], [10, 5.5], [20, 1.0], [30, 1.2], [40, 5.5]]},
       "shape":  40}},
    {"name": "valve", "procedure": "SU55IF_CBCSPLN",
     "inputs": {"x": [0, 20, 40, 60, 80, 100], "y": [0, 0.08, 0.25, 0.5, 0.78, 1.0],
                "q": {"linear": [[0, 30], [10, 30], [12, 70], [20, 70], [22, 50], [30, 50],
                                 [32, 20], [40, 20]]}}},
    {"name": "feed", "procedure": "SU55IF_FRACCALC", "inputs": {"x": [78.0, 21.0, 1.2]}},
    {"name": "purge", "procedure": "SU55IF_TEARVECTOR1D", "inputs": {"x": {"output": "feed.y"}}},
    {"name": "cycle", "procedure": "SU55IF_ATDLY", "call_type": 4,
     "inputs": {"clock": "time", "switch": {"step": [[0, 0], [10, 1], [20, 0]]}}},
    {"name": "limiter", "procedure": "SU55IF_SPLIM", "call_type": 4,
     "inputs": {"v": {"linear": [[0, 1.0], [10, 6.0], [20, 6.0], [30, 0.8], [40, 0.8]]},
                "lo": 1.2, "hi": 5.5}},
    {"name": "manual", "procedure": "SU55IF_SPMANW",
     "inputs": {"clamp": "Yes", "tracking": "Yes", "mode": {"step": [[0, 0], [6, 1]]},
                "offset_term": 0, "value0": 3.0, "value1": {"output": "limiter.y"},
                "second1": 0.5, "second0a": 0.2, "second0b": 0.3, "selector": 0,
                "signed_term": 0.1, "action": "Direct"}},
    {"name": "band", "procedure": "SU55IF_SPDBAND", "call_type": {"step": [[0, 1], [2, 0]]},
     "inputs": {"v": {"output": "manual.value"}, "a": 5.0, "p": 0.5, "q": 0.5,
                "x": {"output": "bed.y"}}},
    {"name": "particle", "procedure": "PESTHTC",
     "inputs": {"velocity": {"output": "valve.value"}, "density": 69, "particle_radius": 0.0015,
                "flux_factor": 1, "flux_divisor": 1, "viscosity": 6.38e-4,
                "heat_capacity": 0.0208, "thermal_conductivity": 2.62e-5}},
    {"name": "wall", "procedure": "PESTHW",
     "inputs": {"velocity": {"output": "valve.value"}, "unused": 0, "length": 0.05,
                "correction_numerator": 1, "correction_denominator": 1, "density": 69,
                "heat_capacity": 0.0208, "thermal_conductivity": 2.62e-5}}
  ],
  "columns": [
    {"label": "P", "value": "bed.y"},
    {"label": "K", "value": "ramp.K"},
    {"label": "st", "value": "ramp.status"},
    {"label": "K1st", "value": "ramp1.status"},
    {"label": "K2", "value": "ramp2.K"},
    {"label": "flow", "value": "valve.value"},
    {"label": "yN2", "value": "purge.y[1]"},
    {"label": "delay", "value": "cycle.delay"},
    {"label": "SPlim", "value": "limiter.y"},
    {"label": "SPman", "value": "manual.value"},
    {"label": "SPband", "value": "band.y"},
    {"label": "h", "value": "particle.h"},
    {"label": "hw", "value": "wall.hw"},
    {"label": "dt", "value": "info.IntInt"},
    {"label": "mode", "value": "mode.run_mode"}
  ]
}
)json";
}

}  // namespace su55::tool
