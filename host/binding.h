// The library's side of the host binding: the bound handlers that the message routines and the
// options request work through, and the proxy that puts a fallback options handler behind the
// host's own.
#ifndef SU55_HOST_BINDING_STATE_H
#define SU55_HOST_BINDING_STATE_H

#include <cstdint>

#include "su55/host_binding.h"

namespace su55 {

// The library's own options handler: asks the primary handler first and, when that one has no
// answer (-1), the dummy handler. It owns neither. Its links are null until the first
// RegisterDummyOptionsHandler; the one instance is constant-initialised, so it is usable before any
// code of the library has run.
class ProxyOptionsHandler final : public QRVOptionsHandler {
 public:
  constexpr ProxyOptionsHandler() = default;

  std::int32_t Request(std::int32_t code, std::int32_t* int_result, double* real_result,
                       const char** text_result) override;

  QRVOptionsHandler* dummy_handler = nullptr;    // asked second
  QRVOptionsHandler* primary_handler = nullptr;  // asked first
};

// Calls into the host's handlers. A handler is a C++ object or a struct made in C (or another
// language) laid out as its table of operations; the library calls both alike through the table,
// so the C++ dynamic-type check of the sanitizer build, which only a C++ object could pass, is
// left out of these calls and of nothing else.
#if defined(__GNUC__)
#define SU55_CALLS_HOST_TABLE __attribute__((no_sanitize("vptr")))
#else
#define SU55_CALLS_HOST_TABLE
#endif
SU55_CALLS_HOST_TABLE inline std::int32_t CallPrintLine(PrintHandler* handler, const char* line) {
  return handler->PrintLine(line);
}
SU55_CALLS_HOST_TABLE inline std::int32_t CallEndMessage(PrintHandler* handler, std::int32_t code) {
  return handler->EndMessage(code);
}
SU55_CALLS_HOST_TABLE inline std::int32_t CallRequest(QRVOptionsHandler* handler, std::int32_t code,
                                                      std::int32_t* int_result, double* real_result,
                                                      const char** text_result) {
  return handler->Request(code, int_result, real_result, text_result);
}

// The bound handlers, or null. Only these are used; the stored record is never read back.
PrintHandler* BoundPrintHandler();
QRVOptionsHandler* BoundOptionsHandler();
// The one proxy.
ProxyOptionsHandler& Proxy();

}  // namespace su55

#endif  // SU55_HOST_BINDING_STATE_H
