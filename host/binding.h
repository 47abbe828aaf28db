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

// The bound handlers, or null. Only these are used; the stored record is never read back.
PrintHandler* BoundPrintHandler();
QRVOptionsHandler* BoundOptionsHandler();
// The one proxy.
ProxyOptionsHandler& Proxy();

}  // namespace su55

#endif  // SU55_HOST_BINDING_STATE_H
