// Kernels of the simulation-information and run-mode procedures. Both ask the host's options
// handler on every call, whatever the call type.
#ifndef SU55_MODELS_SIMULATION_INFO_H
#define SU55_MODELS_SIMULATION_INFO_H

#include <cstdint>

extern "C" {

// CommInt: the host's real answer to request 32. IntInt: the distance between the two latest
// points of the rising sequence of real answers to request 31, tracked in the workspace slots of
// its catalogue row (`previous` and `latest` point). An answer counts only with result kind 2.
// `status` is 1 on every call; `workspace_size` is not read.
void SU55_SIMINFO(double* CommInt, double* IntInt, std::int64_t* status, double* workspace,
                  const std::int64_t* workspace_size);

// The run mode: the host's integer answer to request 18, as a REAL. When no handler answers,
// `status` becomes 4 and a failure message is printed; otherwise `status` is left alone.
void SU55_SPRMOD(double* run_mode, std::int64_t* status);

}  // extern "C"

#endif  // SU55_MODELS_SIMULATION_INFO_H
