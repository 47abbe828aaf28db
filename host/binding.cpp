// Binding the host's handlers: KVInitialize, GetDLLInitializationData and
// RegisterDummyOptionsHandler (the internal routines that the exported names forward to), and the
// proxy's forwarding.
//
// The binding functions take one lock among themselves, so that each leaves the bound handlers,
// the proxy's links and the stored record as one binding; they call no handler while holding it.
// Messages and requests read the bound handlers and the links without a lock, each value whole,
// unless they meet a binding under way (see ProxyOptionsHandler::links).
#include "binding.h"

#include <cstring>
#include <mutex>

#include "binding_routines.h"
#include "handler_calls.h"
#include "thread_state.h"

namespace su55 {
namespace {

// Module state, all zero at load. Nothing here is ever released or called at unload.
constinit std::atomic<PrintHandler*> bound_print_handler{nullptr};
constinit std::atomic<QRVOptionsHandler*> bound_options_handler{nullptr};
constinit DLLInitializationData stored_record{};
constinit ProxyOptionsHandler proxy;
// Held by the binding functions only, for the few stores each makes.
std::mutex binding_lock;

class ForwardingScope {
 public:
  ForwardingScope() { ThisThread().proxy_forwarding = true; }
  ~ForwardingScope() { ThisThread().proxy_forwarding = false; }
  ForwardingScope(const ForwardingScope&) = delete;
  ForwardingScope& operator=(const ForwardingScope&) = delete;
};

constexpr std::int32_t kNoAnswer = -1;
// Reads of the links tried without the lock before taking it; a change takes a few stores.
constexpr int kLockFreeAttempts = 64;

}  // namespace

#if !defined(_WIN32)
void HoldBindingAcrossFork() {
  binding_lock.lock();
}
void ReleaseBindingAfterFork() {
  binding_lock.unlock();
}
#endif

ProxyOptionsHandler::Links ProxyOptionsHandler::links() const {
  // The binding functions change the links as a pair, marking the change with an odd version:
  // a pair read while the version stayed even and unchanged is one they left complete.
  for (int attempt = 0; attempt < kLockFreeAttempts; ++attempt) {
    const std::uint32_t before = version_.load();
    if ((before & 1u) == 0) {
      const Links links{dummy_handler_.load(), primary_handler_.load()};
      if (version_.load() == before) return links;
    }
  }
  // A binding is under way on another thread. That thread may be one this thread keeps from
  // running (a lower real-time priority on the same processor), so waiting for the version to
  // turn even could last for ever: the pair is read under the binding lock instead, which puts
  // this thread to sleep until the binding is complete. The binding functions themselves read
  // the links only while holding the lock, when no change is under way, so they never get here.
  const std::lock_guard lock(binding_lock);
  return Links{dummy_handler_.load(), primary_handler_.load()};
}

void ProxyOptionsHandler::set_links(Links links) {
  const std::uint32_t version = version_.load();
  version_.store(version + 1);
  dummy_handler_.store(links.dummy_handler);
  primary_handler_.store(links.primary_handler);
  version_.store(version + 2);
}

std::int32_t ProxyOptionsHandler::Request(std::int32_t code, std::int32_t* int_result,
                                          double* real_result, const char** text_result) {
  if (ThisThread().proxy_forwarding) return kNoAnswer;
  const ForwardingScope forwarding;
  // One pair of links serves the whole request, whatever binding happens meanwhile.
  const Links links = this->links();
  if (links.primary_handler != nullptr) {
    const std::int32_t kind =
        CallRequest(links.primary_handler, code, int_result, real_result, text_result);
    if (kind != kNoAnswer) return kind;
  }
  // Cells the primary handler wrote before giving up are handed on as they are.
  if (links.dummy_handler != nullptr) {
    return CallRequest(links.dummy_handler, code, int_result, real_result, text_result);
  }
  return kNoAnswer;
}

PrintHandler* BoundPrintHandler() {
  return bound_print_handler.load(std::memory_order_acquire);
}
QRVOptionsHandler* BoundOptionsHandler() {
  return bound_options_handler.load(std::memory_order_acquire);
}
ProxyOptionsHandler& Proxy() {
  return proxy;
}

}  // namespace su55

std::int32_t su55::routines::KVInitialize(DLLInitializationData* record) {
  if (record == nullptr) return 0;
  const std::lock_guard lock(binding_lock);
  // The record is read once, under the lock: it may be the library's own copy.
  DLLInitializationData copy;
  std::memcpy(&copy, record, sizeof copy);
  if (copy.kind < 1 || copy.kind > 3) return 0;
  bound_print_handler.store(copy.print_handler, std::memory_order_release);
  bound_options_handler.store(copy.options_handler, std::memory_order_release);
  std::memcpy(&stored_record, &copy, sizeof stored_record);
  return 1;
}

DLLInitializationData* su55::routines::GetDLLInitializationData() {
  return &stored_record;
}

std::int32_t su55::routines::RegisterDummyOptionsHandler(QRVOptionsHandler* handler) {
  const std::lock_guard lock(binding_lock);
  QRVOptionsHandler* const previous = bound_options_handler.load(std::memory_order_relaxed);
  // The proxy must never be reachable from its own links, or a request would forward without
  // end: it is not taken as its own dummy, and when it is already bound (registered before, or
  // bound again from the stored record) it keeps its primary handler and only the dummy changes.
  ProxyOptionsHandler::Links links = proxy.links();
  links.dummy_handler = handler == &proxy ? nullptr : handler;
  if (previous != &proxy) links.primary_handler = previous;
  proxy.set_links(links);
  bound_options_handler.store(&proxy, std::memory_order_release);
  stored_record.options_handler = &proxy;
  if (previous == nullptr && stored_record.kind == 0) stored_record.kind = 1;
  return previous == nullptr ? 1 : 0;
}
