// `su55 trace stats|show` and `su55 replay`.
//
// A trace is untrusted input. The reader (trace/trace_reader.h) has checked every frame, and every
// call record against its procedure's catalogue row; a record that failed carries its problem and
// is reported as not replayable, never laid out or called. A replayable call is laid out afresh
// from its record: each input argument's recorded values, the output, workspace and derivative
// cells with their recorded entry values, the recorded sizes, status and call type, and the
// binding the call met (an options handler bound or not). Every other cell the call is handed
// holds a marker NaN. Requests are answered as recorded, lines are collected, and after the call
// every cell is compared bit for bit with the record: recorded cells with their recorded values
// after the call, marker cells with the marker. One call is laid out at a time, and only a fixed
// number of differences is kept beside their count, so memory stays within the trace's size.
#include "trace_command.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "catalogue.h"
#include "errors.h"
#include "host.h"
#include "library_loader.h"
#include "output.h"
#include "text_table.h"
#include "trace_reader.h"
#include "trace_replay.h"
#include "values.h"

namespace su55::tool {
namespace {

using trace::CallRecord;
using trace::Cells;
using trace::EventKind;
using trace::EventRecord;
using trace::Trace;

// Caps the stored differences only; the count goes on past it.
constexpr std::size_t kListedDifferences = 20;
// The message code by which EventPrintHandler recognises that a request was refused.
constexpr std::int32_t kRefusedCode = su55::catalogue::kRequestRefused.code;

// Sixteen hex digits, zero-padded, after "0x": 18 characters and the terminator fit the buffer.
// The bits of 1.0 give 0x3ff0000000000000.
std::string hex(std::uint64_t bits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, bits);
  return text;
}

// The bits are shown beside the number because the comparison is by bits: two NaNs with different
// payloads count as different, and only the bits show how.
std::string value_text(std::uint64_t bits) {
  return format_exact(trace::Real(bits)) + " (" + hex(bits) + ")";
}

// Turns the reader's exception into the InputError the commands use, with the file name added. A
// trace that reads but is damaged does not come this way; it carries its own `damage` text.
Trace read_or_throw(const std::string& file) {
  try {
    return trace::ReadTrace(file);
  } catch (const trace::UnreadableTrace& e) {
    throw InputError(std::string("unreadable trace ") + file + ": " + e.what());
  }
}

// "record 77 (call 76, thread 2)", with the segment where the trace has several.
std::string place_label(const trace::Place& p, bool segments) {
  return "record " + std::to_string(p.record) + " (" +
         (segments ? "segment " + std::to_string(p.segment) + ", " : std::string()) + "call " +
         std::to_string(p.order) + ", thread " + std::to_string(p.thread) + ")";
}

std::string call_label(const CallRecord& c, bool segments) {
  return place_label(c, segments) + " " + c.procedure;
}

// Gives "-" when the record has no call type. run_stats uses this text as a key, so such calls are
// counted together under "-".
std::string truncated_call_type(const CallRecord& c) {
  if (!(c.flags & trace::kFlagCallType)) return "-";
  return format_exact(c.call_type_value());
}

// ---- Replay.

// The requests of the call being replayed, and the binding each met: a request the library
// refused (no options handler bound) is refused again, the options handler being unbound just
// before it and bound again after its refusal message, as a host that rebinds meanwhile did.
struct RequestScript {
  // Points into the call record being replayed and does not own it, so the record must outlive the
  // call.
  const std::vector<trace::RequestRecord>* requests = nullptr;
  std::size_t next = 0;
  std::vector<std::int32_t> asked;  // the codes the options handler was asked
  // Set by the Replayer's constructor to its bind().
  std::function<void(bool)> bind_options;

  // False once the script has run out, so callers need not check the end themselves.
  bool next_refused() const {
    return requests != nullptr && next < requests->size() && (*requests)[next].refused;
  }
  // After a request: the binding the next one met.
  void advance() {
    ++next;
    // If the first request was answered and the second refused, answering the first unbinds the
    // options handler here, so the library finds none when it makes the second. After the last
    // request the binding is left as it is.
    if (requests != nullptr && next < requests->size()) bind_options(!next_refused());
  }
};

// Answers the requests of one call as they were answered when it was recorded.
class ReplayOptionsHandler final : public QRVOptionsHandler {
 public:
  explicit ReplayOptionsHandler(RequestScript& script) : script_(script) {}
  std::int32_t Request(std::int32_t code, std::int32_t* int_result, double* real_result,
                       const char** text_result) override {
    // The bound keeps a library that asks without end from growing this list without end.
    if (script_.asked.size() < 1024) script_.asked.push_back(code);
    const std::vector<trace::RequestRecord>* requests = script_.requests;
    std::size_t i = script_.next;
    // A request out of step with the record gets -1 and does not advance the script. The script
    // goes on waiting for the recorded code, and the mismatch shows up when replay_call compares
    // `asked` with the record.
    if (requests == nullptr || i >= requests->size() || (*requests)[i].code != code) return -1;
    const trace::RequestRecord r = (*requests)[i];
    // This may call KVInitialize from inside the library's own request, to set the binding that
    // the next request met.
    script_.advance();
    *int_result = static_cast<std::int32_t>(r.integer);
    const double after = trace::Real(r.real_after);
    // Copying bytes keeps the bit pattern, NaN payloads included, and asks nothing of the
    // pointer's alignment.
    std::memcpy(real_result, &after, sizeof after);
    // The member keeps the text alive after this method returns. The pointer handed out holds
    // until the next answered request replaces the text.
    text_ = r.text;
    // Without a recorded text, the caller's pointer is left untouched.
    if (r.text_set) *text_result = text_.c_str();
    return static_cast<std::int32_t>(r.kind);
  }

 private:
  RequestScript& script_;
  std::string text_;
};

// What a host's print handler threw when the call was recorded.
struct RecordedThrow {};

// Collects what the library prints as a flat list of events that replay_call compares with the
// record, and throws again at the points where the recorded handler threw.
class EventPrintHandler final : public PrintHandler {
 public:
  explicit EventPrintHandler(RequestScript& script) : script_(script) {}
  std::int32_t PrintLine(const char* line) override {
    // The event is noted before the throw is considered, because throw_if_recorded looks at the
    // event that follows it. A null line is kept as an empty one.
    note({EventKind::kLine, line != nullptr ? line : "", 0});
    throw_if_recorded();
    return 0;
  }
  std::int32_t EndMessage(std::int32_t code) override {
    note({EventKind::kEnd, {}, code});
    // The refusal message marks the end of a refused request, so the script moves on here and not
    // in Request, which was never reached. This must come before throw_if_recorded, since a throw
    // would skip it and leave the old binding in place.
    if (code == kRefusedCode && script_.next_refused()) script_.advance();
    throw_if_recorded();
    return 0;
  }
  // The call's recorded events: where the host's handler threw, this one throws too.
  void expect(const std::vector<EventRecord>* recorded) {
    // Borrows the record's list, which must outlive the call. `seen_` and `events` restart
    // together, as both count from the start of one call.
    recorded_ = recorded;
    events.clear();
    seen_ = 0;
  }
  // The events of the call, as many as it recorded and one more: enough to find the first that
  // differs whatever the replayed library prints.
  std::vector<EventRecord> events;

 private:
  void note(EventRecord e) {
    // Counts every event, also those no longer stored, so the position in the record stays right.
    ++seen_;
    // With 3 recorded events up to 4 are stored: a fourth is enough to show that the replay
    // printed too much.
    if (recorded_ == nullptr || events.size() <= recorded_->size()) events.push_back(std::move(e));
  }
  void throw_if_recorded() {
    // `seen_` is the index of the next recorded event. For a record of a line followed by a throw,
    // it is 1 after the line, the entry at 1 is kThrew, and this handler throws as well.
    const std::size_t at = seen_;
    if (recorded_ != nullptr && at < recorded_->size() &&
        (*recorded_)[at].kind == EventKind::kThrew) {
      // The throw is itself an event in the record, so it is noted to keep both lists aligned.
      note({EventKind::kThrew, {}, 0});
      throw RecordedThrow{};
    }
  }
  RequestScript& script_;
  const std::vector<EventRecord>* recorded_ = nullptr;
  std::size_t seen_ = 0;
};

// One mismatch as ready-made text. check_call uses the same type, with the central difference in
// `replayed`.
struct Difference {
  std::string call;
  std::string cell;
  std::string recorded;
  std::string replayed;
};

// The first kListedDifferences differences, and how many there were.
class Differences {
 public:
  void add(Difference d) {
    // Counted even when not listed; replay_call relies on the count rising with every call to
    // add().
    ++count_;
    if (listed_.size() < kListedDifferences) listed_.push_back(std::move(d));
  }
  std::size_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  const std::vector<Difference>& listed() const { return listed_; }

 private:
  std::vector<Difference> listed_;
  std::size_t count_ = 0;
};

using trace::Layout;

// Holds the library under replay together with the handlers bound to it. For each call, expect()
// must come before call(): it loads the recorded answers and sets the binding. The printed events
// and the codes asked can be read until the next expect().
class Replayer {
 public:
  explicit Replayer(const std::string& library_path)
      : library_(library_path), printer_(script_), answers_(script_) {
    // This lambda and both handlers hold addresses within this object, so a Replayer must stay
    // where it was built.
    script_.bind_options = [this](bool options) { bind(options); };
    loaded_ = std::make_unique<LoadedLibrary>(library_.path_text());
    initialize_ =
        reinterpret_cast<std::int32_t (*)(DLLInitializationData*)>(loaded_->find("KVInitialize"));
    // Makes the first binding, with the options handler, before any entry of the trace is
    // replayed.
    bind(true);
  }

  const std::string& path_text() const { return library_.path_text(); }

  // The binding the call met.
  void bind(bool options) {
    // Nothing is done when the wanted binding is already in force, so a run of calls with the same
    // binding initializes the library once.
    if (bound_options_ && *bound_options_ == options) return;
    DLLInitializationData record{};
    record.kind = 1;
    record.print_handler = &printer_;
    // A null options handler is how a host without one is imitated.
    record.options_handler = options ? &answers_ : nullptr;
    initialize_(&record);
    bound_options_ = options;
  }

  // Repeats a recorded KVInitialize with the same kind and the same handlers present or absent,
  // and gives the result for run_replay to compare.
  std::int32_t initialize(const trace::BindingRecord& b) {
    // The recorded call may leave any binding behind. Forgetting the known one makes the next
    // bind() initialize again instead of trusting an outdated value.
    bound_options_.reset();
    // The host passed no record, so a null pointer is passed here too.
    if (!b.record_given) return initialize_(nullptr);
    DLLInitializationData record{};
    record.kind = b.kind;
    record.print_handler = &printer_;
    record.options_handler = b.options_handler ? &answers_ : nullptr;
    return initialize_(&record);
  }

  // The library works directly on the layout's own cells, so `l` holds the state after the call
  // once this returns. The status, sizes and call type go by address as well.
  void call(su55_procedure* procedure, Layout& l) {
    procedure(l.inputs.data(), l.input_sizes.data(), l.outputs.data(), l.output_sizes.data(),
              l.input_offsets.data(), l.output_offsets.data(), &l.status, &l.reserved,
              l.workspace.data(), &l.workspace_size, l.derivatives.data(), &l.rows, &l.columns,
              &l.call_type);
  }

  su55_procedure* procedure(const ProcedureSpec& spec) { return library_.procedure(spec); }
  EventPrintHandler& printer() { return printer_; }
  // Readies the answers to a call's requests and the binding its first request met.
  void expect(const CallRecord& c) {
    // The events, requests and position are all reset for each call; leftovers from the previous
    // call would otherwise be matched against this one.
    printer_.expect(&c.events);
    script_.requests = &c.requests;
    script_.next = 0;
    script_.asked.clear();
    // Without requests the recorded flag decides. With requests the first one does: if it was
    // refused, no options handler may be bound when the call starts.
    bind(c.requests.empty() ? (c.flags & trace::kFlagOptionsBound) != 0
                            : !c.requests.front().refused);
  }
  const std::vector<std::int32_t>& asked() const { return script_.asked; }

 private:
  Library library_;
  std::unique_ptr<LoadedLibrary> loaded_;
  // Points into the library that `loaded_` holds and is valid only as long as that is.
  std::int32_t (*initialize_)(DLLInitializationData*) = nullptr;
  // Declared before the two handlers, which keep references to it.
  RequestScript script_;
  EventPrintHandler printer_;
  ReplayOptionsHandler answers_;
  // Empty means that the binding is not known, and the next bind() then always initializes.
  std::optional<bool> bound_options_;
};

// Cells the record holds must hold their recorded values after the call, and every other cell
// laid out from `first` on what was put there (`recorded` marks the first kind).
void compare_cells(const std::string& call, const std::string& what, const Cells& recorded,
                   const std::vector<double>& replayed, std::size_t first, Differences& diffs) {
  // The caller must have laid out at least first + after.size() cells.
  const std::vector<std::uint64_t> after = recorded.after();
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Comparing bits makes equal NaNs agree and tells 0.0 from -0.0, where comparing doubles would
    // do the opposite in both cases. The index in the report counts from 1.
    const std::uint64_t got = trace::Bits(replayed[first + i]);
    if (got != after[i])
      diffs.add(
          {call, what + "[" + std::to_string(i + 1) + "]", value_text(after[i]), value_text(got)});
  }
}

// Every cell laid out that the record does not hold (`recorded` marks those it does) must still
// hold the marker.
void compare_untouched(const std::string& call, const std::string& what,
                       const std::vector<double>& after, const std::vector<bool>& recorded,
                       Differences& diffs) {
  // `recorded` needs an entry for each cell of `after`.
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (recorded[i]) continue;
    // The marker is a NaN, which never equals itself as a double, so only its bits can be
    // compared.
    if (trace::Bits(after[i]) != trace::kMarker)
      diffs.add({call, what + " element " + std::to_string(i + 1) + " (not written when traced)",
                 value_text(trace::kMarker), value_text(trace::Bits(after[i]))});
  }
}

std::string event_text(const EventRecord& e) {
  if (e.kind == EventKind::kThrew) return "the print handler threw";
  return e.kind == EventKind::kLine ? "line \"" + e.line + "\""
                                    : "end of message, code " + std::to_string(e.code);
}

// Replays one call; false when it differs.
bool replay_call(Replayer& r, const CallRecord& c, bool segments, Differences& diffs) {
  // The result comes from the count and not from the list, so a difference is noticed even when
  // the list is already full.
  const std::size_t before = diffs.count();
  const std::string label = call_label(c, segments);
  const ProcedureSpec* spec = trace::RecordedRow(c.procedure);
  // Both tests come before LayOut: a record with a problem, with an unknown procedure or with
  // sizes that cannot be laid out is reported and the library is not called.
  if (!c.problem.empty() || spec == nullptr) {
    diffs.add({label, "the record", c.problem, "not replayable"});
    return false;
  }
  if (const std::string why = trace::LayoutProblem(c); !why.empty()) {
    diffs.add({label, "the record", why, "not replayable"});
    return false;
  }
  Layout l = trace::LayOut(c, *spec);
  // Must come directly before the call, because it sets the answers and the binding that this call
  // is to meet.
  r.expect(c);
  r.call(r.procedure(*spec), l);

  // Each recorded output has its own start, `output_at`, in the one array that all outputs share.
  for (std::size_t k = 0; k < c.outputs.size(); ++k)
    compare_cells(label, "output " + std::to_string(k + 1), c.outputs[k].cells, l.outputs,
                  l.output_at[k], diffs);
  // With outputs of 2 cells at 0 and 1 cell at 3, cells 0, 1 and 3 are known and cell 2 must still
  // hold the marker.
  std::vector<bool> known(l.outputs.size(), false);
  for (std::size_t k = 0; k < c.outputs.size(); ++k)
    for (std::size_t i = 0; i < c.outputs[k].cells.size(); ++i) known[l.output_at[k] + i] = true;
  compare_untouched(label, "outputs", l.outputs, known, diffs);

  if (l.status != c.status_after)
    diffs.add({label, "status", std::to_string(c.status_after), std::to_string(l.status)});

  compare_cells(label, "workspace", c.workspace, l.workspace, 0, diffs);
  known.assign(l.workspace.size(), false);
  // The recorded workspace cells are the first ones, so everything after them must be untouched.
  for (std::size_t i = 0; i < c.workspace.size(); ++i) known[i] = true;
  compare_untouched(label, "workspace", l.workspace, known, diffs);

  known.assign(l.derivatives.size(), false);
  const std::vector<std::uint64_t> derivatives = c.derivatives.after();
  for (std::size_t i = 0; i < derivatives.size(); ++i) {
    // The record holds its derivative cells as a list; derivative_element gives the place of the
    // i-th in the full matrix. The others stay unknown and are checked against the marker.
    const auto at = static_cast<std::size_t>(c.derivative_element(i));
    known[at] = true;
    const std::uint64_t got = trace::Bits(l.derivatives[at]);
    if (got != derivatives[i])
      diffs.add({label, "derivatives element " + std::to_string(at + 1), value_text(derivatives[i]),
                 value_text(got)});
  }
  compare_untouched(label, "derivatives", l.derivatives, known, diffs);

  const std::vector<EventRecord>& got = r.printer().events;
  // Going to the longer of both lists reports a missing or extra event, with "none" on the side
  // that lacks it.
  const std::size_t n = std::max(got.size(), c.events.size());
  for (std::size_t i = 0; i < n; ++i) {
    const bool same = i < got.size() && i < c.events.size() && got[i].kind == c.events[i].kind &&
                      got[i].line == c.events[i].line && got[i].code == c.events[i].code;
    if (same) continue;
    diffs.add({label, "message event " + std::to_string(i + 1),
               i < c.events.size() ? event_text(c.events[i]) : "none",
               i < got.size() ? event_text(got[i]) : "none"});
    // Only the first difference is reported: after one missing event all later ones would be
    // shifted and differ too.
    break;
  }
  // The requests a handler answered (the refused ones show in the messages).
  std::vector<std::int32_t> answered;
  // Refused requests never reach the options handler, so they cannot appear in `asked` and are
  // left out on this side as well.
  for (const trace::RequestRecord& q : c.requests)
    if (!q.refused) answered.push_back(q.code);
  const std::vector<std::int32_t>& asked = r.asked();
  const std::size_t m = std::max(asked.size(), answered.size());
  for (std::size_t i = 0; i < m; ++i) {
    // The codes must agree in order. As with the events, the first disagreement ends the
    // comparison.
    if (i < asked.size() && i < answered.size() && asked[i] == answered[i]) continue;
    diffs.add({label, "answered request " + std::to_string(i + 1),
               i < answered.size() ? "code " + std::to_string(answered[i]) : "none",
               i < asked.size() ? "code " + std::to_string(asked[i]) : "none"});
    break;
  }
  return diffs.count() == before;
}

// The derivative elements of a call against central differences of call type 0 at its recorded
// point, with the step and tolerance of `su55 check`. Elements that are zero by design are
// compared with 0 without a call.
void check_call(Replayer& r, const CallRecord& c, bool segments, Differences& diffs) {
  const ProcedureSpec* spec = trace::RecordedRow(c.procedure);
  // The same conditions under which replay_call refuses a record, and also calls with no recorded
  // derivatives to compare.
  if (spec == nullptr || !c.problem.empty() || !trace::LayoutProblem(c).empty() ||
      c.derivatives.size() == 0 || c.shape == trace::DerivativeShape::kNone)
    return;  // not replayable: replay has said so
  // The one-sided tolerance is wider because the error of a one-sided difference shrinks with the
  // step, while that of a central difference shrinks with its square.
  constexpr double kRelativeStep = 1e-6, kTolerance = 1e-6, kOneSidedTolerance = 1e-4;
  const std::string label = call_label(c, segments);
  // Laid out once and copied for each evaluation, since a call overwrites the cells it is given.
  const Layout point = trace::LayOut(c, *spec);
  // The output values of call type 0 with input value `e` of argument `k` at `x` (none: as
  // recorded).
  auto values_at = [&](std::size_t k, std::size_t e, std::optional<double> x) {
    Layout l = point;
    // The recorded call type is replaced, while the entry values of the outputs, workspace and
    // status stay as recorded.
    l.call_type = 0;
    if (x) l.inputs[l.input_at[k] + e] = *x;
    // Each evaluation restarts the script, so that its requests get the recorded answers from the
    // beginning.
    r.expect(c);
    r.call(r.procedure(*spec), l);
    std::vector<double> f;
    // The outputs are strung together in argument order, so an index into `f` is also a row of the
    // derivative matrix.
    for (std::size_t o = 0; o < c.outputs.size(); ++o)
      for (std::size_t i = 0; i < l.output_cells[o]; ++i)
        f.push_back(l.outputs[l.output_at[o] + i]);
    return std::make_pair(f, l.status);
  };
  using P = su55::catalogue::DerivativePattern;
  const std::vector<std::uint64_t> recorded = c.derivatives.after();
  // The recorded derivative of output value i with respect to input value `column`, if any.
  auto recorded_at = [&](std::int64_t element) -> std::optional<double> {
    // The shape kFirstRow holds just the first element of each column, so with 3 rows matrix
    // element 6 is entry 2 of the record and element 7 is not recorded. For the other shapes the
    // element is itself the index.
    const std::int64_t stride =
        c.shape == trace::DerivativeShape::kFirstRow ? c.derivative_rows : 1;
    if (stride <= 0 || element % stride != 0) return std::nullopt;
    const std::int64_t i = element / stride;
    if (i < 0 || static_cast<std::size_t>(i) >= recorded.size()) return std::nullopt;
    return trace::Real(recorded[static_cast<std::size_t>(i)]);
  };
  // The values at the unchanged point, needed for the one-sided differences, and the status that
  // call type 0 gives there.
  const auto [f0, status0] = values_at(0, 0, std::nullopt);
  const std::int64_t rows = c.derivative_rows;
  // Runs over the matrix columns across all inputs. It must advance for each input value, skipped
  // or not, or every later derivative would be looked up in the wrong column.
  std::size_t column = 0;
  for (std::size_t k = 0; k < c.inputs.size(); ++k) {
    const ArgumentSpec& a = spec->inputs[k];
    // A text takes one column however long it is, and it has no derivative to compare.
    if (a.kind == su55::catalogue::ValueKind::kText) {
      ++column;
      continue;
    }
    for (std::size_t e = 0; e < c.inputs[k].values.size(); ++e, ++column) {
      const std::string cell_base = std::string(a.name) + "[" + std::to_string(e + 1) + "]";
      // For kZeroMatrix all columns are zero. For kZeroTableColumns those of every input but the
      // last are, and the last one's too when the recorded status is 2.
      const bool by_design_zero =
          spec->derivatives == P::kZeroMatrix || (spec->derivatives == P::kZeroTableColumns &&
                                                  (k + 1 < c.inputs.size() || c.status_after == 2));
      if (by_design_zero) {
        for (std::size_t i = 0; i < f0.size(); ++i) {
          const auto d =
              recorded_at(static_cast<std::int64_t>(column) * rows + static_cast<std::int64_t>(i));
          // A recorded NaN is unequal to 0 and is therefore reported; -0.0 passes.
          if (d && *d != 0)
            diffs.add({label, "d output " + std::to_string(i + 1) + " / d " + cell_base,
                       format_short(*d, 8), "0 by design"});
        }
        continue;
      }
      const double x = trace::Real(c.inputs[k].values[e]);
      // The step grows with the input but not below 1e-6: x = 1000 gives 0.001, and x = 0.01 gives
      // 1e-6.
      const double h = kRelativeStep * std::max(1.0, std::fabs(x));
      // Two calls for each input value, whatever the number of outputs, because one call gives a
      // whole column.
      const std::vector<double> fu = values_at(k, e, x + h).first;
      const std::vector<double> fd = values_at(k, e, x - h).first;
      for (std::size_t i = 0; i < f0.size() && i < fu.size() && i < fd.size(); ++i) {
        const auto d =
            recorded_at(static_cast<std::int64_t>(column) * rows + static_cast<std::int64_t>(i));
        if (!d) continue;
        const std::string cell = "d output " + std::to_string(i + 1) + " / d " + cell_base;
        // `status0` is the status of the call type 0 evaluation at the point, not the recorded
        // one.
        if (spec->derivatives == P::kFormulaAtErrors && status0 == 4) continue;
        // Inputs 1 and 2 are read as the lower and upper limit of input 0. With limits 0 and 10, a
        // derivative at x = 12 is not compared, while one at x = 10 is.
        if (spec->derivatives == P::kChordWhenLimited && k == 0) {
          const double lo = trace::Real(c.inputs[1].values[0]);
          const double hi = trace::Real(c.inputs[2].values[0]);
          if (lo > x || x > hi) continue;
        }
        const double central = (fu[i] - fd[i]) / (2 * h);
        // An evaluation that overflowed or gave NaN offers nothing to compare with.
        if (!std::isfinite(central)) continue;
        // The tolerance is relative for large derivatives and absolute for small ones: 2e-4 for a
        // derivative of 200, and 1e-6 for one of 0.01.
        const double scale = std::max(1.0, std::fabs(central));
        // A recorded NaN fails this test and the one-sided tests as well, so it ends up reported.
        if (std::fabs(*d - central) <= kTolerance * scale) continue;
        const double forward = (fu[i] - f0[i]) / h, backward = (f0[i] - fd[i]) / h;
        const bool one_sided = std::fabs(*d - forward) <= kOneSidedTolerance * scale ||
                               std::fabs(*d - backward) <= kOneSidedTolerance * scale;
        // Accepts either slope at a kink. For |x| at 0 the central difference is 0, forward 1 and
        // backward -1: a recorded 1 or -1 is accepted, but 0.5 is reported. Requiring the two
        // slopes to differ keeps the wider tolerance from applying where the function is smooth.
        if (one_sided && std::fabs(forward - backward) > kTolerance * scale) continue;
        diffs.add({label, cell + " against central difference", format_short(*d, 8),
                   format_short(central, 8)});
      }
    }
  }
}

// A replay loads a library that may be the tracing one: it must not trace into the very file it
// reads, so SU55_TRACE naming that file is taken out of the environment first.
void keep_trace_unwritten(const std::string& file) {
  const char* target = std::getenv("SU55_TRACE");
  if (target == nullptr || *target == '\0') return;
  std::error_code error;
  // Compares the files themselves and not their names, so another spelling of the path or a link
  // to the same file is recognised.
  const bool same = std::filesystem::equivalent(target, file, error);
  // When the comparison fails or the files differ, the variable stays and the library may still
  // trace elsewhere.
  if (error || !same) return;
#if defined(_WIN32)
  // On Windows an assignment without a value removes the variable.
  _putenv("SU55_TRACE=");
#else
  unsetenv("SU55_TRACE");
#endif
}

int run_replay(const TraceVerbs& v, std::string& out) {
  const Trace t = read_or_throw(v.replay_file);
  // Must come before the Replayer is built, as that loads the library. The trace itself is already
  // in memory.
  keep_trace_unwritten(v.replay_file);
  Replayer r(v.library);
  const bool segments = t.segments.size() > 1;
  Differences diffs, check_diffs;
  std::size_t calls = 0, differing = 0, checked = 0;
  // Entries are taken in the order of the trace, so a recorded KVInitialize is repeated between
  // the same calls as before.
  for (const trace::Entry& entry : t.entries) {
    if (const auto* b = std::get_if<trace::BindingRecord>(&entry)) {
      // Other binding functions are neither repeated nor compared.
      if (b->function != trace::BindingFunction::kInitialize) continue;
      const std::int32_t got = r.initialize(*b);
      if (got != b->result) {
        ++differing;
        diffs.add({place_label(*b, segments) + " KVInitialize", "result", std::to_string(b->result),
                   std::to_string(got)});
      }
      continue;
    }
    // A call that was not recorded cannot be shown to agree. It counts as a difference, so a trace
    // with omitted calls does not end in success.
    if (const auto* o = std::get_if<trace::OmittedRecord>(&entry)) {
      ++calls;
      ++differing;
      diffs.add(
          {place_label(*o, segments) + " " + o->procedure, "the call", o->reason, "not recorded"});
      continue;
    }
    const CallRecord& c = std::get<CallRecord>(entry);
    ++calls;
    if (!replay_call(r, c, segments, diffs)) ++differing;
    if (v.check && c.derivatives.size() != 0) {
      ++checked;
      // Comes after replay_call has finished comparing: check_call makes calls of its own, which
      // replace the collected events and asked codes. Its differences are kept apart, so the two
      // verdicts stay separate.
      check_call(r, c, segments, check_diffs);
    }
  }
  std::ostringstream o;
  if (t.damage) o << "trace damaged: " << *t.damage << "; the records before it were replayed\n";
  // `differing` counts entries of the trace, while the list below it counts single cells; one call
  // can add many lines.
  o << "replayed " << calls << " calls of " << v.replay_file << " against " << r.path_text() << ": "
    << (differing == 0 ? "all agree bit for bit" : std::to_string(differing) + " differ") << "\n";
  for (const Difference& d : diffs.listed())
    o << "  " << d.call << ": " << d.cell << ": recorded " << d.recorded << ", replayed "
      << d.replayed << "\n";
  // With 50 differences 20 are listed and this line says 30 more.
  if (diffs.count() > diffs.listed().size())
    o << "  ... " << diffs.count() - diffs.listed().size() << " more differences\n";
  if (v.check) {
    o << "derivatives of " << checked << " calls against central differences: "
      << (check_diffs.empty() ? "all agree" : std::to_string(check_diffs.count()) + " differ")
      << "\n";
    for (const Difference& d : check_diffs.listed())
      o << "  " << d.call << ": " << d.cell << ": recorded " << d.recorded << ", central "
        << d.replayed << "\n";
  }
  out = o.str();
  // Damage is reported in the text only; the exit code rests on the differences.
  return diffs.empty() && check_diffs.empty() ? kExitSuccess : kExitCheckFailed;
}

// ---- trace stats and trace show.

Json reals(const trace::Values& bits) {
  Json v = Json::array();
  for (std::uint64_t b : bits) v.push_back(json_real(trace::Real(b)));
  return v;
}

Json reals(const std::vector<std::uint64_t>& bits) {
  Json v = Json::array();
  for (std::uint64_t b : bits) v.push_back(json_real(trace::Real(b)));
  return v;
}

// Undoes json_real: a finite value is a JSON number, infinities are the texts "inf" and "-inf",
// and any other text or type reads as NaN.
double number(const Json& j) {
  if (j.is_number()) return j.get<double>();
  const std::string t = j.is_string() ? j.get<std::string>() : "nan";
  return t == "inf" ? INFINITY : t == "-inf" ? -INFINITY : NAN;
}

Json input_json(const ArgumentSpec* a, const trace::InputRecord& in) {
  // Null tells an argument that was not read from one that was read and is empty.
  if (in.mode == trace::InputMode::kNotRead) return nullptr;
  if (a != nullptr && a->kind == su55::catalogue::ValueKind::kText) {
    // A text is recorded eight characters to a 64-bit value, the lowest byte first: character 9
    // (from 0) is bits 8 to 15 of value 1. The length is thus a multiple of 8, and padding is
    // kept.
    std::string text(in.values.size() * 8, ' ');
    for (std::size_t i = 0; i < in.values.size(); ++i)
      for (int b = 0; b < 8; ++b) text[i * 8 + b] = static_cast<char>(in.values[i] >> (8 * b));
    return text;
  }
  const Json v = reals(in.values);
  // A scalar is shown as a plain number; a vector stays an array even with one value.
  if (a != nullptr && a->kind == su55::catalogue::ValueKind::kScalar && v.size() == 1) return v[0];
  return v;
}

// Gives "-" for null, quotes round a text, the number alone for a scalar and a comma-separated
// list for an array: [1,2] becomes "1,2".
std::string value_list(const Json& j) {
  if (j.is_null()) return "-";
  if (j.is_string()) return "\"" + j.get<std::string>() + "\"";
  if (!j.is_array()) return format_exact(number(j));
  std::string s;
  for (const auto& x : j) s += (s.empty() ? "" : ",") + format_exact(number(x));
  return s;
}

// The single description of a call from which all three forms of `trace show` are made, so a field
// changed here changes the JSON, the text and the CSV.
Json call_json(const CallRecord& c) {
  const ProcedureSpec* spec = trace::RecordedRow(c.procedure);
  Json j;
  j["record"] = c.record;
  j["segment"] = c.segment;
  j["call"] = c.order;
  j["thread"] = c.thread;
  j["procedure"] = c.procedure;
  j["problem"] = c.problem.empty() ? Json(nullptr) : Json(c.problem);
  j["call_type"] =
      (c.flags & trace::kFlagCallType) ? json_real(c.call_type_value()) : Json(nullptr);
  Json inputs = Json::array();
  for (std::size_t k = 0; k < c.inputs.size(); ++k) {
    // The procedure may be unknown, or the record may hold more arguments than its row. Such
    // arguments are named by position, as "input 3".
    const ArgumentSpec* a = spec && k < spec->inputs.size() ? &spec->inputs[k] : nullptr;
    Json in;
    in["name"] = a ? std::string(a->name) : "input " + std::to_string(k + 1);
    in["offset"] = c.inputs[k].offset;
    in["value"] = input_json(a, c.inputs[k]);
    if (c.inputs[k].mode == trace::InputMode::kTable) in["table"] = c.inputs[k].values.table();
    inputs.push_back(in);
  }
  j["inputs"] = inputs;
  Json outputs = Json::array();
  for (std::size_t k = 0; k < c.outputs.size(); ++k) {
    const ArgumentSpec* a = spec && k < spec->outputs.size() ? &spec->outputs[k] : nullptr;
    Json o;
    o["name"] = a ? std::string(a->name) : "output " + std::to_string(k + 1);
    o["offset"] = c.outputs[k].offset;
    o["before"] = reals(c.outputs[k].cells.before);
    o["value"] = reals(c.outputs[k].cells.after());
    outputs.push_back(o);
  }
  j["outputs"] = outputs;
  // Null when the record has no status, so that a missing status is not mistaken for a value.
  j["status_before"] = (c.flags & trace::kFlagStatus) ? Json(c.status_before) : Json(nullptr);
  j["status"] = (c.flags & trace::kFlagStatus) ? Json(c.status_after) : Json(nullptr);
  if (c.workspace.size() != 0) {
    j["workspace_before"] = reals(c.workspace.before);
    j["workspace"] = reals(c.workspace.after());
  }
  if (c.shape != trace::DerivativeShape::kNone) {
    j["derivative_rows"] = c.derivative_rows;
    j["derivative_columns"] = c.derivative_columns;
    Json d = Json::array();
    const std::vector<std::uint64_t> after = c.derivatives.after();
    // Kept at 1 or more because it divides below. The matrix is stored column by column: with 3
    // rows, element 7 is row 2, column 3.
    const std::int64_t rows = std::max<std::int64_t>(c.derivative_rows, 1);
    for (std::size_t i = 0; i < after.size(); ++i) {
      const std::int64_t element = c.derivative_element(i);
      Json e;
      e["row"] = element % rows + 1;
      e["column"] = element / rows + 1;
      e["value"] = json_real(trace::Real(after[i]));
      d.push_back(e);
    }
    j["derivatives"] = d;
  }
  Json messages = Json::array();
  Json lines = Json::array();
  // Lines gather until the end of their message, which closes the group with its code. A throw of
  // the print handler adds nothing here.
  for (const EventRecord& e : c.events) {
    if (e.kind == EventKind::kLine) {
      lines.push_back(e.line);
    } else if (e.kind == EventKind::kEnd) {
      messages.push_back(Json{{"lines", lines}, {"code", e.code}});
      lines = Json::array();
    }
  }
  // Lines whose message never ended, for example because the print handler threw, are kept with a
  // null code.
  if (!lines.empty()) messages.push_back(Json{{"lines", lines}, {"code", nullptr}});
  j["messages"] = messages;
  Json requests = Json::array();
  for (const trace::RequestRecord& r : c.requests)
    requests.push_back(Json{{"code", r.code},
                            {"kind", r.kind},
                            {"integer", r.integer},
                            {"real", json_real(trace::Real(r.real_after))}});
  j["requests"] = requests;
  j["options_handler"] = (c.flags & trace::kFlagOptionsBound) != 0;
  return j;
}

std::string csv_field(std::string s) {
  // Only a comma, a quote or a line feed forces quoting. Quotes inside are doubled: a"b becomes
  // "a""b".
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char ch : s) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return q + "\"";
}

std::string status_text(const CallRecord& c) {
  return (c.flags & trace::kFlagStatus) ? std::to_string(c.status_after) : std::string("-");
}

// One call as `su55 call` reports one: inputs, outputs, status, derivatives, messages, requests.
std::string show_call(const CallRecord& c, bool segments) {
  // The text is built from the JSON form, so names, missing values and message grouping follow
  // call_json.
  const Json j = call_json(c);
  std::ostringstream o;
  o << call_label(c, segments) << ", call type " << truncated_call_type(c) << "\n";
  if (!c.problem.empty()) o << "not replayable: " << c.problem << "\n";
  TextTable inputs({"name", "offset", "value"});
  for (const auto& in : j["inputs"])
    inputs.add({in["name"].get<std::string>(), std::to_string(in["offset"].get<std::int64_t>()),
                in["value"].is_null() ? "(not read)" : value_list(in["value"])});
  if (!inputs.empty()) o << "inputs\n" << inputs.render(2);
  TextTable outputs({"name", "offset", "before", "value"});
  for (const auto& out : j["outputs"])
    if (!out["value"].empty())
      outputs.add({out["name"].get<std::string>(),
                   std::to_string(out["offset"].get<std::int64_t>()), value_list(out["before"]),
                   value_list(out["value"])});
  if (!outputs.empty()) o << "outputs\n" << outputs.render(2);
  if (c.flags & trace::kFlagStatus) {
    o << "status: " << c.status_after;
    // Says only that the value is the same as on entry; the call may have set that value itself.
    if (c.status_after == c.status_before) o << " (as on entry)";
    o << "\n";
  } else {
    o << "status: not reached\n";
  }
  if (j.contains("workspace"))
    o << "workspace: " << value_list(j["workspace_before"]) << " -> " << value_list(j["workspace"])
      << "\n";
  if (j.contains("derivatives") && !j["derivatives"].empty()) {
    TextTable d({"row", "column", "value"});
    for (const auto& x : j["derivatives"])
      d.add({std::to_string(x["row"].get<std::int64_t>()),
             std::to_string(x["column"].get<std::int64_t>()), format_exact(number(x["value"]))});
    o << "derivatives (" << c.derivative_rows << " x " << c.derivative_columns << ")\n"
      << d.render(2, true);
  }
  std::vector<Message> messages;
  for (const auto& m : j["messages"]) {
    Message message;
    for (const auto& line : m["lines"]) message.lines.push_back(line.get<std::string>());
    if (!m["code"].is_null()) message.code = m["code"].get<std::int32_t>();
    messages.push_back(std::move(message));
  }
  if (messages.empty())
    o << "messages: none\n";
  else
    o << "messages (code | line)\n" << render_messages(messages, 2);
  if (j["requests"].empty()) {
    o << "requests: none\n";
  } else {
    TextTable r({"code", "kind", "integer", "real"});
    for (const auto& x : j["requests"])
      r.add({std::to_string(x["code"].get<int>()), std::to_string(x["kind"].get<std::int64_t>()),
             std::to_string(x["integer"].get<std::int64_t>()), format_exact(number(x["real"]))});
    o << "requests" << ((c.flags & trace::kFlagOptionsBound) ? "" : " (no options handler bound)")
      << "\n"
      << r.render(2, true);
  }
  o << "\n";
  return o.str();
}

// The table is indexed by the enum's value and starts with an empty entry for 0, so the functions
// must keep the values 1 to 3 in this order, and a new one needs an entry here.
const char* binding_name(trace::BindingFunction f) {
  static const char* const names[] = {"", "KVInitialize", "GetDLLInitializationData",
                                      "RegisterDummyOptionsHandler"};
  return names[static_cast<int>(f)];
}

Json segments_json(const Trace& t) {
  Json segments = Json::array();
  for (std::size_t i = 0; i < t.segments.size(); ++i) {
    const trace::Segment& s = t.segments[i];
    // Segments are numbered from 1. A parent of 0 means that the segment was not forked, and both
    // fork fields are then null.
    segments.push_back(
        Json{{"segment", i + 1},
             {"process", s.process},
             {"platform", s.platform == trace::Platform::kWindows ? "windows" : "linux"},
             {"library_version", s.library_version},
             {"forked_from", s.parent == 0 ? Json(nullptr) : Json(s.parent)},
             {"forked_at_call", s.parent == 0 ? Json(nullptr) : Json(s.parent_order)}});
  }
  return segments;
}

// Every line of `text` after the first `indent` blanks further in.
std::string indented(const std::string& text, int indent) {
  // The first line gets no blanks because it continues a line already written, after a key: "a\nb"
  // with an indent of 2 gives "a", then "  b".
  std::string out;
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  std::size_t start = 0;
  // Using <= lets a text that ends in a line feed yield its empty last line too.
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    out += (start == 0 ? "" : "\n" + pad) + line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// `trace show` writes each call as it comes, so that its memory stays that of the trace.
int run_show(const TraceVerbs& v) {
  const Trace t = read_or_throw(v.show_file);
  const bool segments = t.segments.size() > 1;
  Output& out = standard_output();
  if (v.show_json) {
    // The outer object is written by hand, piece by piece, because one JSON document of all calls
    // would have to be held in memory. The commas and brackets here must therefore stay in
    // balance.
    out.write("{\n  \"format_version\": " + std::to_string(t.version) + ",\n");
    // The platform and version at the top are those of the first segment; the list of segments
    // gives them for each.
    const trace::Segment& first = t.segments.front();
    out.write(std::string("  \"platform\": ") +
              (first.platform == trace::Platform::kWindows ? "\"windows\"" : "\"linux\"") +
              ",\n  \"library_version\": " + json_text(Json(first.library_version)) +
              ",\n  \"segments\": " + indented(json_text(segments_json(t), 2), 2) +
              ",\n  \"calls\": [");
    // Puts a comma before every call but the first and, at the end, a line break before the
    // bracket only if there were calls, so an empty list reads [].
    bool any = false;
    for (const trace::Entry& e : t.entries)
      if (const auto* c = std::get_if<CallRecord>(&e)) {
        out.write(std::string(any ? "," : "") + "\n    " +
                  indented(json_text(call_json(*c), 2), 4));
        any = true;
      }
    // These need a second pass, as the calls array must be complete before the next key is
    // written.
    Json bindings = Json::array(), omitted = Json::array();
    for (const trace::Entry& e : t.entries) {
      if (const auto* b = std::get_if<trace::BindingRecord>(&e)) {
        bindings.push_back(Json{{"record", b->record},
                                {"segment", b->segment},
                                {"call", b->order},
                                {"thread", b->thread},
                                {"function", binding_name(b->function)},
                                {"kind", b->kind},
                                {"result", b->result}});
      } else if (const auto* o = std::get_if<trace::OmittedRecord>(&e)) {
        omitted.push_back(Json{{"record", o->record},
                               {"segment", o->segment},
                               {"call", o->order},
                               {"thread", o->thread},
                               {"procedure", o->procedure},
                               {"reason", o->reason}});
      }
    }
    out.write(std::string(any ? "\n  " : "") +
              "],\n  \"bindings\": " + indented(json_text(bindings, 2), 2) +
              ",\n  \"omitted\": " + indented(json_text(omitted, 2), 2) + ",\n  \"damage\": " +
              (t.damage ? json_text(Json(*t.damage)) : std::string("null")) + "\n}\n");
  } else if (v.show_csv) {
    out.write(
        "record,segment,call,thread,procedure,call_type,inputs,outputs,status,derivatives,"
        "messages,requests,problem\n");
    for (const trace::Entry& e : t.entries) {
      const auto* c = std::get_if<CallRecord>(&e);
      if (c == nullptr) continue;
      const Json j = call_json(*c);
      std::string ins, outs, ders, msgs, reqs;
      // Blanks separate inputs and commas separate the values of one: a scalar 1.5 and a vector
      // 2,3 give "1.5 2,3", which csv_field then quotes.
      for (const auto& in : j["inputs"]) ins += (ins.empty() ? "" : " ") + value_list(in["value"]);
      for (const auto& o : j["outputs"]) outs += (outs.empty() ? "" : " ") + value_list(o["value"]);
      if (j.contains("derivatives"))
        for (const auto& d : j["derivatives"])
          ders += (ders.empty() ? "" : " ") + format_exact(number(d["value"]));
      for (const auto& m : j["messages"])
        for (const auto& line : m["lines"])
          msgs += (msgs.empty() ? "" : " | ") + line.get<std::string>();
      // Each request is written as code=kind:real, such as 5=1:0.5.
      for (const auto& r : j["requests"])
        reqs += (reqs.empty() ? "" : " ") + std::to_string(r["code"].get<int>()) + "=" +
                std::to_string(r["kind"].get<std::int64_t>()) + ":" +
                format_exact(number(r["real"]));
      std::ostringstream row;
      row << c->record << "," << c->segment << "," << c->order << "," << c->thread << ","
          << c->procedure << "," << truncated_call_type(*c) << "," << csv_field(ins) << ","
          << csv_field(outs) << "," << status_text(*c) << "," << csv_field(ders) << ","
          << csv_field(msgs) << "," << csv_field(reqs) << "," << csv_field(c->problem) << "\n";
      out.write(row.str());
    }
  } else {
    for (const trace::Entry& e : t.entries) {
      if (const auto* b = std::get_if<trace::BindingRecord>(&e)) {
        out.write(place_label(*b, segments) + " " + binding_name(b->function) + ": result " +
                  std::to_string(b->result) + "\n");
      } else if (const auto* o = std::get_if<trace::OmittedRecord>(&e)) {
        out.write(place_label(*o, segments) + " " + o->procedure + ": not recorded: " + o->reason +
                  "\n\n");
      } else {
        out.write(show_call(std::get<CallRecord>(e), segments));
      }
    }
    if (t.damage) out.write("trace damaged: " + *t.damage + "\n");
  }
  return kExitSuccess;
}

// Starts inverted, with min above max, which stands for "no finite value yet". The printing code
// tests min <= max for this.
struct Range {
  double min = INFINITY, max = -INFINITY;
  std::size_t non_finite = 0, outside = 0;
};

// The range of a list of values, with how many lie outside an argument's intended range; a table
// referred to again and again is gone through once.
class Ranges {
 public:
  // The reference given for a list that is not a table holds only until the next call, so the
  // caller must use it at once.
  const Range& of(const ArgumentSpec* a, const trace::Values& values) {
    // The argument is part of the key because the same table passed to another argument may have
    // another intended range.
    const auto key = std::make_pair(values.shared(), a);
    if (values.table() != 0)
      if (const auto it = known_.find(key); it != known_.end()) return it->second;
    Range r;
    for (std::uint64_t b : values) {
      const double x = trace::Real(b);
      // NaN and infinities are counted apart and touch neither the extremes nor the count of
      // values outside.
      if (!std::isfinite(x)) {
        ++r.non_finite;
        continue;
      }
      r.min = std::min(r.min, x);
      r.max = std::max(r.max, x);
      if (a && a->range) {
        const auto& g = *a->range;
        // With an exclusive lower limit of 0 the value 0 counts as outside, with an inclusive one
        // it does not. A limit that is not set excludes nothing.
        const bool low = g.min && (g.exclusive ? x <= *g.min : x < *g.min);
        const bool high = g.max && (g.exclusive ? x >= *g.max : x > *g.max);
        if (low || high) ++r.outside;
      }
    }
    if (values.table() == 0) {
      single_ = r;
      return single_;
    }
    return known_.emplace(key, r).first->second;
  }

 private:
  std::map<std::pair<const void*, const ArgumentSpec*>, Range> known_;
  Range single_;
};

// A range without finite values changes nothing in `into` but the count of non-finite ones, since
// its min is +inf and its max -inf.
void merge(Range& into, const Range& r) {
  into.min = std::min(into.min, r.min);
  into.max = std::max(into.max, r.max);
  into.non_finite += r.non_finite;
  into.outside += r.outside;
}

int run_stats(const TraceVerbs& v, std::string& out) {
  const Trace t = read_or_throw(v.file);
  struct Stats {
    std::size_t calls = 0, messages = 0, requests = 0, bytes = 0, non_finite_outputs = 0,
                not_replayable = 0, omitted = 0;
    std::map<std::string, std::size_t> call_types, statuses;
    std::map<std::int32_t, std::size_t> codes;
    std::vector<Range> inputs;
  };
  std::map<std::string, Stats> by;
  std::size_t bindings = 0;
  Ranges ranges;
  for (const trace::Entry& e : t.entries) {
    if (std::holds_alternative<trace::BindingRecord>(e)) {
      ++bindings;
      continue;
    }
    if (const auto* o = std::get_if<trace::OmittedRecord>(&e)) {
      // This creates the procedure's entry even if none of its calls was recorded, so `calls` can
      // be 0 and the averages below have to allow for that.
      ++by[o->procedure].omitted;
      continue;
    }
    const CallRecord* c = &std::get<CallRecord>(e);
    Stats& s = by[c->procedure];
    const ProcedureSpec* spec = trace::RecordedRow(c->procedure);
    ++s.calls;
    s.bytes += c->frame_bytes;
    if (!c->problem.empty()) ++s.not_replayable;
    ++s.call_types[truncated_call_type(*c)];
    ++s.statuses[status_text(*c)];
    s.requests += c->requests.size();
    for (const EventRecord& ev : c->events)
      if (ev.kind == EventKind::kEnd) {
        ++s.messages;
        ++s.codes[ev.code];
      }
    // Only ever grows, so records with different numbers of inputs can share one entry.
    s.inputs.resize(std::max(s.inputs.size(), c->inputs.size()));
    for (std::size_t k = 0; k < c->inputs.size(); ++k) {
      const ArgumentSpec* a = spec && k < spec->inputs.size() ? &spec->inputs[k] : nullptr;
      // Skipped without renumbering: the slot stays empty, so `inputs[k]` still belongs to
      // argument k.
      if (a && a->kind == su55::catalogue::ValueKind::kText) continue;
      merge(s.inputs[k], ranges.of(a, c->inputs[k].values));
    }
    for (const auto& o : c->outputs) {
      const Cells& cells = o.cells;
      // `changes` holds only the changed cells, so `k` moves on only past those. Before-values 1,
      // 2, 3 with the second changed to 9 are read as 1, 9, 3, without building a list for each
      // output.
      for (std::size_t i = 0, k = 0; i < cells.size(); ++i) {
        const std::uint64_t b = cells.is_changed(i) ? cells.changes[k++] : cells.before[i];
        if (!std::isfinite(trace::Real(b))) ++s.non_finite_outputs;
      }
    }
  }
  std::ostringstream o;
  if (v.json) {
    Json doc;
    doc["bytes"] = t.bytes;
    doc["tables"] = t.tables;
    doc["table_bytes"] = t.table_bytes;
    doc["bindings"] = bindings;
    doc["segments"] = segments_json(t);
    doc["damage"] = t.damage ? Json(*t.damage) : Json(nullptr);
    Json procs = Json::object();
    for (const auto& [name, s] : by) {
      Json p;
      p["calls"] = s.calls;
      p["not_replayable"] = s.not_replayable;
      p["not_recorded"] = s.omitted;
      p["call_types"] = s.call_types;
      p["statuses"] = s.statuses;
      p["messages"] = s.messages;
      p["requests"] = s.requests;
      p["bytes_per_call"] = s.calls
                                ? Json(static_cast<double>(s.bytes) / static_cast<double>(s.calls))
                                : Json(nullptr);
      p["non_finite_outputs"] = s.non_finite_outputs;
      Json ins = Json::array();
      const ProcedureSpec* spec = trace::RecordedRow(name);
      for (std::size_t k = 0; k < s.inputs.size(); ++k) {
        const Range& r = s.inputs[k];
        Json in;
        in["name"] = spec && k < spec->inputs.size() ? std::string(spec->inputs[k].name) : "";
        // With no finite value the extremes are still infinite, so null is written instead.
        in["min"] = r.min <= r.max ? Json(r.min) : Json(nullptr);
        in["max"] = r.min <= r.max ? Json(r.max) : Json(nullptr);
        in["non_finite"] = r.non_finite;
        in["outside_intended_range"] = r.outside;
        ins.push_back(in);
      }
      p["inputs"] = ins;
      procs[name] = p;
    }
    doc["procedures"] = procs;
    o << json_text(doc, 2) << "\n";
  } else {
    std::size_t calls = 0;
    for (const auto& [name, s] : by) calls += s.calls;
    o << v.file << ": " << calls << " calls, " << bindings << " binding calls, " << t.bytes
      << " bytes (" << t.tables << " tables, " << t.table_bytes << " bytes)";
    // Whole-number division, so the average is rounded down.
    if (calls > 0) o << ", " << t.frames_bytes_calls / calls << " bytes per call record";
    o << "\n";
    if (t.segments.size() > 1) {
      o << t.segments.size() << " segments:";
      for (std::size_t i = 0; i < t.segments.size(); ++i) {
        const trace::Segment& s = t.segments[i];
        o << (i ? "; " : " ") << i + 1 << " process " << s.process;
        if (s.parent != 0) o << ", forked from " << s.parent << " at call " << s.parent_order;
      }
      o << "\n";
    }
    if (t.damage) o << "trace damaged: " << *t.damage << "\n";
    for (const auto& [name, s] : by) {
      o << name << ": " << s.calls << " calls";
      if (s.omitted) o << " (and " << s.omitted << " not recorded)";
      if (s.not_replayable) o << ", " << s.not_replayable << " not replayable";
      o << "; call types";
      // The keys are texts and come in text order, "10" before "2".
      for (const auto& [k, n] : s.call_types) o << " " << k << " x" << n;
      o << "; status";
      for (const auto& [k, n] : s.statuses) o << " " << k << " x" << n;
      o << "; " << s.messages << " messages";
      for (const auto& [k, n] : s.codes) o << " (code " << k << " x" << n << ")";
      o << "; " << s.requests << " requests; " << (s.calls ? s.bytes / s.calls : 0)
        << " bytes per call";
      if (s.non_finite_outputs) o << "; " << s.non_finite_outputs << " non-finite outputs";
      o << "\n";
      const ProcedureSpec* spec = trace::RecordedRow(name);
      for (std::size_t k = 0; k < s.inputs.size(); ++k) {
        const Range& r = s.inputs[k];
        // Leaves out inputs for which no value was seen at all, such as texts.
        if (!(r.min <= r.max) && r.non_finite == 0) continue;
        const ArgumentSpec* a = spec && k < spec->inputs.size() ? &spec->inputs[k] : nullptr;
        o << "  " << (a ? std::string(a->name) : "input " + std::to_string(k + 1)) << ": "
          << (r.min <= r.max ? format_short(r.min) + " to " + format_short(r.max) : "-");
        if (a && a->range) {
          const auto& g = *a->range;
          const char* const low = g.exclusive ? "> " : ">= ";
          const char* const high = g.exclusive ? "< " : "<= ";
          o << " (intended";
          if (g.min) o << " " << low << format_short(*g.min);
          if (g.max) o << " " << high << format_short(*g.max);
          o << ", " << r.outside << " outside)";
        }
        if (r.non_finite) o << ", " << r.non_finite << " non-finite";
        o << "\n";
      }
    }
  }
  out = o.str();
  return kExitSuccess;
}

}  // namespace

// The options are bound to the members of `v`, which must therefore outlive the parsing of the
// command line.
void add_trace_verbs(CLI::App& app, TraceVerbs& v) {
  v.trace = app.add_subcommand("trace", "read a trace written by the tracing library");
  v.trace->require_subcommand(1);
  v.stats = v.trace->add_subcommand(
      "stats", "per procedure: calls, call types, statuses, messages, input ranges");
  v.stats->add_option("trace", v.file, "the trace file")->required();
  v.stats->add_flag("--json", v.json, "machine-readable output");
  v.show = v.trace->add_subcommand("show",
                                   "every recorded call: inputs, outputs, status, "
                                   "derivatives, messages and requests");
  v.show->add_option("trace", v.show_file, "the trace file")->required();
  v.show->add_flag("--json", v.show_json, "machine-readable output");
  v.show->add_flag("--csv", v.show_csv, "one CSV row per call");
  v.replay = app.add_subcommand(
      "replay",
      "call every recorded call again from its recorded state and compare bit for bit (exit 0 "
      "all agree, 1 a call differs, 2 unreadable trace)");
  v.replay->add_option("trace", v.replay_file, "the trace file")->required();
  v.replay->add_option("--library", v.library,
                       "the shared library to replay against (default: $SU55_LIBRARY, else the "
                       "one beside this command)");
  v.replay->add_flag("--check", v.check,
                     "also compare each recorded derivative with central differences at its "
                     "recorded point");
  // Unexpected arguments are kept by the parser instead of being refused there, so run_trace_verbs
  // can name them in a message of its own.
  for (CLI::App* a : {v.trace, v.stats, v.show, v.replay}) a->allow_extras();
}

// Replay and stats leave their report in `out`; show writes to standard output as it goes and
// leaves `out` alone.
int run_trace_verbs(const TraceVerbs& v, std::string& out) {
  for (const CLI::App* a : {v.stats, v.show})
    if (a->parsed() && !a->remaining().empty())
      throw InputError("unexpected argument '" + a->remaining().front() + "' for su55 trace " +
                       a->get_name() + " (see su55 trace " + a->get_name() + " --help)");
  if (v.replay->parsed()) return run_replay(v, out);
  if (v.stats->parsed()) return run_stats(v, out);
  if (v.show->parsed()) return run_show(v);
  return kExitUsage;
}

}  // namespace su55::tool
