// Simulation information and run mode, asked of the host's options handler.
#include "simulation_info.h"

#include <array>
#include <string_view>

#include "su55/procedure_args.h"
#include "suprint.h"  // QRV_RQST_F, SuPrintF

namespace {

using su55::Integer;
using su55::Real;

// The request codes; what each answer means is the host's affair.
constexpr Integer kRequestRunMode = 18;
constexpr Integer kRequestIntInt = 31;   // the sequence whose latest step IntInt reports
constexpr Integer kRequestCommInt = 32;  // CommInt itself

// The result kind with which an answer carries a real value, and the one of no answer.
constexpr Integer kKindReal = 2;
constexpr Integer kKindNoAnswer = -1;

// The answer to one request. The text answer is received into a buffer of its own and not read.
struct Reply {
  Integer integer = 0;
  Real real = 0.0;
  Integer kind = kKindNoAnswer;
};

Reply ask(Integer code) {
  static constexpr std::size_t kTextLength = 10;
  std::array<char, kTextLength> text;
  text.fill(' ');
  Reply reply;
  QRV_RQST_F(&code, &reply.integer, &reply.real, text.data(), &reply.kind, text.size());
  return reply;
}

// The two-point record: `previous` is never above `latest` while the answers follow the rules, and
// the record reads as a window over the rising sequence of answers.
struct Window {
  Real previous;
  Real latest;
};

// A higher answer moves the window forward; one that falls back inside it moves its upper end
// down; one below it restarts it there; one equal to either end, or not a number, changes
// nothing.
Window advance(Window w, Real a) {
  if (a > w.latest) return {w.latest, a};
  if (a < w.latest && a > w.previous) return {w.previous, a};
  if (a < w.previous) return {a, a};
  return w;
}

constexpr std::string_view kRunModeFailure = "F-SPRMOD-Failure in obtaining simulation Run Mode";
static_assert(kRunModeFailure.size() == 49);

}  // namespace

extern "C" void SU55_SIMINFO(double* comm_int, double* int_int, std::int64_t* status,
                             double* workspace, const std::int64_t* /*workspace_size*/) {
  *comm_int = 0.0;
  *int_int = 0.0;

  if (const Reply r = ask(kRequestCommInt); r.kind == kKindReal) *comm_int = r.real;

  if (const Reply r = ask(kRequestIntInt); r.kind == kKindReal) {
    const Window w = advance({workspace[0], workspace[1]}, r.real);
    workspace[0] = w.previous;
    workspace[1] = w.latest;
    *int_int = w.latest - w.previous;
  }

  *status = su55::kStatusSuccess;
}

extern "C" void SU55_SPRMOD(double* run_mode, std::int64_t* status) {
  const Reply r = ask(kRequestRunMode);
  *run_mode = static_cast<Real>(r.integer);
  if (r.kind == kKindNoAnswer) {
    *status = su55::kStatusError;
    static constexpr Integer kCode = -1;
    static constexpr Real kUnused = 0.0;
    SuPrintF(&kCode, kRunModeFailure.data(), &kUnused, &kUnused, &kUnused, &kUnused, &kUnused,
             kRunModeFailure.size());
  }
}
