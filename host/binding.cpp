// Binding the host's handlers: KVInitialize, GetDLLInitializationData and
// RegisterDummyOptionsHandler, and the proxy's forwarding.
#include "binding.h"

#include <cstring>

namespace su55 {
namespace {

// Module state, all zero at load. Nothing here is ever released or called at unload.
constinit PrintHandler* bound_print_handler = nullptr;
constinit QRVOptionsHandler* bound_options_handler = nullptr;
constinit DLLInitializationData stored_record{};
constinit ProxyOptionsHandler proxy;

constexpr std::int32_t kNoAnswer = -1;

}  // namespace

std::int32_t ProxyOptionsHandler::Request(std::int32_t code, std::int32_t* int_result,
                                          double* real_result, const char** text_result) {
  if (primary_handler != nullptr) {
    const std::int32_t kind =
        CallRequest(primary_handler, code, int_result, real_result, text_result);
    if (kind != kNoAnswer) return kind;
  }
  // Cells the primary handler wrote before giving up are handed on as they are.
  if (dummy_handler != nullptr) {
    return CallRequest(dummy_handler, code, int_result, real_result, text_result);
  }
  return kNoAnswer;
}

PrintHandler* BoundPrintHandler() {
  return bound_print_handler;
}
QRVOptionsHandler* BoundOptionsHandler() {
  return bound_options_handler;
}
ProxyOptionsHandler& Proxy() {
  return proxy;
}

}  // namespace su55

extern "C" std::int32_t KVInitialize(DLLInitializationData* record) {
  using namespace su55;
  if (record == nullptr) return 0;
  if (record->kind < 1 || record->kind > 3) return 0;
  bound_print_handler = record->print_handler;
  bound_options_handler = record->options_handler;
  // A host may hand back the library's own copy, so source and destination may be the same.
  std::memmove(&stored_record, record, sizeof stored_record);
  return 1;
}

extern "C" DLLInitializationData* GetDLLInitializationData(void) {
  return &su55::stored_record;
}

extern "C" std::int32_t RegisterDummyOptionsHandler(QRVOptionsHandler* handler) {
  using namespace su55;
  QRVOptionsHandler* const previous = bound_options_handler;
  // The proxy must never be reachable from its own links, or a request would forward without
  // end: it is not taken as its own dummy, and when it is already bound (registered before, or
  // bound again from the stored record) it keeps its primary handler and only the dummy changes.
  proxy.dummy_handler = handler == &proxy ? nullptr : handler;
  if (previous != &proxy) proxy.primary_handler = previous;
  bound_options_handler = &proxy;
  stored_record.options_handler = &proxy;
  if (previous == nullptr && stored_record.kind == 0) stored_record.kind = 1;
  return previous == nullptr ? 1 : 0;
}
