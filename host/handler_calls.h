// The calls into the host's handler objects. A handler is the host's code, perhaps built by
// another compiler: no exception it raises may travel on through the library's frames (across a
// module boundary it would meet another unwinder). Each call catches it and reports that it
// happened; the caller then carries on as its routine says.
//
// A handler is a C++ object or a struct made in C (or another language) laid out as its table of
// operations; the library calls both alike through the table, so the C++ dynamic-type check of
// the sanitizer build, which only a C++ object could pass, is left out of these calls and of
// nothing else.
#ifndef SU55_HOST_HANDLER_CALLS_H
#define SU55_HOST_HANDLER_CALLS_H

#include <cstdint>

#include "su55/host_binding.h"

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#if defined(__GNUC__)
#define SU55_CALLS_HOST_TABLE __attribute__((no_sanitize("vptr")))
#else
#define SU55_CALLS_HOST_TABLE
#endif

namespace su55 {

#if defined(__GLIBCXX__)
// Called from a catch-all clause. A thread that ends while a handler runs (pthread_exit,
// cancellation) unwinds with an exception object that must not be swallowed: it is thrown on,
// and every routine on the way releases what it holds. Any other exception is left caught.
//
// That object is the thread library's own, not a C++ object, and the C++ runtime hands a catch
// clause a null address for it (__cxa_begin_catch has no object to return): the reference that
// names it is bound to null by design, which the undefined-behaviour sanitizer's null check
// reports. So the clause lives here, outside the handler calls, with that check left out and kept
// out of line, so that inlining does not bring the check back; the calls themselves keep every
// check and stay inline, their try costing nothing until a handler throws.
__attribute__((noinline, no_sanitize("null"))) inline void LetForcedUnwindThrough() {
  try {
    throw;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}
#else
inline void LetForcedUnwindThrough() {}
#endif

// False when the handler threw.
SU55_CALLS_HOST_TABLE inline bool CallPrintLine(PrintHandler* handler, const char* line) {
  try {
    handler->PrintLine(line);
    return true;
  } catch (...) {
    LetForcedUnwindThrough();
    return false;
  }
}

SU55_CALLS_HOST_TABLE inline bool CallEndMessage(PrintHandler* handler, std::int32_t code) {
  try {
    handler->EndMessage(code);
    return true;
  } catch (...) {
    LetForcedUnwindThrough();
    return false;
  }
}

// A handler that throws has not answered: the result is -1, and an answer text it may have set
// is dropped, since it may have lived in the frames the exception left.
SU55_CALLS_HOST_TABLE inline std::int32_t CallRequest(QRVOptionsHandler* handler, std::int32_t code,
                                                      std::int32_t* int_result, double* real_result,
                                                      const char** text_result) {
  try {
    return handler->Request(code, int_result, real_result, text_result);
  } catch (...) {
    LetForcedUnwindThrough();
    if (text_result != nullptr) *text_result = nullptr;
    return -1;
  }
}

}  // namespace su55

#endif  // SU55_HOST_HANDLER_CALLS_H
