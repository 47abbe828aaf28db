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

// What is traced, a bit per catalogue row; 0 when nothing is (trace_writer.h).
extern std::atomic<std::uint32_t> traced_procedures;

// A call found to need the recorder: the mask not yet decided, or some procedure traced.
void TracedCall(std::size_t index, routines::Procedure* plain, std::uint32_t mask,
                SU55_PROCEDURE_PARAMETERS);

// Calls `plain`, the entry routine of catalogue row `index`, and records the call when it is
// traced. Without tracing this is one load and a call of the routine.
inline void Traced(std::size_t index, routines::Procedure* plain, SU55_PROCEDURE_PARAMETERS) {
  const std::uint32_t mask = traced_procedures.load(std::memory_order_acquire);
  if (mask == 0) [[likely]] {
    plain(SU55_PROCEDURE_ARGUMENTS);
    return;
  }
  TracedCall(index, plain, mask, SU55_PROCEDURE_ARGUMENTS);
}

std::int32_t KVInitialize(DLLInitializationData* record);
DLLInitializationData* GetDLLInitializationData();
std::int32_t RegisterDummyOptionsHandler(QRVOptionsHandler* handler);

}  // namespace su55::trace

#endif  // SU55_TRACE_RECORDER_H
