// The tracing library's recorder: the routines its exported names forward to, the print handler
// and the options handler that stand between the library and the host's own.
//
// The tracing library is made of the plain library's layer objects as they are; only its exported
// definitions are its own (traced_exports.cpp, generated from the catalogue), and each calls a
// routine here with the internal routine the plain library's export calls. Without SU55_TRACE in
// the environment every export calls that routine at once and binds the host's handlers as they
// are: the library then behaves exactly as the plain one.
//
// With SU55_TRACE, each call is encoded into one frame (trace_format.h) while it runs and the
// frame is written with one write before the call returns, under one lock, so a host that crashes
// keeps every completed call and frames of concurrent threads never interleave. A failing write
// ends tracing with one line on standard error; what the procedures compute and return is never
// touched by the recorder, which only reads the cells before and after.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "binding_routines.h"
#include "procedure_catalogue.h"
#include "recorder.h"
#include "su55/host_binding.h"
#include "su55/version.h"
#include "trace_format.h"

// A host's handler may be a struct made in C laid out as its table of operations: the calls into
// it leave out the sanitizer's C++ dynamic-type check, as the library's own do.
#if defined(__GNUC__)
#define SU55_TRACE_CALLS_HOST_TABLE __attribute__((no_sanitize("vptr")))
#else
#define SU55_TRACE_CALLS_HOST_TABLE
#endif

namespace su55::trace {
namespace {

namespace cat = su55::catalogue;

// One request a call made, as the kernel received it.
struct RequestNote {
  std::int32_t code;
  std::int64_t kind;
  std::int64_t integer;
  double real_before;
  double real_after;
  bool text_set;
  bool refused;  // no options handler was bound: the library refused it with its message
  std::string text;
};

struct EventNote {
  EventKind kind;
  std::string line;
  std::int32_t code;
};

// No procedure makes the same request twice in one call (the hand-over to the proxy's dummy
// handler is told apart from a new request by it).
constexpr bool RequestsDistinct() {
  for (const cat::ProcedureSpec& p : cat::procedures())
    for (std::size_t i = 0; i < p.requests.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (p.requests[i].code == p.requests[j].code) return false;
  return true;
}
static_assert(RequestsDistinct());

// The cells of one options request.
struct Cells {
  std::int32_t code = 0;
  const void* integer = nullptr;
  const void* real = nullptr;
  const void* text = nullptr;
  bool operator==(const Cells&) const = default;
};

// What happens during one traced call besides its cells.
struct CallNotes {
  std::vector<RequestNote> requests;
  std::vector<EventNote> events;
  Cells unanswered;            // the last request's, when no handler answered it
  bool asking = false;         // an interposer is asking a handler for this call
  bool out_of_memory = false;  // a note could not be kept
};

// The notes of the call running on this thread, or null. Trivially destructible, as thread-local
// storage of a DLL must be.
constinit thread_local CallNotes* current_notes = nullptr;
constinit thread_local std::uint32_t thread_number = 0;
std::atomic<std::uint32_t> threads_seen{0};
std::atomic<std::uint64_t> next_order{0};

std::uint32_t ThisThread() {
  if (thread_number == 0) thread_number = threads_seen.fetch_add(1) + 1;
  return thread_number;
}

// The print handler the tracing library binds in place of the host's: it notes every line and
// end code of the calling thread's traced call and hands them on to the host's print handler.
// When the host bound none, it writes them to standard output as the library itself would: the
// lines of one message, after "Error: " when its code is negative, each with a line break, and
// standard output flushed.
class NotingPrintHandler final : public PrintHandler {
 public:
  SU55_TRACE_CALLS_HOST_TABLE std::int32_t PrintLine(const char* line) override {
    if (current_notes != nullptr) current_notes->events.push_back({EventKind::kLine, line, 0});
    if (PrintHandler* host = MessageHandler()) {
      // A host exception is noted and travels on to the library's own catch.
      try {
        host->PrintLine(line);
      } catch (...) {
        NoteThrew();
        throw;
      }
    } else {
      pending_lines.append(line);
      pending_lines.push_back('\n');
    }
    return 0;
  }
  SU55_TRACE_CALLS_HOST_TABLE std::int32_t EndMessage(std::int32_t code) override {
    if (current_notes != nullptr) {
      current_notes->events.push_back({EventKind::kEnd, {}, code});
      if (code == cat::kRequestRefused.code) NoteRefusal(*current_notes);
    }
    PrintHandler* const host = MessageHandler();
    message_open = false;
    if (host != nullptr) {
      try {
        host->EndMessage(code);
      } catch (...) {
        NoteThrew();
        throw;
      }
    } else {
      if (code < 0) std::fputs("Error: ", stdout);
      std::fwrite(pending_lines.data(), 1, pending_lines.size(), stdout);
      std::fflush(stdout);
      pending_lines.clear();
    }
    return 0;
  }

  std::atomic<PrintHandler*> host_handler{nullptr};

 private:
  static void NoteThrew() {
    if (current_notes != nullptr) current_notes->events.push_back({EventKind::kThrew, {}, 0});
  }
  // A request the library refused, no options handler being bound: it printed the refusal, one
  // line naming the request code, and answered the kernel with kind -1, integer 0 and real 0.
  // The real cell's value before the refusal is not seen here; it is recorded as after it.
  static void NoteRefusal(CallNotes& notes) {
    notes.unanswered = {};
    RequestNote note{};
    note.kind = static_cast<std::int64_t>(cat::AnswerKind::kNone);
    note.refused = true;
    for (auto ev = notes.events.rbegin(); ev != notes.events.rend(); ++ev) {
      if (ev->kind == EventKind::kLine) {
        note.code = RefusedCode(ev->line);
        break;
      }
    }
    try {
      notes.requests.push_back(std::move(note));
    } catch (...) {
      notes.out_of_memory = true;
    }
  }
  // The request code in the refusal's line, where its format has "%d"; 0 for another line.
  static std::int32_t RefusedCode(std::string_view line) {
    constexpr std::string_view format = cat::kRequestRefused.text;
    constexpr std::size_t at = format.find("%d");
    static_assert(at != std::string_view::npos);
    constexpr std::string_view before = format.substr(0, at);
    constexpr std::string_view after = format.substr(at + 2);
    if (line.size() <= before.size() + after.size() || !line.starts_with(before) ||
        !line.ends_with(after))
      return 0;
    const std::string digits(
        line.substr(before.size(), line.size() - before.size() - after.size()));
    char* end = nullptr;
    const long long code = std::strtoll(digits.c_str(), &end, 10);
    return end != nullptr && *end == '\0' ? static_cast<std::int32_t>(code) : 0;
  }
  // The host's handler for the whole of the calling thread's message, read at its first line as
  // the library reads its own at the message's start: a binding made meanwhile (from another
  // thread, or by the handler itself) takes effect with the next message.
  PrintHandler* MessageHandler() {
    if (!message_open) {
      message_host = host_handler.load(std::memory_order_acquire);
      message_open = true;
    }
    return message_host;
  }
  static constinit thread_local PrintHandler* message_host;
  static constinit thread_local bool message_open;

  // Written only by the thread delivering a message, under the library's message lock.
  std::string pending_lines;
};

constinit thread_local PrintHandler* NotingPrintHandler::message_host = nullptr;
constinit thread_local bool NotingPrintHandler::message_open = false;

NotingPrintHandler& Interposer() {
  static NotingPrintHandler* handler = new NotingPrintHandler();
  return *handler;
}

// The options handler the tracing library binds in place of each of the host's, and of the
// library's proxy: it notes every request of the calling thread's traced call with the answer the
// kernel gets, and hands it on to the handler it stands for. The library binds these as it would
// bind the host's handlers and its proxy, whose links then hold them, so the library's own rules
// choose which handler is asked. Only the outermost of them notes a request.
//
// While the library holds its proxy itself (during a registration of a dummy handler), a request
// the proxy hands on to its dummy handler after the primary one had no answer (-1, or an
// exception) reaches the interposer of each with the same cells, and is one request: the answer
// the kernel gets is the last one. No procedure makes the same request twice in a call, so the
// same code and cells following an unanswered one are that hand-over.
class NotingOptionsHandler final : public QRVOptionsHandler {
 public:
  explicit NotingOptionsHandler(QRVOptionsHandler* host) : host_(host) {}

  SU55_TRACE_CALLS_HOST_TABLE std::int32_t Request(std::int32_t code, std::int32_t* int_result,
                                                   double* real_result,
                                                   const char** text_result) override {
    CallNotes* const notes = current_notes;
    if (notes == nullptr || notes->asking)
      return host_->Request(code, int_result, real_result, text_result);
    const Cells cells{code, int_result, real_result, text_result};
    const bool handed_over = notes->unanswered == cells && !notes->requests.empty();
    notes->unanswered = {};
    RequestNote fresh{};
    if (!handed_over) {
      fresh.code = code;
      std::memcpy(&fresh.real_before, real_result, sizeof(double));
    }
    RequestNote& note = handed_over ? notes->requests.back() : fresh;
    std::int32_t kind = kNoAnswer;
    notes->asking = true;
    try {
      kind = host_->Request(code, int_result, real_result, text_result);
    } catch (...) {
      // The library takes a handler that throws for one without an answer, and drops its text.
      notes->asking = false;
      Finish(*notes, note, handed_over, kNoAnswer, *int_result, real_result, nullptr);
      notes->unanswered = cells;
      throw;
    }
    notes->asking = false;
    Finish(*notes, note, handed_over, kind, *int_result, real_result, *text_result);
    if (kind == kNoAnswer) notes->unanswered = cells;
    return kind;
  }

 private:
  static constexpr auto kNoAnswer = static_cast<std::int32_t>(cat::AnswerKind::kNone);

  static void Finish(CallNotes& notes, RequestNote& note, bool kept, std::int32_t kind,
                     std::int32_t integer, const double* real_result, const char* text) {
    note.kind = kind;
    note.integer = integer;
    std::memcpy(&note.real_after, real_result, sizeof(double));
    note.text_set = text != nullptr;
    note.text.clear();
    if (text != nullptr) {
      // A handler's text is terminated; what a trace holds of it is bounded all the same.
      constexpr std::size_t kLongest = 0xFFFF;
      const void* nul = std::memchr(text, '\0', kLongest);
      note.text.assign(text, nul != nullptr
                                 ? static_cast<std::size_t>(static_cast<const char*>(nul) - text)
                                 : kLongest);
    }
    if (kept) return;
    try {
      notes.requests.push_back(std::move(note));
    } catch (...) {
      notes.out_of_memory = true;
    }
  }

  QRVOptionsHandler* const host_;
};

// The options handlers the library holds in place of the host's: one for each handler the host
// has bound or registered and one for the library's proxy, kept for the library's life (the
// proxy's links may hold them). Used under the binding lock.
class OptionsInterposers {
 public:
  // What the library is to hold for `handler`: null for null.
  QRVOptionsHandler* For(QRVOptionsHandler* handler) {
    if (handler == nullptr) return nullptr;
    if (const auto at = interposers_.find(handler); at != interposers_.end()) return at->second;
    auto made = std::make_unique<NotingOptionsHandler>(handler);
    interposers_.emplace(handler, made.get());
    return made.release();
  }

  // The handler the library's binding stands for: the host's, the proxy, or null.
  QRVOptionsHandler* held = nullptr;
  // The library's proxy, once a registration has shown it.
  QRVOptionsHandler* proxy = nullptr;
  // Whether the library holds an options handler, for the call records.
  std::atomic<bool> bound{false};

 private:
  std::unordered_map<QRVOptionsHandler*, NotingOptionsHandler*> interposers_;
};

OptionsInterposers& Options() {
  static OptionsInterposers* interposers = new OptionsInterposers();
  return *interposers;
}

// The trace file and the tracing state.
class Sink {
 public:
  static Sink& Get() {
    static Sink* sink = new Sink();  // never destroyed: calls may come during unload
    return *sink;
  }
  bool enabled() const { return enabled_; }
  bool recording() const { return recording_.load(std::memory_order_relaxed); }
  bool traces(std::size_t procedure) const {
    return recording() && procedure < selected_.size() && selected_[procedure];
  }

  // Writes one sealed frame; false, with tracing ended, when it could not be written whole.
  bool Write(const std::vector<unsigned char>& frame) {
    const std::lock_guard lock(write_lock_);
    return WriteLocked(frame);
  }

  // The table id of `count` values at `values`, or zero when they are to be written inline. A
  // list of values becomes a table the second time it is seen (its table record is written
  // then, before any record refers to it), so values that change from call to call cost no
  // table; the recent lists seen once and the tables' contents are bounded.
  std::uint32_t TableId(const double* values, std::uint32_t count) {
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(double);
    const std::uint64_t hash = Fnv(values, bytes) ^ count;
    const std::lock_guard lock(write_lock_);
    auto [first, last] = tables_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      const Table& t = stored_[it->second - 1];
      if (t.bits.size() == count && std::memcmp(t.bits.data(), values, bytes) == 0)
        return it->second;
    }
    if (seen_.insert(hash).second) {
      if (seen_.size() > kSeenLimit) seen_.clear();
      return 0;
    }
    if (stored_bytes_ + bytes > kStoreLimit) return 0;
    const auto id = static_cast<std::uint32_t>(stored_.size() + 1);
    std::vector<unsigned char> frame = NewFrame();
    Encoder e(frame);
    e.u8(static_cast<std::uint8_t>(RecordType::kTable));
    e.u32(id);
    e.u32(count);
    for (std::uint32_t i = 0; i < count; ++i) e.real(values + i);
    SealFrame(frame);
    if (!WriteLocked(frame)) return 0;
    Table t;
    t.bits.resize(count);
    std::memcpy(t.bits.data(), values, bytes);
    stored_.push_back(std::move(t));
    stored_bytes_ += bytes;
    tables_.emplace(hash, id);
    return id;
  }

  void Stop(const char* why) {
    if (recording_.exchange(false)) {
      std::fprintf(stderr, "su55 trace: %s; tracing ended\n", why);
      std::fflush(stderr);
    }
  }

 private:
  struct Table {
    std::vector<std::uint64_t> bits;
  };

  Sink() {
    const char* path = std::getenv("SU55_TRACE");
    if (path == nullptr || *path == '\0') return;
    const auto procedures = cat::procedures();
    selected_.assign(procedures.size(), true);
    if (const char* list = std::getenv("SU55_TRACE_PROCEDURES"); list != nullptr && *list) {
      selected_.assign(procedures.size(), false);
      std::string_view rest = list;
      while (!rest.empty()) {
        const std::size_t comma = rest.find_first_of(", ");
        const std::string_view word = rest.substr(0, comma);
        if (const cat::ProcedureSpec* spec = cat::find(word))
          selected_[static_cast<std::size_t>(spec - procedures.data())] = true;
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      }
    }
#if defined(_WIN32)
    fd_ =
        _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    fd_ = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
#endif
    if (fd_ < 0) {
      std::fprintf(stderr, "su55 trace: cannot open %s (%s); tracing ended\n", path,
                   std::strerror(errno));
      std::fflush(stderr);
      return;
    }
    enabled_ = true;
    recording_ = true;
    // From the start every message line passes the interposer, so that lines printed before
    // the host binds are noted too; the host is shown an unbound record all the same.
    DLLInitializationData own{};
    own.kind = 1;
    own.print_handler = &Interposer();
    routines::KVInitialize(&own);
    std::vector<unsigned char> frame = NewFrame();
    Encoder e(frame);
    e.u8(static_cast<std::uint8_t>(RecordType::kHeader));
    e.bytes(kMagic, sizeof kMagic);
    e.u32(kFormatVersion);
#if defined(_WIN32)
    e.u8(static_cast<std::uint8_t>(Platform::kWindows));
#else
    e.u8(static_cast<std::uint8_t>(Platform::kLinux));
#endif
    e.text(SU55_VERSION_STRING);
    SealFrame(frame);
    Write(frame);
  }

  bool WriteLocked(const std::vector<unsigned char>& frame) {
    if (!recording()) return false;
    const unsigned char* data = frame.data();
    std::size_t left = frame.size();
    while (left > 0) {
#if defined(_WIN32)
      const int n = _write(fd_, data, static_cast<unsigned>(left));
#else
      const ssize_t n = ::write(fd_, data, left);
#endif
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const std::string why = std::string("writing the trace failed (") +
                                (n < 0 ? std::strerror(errno) : "nothing written") + ")";
        Stop(why.c_str());
        return false;
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }

  static std::uint64_t Fnv(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
  }

  bool enabled_ = false;
  std::atomic<bool> recording_{false};
  std::vector<bool> selected_;
  int fd_ = -1;
  std::mutex write_lock_;
  static constexpr std::size_t kSeenLimit = 1 << 16;
  static constexpr std::size_t kStoreLimit = std::size_t{64} << 20;
  std::unordered_multimap<std::uint64_t, std::uint32_t> tables_;
  std::unordered_set<std::uint64_t> seen_;
  std::vector<Table> stored_;
  std::size_t stored_bytes_ = 0;
};

// The record GetDLLInitializationData shows the host: the library's own, with the host's print
// handler where the library holds the interposer.
constinit DLLInitializationData shown_record{};
std::mutex binding_lock;

void WriteBinding(BindingFunction function, const DLLInitializationData* record,
                  const void* handler, std::int32_t result) {
  Sink& sink = Sink::Get();
  if (!sink.recording()) return;
  try {
    std::vector<unsigned char> frame = NewFrame();
    Encoder e(frame);
    e.u8(static_cast<std::uint8_t>(RecordType::kBinding));
    e.u64(next_order.fetch_add(1));
    e.u32(ThisThread());
    e.u8(static_cast<std::uint8_t>(function));
    e.u8(record != nullptr ? 1 : 0);
    e.i32(record != nullptr ? record->kind : 0);
    e.u8(record != nullptr && record->print_handler != nullptr ? 1 : 0);
    e.u8(record != nullptr    ? (record->options_handler != nullptr ? 1 : 0)
         : handler != nullptr ? 1
                              : 0);
    e.u8(record != nullptr && record->extra_data != nullptr ? 1 : 0);
    e.i32(result);
    SealFrame(frame);
    sink.Write(frame);
  } catch (...) {
    sink.Stop("out of memory");
  }
}

// ---- The cells of one call, as the catalogue describes them.

std::int64_t Clamp(std::int64_t n) {
  constexpr std::int64_t kMaxCells = std::int64_t{1} << 24;
  return n < 0 ? 0 : n > kMaxCells ? kMaxCells : n;
}

// A run of cells recorded before the call and compared after it.
struct CellRun {
  double* cells = nullptr;
  std::vector<double> before;
  // For derivative rows: the distance between recorded cells.
  std::int64_t stride = 1;

  void Take(double* at, std::int64_t count, std::int64_t step = 1) {
    cells = at;
    stride = step;
    before.resize(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
      std::memcpy(&before[static_cast<std::size_t>(i)], at + i * step, sizeof(double));
  }
  // u32 count, the values before, a bitmap of the cells the call changed, their values after.
  // Each list of values of kTableMinimum or more goes to the table store.
  void Encode(Encoder& e, Sink& sink) const {
    const auto n = static_cast<std::uint32_t>(before.size());
    e.u32(n);
    EncodeValues(e, sink, before);
    std::vector<unsigned char> changed((n + 7) / 8, 0);
    std::vector<double> after;
    for (std::uint32_t i = 0; i < n; ++i) {
      const double* cell = cells + static_cast<std::int64_t>(i) * stride;
      if (std::memcmp(&before[i], cell, 8) != 0) {
        changed[i / 8] = static_cast<unsigned char>(changed[i / 8] | (1u << (i % 8)));
        after.push_back(*cell);
      }
    }
    e.bytes(changed.data(), changed.size());
    EncodeValues(e, sink, after);
  }
  static void EncodeValues(Encoder& e, Sink& sink, const std::vector<double>& values) {
    const auto n = static_cast<std::uint32_t>(values.size());
    if (n >= kTableMinimum) {
      if (const std::uint32_t id = sink.TableId(values.data(), n); id != 0) {
        e.u8(static_cast<std::uint8_t>(InputMode::kTable));
        e.u32(id);
        return;
      }
      e.u8(static_cast<std::uint8_t>(InputMode::kValues));
    }
    for (const double& v : values) e.real(&v);
  }
};

std::int64_t SizeElement(const cat::SizeFrom& from, const std::int64_t* input_sizes,
                         const std::int64_t* output_sizes) {
  if (from.array == cat::SizeArray::kInputSizes) return input_sizes[from.element - 1];
  if (from.array == cat::SizeArray::kOutputSizes) return output_sizes[from.element - 1];
  return 1;
}

std::int64_t InputCount(const cat::ArgumentSpec& a, const std::int64_t* input_sizes,
                        const std::int64_t* output_sizes) {
  switch (a.kind) {
    case cat::ValueKind::kScalar:
      return 1;
    case cat::ValueKind::kText:
      return static_cast<std::int64_t>(cat::kTextElements);
    case cat::ValueKind::kVector:
      return Clamp(SizeElement(a.size_from, input_sizes, output_sizes));
  }
  return 1;
}

bool ExaminesCallType(const cat::ProcedureSpec& p) {
  const cat::CallTypeRule& r = p.answers;
  return !(r.call0 == r.call1 && r.call0 == r.call2 && r.call0 == r.call3 && r.call0 == r.call4 &&
           r.call0 == r.other);
}

int HighestSizeElement(const cat::ProcedureSpec& p, cat::SizeArray array) {
  int highest = 0;
  for (const auto* list : {&p.inputs, &p.outputs})
    for (const cat::ArgumentSpec& a : *list)
      if (a.size_from.array == array && a.size_from.element > highest)
        highest = a.size_from.element;
  return highest;
}

}  // namespace

// Records one procedure call around the plain routine. The cells are read as the catalogue says
// the procedure reaches them for this call type, and only those: a cell the host need not
// supply is never touched.
void Traced(std::size_t index, routines::Procedure* plain, SU55_PROCEDURE_PARAMETERS) {
  Sink& sink = Sink::Get();
  // A call a handler makes from inside a traced call is a call of its own: what it prints and
  // asks is not the outer call's.
  CallNotes* const outer = current_notes;
  if (!sink.traces(index)) {
    current_notes = nullptr;
    plain(inputs, input_sizes, outputs, output_sizes, input_offsets, output_offsets, status,
          reserved, workspace, workspace_size, derivatives, derivative_rows, derivative_columns,
          call_type);
    current_notes = outer;
    return;
  }
  const cat::ProcedureSpec& p = cat::procedures()[index];
  std::vector<unsigned char> frame;
  CallNotes notes;
  bool encoded = false;
  // Everything before the call; the frame is finished after it.
  std::vector<CellRun> output_runs(p.outputs.size());
  CellRun workspace_run;
  CellRun derivative_run;
  DerivativeShape shape = DerivativeShape::kNone;
  std::int64_t status_before = 0;
  try {
    frame = NewFrame(512);
    Encoder e(frame);
    const bool examines = ExaminesCallType(p);
    const double type = examines ? *call_type : 0.0;
    const cat::Answer answer = examines ? p.answer(type) : p.answers.call0;
    const bool reaches = answer != cat::Answer::kNothing;
    const bool has_workspace = !p.workspace.empty();
    const bool derivative_call = p.writes_derivatives() && cat::writes_derivatives(answer);
    const std::int64_t origin = p.origin;

    std::uint8_t flags = 0;
    if (Options().bound.load(std::memory_order_relaxed)) flags |= kFlagOptionsBound;
    if (Interposer().host_handler.load() != nullptr) flags |= kFlagPrintBound;
    if (examines) flags |= kFlagCallType;
    if (has_workspace) flags |= kFlagWorkspaceSize;
    if (derivative_call) flags |= kFlagDerivativeSize;

    e.u8(static_cast<std::uint8_t>(RecordType::kCall));
    e.u64(next_order.fetch_add(1));
    e.u32(ThisThread());
    e.text(p.name);
    e.u8(flags);
    e.real(&type);
    status_before = *status;
    e.i64(status_before);
    e.i64(has_workspace ? *workspace_size : 0);
    const std::int64_t rows = derivative_call ? *derivative_rows : 0;
    const std::int64_t columns = derivative_call ? *derivative_columns : 0;
    e.i64(rows);
    e.i64(columns);

    const int n_input_sizes = reaches ? HighestSizeElement(p, cat::SizeArray::kInputSizes) : 0;
    const int n_output_sizes = reaches ? HighestSizeElement(p, cat::SizeArray::kOutputSizes) : 0;
    e.u8(static_cast<std::uint8_t>(n_input_sizes));
    for (int k = 0; k < n_input_sizes; ++k) e.i64(input_sizes[k]);
    e.u8(static_cast<std::uint8_t>(n_output_sizes));
    for (int k = 0; k < n_output_sizes; ++k) e.i64(output_sizes[k]);

    // Inputs: a long vector seen before is a reference into the table store.
    std::vector<std::int64_t> input_counts(p.inputs.size(), 0);
    std::int64_t input_values = 0;
    e.u8(static_cast<std::uint8_t>(p.inputs.size()));
    for (std::size_t k = 0; k < p.inputs.size(); ++k) {
      const cat::ArgumentSpec& a = p.inputs[k];
      const std::int64_t count = reaches ? InputCount(a, input_sizes, output_sizes) : 0;
      input_counts[k] = count;
      input_values += a.kind == cat::ValueKind::kText ? 1 : count;
      const std::int64_t offset = reaches ? input_offsets[k] : 0;
      e.i64(offset);
      if (!reaches || !a.read) {
        e.u8(static_cast<std::uint8_t>(InputMode::kNotRead));
        continue;
      }
      const double* first = inputs + (offset - origin);
      const auto n = static_cast<std::uint32_t>(count);
      std::uint32_t table = 0;
      if (a.kind == cat::ValueKind::kVector && n >= kTableMinimum) table = sink.TableId(first, n);
      if (table != 0) {
        e.u8(static_cast<std::uint8_t>(InputMode::kTable));
        e.u32(table);
      } else {
        e.u8(static_cast<std::uint8_t>(InputMode::kValues));
        e.u32(n);
        for (std::uint32_t i = 0; i < n; ++i) e.real(first + i);
      }
    }

    // Outputs, workspace and derivative cells as they are on entry.
    const bool writes_outputs = reaches && answer != cat::Answer::kInitialise;
    for (std::size_t k = 0; k < p.outputs.size(); ++k) {
      const cat::ArgumentSpec& a = p.outputs[k];
      std::int64_t count = 0;
      if (writes_outputs) {
        if (a.length_of_input > 0)
          count = input_counts[static_cast<std::size_t>(a.length_of_input - 1)];
        else if (a.size_from.array != cat::SizeArray::kNone)
          count = Clamp(SizeElement(a.size_from, input_sizes, output_sizes));
        else
          count = 1;
        output_runs[k].Take(outputs + (output_offsets[k] - origin), count);
      }
    }
    if (reaches && has_workspace)
      workspace_run.Take(workspace, static_cast<std::int64_t>(p.workspace.size()));
    if (derivative_call && rows >= 0 && columns >= 0) {
      if (p.derivative_elements == cat::DerivativeElements::kBlock) {
        shape = DerivativeShape::kBlock;
        derivative_run.Take(derivatives, Clamp(rows * columns));
      } else {
        shape = DerivativeShape::kFirstRow;
        derivative_run.Take(derivatives, Clamp(columns > input_values ? columns : input_values),
                            rows);
      }
    }
    encoded = true;
  } catch (...) {
    sink.Stop("out of memory");
  }

  current_notes = encoded ? &notes : nullptr;
  plain(inputs, input_sizes, outputs, output_sizes, input_offsets, output_offsets, status, reserved,
        workspace, workspace_size, derivatives, derivative_rows, derivative_columns, call_type);
  current_notes = outer;
  if (!encoded) return;
  if (notes.out_of_memory) {
    sink.Stop("out of memory");
    return;
  }

  try {
    Encoder e(frame);
    e.i64(*status);
    e.u8(static_cast<std::uint8_t>(p.outputs.size()));
    for (std::size_t k = 0; k < p.outputs.size(); ++k) {
      e.i64(output_runs[k].cells != nullptr ? output_offsets[k] : 0);
      output_runs[k].Encode(e, sink);
    }
    workspace_run.Encode(e, sink);
    e.u8(static_cast<std::uint8_t>(shape));
    derivative_run.Encode(e, sink);
    e.u16(static_cast<std::uint16_t>(notes.requests.size()));
    for (const RequestNote& r : notes.requests) {
      e.i32(r.code);
      e.i64(r.kind);
      e.i64(r.integer);
      e.real(&r.real_before);
      e.real(&r.real_after);
      e.u8(static_cast<std::uint8_t>((r.text_set ? kRequestTextSet : 0) |
                                     (r.refused ? kRequestRefused : 0)));
      e.text(r.text);
    }
    e.u16(static_cast<std::uint16_t>(notes.events.size()));
    for (const EventNote& ev : notes.events) {
      e.u8(static_cast<std::uint8_t>(ev.kind));
      if (ev.kind == EventKind::kLine)
        e.text(ev.line);
      else if (ev.kind == EventKind::kEnd)
        e.i32(ev.code);
    }
    SealFrame(frame);
    sink.Write(frame);
  } catch (...) {
    sink.Stop("out of memory");
  }
}

// Binding: with tracing on, the library holds the interposers in place of the host's handlers and
// shows the host its own in the record; it uses them exactly as the plain library uses the host's.
// An interposer that cannot be made leaves tracing, with the host's handlers bound as they are.
std::int32_t KVInitialize(DLLInitializationData* record) {
  if (!Sink::Get().enabled()) return routines::KVInitialize(record);
  std::int32_t result = 0;
  DLLInitializationData copy{};
  {
    const std::lock_guard lock(binding_lock);
    if (record != nullptr) {
      // The record is read once: it may be the one GetDLLInitializationData shows.
      std::memcpy(&copy, record, sizeof copy);
      DLLInitializationData given = copy;
      given.print_handler = &Interposer();
      OptionsInterposers& options = Options();
      try {
        given.options_handler = options.For(copy.options_handler);
      } catch (...) {
        Sink::Get().Stop("out of memory");
      }
      if (copy.kind >= 1 && copy.kind <= 3) Interposer().host_handler.store(copy.print_handler);
      result = routines::KVInitialize(&given);
      if (result == 1) {
        std::memcpy(&shown_record, &copy, sizeof copy);
        options.held = copy.options_handler;
        options.bound.store(options.held != nullptr, std::memory_order_relaxed);
      }
    } else {
      result = routines::KVInitialize(nullptr);
    }
  }
  WriteBinding(BindingFunction::kInitialize, record != nullptr ? &copy : nullptr, nullptr, result);
  return result;
}

DLLInitializationData* GetDLLInitializationData() {
  if (!Sink::Get().enabled()) return routines::GetDLLInitializationData();
  WriteBinding(BindingFunction::kGetInitializationData, nullptr, nullptr, 1);
  return &shown_record;
}

std::int32_t RegisterDummyOptionsHandler(QRVOptionsHandler* handler) {
  if (!Sink::Get().enabled()) return routines::RegisterDummyOptionsHandler(handler);
  std::int32_t result;
  {
    const std::lock_guard lock(binding_lock);
    OptionsInterposers& options = Options();
    // The library must meet its own proxy bound where it is, so that it keeps the proxy's primary
    // handler; meanwhile the proxy's links note the requests.
    DLLInitializationData own{};
    own.kind = 1;
    own.print_handler = &Interposer();
    if (options.held != nullptr && options.held == options.proxy) {
      own.options_handler = options.proxy;
      routines::KVInitialize(&own);
    }
    QRVOptionsHandler* dummy = handler;
    try {
      if (handler != options.proxy) dummy = options.For(handler);
    } catch (...) {
      Sink::Get().Stop("out of memory");
    }
    result = routines::RegisterDummyOptionsHandler(dummy);
    options.proxy = options.held = routines::GetDLLInitializationData()->options_handler;
    options.bound.store(true, std::memory_order_relaxed);
    try {
      own.options_handler = options.For(options.proxy);
      routines::KVInitialize(&own);
    } catch (...) {
      Sink::Get().Stop("out of memory");
    }
    // The shown record changes as the library's own would: the proxy becomes its options
    // handler, and a record never accepted becomes one of kind 1.
    shown_record.options_handler = options.proxy;
    if (result == 1 && shown_record.kind == 0) shown_record.kind = 1;
  }
  WriteBinding(BindingFunction::kRegisterDummy, nullptr, handler, result);
  return result;
}

}  // namespace su55::trace
