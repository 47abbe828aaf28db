// The recorder's routines, which the tracing library's exported names forward to (their
// definitions, traced_exports.cpp, are generated from the procedure catalogue): each procedure is
// recorded around its internal routine, the same that the plain library's exported name calls,
// and the binding functions put the recorder's handlers between the library and the host's.
#ifndef SU55_TRACE_RECORDER_H
#define SU55_TRACE_RECORDER_H

#include <cstddef>
#include <cstdint>

#include "procedure_routines.h"
#include "su55/host_binding.h"

namespace su55::trace {

// Calls `plain`, the entry routine of catalogue row `index`, and records the call when it is
// traced.
void Traced(std::size_t index, routines::Procedure* plain, SU55_PROCEDURE_PARAMETERS);

std::int32_t KVInitialize(DLLInitializationData* record);
DLLInitializationData* GetDLLInitializationData();
std::int32_t RegisterDummyOptionsHandler(QRVOptionsHandler* handler);

}  // namespace su55::trace

#endif  // SU55_TRACE_RECORDER_H
