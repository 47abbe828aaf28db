// Simulation information and run mode, asked of the host's options handler.
#include "simulation_info.h"

#include "ask_host.h"            // AskHost
#include "su55/kernel/kernel.h"  // request codes, result kinds
#include "suprint.h"             // SuPrintF

namespace {

using su55::Integer;
using su55::Real;
using su55::Request;

namespace catalogue = su55::catalogue;
constexpr const catalogue::ProcedureSpec& kSimInfo = catalogue::row("SU55IF_SIMINFO");

constexpr Integer kKindReal = su55::kResultKindReal;
constexpr Integer kKindNoAnswer = su55::kResultKindNone;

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

// The run-mode failure as a padded string exactly as long as its text.
constexpr auto kRunModeFailure = catalogue::padded_text<catalogue::kRunModeFailure>();
static_assert(*catalogue::kRunModeNotAnswered.message == catalogue::kRunModeFailure.code);

}  // namespace

extern "C" void SU55_SIMINFO(double* CommInt, double* IntInt, std::int64_t* status,
                             double* workspace, const std::int64_t* /*workspace_size*/) {
  *CommInt = 0.0;
  *IntInt = 0.0;

  if (const su55::HostAnswer r = su55::AskHost(Request::kCommunicationInterval);
      r.kind == kKindReal)
    *CommInt = r.real;

  // The workspace slots: the previous and the latest point of the window.
  double& previous = workspace[catalogue::slot(kSimInfo, "previous")];
  double& latest = workspace[catalogue::slot(kSimInfo, "latest")];
  if (const su55::HostAnswer r = su55::AskHost(Request::kCurrentTime); r.kind == kKindReal) {
    const Window w = advance({previous, latest}, r.real);
    previous = w.previous;
    latest = w.latest;
    *IntInt = w.latest - w.previous;
  }

  *status = *kSimInfo.status_every_call;
}

extern "C" void SU55_SPRMOD(double* run_mode, std::int64_t* status) {
  const su55::HostAnswer r = su55::AskHost(Request::kRunMode);
  *run_mode = static_cast<Real>(r.integer);
  if (r.kind == kKindNoAnswer) {
    *status = catalogue::kRunModeNotAnswered.value;
    static constexpr Integer kCode = catalogue::kRunModeFailure.code;
    static constexpr Real kUnused = 0.0;
    SuPrintF(&kCode, kRunModeFailure.data(), &kUnused, &kUnused, &kUnused, &kUnused, &kUnused,
             kRunModeFailure.size());
  }
}
