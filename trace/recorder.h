// The recorder's routines, which the tracing library's exported names forward to (their
// definitions, traced_exports.cpp, are generated from the procedure catalogue): each procedure is
// recorded around its internal routine, the same that the plain library's exported name calls,
// and the binding functions put the recorder's handlers between the library and the host's.
#ifndef SU55_TRACE_RECORDER_H
#define SU55_TRACE_RECORDER_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "procedure_routines.h"
#include "su55/host_binding.h"

namespace su55::trace {

// Where each exported name goes, by catalogue row: until the library's first call has decided
// whether to trace, and while anything is traced, the recorder's routine of the row, which
// records the call when its procedure is traced and calls the row's entry routine itself;
// otherwise the entry routine. The recorder sets them whenever what is traced changes (Route, in
// recorder.cpp, which the trace file's side calls).
extern std::atomic<su55_procedure*> routes[];

// The exported name of catalogue row `index`: a jump, with the host's arguments as they stand,
// to where its row's route leads. Nothing else is done in front of it, so that the compiler
// passes the arguments on untouched (any test here first has it load and store back every
// argument on the stack), and the untraced call is one load and a jump in front of the row's
// entry routine, which is compiled as the plain library's exported name has it.
inline void Traced(std::size_t index, SU55_PROCEDURE_PARAMETERS) {
  routes[index].load(std::memory_order_relaxed)(SU55_PROCEDURE_ARGUMENTS);
}

std::int32_t KVInitialize(DLLInitializationData* record);
DLLInitializationData* GetDLLInitializationData();
std::int32_t RegisterDummyOptionsHandler(QRVOptionsHandler* handler);

}  // namespace su55::trace

#endif  // SU55_TRACE_RECORDER_H
