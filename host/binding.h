// The library's side of the host binding: the bound handlers that the message routines and the
// options request work through, and the proxy that puts a fallback options handler behind the
// host's own.
//
// Threads: the bound handlers and the proxy's links are atomic, so the binding functions may run
// while procedures print and ask on other threads. The binding functions serialise among
// themselves; a reader takes no lock and writes nothing.
#ifndef SU55_HOST_BINDING_STATE_H
#define SU55_HOST_BINDING_STATE_H

#include <atomic>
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

  // A request that reaches the proxy again on the same thread while the proxy is forwarding (a
  // host handler that forwards to the proxy it was given) is answered -1 at once, so forwarding
  // always ends. A handler that throws counts as one that has no answer.
  std::int32_t Request(std::int32_t code, std::int32_t* int_result, double* real_result,
                       const char** text_result) override;

  struct Links {
    QRVOptionsHandler* dummy_handler;    // asked second
    QRVOptionsHandler* primary_handler;  // asked first
  };
  // Both links as one binding left them, never one link of an older binding beside one of a newer.
  Links links() const;
  // Replaces both links; callers hold the binding lock.
  void set_links(Links links);

 private:
  // In the order of the proxy's two fields; an even `version_` means the pair is complete.
  std::atomic<QRVOptionsHandler*> dummy_handler_{nullptr};
  std::atomic<QRVOptionsHandler*> primary_handler_{nullptr};
  std::atomic<std::uint32_t> version_{0};
};

// The bound handlers, or null. Only these are used; the stored record is never read back.
PrintHandler* BoundPrintHandler();
QRVOptionsHandler* BoundOptionsHandler();
// The one proxy.
ProxyOptionsHandler& Proxy();

#if !defined(_WIN32)
// A fork waits for a binding in progress on another thread, so the child starts with the
// handlers, the proxy's links and the stored record of one binding, and with the lock free: the
// binding lock is held across the fork and released after it in both processes. The binding
// functions call nothing while they hold it, so the wait is short. (Registered with the other
// fork handlers in thread_state.cpp.)
void HoldBindingAcrossFork();
void ReleaseBindingAfterFork();
#endif

}  // namespace su55

#endif  // SU55_HOST_BINDING_STATE_H
