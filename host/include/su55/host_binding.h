// Binding a host to the library: the record that carries the host's handlers, the two handler
// interfaces the host implements, and the three exported binding functions.
//
// A handler object's first word is the address of its table of operations, the table holds
// exactly the operations below in this order, and each operation receives the object's address
// as its first argument. The library calls every handler through that table and nothing else.
//
// A host makes a handler in either of two forms, and the library cannot tell them apart:
// - in C (or any language that can lay out a struct of function pointers), a struct whose first
//   member points at a `su55_print_handler_ops` or `su55_options_handler_ops` table;
// - in C++, a class derived from `PrintHandler` or `QRVOptionsHandler`. These mirror the
//   platform's layout for single-inheritance interfaces; they have no virtual destructor on
//   purpose, so that a host built by another compiler lays out the same table.
//
// This header compiles as C (C99 and later) and as C++ (C++17 and later). In C the record's
// handler fields and `RegisterDummyOptionsHandler` take the C forms, in C++ the classes.
#ifndef SU55_HOST_BINDING_H
#define SU55_HOST_BINDING_H

#include <stddef.h>
#include <stdint.h>

#include "su55/procedure_types.h"

#if defined(__cplusplus)
#include <cstddef>
#include <cstdint>

extern "C" {
#endif

// The C form of a print handler, which receives every message line the library produces.
typedef struct su55_print_handler su55_print_handler;
typedef struct su55_print_handler_ops {
  // `line` is a NUL-terminated text of at most 256 characters without a line end; it is valid
  // only during the call. The result is ignored.
  int32_t (*PrintLine)(su55_print_handler* self, const char* line);
  // Called once at the end of every message with its code; negative codes mark errors.
  int32_t (*EndMessage)(su55_print_handler* self, int32_t code);
} su55_print_handler_ops;
struct su55_print_handler {
  const su55_print_handler_ops* ops;  // first member: the table the library calls through
};

// The C form of an options handler, which answers numbered requests about the simulation.
typedef struct su55_options_handler su55_options_handler;
typedef struct su55_options_handler_ops {
  // Returns the kind of the answer, or -1 when this handler has no answer for `code`.
  // `*int_result` is preset to 0 and `*text_result` to null; a text set here must stay valid
  // until the call returns.
  int32_t (*Request)(su55_options_handler* self, int32_t code, int32_t* int_result,
                     double* real_result, const char** text_result);
} su55_options_handler_ops;
struct su55_options_handler {
  const su55_options_handler_ops* ops;  // first member: the table the library calls through
};

#if defined(__cplusplus)
}  // extern "C"

// Receives every message line the library produces (the C++ form of su55_print_handler).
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

// Answers numbered requests about the running simulation (the C++ form of su55_options_handler).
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

#include <type_traits>

namespace su55::detail {

// The C table slot that corresponds to a member operation: the same result and arguments, with
// the object's address first.
template <class Member, class Self>
struct CSlot;
template <class Result, class Class, class Self, class... Arguments>
struct CSlot<Result (Class::*)(Arguments...), Self> {
  using type = Result (*)(Self*, Arguments...);
};
template <class Member, class Self>
using CSlotType = typename CSlot<Member, Self>::type;

}  // namespace su55::detail

// Both forms of each handler agree: one word holding the table's address, and table slots of
// the same signatures in the same order.
static_assert(std::is_polymorphic_v<PrintHandler> && !std::has_virtual_destructor_v<PrintHandler>);
static_assert(sizeof(PrintHandler) == sizeof(su55_print_handler));
static_assert(alignof(PrintHandler) == alignof(su55_print_handler));
static_assert(sizeof(su55_print_handler) == sizeof(void*));
static_assert(sizeof(su55_print_handler_ops) == 2 * sizeof(void (*)()));
static_assert(offsetof(su55_print_handler_ops, PrintLine) == 0);
static_assert(offsetof(su55_print_handler_ops, EndMessage) == sizeof(void (*)()));
static_assert(
    std::is_same_v<su55::detail::CSlotType<decltype(&PrintHandler::PrintLine), su55_print_handler>,
                   decltype(su55_print_handler_ops::PrintLine)>);
static_assert(
    std::is_same_v<su55::detail::CSlotType<decltype(&PrintHandler::EndMessage), su55_print_handler>,
                   decltype(su55_print_handler_ops::EndMessage)>);

static_assert(std::is_polymorphic_v<QRVOptionsHandler> &&
              !std::has_virtual_destructor_v<QRVOptionsHandler>);
static_assert(sizeof(QRVOptionsHandler) == sizeof(su55_options_handler));
static_assert(alignof(QRVOptionsHandler) == alignof(su55_options_handler));
static_assert(sizeof(su55_options_handler) == sizeof(void*));
static_assert(sizeof(su55_options_handler_ops) == sizeof(void (*)()));
static_assert(offsetof(su55_options_handler_ops, Request) == 0);
static_assert(std::is_same_v<
              su55::detail::CSlotType<decltype(&QRVOptionsHandler::Request), su55_options_handler>,
              decltype(su55_options_handler_ops::Request)>);

extern "C" {
#endif  // __cplusplus

// The binding record, 32 bytes, laid out identically on every supported platform.
typedef struct DLLInitializationData {
  int32_t kind;  // 1, 2 or 3; any other value is refused
  uint32_t reserved;
#if defined(__cplusplus)
  PrintHandler* print_handler;
  QRVOptionsHandler* options_handler;
#else
  su55_print_handler* print_handler;
  su55_options_handler* options_handler;
#endif
  void* extra_data;
} DLLInitializationData;

SU55_STATIC_ASSERT(sizeof(DLLInitializationData) == 32, record_is_32_bytes);
SU55_STATIC_ASSERT(offsetof(DLLInitializationData, kind) == 0, record_kind_at_0);
SU55_STATIC_ASSERT(offsetof(DLLInitializationData, reserved) == 4, record_reserved_at_4);
SU55_STATIC_ASSERT(offsetof(DLLInitializationData, print_handler) == 8, record_print_at_8);
SU55_STATIC_ASSERT(offsetof(DLLInitializationData, options_handler) == 16, record_options_at_16);
SU55_STATIC_ASSERT(offsetof(DLLInitializationData, extra_data) == 24, record_extra_at_24);

// Binds the record's handlers. Returns 1 when the record is accepted, 0 when it is refused.
SU55_API int32_t KVInitialize(DLLInitializationData* record);
// The library's copy of the last accepted record; never null.
SU55_API DLLInitializationData* GetDLLInitializationData(void);
// Puts `handler` behind the bound options handler. Returns 1 if none was bound before, else 0.
#if defined(__cplusplus)
SU55_API int32_t RegisterDummyOptionsHandler(QRVOptionsHandler* handler);
#else
SU55_API int32_t RegisterDummyOptionsHandler(su55_options_handler* handler);
#endif

#if defined(__cplusplus)
}  // extern "C"

// The C++ view of a handler made in the C form, for a C++ host that binds one.
inline PrintHandler* su55_as_print_handler(su55_print_handler* handler) {
  return reinterpret_cast<PrintHandler*>(handler);
}
inline QRVOptionsHandler* su55_as_options_handler(su55_options_handler* handler) {
  return reinterpret_cast<QRVOptionsHandler*>(handler);
}
#endif

#endif  // SU55_HOST_BINDING_H
