// The one way a kernel asks the host's options handler for a fact: AskHost(code) makes the
// options request through QRV_RQST_F, as every request of the library goes, and returns its
// answers. It is inline, so a kernel's request costs what QRV_RQST_F's call costs.
#ifndef SU55_HOST_ASK_HOST_H
#define SU55_HOST_ASK_HOST_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "procedure_catalogue.h"
#include "suprint.h"

namespace su55 {

// The answers to one options request. `integer` and `kind` are always written (kind -1: no
// handler answered); `real` is what the handler wrote, 0 when it wrote nothing or the request
// was refused.
struct HostAnswer {
  std::int64_t integer = 0;
  double real = 0.0;
  std::int64_t kind = static_cast<std::int64_t>(catalogue::AnswerKind::kNone);
};

// Asks the bound options handler for request `code`. The answer text goes into a blank-filled
// buffer of the length every request of the library passes, and is not read. Not noexcept: a
// thread that ends inside the handler unwinds through here (handler_calls.h).
inline HostAnswer AskHost(catalogue::RequestCode code) {
  constexpr std::size_t kTextLength = 10;
  char text[kTextLength];
  std::memset(text, ' ', sizeof text);
  const std::int64_t request_code = static_cast<std::int64_t>(code);
  HostAnswer answer;
  QRV_RQST_F(&request_code, &answer.integer, &answer.real, text, &answer.kind, sizeof text);
  return answer;
}

}  // namespace su55

#endif  // SU55_HOST_ASK_HOST_H
