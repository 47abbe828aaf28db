// Binding a host to the library: the record that carries the host's handlers, the two handler
// interfaces the host implements, and the three exported binding functions.
//
// The handler classes mirror the platform's layout for single-inheritance interfaces: the first
// word of an object is the address of its table of operations, and the table holds exactly the
// operations below in this order. They have no virtual destructor on purpose, so that a host built
// by another compiler lays out the same table.
#ifndef SU55_HOST_BINDING_H
#define SU55_HOST_BINDING_H

#include <cstddef>
#include <cstdint>

#include "su55/procedure_args.h"

// Receives every message line the library produces.
class PrintHandler {
 public:
  // `line` is a NUL-terminated text of at most 256 characters without a line end; it is valid
  // only during the call. The result is ignored.
  virtual std::int32_t PrintLine(const char* line) = 0;
  // Called once at the end of every message with its code; negative codes mark errors.
  virtual std::int32_t EndMessage(std::int32_t code) = 0;

 protected:
  ~PrintHandler() = default;
};

// Answers numbered requests about the running simulation.
class QRVOptionsHandler {
 public:
  // Returns the kind of the answer, or -1 when this handler has no answer for `code`.
  // `int_result` is preset to 0 and `*text_result` to null; a text set here must stay valid until
  // the call returns.
  virtual std::int32_t Request(std::int32_t code, std::int32_t* int_result, double* real_result,
                               const char** text_result) = 0;

 protected:
  ~QRVOptionsHandler() = default;
};

// The binding record, 32 bytes, laid out identically on every supported platform.
struct DLLInitializationData {
  std::int32_t kind;  // 1, 2 or 3; any other value is refused
  std::uint32_t reserved;
  PrintHandler* print_handler;
  QRVOptionsHandler* options_handler;
  void* extra_data;
};

static_assert(sizeof(DLLInitializationData) == 32);
static_assert(offsetof(DLLInitializationData, kind) == 0);
static_assert(offsetof(DLLInitializationData, reserved) == 4);
static_assert(offsetof(DLLInitializationData, print_handler) == 8);
static_assert(offsetof(DLLInitializationData, options_handler) == 16);
static_assert(offsetof(DLLInitializationData, extra_data) == 24);

extern "C" {

// Binds the record's handlers. Returns 1 when the record is accepted, 0 when it is refused.
SU55_API std::int32_t KVInitialize(DLLInitializationData* record);
// The library's copy of the last accepted record; never null.
SU55_API DLLInitializationData* GetDLLInitializationData(void);
// Puts `handler` behind the bound options handler. Returns 1 if none was bound before, else 0.
SU55_API std::int32_t RegisterDummyOptionsHandler(QRVOptionsHandler* handler);

}  // extern "C"

#endif  // SU55_HOST_BINDING_H
