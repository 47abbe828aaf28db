// A packed-bed pressure step integrated with IDA, the library's procedures inside the DAE.
//
// Runs the model with the library's derivatives (call type 3) in IDA's dense Jacobian, and again
// with IDA's own difference quotients, and once more with tight tolerances as a reference; prints
// IDA's statistics for each run and how far the runs lie apart. Two more runs show what happens
// when the host's output cells do not hold the settled values on a derivative call.
//
//   pressure_step           prints the table and the comparison
//   pressure_step --trajectory  also prints the solution every 5 s, each unknown with its unit
//   pressure_step --sweep   prints the convergence failures of each host for valve
//                           coefficients from 0.26 to 0.40
//   pressure_step --check   also fails (exit status 1) unless both Jacobians reach the end,
//                           agree with each other and with the reference within the
//                           tolerances, and over the sweep's models the library's
//                           derivatives need at most 1.5 times (plus 2) the convergence
//                           failures of the difference quotients
//   pressure_step --help    says all this
#include <ida/ida.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model.h"

namespace {

using example::EntryValues;
using example::kUnknowns;
using example::PressureStep;
using State = std::array<double, kUnknowns>;

constexpr double kEndTime = 150.0;
constexpr int kSamples = 151;  // every second from 0 to kEndTime

struct RunConfig {
  const char* label;
  bool library_jacobian;
  double rtol;
  double atol;
  EntryValues entry;
};

struct RunResult {
  bool reached_end = false;
  std::string failure;
  long steps = 0;
  long newton_iterations = 0;
  long convergence_failures = 0;
  long error_test_failures = 0;
  long jacobian_evaluations = 0;
  long residual_evaluations = 0;
  long jacobian_residual_evaluations = 0;
  long library_calls = 0;
  int messages = 0;
  int failed_calls = 0;
  double milliseconds = 0.0;
  std::vector<State> samples;
};

int residual(sunrealtype t, N_Vector y, N_Vector yp, N_Vector r, void* data) {
  return static_cast<PressureStep*>(data)->residual(t, N_VGetArrayPointer(y),
                                                    N_VGetArrayPointer(yp), N_VGetArrayPointer(r));
}

int jacobian(sunrealtype t, sunrealtype cj, N_Vector y, N_Vector /*yp*/, N_Vector /*r*/,
             SUNMatrix J, void* data, N_Vector, N_Vector, N_Vector) {
  example::Jacobian dense;
  const int result =
      static_cast<PressureStep*>(data)->jacobian(t, cj, N_VGetArrayPointer(y), dense);
  if (result != 0) return result;
  for (int j = 0; j < kUnknowns; ++j) {
    std::copy_n(dense.data() + j * kUnknowns, kUnknowns, SUNDenseMatrix_Column(J, j));
  }
  return 0;
}

double sample_time(int k) {
  return kEndTime * k / (kSamples - 1);
}

// Integrates from 0 to kEndTime one step at a time, so that the host settles the output values
// after every accepted step; samples the solution every second by IDA's interpolation.
RunResult run(const RunConfig& config, const example::Parameters& parameters = {}) {
  RunResult result;
  PressureStep model(parameters, config.entry);
  DLLInitializationData binding{1, 0, &model.messages(), nullptr, nullptr};
  KVInitialize(&binding);

  SUNContext context = nullptr;
  SUNContext_Create(nullptr, &context);
  N_Vector y = N_VNew_Serial(kUnknowns, context);
  N_Vector yp = N_VNew_Serial(kUnknowns, context);
  N_Vector sample = N_VNew_Serial(kUnknowns, context);
  SUNMatrix A = SUNDenseMatrix(kUnknowns, kUnknowns, context);
  SUNLinearSolver solver = SUNLinSol_Dense(y, A, context);
  void* ida = IDACreate(context);

  model.initial_state(N_VGetArrayPointer(y), N_VGetArrayPointer(yp));
  model.accept(N_VGetArrayPointer(y));
  IDAInit(ida, residual, 0.0, y, yp);
  IDASStolerances(ida, config.rtol, config.atol);
  IDASetUserData(ida, &model);
  IDASetLinearSolver(ida, solver, A);
  if (config.library_jacobian) IDASetJacFn(ida, jacobian);
  IDASetMaxNumSteps(ida, 100000);
  IDASetErrFile(ida, nullptr);
  // The ramp's time fraction stops growing at the end of the ramp: a kink the integrator should
  // meet at a step boundary.
  IDASetStopTime(ida, parameters.step_time);

  result.samples.push_back(State{});
  std::copy_n(N_VGetArrayPointer(y), kUnknowns, result.samples.back().begin());
  const auto start = std::chrono::steady_clock::now();
  double t = 0.0;
  int next = 1;
  while (t < kEndTime) {
    const int flag = IDASolve(ida, kEndTime, &t, y, yp, IDA_ONE_STEP);
    if (flag < 0) {
      char* name = IDAGetReturnFlagName(flag);  // allocated for the caller, who frees it
      result.failure = name;
      std::free(name);
      break;
    }
    model.accept(N_VGetArrayPointer(y));
    for (; next < kSamples && sample_time(next) <= t; ++next) {
      IDAGetDky(ida, sample_time(next), 0, sample);
      result.samples.push_back(State{});
      std::copy_n(N_VGetArrayPointer(sample), kUnknowns, result.samples.back().begin());
    }
    if (flag == IDA_TSTOP_RETURN && t < kEndTime) IDASetStopTime(ida, kEndTime);
  }
  result.milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  result.reached_end = t >= kEndTime && static_cast<int>(result.samples.size()) == kSamples;

  IDAGetNumSteps(ida, &result.steps);
  IDAGetNumNonlinSolvIters(ida, &result.newton_iterations);
  IDAGetNumNonlinSolvConvFails(ida, &result.convergence_failures);
  IDAGetNumErrTestFails(ida, &result.error_test_failures);
  IDAGetNumJacEvals(ida, &result.jacobian_evaluations);
  IDAGetNumResEvals(ida, &result.residual_evaluations);
  IDAGetNumLinResEvals(ida, &result.jacobian_residual_evaluations);
  result.library_calls = model.library_calls();
  result.messages = model.messages().messages();
  result.failed_calls = model.failed_calls();

  IDAFree(&ida);
  SUNLinSolFree(solver);
  SUNMatDestroy(A);
  N_VDestroy(sample);
  N_VDestroy(yp);
  N_VDestroy(y);
  SUNContext_Free(&context);
  DLLInitializationData unbound{1, 0, nullptr, nullptr, nullptr};
  KVInitialize(&unbound);
  return result;
}

// The largest difference between two runs over every sample and unknown, in units of the
// tolerance rtol * M_i + atol, where M_i is the largest magnitude unknown i reaches in the
// reference run: a global error measured against each unknown's own scale, so that an unknown
// passing near 0 (a valve closing) is not judged by atol alone.
double distance(const RunResult& run, const RunResult& reference, double rtol, double atol) {
  if (run.samples.size() != reference.samples.size()) return INFINITY;
  State scale{};
  for (const State& sample : reference.samples) {
    for (int i = 0; i < kUnknowns; ++i) scale[i] = std::max(scale[i], std::fabs(sample[i]));
  }
  double largest = 0.0;
  for (std::size_t k = 0; k < run.samples.size(); ++k) {
    for (int i = 0; i < kUnknowns; ++i) {
      const double d = std::fabs(run.samples[k][i] - reference.samples[k][i]);
      largest = std::max(largest, d / (rtol * scale[i] + atol));
    }
  }
  return largest;
}

// The valve coefficients of the sweep, around the default model's.
constexpr std::array kSweep{0.26, 0.27, 0.28, 0.29, 0.295, 0.3,  0.305,
                            0.32, 0.33, 0.34, 0.35, 0.36,  0.38, 0.4};

void print_help() {
  const example::Parameters model;
  std::printf(
      "usage: pressure_step [--trajectory] [--sweep] [--check] [-h | --help]\n"
      "\n"
      "A packed-bed pressure step (%g to %g bar over %g s, fed from a header through a control\n"
      "valve) as a DAE on SUNDIALS IDA, with SU55 procedures inside it: the ramp coefficient\n"
      "(SU55IF_KRCALC), the valve characteristic (SU55IF_CBCSPLN), two limiters (SU55IF_SPLIM)\n"
      "and a tear variable (SU55IF_TEARSCALAR). Integrates 0 to %g s five times: with the\n"
      "library's derivatives (call type 3) in IDA's dense Jacobian, with IDA's own difference\n"
      "quotients, a reference with the library's derivatives at rtol 1e-9, and two hosts whose\n"
      "output cells do not hold the settled values on a derivative call. Prints IDA's\n"
      "statistics for each run and how far the runs lie apart.\n"
      "\n"
      "options:\n"
      "  --trajectory  also print the solution of the run with the library's derivatives every\n"
      "                5 s: a legend of the %d unknowns with their units, then one row per time\n"
      "  --sweep       also print each host's convergence failures for valve coefficients from\n"
      "                %g to %g (the model's is %g)\n"
      "  --check       fail unless both Jacobians reach the end and agree with each other and\n"
      "                with the reference, no run prints a library message, and over the\n"
      "                sweep's models the library's derivatives need at most 1.5 times (plus 2)\n"
      "                the convergence failures of the difference quotients\n"
      "  -h, --help    print this help and exit\n"
      "\n"
      "exit status: 0 success, 1 a check failed (--check), 2 a usage error\n",
      model.start_pressure, model.end_pressure, model.step_time, kEndTime, kUnknowns,
      kSweep.front(), kSweep.back(), model.valve_coefficient);
}

// The solution every 5 s: a legend of the unknowns, then a header of symbols with units.
void print_trajectory(const RunResult& run) {
  std::printf("\nSolution with the library's derivatives, every 5 s:\n");
  for (const auto& label : example::kUnknownLabels) {
    std::printf("  %-4s %s [%s]\n", label.symbol, label.meaning, label.unit);
  }
  std::printf("\n%6s", "t [s]");
  for (const auto& label : example::kUnknownLabels) {
    const std::string header = std::string(label.symbol) + " [" + label.unit + "]";
    std::printf(" %11s", header.c_str());
  }
  std::printf("\n");
  for (std::size_t k = 0; k < run.samples.size(); k += 5) {
    std::printf("%6.0f", sample_time(static_cast<int>(k)));
    for (double value : run.samples[k]) std::printf(" %11.5g", value);
    std::printf("\n");
  }
}

void print_row(const RunConfig& config, const RunResult& r) {
  std::printf("| %s | %s | %ld | %ld | %ld | %ld | %ld | %ld | %ld | %ld | %.1f |\n", config.label,
              r.reached_end ? "yes" : ("no: " + r.failure).c_str(), r.steps, r.newton_iterations,
              r.convergence_failures, r.error_test_failures, r.jacobian_evaluations,
              r.residual_evaluations, r.jacobian_residual_evaluations, r.library_calls,
              r.milliseconds);
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  bool trajectory = false;
  bool sweep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else if (std::strcmp(argv[i], "--trajectory") == 0) {
      trajectory = true;
    } else if (std::strcmp(argv[i], "--sweep") == 0) {
      sweep = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      print_help();
      return 0;
    } else {
      std::fprintf(stderr, "pressure_step: unknown option '%s' (see pressure_step --help)\n",
                   argv[i]);
      return 2;
    }
  }

  constexpr double kRtol = 1e-5;
  constexpr double kAtol = 1e-7;
  const RunConfig configs[] = {
      {"library derivatives (call type 3)", true, kRtol, kAtol, EntryValues::kSettled},
      {"IDA difference quotients", false, kRtol, kAtol, EntryValues::kSettled},
      {"reference: library derivatives, rtol 1e-9", true, 1e-9, 1e-10, EntryValues::kSettled},
      {"library derivatives, output cells at the iterate", true, kRtol, kAtol,
       EntryValues::kIterate},
      {"library derivatives, output cells cleared to 0", true, kRtol, kAtol, EntryValues::kZero},
  };
  // The initial state must satisfy every equation, the procedures' included.
  double initial_residual = 0.0;
  {
    PressureStep model{example::Parameters{}};
    State y0{}, yp0{}, r0{};
    model.initial_state(y0.data(), yp0.data());
    model.residual(0.0, y0.data(), yp0.data(), r0.data());
    for (double r : r0) initial_residual = std::max(initial_residual, std::fabs(r));
  }
  // Every run is deterministic; its time is the shortest of a few repetitions, which is less
  // disturbed by whatever else the machine does.
  constexpr int kRepetitions = 5;
  std::vector<RunResult> results;
  for (const RunConfig& config : configs) {
    results.push_back(run(config));
    for (int k = 1; k < kRepetitions; ++k) {
      results.back().milliseconds = std::min(results.back().milliseconds, run(config).milliseconds);
    }
  }
  const RunResult& library = results[0];
  const RunResult& quotients = results[1];
  const RunResult& reference = results[2];

  std::printf("Packed-bed pressure step, 0 to %.0f s, rtol %g, atol %g:\n\n", kEndTime, kRtol,
              kAtol);
  std::printf(
      "| run | reached the end | steps | Newton iterations | convergence failures | error-test "
      "failures | Jacobian evaluations | residual evaluations | residual evaluations for "
      "difference "
      "quotients | library calls | time [ms] |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (std::size_t i = 0; i < results.size(); ++i) print_row(configs[i], results[i]);

  const double library_error = distance(library, reference, kRtol, kAtol);
  const double quotient_error = distance(quotients, reference, kRtol, kAtol);
  const double between = distance(library, quotients, kRtol, kAtol);
  std::printf(
      "\nLargest difference over %d samples and %d unknowns, in units of rtol max|y| + atol:\n"
      "  library derivatives - reference:        %.3g\n"
      "  difference quotients - reference:       %.3g\n"
      "  library derivatives - difference quot.: %.3g\n",
      kSamples, kUnknowns, library_error, quotient_error, between);

  if (trajectory) print_trajectory(library);
  for (const RunResult& r : results) {
    if (r.messages > 0 || r.failed_calls > 0) {
      std::printf("a run met %d library messages and %d calls with status other than 1\n",
                  r.messages, r.failed_calls);
    }
  }

  if (sweep) {
    // Convergence failures depend on where the steps fall; over neighbouring models they show
    // what is systematic and what is chance.
    std::printf("\n| valve coefficient |");
    for (const RunConfig& config : configs) {
      if (config.rtol == kRtol) std::printf(" %s |", config.label);
    }
    std::printf("\n|---|---|---|---|---|\n");
    for (const double cv : kSweep) {
      example::Parameters parameters;
      parameters.valve_coefficient = cv;
      std::printf("| %g |", cv);
      for (const RunConfig& config : configs) {
        if (config.rtol != kRtol) continue;
        const RunResult r = run(config, parameters);
        std::printf(" %ld%s |", r.convergence_failures, r.reached_end ? "" : " (fails)");
      }
      std::printf("\n");
    }
  }

  if (!check) return 0;
  // IDA controls the local error; the global error of a run is allowed a factor beyond it.
  constexpr double kAllowed = 50.0;
  bool ok = true;
  const auto expect = [&](bool condition, const char* what) {
    if (!condition) {
      std::fprintf(stderr, "pressure_step: check failed: %s\n", what);
      ok = false;
    }
  };
  expect(initial_residual <= 1e-12, "the initial state is consistent");
  expect(library.reached_end, "the run with the library's derivatives reaches the end");
  expect(quotients.reached_end, "the run with difference quotients reaches the end");
  expect(reference.reached_end, "the reference run reaches the end");
  expect(library_error <= kAllowed, "the library's derivatives agree with the reference");
  expect(quotient_error <= kAllowed, "the difference quotients agree with the reference");
  expect(between <= kAllowed, "the two Jacobians agree with each other");
  // Convergence failures of one model hang on where its steps fall, so on the last bits of the
  // C library's functions: one model's 4 against 4 may be 5 against 4 with another libm. What
  // holds for any correct one is the sum over the sweep's models, where the library's
  // derivatives need no more than the difference quotients with a margin for chance (today 54
  // against 47); derivatives that are wrong show at once (the cells cleared to 0 need 300).
  long library_sum = 0;
  long quotient_sum = 0;
  bool sweep_reaches_end = true;
  for (const double cv : kSweep) {
    example::Parameters parameters;
    parameters.valve_coefficient = cv;
    const RunResult with_library = run(configs[0], parameters);
    const RunResult with_quotients = run(configs[1], parameters);
    library_sum += with_library.convergence_failures;
    quotient_sum += with_quotients.convergence_failures;
    sweep_reaches_end = sweep_reaches_end && with_library.reached_end && with_quotients.reached_end;
  }
  std::printf(
      "\nconvergence failures over the %zu models of the sweep: library derivatives %ld, "
      "difference quotients %ld\n",
      kSweep.size(), library_sum, quotient_sum);
  expect(sweep_reaches_end, "both Jacobians reach the end in every model of the sweep");
  expect(2 * library_sum <= 3 * quotient_sum + 4,
         "the library's derivatives need at most 1.5 times the convergence failures of the "
         "difference quotients (plus 2) over the sweep");
  expect(library.messages == 0 && quotients.messages == 0 && reference.messages == 0,
         "no run prints a library message");
  expect(library.failed_calls == 0 && quotients.failed_calls == 0 && reference.failed_calls == 0,
         "every procedure call of the three runs succeeds");
  if (ok) std::printf("\npressure_step: all checks passed\n");
  return ok ? 0 : 1;
}
