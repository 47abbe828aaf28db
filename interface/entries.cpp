// The exported entry routines of the SU55IF_ procedures: each is one row of the kernel-argument
// table, the kernel's arguments in the kernel's order, unpacked by a Frame. Each argument is
// found by the name its procedure's catalogue row gives it, and the offsets' origin is the row's.
//
// The kernels' headers are found on this layer's include path: the tear kernels, the process model
// kernels, the controller kernels and the heat-transfer correlations, each a layer of its own.
#include "fraction.h"
#include "frame.h"
#include "heat_transfer.h"
#include "procedure_catalogue.h"
#include "ramp.h"
#include "setpoint.h"
#include "simulation_info.h"
#include "spline.h"
#include "step_delay.h"
#include "tear.h"

namespace {

namespace catalogue = su55::catalogue;

// An entry routine's view of its catalogue row: argument positions by name, counted from 1; a
// name the row lacks does not compile.
struct Row {
  // A reference, not a copy: the rows below are constexpr, so what it refers to must have static
  // storage.
  const catalogue::ProcedureSpec& spec;
  // Being consteval, the name lookup is finished at compile time and the call site holds a plain
  // number k, which Frame::input turns into element k - 1 of the input offsets.
  consteval int in(std::string_view name) const { return catalogue::input(spec, name); }
  // Output positions index the output offsets, a separate array. Both lookups return a plain int,
  // so a result of `in` handed to Frame::output would compile and pick an unrelated offset; keep
  // `in` with `input` and `out` with `output`.
  consteval int out(std::string_view name) const { return catalogue::output(spec, name); }
  consteval su55::Origin origin() const {
    // An origin of 0 in the row selects kZero and any other number selects kOne. For an offset of
    // 3 the frame then addresses element 3 under kZero and element 2 under kOne.
    return spec.origin == 0 ? su55::Origin::kZero : su55::Origin::kOne;
  }
};

// One constant for each entry routine below. The routines differ only in the row they bind and the
// kernel they call, so the row named here decides which names compile there and how offsets are
// counted.
constexpr Row kTearScalar{catalogue::row("SU55IF_TEARSCALAR")};
constexpr Row kTearVector{catalogue::row("SU55IF_TEARVECTOR1D")};
constexpr Row kKr{catalogue::row("SU55IF_KRCALC")};
constexpr Row kKr1{catalogue::row("SU55IF_KR1CALC")};
constexpr Row kKr2{catalogue::row("SU55IF_KR2CALC")};
constexpr Row kSpline{catalogue::row("SU55IF_CBCSPLN")};
constexpr Row kFraction{catalogue::row("SU55IF_FRACCALC")};
constexpr Row kDelay{catalogue::row("SU55IF_ATDLY")};
constexpr Row kSimInfo{catalogue::row("SU55IF_SIMINFO")};
constexpr Row kRunMode{catalogue::row("SU55IF_SPRMOD")};
constexpr Row kLimit{catalogue::row("SU55IF_SPLIM")};
constexpr Row kSwitch{catalogue::row("SU55IF_SPMANW")};
constexpr Row kBand{catalogue::row("SU55IF_SPDBAND")};
constexpr Row kParticle{catalogue::row("PESTHTC")};
constexpr Row kWall{catalogue::row("PESTHW")};

}  // namespace

extern "C" {

// Tear procedures.

SU55_API void SU55IF_TEARSCALAR(SU55_PROCEDURE_PARAMETERS) {
  // The reference is bound to a constexpr object, so it can itself be used in constant
  // expressions; the consteval members could not be called through a reference bound to a run-time
  // Row.
  const Row& r = kTearScalar;
  // The origin has to be passed: the frame's other constructor takes the fourteen arguments alone
  // and assumes offsets counted from 1, whatever the row says.
  su55::Frame f{r.origin(), SU55_PROCEDURE_ARGUMENTS};
  // The dimensions and the call type are temporaries that convert to addresses. They must stay
  // inside this call expression, because a pointer taken from one in an earlier statement would
  // dangle before the kernel ran.
  SU55_TEARSCALAR(f.input(r.in("x")), f.output(r.out("y")), f.status(), f.derivatives(),
                  f.derivative_rows(), f.derivative_columns(), f.call_type());
}

SU55_API void SU55IF_TEARVECTOR1D(SU55_PROCEDURE_PARAMETERS) {
  const Row& r = kTearVector;
  su55::Frame f{r.origin(), SU55_PROCEDURE_ARGUMENTS};
  // Both size arrays are passed from their first entry and are the host's own cells, unlike the
  // derivative dimensions and the call type, which are copies.
  SU55_TEARVECTOR1D(f.input(r.in("x")), f.input_sizes(), f.output(r.out("y")), f.output_sizes(),
                    f.status(), f.derivatives(), f.derivative_rows(), f.derivative_columns(),
                    f.call_type());
}

// Process model procedures.

SU55_API void SU55IF_KRCALC(SU55_PROCEDURE_PARAMETERS) {
  const Row& r = kKr;
  su55::Frame f{r.origin(), SU55_PROCEDURE_ARGUMENTS};
  SU55_KRCALC(f.input(r.in("Pstart")), f.input(r.in("Pend")), f.input(r.in("Pbound")),
              f.input(r.in("stage")), f.output(r.out("K")), f.status(), f.derivatives(),
              f.derivative_rows(), f.derivative_columns(), f.call_type());
}

SU55_API void SU55IF_KR1CALC(SU55_PROCEDURE_PARAMETERS) {
  const Row& r = kKr1;
  su55::Frame f{r.origin(), SU55_PROCEDURE_ARGUMENTS};
  SU55_KR1CALC(f.input(r.in("Pstart")), f.input(r.in("Pend")), f.input(r.in("Pbound")),
               f.input(r.in("stage")), f.output(r.out("K")), f.status(), f.derivatives(),
               f.derivative_rows(), f.derivative_columns(), f.call_type());
}

SU55_API void SU55IF_KR2CALC(SU55_PROCEDURE_PARAMETERS) {
  const Row& r = kKr2;
  su55::Frame f{r.origin(), SU55_PROCEDURE_ARGUMENTS};
  // The fourth input is "shape" here and "stage" in the two routines above. The argument lists
  // otherwise match in order, so a kernel call copied between these routines needs its names
  // checked against its own row.
  SU55_KR2CALC(f.input(r.in("Pstart")), f.input(r.in("Pend")), f.input(r.in("Pbound")),
               f.input(r.in("shape")), f.output(r.out("K")), f.status(), f.derivatives(),
               f.derivative_rows(), f.derivative_columns(), f.call_type());
}

SU55_API void SU55IF_CBCSPLN(SU55_PROCEDURE_PARAMETERS) {
  const Row& r = kSpline;
  su55::Frame f{r.origin(), SU55_PROCEDURE_ARGUMENTS};
  // Each table column is followed by the address of its own size entry, found by the same name: an
  // argument at position 2 has its size in element 1 of the input sizes.
  SU55_CBCSPLN(f.input(r.in("x")), f.input_size(r.in("x")), f.input(r.in("y")),
               f.input_size(r.in("y")), f.input(r.in("q")), f.output(r.out("value")), f.status(),
               f.derivatives(), f.derivative_rows(), f.derivative_columns(), f.call_type());
}

SU55_API void SU55IF_FRACCALC(SU55_PROCEDURE_PARAMETERS) {
  const Row& r = kFraction;
  su55::Frame f{r.origin(), SU55_PROCEDURE_ARGUMENTS};
  // No call type and no derivative arguments are handed over, so this kernel is called the same
  // way on every kind of call.
  SU55_FRACCALC(f.input(r.in("x")), f.input_sizes(), f.output(r.out("y")), f.output_sizes(),
                f.status());
}

SU55_API void SU55IF_ATDLY(SU55_PROCEDURE_PARAMETERS) {
  const Row& r = kDelay;
  su55::Frame f{r.origin(), SU55_PROCEDURE_ARGUMENTS};
  // The workspace is the host's own memory, so whatever the kernel stores there lands with the
  // host; only its size is passed as a copy.
  SU55_ATDLY(f.input(r.in("clock")), f.input(r.in("switch")), f.output(r.out("delay")), f.status(),
             f.workspace(), f.workspace_size(), f.derivatives(), f.derivative_rows(),
             f.derivative_columns(), f.call_type());
}

SU55_API void SU55IF_SIMINFO(SU55_PROCEDURE_PARAMETERS) {
  const Row& r = kSimInfo;
  su55::Frame f{r.origin(), SU55_PROCEDURE_ARGUMENTS};
  // There are no inputs to unpack, so the input offsets are not read on this path.
  SU55_SIMINFO(f.output(r.out("CommInt")), f.output(r.out("IntInt")), f.status(), f.workspace(),
               f.workspace_size());
}

SU55_API void SU55IF_SPRMOD(SU55_PROCEDURE_PARAMETERS) {
  const Row& r = kRunMode;
  su55::Frame f{r.origin(), SU55_PROCEDURE_ARGUMENTS};
  SU55_SPRMOD(f.output(r.out("run_mode")), f.status());
}

// Controller set-point procedures.

SU55_API void SU55IF_SPLIM(SU55_PROCEDURE_PARAMETERS) {
  const Row& r = kLimit;
  su55::Frame f{r.origin(), SU55_PROCEDURE_ARGUMENTS};
  // This is the one routine here that unpacks the eighth argument, and the frame dereferences it
  // to make the copy, so its address must be readable.
  SU55_SPLIM(f.input(r.in("v")), f.input(r.in("lo")), f.input(r.in("hi")), f.output(r.out("y")),
             f.status(), f.reserved(), f.derivatives(), f.derivative_rows(), f.derivative_columns(),
             f.call_type());
}

SU55_API void SU55IF_SPMANW(SU55_PROCEDURE_PARAMETERS) {
  const Row& r = kSwitch;
  su55::Frame f{r.origin(), SU55_PROCEDURE_ARGUMENTS};
  // One length serves all three texts. The lengths travel by value at the very end of the kernel's
  // list, after the call type, one for each text argument.
  constexpr std::size_t text = catalogue::kTextCharacters;
  // A text input is the address of a REAL viewed as characters, so each text starts on an
  // eight-byte step from the start of the inputs. The third text, "action", comes after the
  // numeric inputs.
  SU55_SPMANW(f.text_input(r.in("clamp")), f.text_input(r.in("tracking")), f.input(r.in("mode")),
              f.input(r.in("offset_term")), f.input(r.in("value0")), f.input(r.in("value1")),
              f.input(r.in("second1")), f.input(r.in("second0a")), f.input(r.in("second0b")),
              f.input(r.in("selector")), f.input(r.in("signed_term")), f.text_input(r.in("action")),
              f.output(r.out("offset")), f.output(r.out("value")), f.output(r.out("second")),
              f.status(), f.workspace(), f.workspace_size(), f.call_type(), text, text, text);
}

SU55_API void SU55IF_SPDBAND(SU55_PROCEDURE_PARAMETERS) {
  const Row& r = kBand;
  su55::Frame f{r.origin(), SU55_PROCEDURE_ARGUMENTS};
  // The kernel receives the call type but no derivative matrix.
  SU55_SPDBAND(f.input(r.in("v")), f.input(r.in("a")), f.input(r.in("p")), f.input(r.in("q")),
               f.input(r.in("x")), f.output(r.out("y")), f.status(), f.workspace(),
               f.workspace_size(), f.call_type());
}

// Heat-transfer correlations: offsets counted from 0 (as their rows say), the first seven
// arguments only, the row's status on every call whatever the call type.

SU55_API void PESTHTC(SU55_PROCEDURE_PARAMETERS) {
  const Row& r = kParticle;
  // Building the frame only stores addresses. Asking it for a dimension, the workspace size or the
  // call type would dereference an argument past the seventh, which callers of this routine need
  // not supply. With the origin at 0, an offset of 0 addresses the first input value.
  const su55::Frame f{r.origin(), SU55_PROCEDURE_ARGUMENTS};
  *f.output(r.out("h")) = su55::particle_heat_transfer(
      *f.input(r.in("velocity")), *f.input(r.in("density")), *f.input(r.in("particle_radius")),
      *f.input(r.in("flux_factor")), *f.input(r.in("flux_divisor")), *f.input(r.in("viscosity")),
      *f.input(r.in("heat_capacity")), *f.input(r.in("thermal_conductivity")));
  *f.status() = *r.spec.status_every_call;
}

// Input "unused" is not read: its offset may hold anything.
SU55_API void PESTHW(SU55_PROCEDURE_PARAMETERS) {
  // Inputs are fetched by name, so the skipped one needs no placeholder in the call and its offset
  // is never looked up.
  const Row& r = kWall;
  const su55::Frame f{r.origin(), SU55_PROCEDURE_ARGUMENTS};
  *f.output(r.out("hw")) = su55::wall_heat_transfer(
      *f.input(r.in("velocity")), *f.input(r.in("length")), *f.input(r.in("correction_numerator")),
      *f.input(r.in("correction_denominator")), *f.input(r.in("density")),
      *f.input(r.in("heat_capacity")), *f.input(r.in("thermal_conductivity")));
  *f.status() = *r.spec.status_every_call;
}

}  // extern "C"
