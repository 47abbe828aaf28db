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

// True, once, on the thread whose recorder is about to call an exported name for the call it
// records: that call is the entry routine's own, not one to record again.
bool TakePlainCall();

// Calls `plain`, the entry routine of catalogue row `index`, and records the call when it is
// traced. Without tracing this is one load and a test in front of the routine, which the
// exported name takes in as the plain library's does: the recorder reaches the routine through
// the exported name, so the name is the routine's only caller.
// A traced call's arguments, gathered only on the way to the recorder, so that the untraced
// path of an exported name reads no more of them than the plain library's does.
struct CallArguments {
  double* inputs;
  std::int64_t* input_sizes;
  double* outputs;
  std::int64_t* output_sizes;
  std::int64_t* input_offsets;
  std::int64_t* output_offsets;
  std::int64_t* status;
  std::int64_t* reserved;
  double* workspace;
  std::int64_t* workspace_size;
  double* derivatives;
  std::int64_t* derivative_rows;
  std::int64_t* derivative_columns;
  double* call_type;
};
// The recorder's routine of catalogue row `index`: records the call when it is traced (or
// decides first whether to trace).
[[gnu::cold, gnu::noinline]] void RecordedCall(std::size_t index, const CallArguments& a);

inline void Traced(std::size_t index, routines::Procedure* plain, SU55_PROCEDURE_PARAMETERS) {
  if (traced_procedures.load(std::memory_order_acquire) != 0 && !TakePlainCall()) [[unlikely]] {
    RecordedCall(index, CallArguments{SU55_PROCEDURE_ARGUMENTS});
    return;
  }
  plain(SU55_PROCEDURE_ARGUMENTS);
}

std::int32_t KVInitialize(DLLInitializationData* record);
DLLInitializationData* GetDLLInitializationData();
std::int32_t RegisterDummyOptionsHandler(QRVOptionsHandler* handler);

}  // namespace su55::trace

#endif  // SU55_TRACE_RECORDER_H
