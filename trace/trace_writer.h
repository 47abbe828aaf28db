// The tracing library's side of the trace file: deciding whether to trace, the file, its
// segments and blocks, the table store, thread numbers, fork and unload. The recorder
// (recorder.cpp) encodes each call into a FrameBuffer and hands it to Emit.
//
// What survives what (docs/trace.md says it for users):
//  - On Linux, with a regular file, each process appends blocks to the file (one write each, so
//    appends of several processes never overlap) and maps them; a record is copied into the
//    mapping before the call returns. The mapping's pages belong to the file, so a process killed
//    at any moment leaves every completed record in the file; a record its writer did not finish
//    fails its checksum and is skipped by the readers, without the ones after it.
//  - Elsewhere (Windows, a device, a file that cannot be mapped) each record is written with one
//    appending write before the call returns.
//  - Nothing is synchronised to the disk: a power failure keeps what the system had written.
//  - A write that fails (a full disk) ends tracing with one line on standard error; the host runs
//    on, untraced.
#ifndef SU55_TRACE_TRACE_WRITER_H
#define SU55_TRACE_TRACE_WRITER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "trace_format.h"

namespace su55::trace {

// What is traced: bit k for the procedure at index k of the catalogue; 0 when nothing is
// (SU55_TRACE unset, or tracing ended); kUndecided before the first call of any export.
inline constexpr std::uint32_t kUndecided = 1u << 31;
extern std::atomic<std::uint32_t> traced_procedures;

// Reads SU55_TRACE and SU55_TRACE_PROCEDURES once and opens the trace; the mask that results.
std::uint32_t DecideTracing();
inline std::uint32_t TracedProcedures() {
  const std::uint32_t mask = traced_procedures.load(std::memory_order_acquire);
  return mask == kUndecided ? DecideTracing() : mask;
}
// True when the trace was opened, even if tracing has ended since: the library then holds the
// recorder's print handler.
bool TracingEnabled();

// A frame under construction: its payload, with room in front for the frame headers that go
// before it on the way to the file. Small frames live on the caller's stack.
class FrameBuffer {
 public:
  // A frame of one record inside a block of its own: the block frame, then the record's frame.
  static constexpr std::size_t kBlockPayload = 1 + 8 + 4;
  static constexpr std::size_t kHeadroom = kFrameHeader + kBlockPayload + kFrameHeader;

  FrameBuffer() = default;
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  // Room for a payload of `bytes`, keeping what was written; false when memory runs out.
  bool Reserve(std::size_t bytes);
  unsigned char* payload() { return base() + kHeadroom; }
  unsigned char* base() { return heap_ ? heap_.get() : stack_; }

 private:
  static constexpr std::size_t kStackPayload = 2048;
  alignas(16) unsigned char stack_[kHeadroom + kStackPayload];
  std::unique_ptr<unsigned char[]> heap_;
  std::size_t capacity_ = kStackPayload;
};

// What a thread keeps for the trace file, in the caller's thread-local storage (one block of it
// for everything the tracing library keeps per thread).
struct ThreadSlot {
  std::uint64_t generation;  // the segment `number` belongs to
  std::uint32_t number;
};
// The last table one vector input of a procedure referred to on this thread: the next call's
// values are compared with it before any hashing.
struct TableMemo {
  std::uint64_t generation;  // of the table store
  const std::uint64_t* bits;
  std::uint32_t count;
  std::uint32_t id;
};

// The thread's number in the current segment, from 1 in the order threads first recorded.
std::uint32_t ThisThread(ThreadSlot& slot);
// The next order number: calls and binding calls numbered from 0 as they began.
std::uint64_t NextOrder();
// Changes when the process starts a segment of its own (a child a fork made).
std::uint64_t SegmentGeneration();

// Writes one record whose `length` payload bytes are in `frame`; false when tracing has ended.
bool Emit(FrameBuffer& frame, std::size_t length);

// The table id of `count` REALs at `values`, or 0 when they are to be written inline: a list of
// values becomes a table the second time it is seen (its table record written then, before any
// record refers to it), so values that change from call to call cost no table. What is kept of
// the lists seen and stored is bounded.
std::uint32_t TableId(const double* values, std::uint32_t count, TableMemo& memo);

// Ends tracing with one line on standard error, "su55 trace: WHY; tracing ended" (once).
void StopTracing(std::string_view why);
// Says once, on standard error, that a call was not recorded and why; the trace names each.
void NoteOmitted(std::string_view procedure, std::string_view why);

}  // namespace su55::trace

#endif  // SU55_TRACE_TRACE_WRITER_H
