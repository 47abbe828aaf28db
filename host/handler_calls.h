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
// A thread that ends while a handler runs (pthread_exit, cancellation) unwinds with an exception
// object that must not be swallowed: it is let through, and every routine on the way releases
// what it holds.
//
// That object is the thread library's own, not a C++ object, and the C++ runtime hands a catch
// clause a null address for it (__cxa_begin_catch has no object to return): the reference that
// names it in the clause is therefore bound to null by design, which the undefined-behaviour
// sanitizer's null check reports. The calls that hold the clause leave out that check and are
// kept out of line, so that it is not brought back by inlining them into a checked caller; the
// handler is never null where they are called.
#define SU55_RETHROW_FORCED_UNWIND \
  catch (abi::__forced_unwind&) {  \
    throw;                         \
  }
#else
#define SU55_RETHROW_FORCED_UNWIND
#endif

#if defined(__GNUC__)
#define SU55_CALLS_HOST_TABLE __attribute__((no_sanitize("vptr", "null"), noinline))
#else
#define SU55_CALLS_HOST_TABLE
#endif

namespace su55 {

// False when the handler threw.
SU55_CALLS_HOST_TABLE inline bool CallPrintLine(PrintHandler* handler, const char* line) {
  try {
    handler->PrintLine(line);
    return true;
  }
  SU55_RETHROW_FORCED_UNWIND
  catch (...) {
    return false;
  }
}

SU55_CALLS_HOST_TABLE inline bool CallEndMessage(PrintHandler* handler, std::int32_t code) {
  try {
    handler->EndMessage(code);
    return true;
  }
  SU55_RETHROW_FORCED_UNWIND
  catch (...) {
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
  }
  SU55_RETHROW_FORCED_UNWIND
  catch (...) {
    if (text_result != nullptr) *text_result = nullptr;
    return -1;
  }
}

}  // namespace su55

#endif  // SU55_HOST_HANDLER_CALLS_H
