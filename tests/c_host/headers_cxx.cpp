// The public headers as a C++17 host sees them: the handler classes, the namespace constants and
// the C forms side by side, and a handler made in the C form bound through the C++ record.
#include "su55/host_binding.h"
#include "su55/procedure_args.h"
#include "su55/procedures.h"

namespace {

class CountingPrinter final : public PrintHandler {
 public:
  std::int32_t PrintLine(const char*) override { return ++lines_; }
  std::int32_t EndMessage(std::int32_t) override { return lines_; }

 private:
  std::int32_t lines_ = 0;
};

static_assert(su55::kCallValuesAndDerivatives == SU55_CALL_VALUES_AND_DERIVATIVES);
static_assert(su55::kStatusWarning == SU55_STATUS_WARNING);
static_assert(sizeof(su55::Integer) == sizeof(std::int64_t));
static_assert(SU55_CBCSPLN_IN_Q_COLUMN(6, 6) == 13 && SU55_SPDBAND_SLOT_HELD_NUMBER == 4);

}  // namespace

std::int32_t su55_bind_cxx_handlers(su55_options_handler* c_options);
std::int32_t su55_bind_cxx_handlers(su55_options_handler* c_options) {
  static CountingPrinter printer;
  DLLInitializationData record{1, 0, &printer, su55_as_options_handler(c_options), nullptr};
  return KVInitialize(&record);
}
