// The tracing library's recorder: the routines its exported names forward to, the print handler
// and the options handler that stand between the library and the host's own.
//
// The tracing library is made of the plain library's layer objects as they are; only its exported
// definitions are its own (traced_exports.cpp, generated from the catalogue), and each calls a
// routine here with the internal routine the plain library's export calls. Without SU55_TRACE in
// the environment every export calls that routine at once, after one load of the traced mask, and
// binds the host's handlers as they are: the library then behaves exactly as the plain one.
//
// With SU55_TRACE, each call is encoded while it runs and handed to the trace file
// (trace_writer.h) before the call returns. The recorder reads the cells the catalogue's one rule
// says the call reads and may write (catalogue/call_cells.h), before and after the call, and
// nothing else: never a dimension the procedure ignores, never a cell of a call type that does
// nothing. What the procedures compute and return is never touched: the recorder only reads.
#include <atomic>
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
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "binding_routines.h"
#include "call_cells.h"
#include "procedure_catalogue.h"
#include "recorder.h"
#include "su55/host_binding.h"
#include "trace_format.h"
#include "trace_writer.h"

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

// A list that holds its first N items in place, so that a call making few requests or
// printing few lines allocates nothing for them.
template <class T, std::size_t N>
class Notes {
 public:
  Notes() = default;
  Notes(const Notes&) = delete;
  Notes& operator=(const Notes&) = delete;
  ~Notes() {
    for (std::size_t i = 0; i < size_ && i < N; ++i) first()[i].~T();
  }
  void push_back(T item) {
    if (size_ < N)
      new (first() + size_) T(std::move(item));
    else
      more_.push_back(std::move(item));
    ++size_;
  }
  void emplace_back() {
    if (size_ < N)
      new (first() + size_) T();
    else
      more_.emplace_back();
    ++size_;
  }
  std::size_t size() const { return size_; }
  const T& operator[](std::size_t i) const { return i < N ? first()[i] : more_[i - N]; }
  T& operator[](std::size_t i) { return i < N ? first()[i] : more_[i - N]; }
  T& back() { return (*this)[size_ - 1]; }
  bool empty() const { return size_ == 0; }

 private:
  T* first() { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* first() const { return std::launder(reinterpret_cast<const T*>(storage_)); }
  // The first N items, made only as they come.
  alignas(T) unsigned char storage_[N * sizeof(T)];
  std::vector<T> more_;
  std::size_t size_ = 0;
};

// What happens during one traced call besides its cells.
struct CallNotes {
  Notes<RequestNote, 4> requests;
  Notes<EventNote, 8> events;
  Cells unanswered;            // the last request's, when no handler answered it
  bool asking = false;         // an interposer is asking a handler for this call
  bool out_of_memory = false;  // a note could not be kept
};

// The memo slot of each vector input of the catalogue: one per row and vector argument.
constexpr std::size_t VectorInputsBefore(std::size_t row, std::size_t k) {
  std::size_t n = 0;
  for (std::size_t r = 0; r <= row; ++r)
    for (std::size_t j = 0; j < (r == row ? k : cat::procedures()[r].inputs.size()); ++j)
      n += cat::procedures()[r].inputs[j].kind == cat::ValueKind::kVector ? 1 : 0;
  return n;
}
inline constexpr std::size_t kMemoSlots = VectorInputsBefore(cat::procedures().size(), 0);

// What the tracing library keeps per thread, in one block of thread-local storage (reached once
// per call): the notes of the call running on this thread (or null), whether the next exported
// call is the recorder's own call of its entry routine, the thread's number, and the last table
// each vector input referred to. Trivially destructible, as thread-local storage of a DLL must be.
struct ThreadState {
  CallNotes* notes;
  bool plain_call;
  ThreadSlot slot;
  TableMemo memos[kMemoSlots];
};
constinit thread_local ThreadState thread_state{};

void Note(CallNotes* notes, EventNote event) {
  if (notes == nullptr) return;
  try {
    notes->events.push_back(std::move(event));
  } catch (...) {
    notes->out_of_memory = true;
  }
}

// The print handler the tracing library binds in place of the host's: it notes every line and
// end code of the calling thread's traced call and hands them on to the host's print handler.
// When the host bound none, it writes them to standard output as the library itself would: the
// lines of one message, after "Error: " when its code is negative, each with a line break, and
// standard output flushed.
class NotingPrintHandler final : public PrintHandler {
 public:
  SU55_TRACE_CALLS_HOST_TABLE std::int32_t PrintLine(const char* line) override {
    Note(thread_state.notes, {EventKind::kLine, line, 0});
    if (PrintHandler* host = MessageHandler()) {
      // A host exception is noted and travels on to the library's own catch.
      try {
        host->PrintLine(line);
      } catch (...) {
        NoteThrew();
        throw;
      }
    } else {
      pending_.append(line);
      pending_.push_back('\n');
    }
    return 0;
  }
  SU55_TRACE_CALLS_HOST_TABLE std::int32_t EndMessage(std::int32_t code) override {
    if (thread_state.notes != nullptr) {
      Note(thread_state.notes, {EventKind::kEnd, {}, code});
      if (code == cat::kRequestRefused.code) NoteRefusal(*thread_state.notes);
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
      std::fwrite(pending_.data(), 1, pending_.size(), stdout);
      std::fflush(stdout);
      pending_.clear();
    }
    return 0;
  }

  // In a child a fork made: the lines another thread of the parent had gathered of a message it
  // was delivering are that thread's, which the child does not have, so the child starts with
  // none (the old buffer may be in the middle of a change, so it is left, not cleared). A message
  // the forking thread itself was delivering goes on, as in the plain library.
  void AfterForkInChild() {
    if (!message_open) new (&pending_) std::string();
  }

  // At unload: the lines' storage goes.
  void Release() { std::string().swap(pending_); }

  std::atomic<PrintHandler*> host_handler{nullptr};

 private:
  static void NoteThrew() { Note(thread_state.notes, {EventKind::kThrew, {}, 0}); }
  // A request the library refused, no options handler being bound: it printed the refusal, one
  // line naming the request code, and answered the kernel with kind -1, integer 0 and real 0.
  // The real cell's value before the refusal is not seen here; it is recorded as after it.
  static void NoteRefusal(CallNotes& notes) {
    notes.unanswered = {};
    RequestNote note{};
    note.kind = static_cast<std::int64_t>(cat::AnswerKind::kNone);
    note.refused = true;
    for (std::size_t i = notes.events.size(); i-- > 0;) {
      if (notes.events[i].kind == EventKind::kLine) {
        note.code = RefusedCode(notes.events[i].line);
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
  std::string pending_;
};

constinit thread_local PrintHandler* NotingPrintHandler::message_host = nullptr;
constinit thread_local bool NotingPrintHandler::message_open = false;

NotingPrintHandler& Interposer() {
  // In the library's own storage, never destroyed: the library may hold it to its last message.
  alignas(NotingPrintHandler) static unsigned char storage[sizeof(NotingPrintHandler)];
  static NotingPrintHandler* const handler = new (storage) NotingPrintHandler();
  return *handler;
}

#if !defined(_WIN32)
void InterposerAfterForkInChild() {
  Interposer().AfterForkInChild();
}
#endif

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
    CallNotes* const notes = thread_state.notes;
    if (notes == nullptr || notes->asking)
      return host_->Request(code, int_result, real_result, text_result);
    const Cells cells{code, int_result, real_result, text_result};
    const bool handed_over = notes->unanswered == cells && !notes->requests.empty();
    notes->unanswered = {};
    if (!handed_over) {
      // The note is made in place before the handler runs, so that its answer goes straight in.
      try {
        notes->requests.emplace_back();
      } catch (...) {
        notes->out_of_memory = true;
        return host_->Request(code, int_result, real_result, text_result);
      }
      RequestNote& fresh = notes->requests.back();
      fresh.code = code;
      std::memcpy(&fresh.real_before, real_result, sizeof(double));
    }
    RequestNote& note = notes->requests.back();
    std::int32_t kind = kNoAnswer;
    notes->asking = true;
    try {
      kind = host_->Request(code, int_result, real_result, text_result);
    } catch (...) {
      // The library takes a handler that throws for one without an answer, and drops its text.
      notes->asking = false;
      Finish(*notes, note, kNoAnswer, *int_result, real_result, nullptr);
      notes->unanswered = cells;
      throw;
    }
    notes->asking = false;
    Finish(*notes, note, kind, *int_result, real_result, *text_result);
    if (kind == kNoAnswer) notes->unanswered = cells;
    return kind;
  }

 private:
  static constexpr auto kNoAnswer = static_cast<std::int32_t>(cat::AnswerKind::kNone);

  static void Finish(CallNotes& notes, RequestNote& note, std::int32_t kind, std::int32_t integer,
                     const double* real_result, const char* text) {
    note.kind = kind;
    note.integer = integer;
    std::memcpy(&note.real_after, real_result, sizeof(double));
    note.text_set = text != nullptr;
    if (!note.text.empty()) note.text.clear();
    if (text == nullptr) return;
    // A handler's text is terminated; what a trace holds of it is bounded all the same.
    constexpr std::size_t kLongest = 0xFFFF;
    const void* nul = std::memchr(text, '\0', kLongest);
    try {
      note.text.assign(text, nul != nullptr
                                 ? static_cast<std::size_t>(static_cast<const char*>(nul) - text)
                                 : kLongest);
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

  // At unload: the interposers go (the library is going with them).
  void Release() {
    for (const auto& [host, interposer] : interposers_) delete interposer;
    decltype(interposers_)().swap(interposers_);
  }

 private:
  std::unordered_map<QRVOptionsHandler*, NotingOptionsHandler*> interposers_;
};

OptionsInterposers& Options() {
  alignas(OptionsInterposers) static unsigned char storage[sizeof(OptionsInterposers)];
  static OptionsInterposers* const interposers = new (storage) OptionsInterposers();
  return *interposers;
}

// The record GetDLLInitializationData shows the host: the library's own, with the host's print
// handler where the library holds the interposer.
constinit DLLInitializationData shown_record{};
std::mutex binding_lock;

#if !defined(_WIN32)
// A fork waits for a binding in progress, so that the child finds the lock free.
void LockBindingBeforeFork() {
  binding_lock.lock();
}
void UnlockBindingAfterFork() {
  binding_lock.unlock();
}
#endif

// A small record: a binding call, or a call that was not recorded.
void EmitSmall(FrameBuffer& frame, const unsigned char* end) {
  Emit(frame, static_cast<std::size_t>(end - frame.payload()));
}

void WriteBinding(BindingFunction function, const DLLInitializationData* record,
                  const void* handler, std::int32_t result) {
  if (TracedProcedures() == 0) return;
  FrameBuffer frame;
  Writer e(frame.payload());
  e.u8(static_cast<std::uint8_t>(RecordType::kBinding));
  e.u64(NextOrder());
  e.u32(ThisThread(thread_state.slot));
  e.u8(static_cast<std::uint8_t>(function));
  e.u8(record != nullptr ? 1 : 0);
  e.i32(record != nullptr ? record->kind : 0);
  e.u8(record != nullptr && record->print_handler != nullptr ? 1 : 0);
  e.u8(record != nullptr    ? (record->options_handler != nullptr ? 1 : 0)
       : handler != nullptr ? 1
                            : 0);
  e.u8(record != nullptr && record->extra_data != nullptr ? 1 : 0);
  e.i32(result);
  EmitSmall(frame, e.at());
}

void WriteOmitted(const cat::ProcedureSpec& p, std::uint64_t order, std::uint32_t thread,
                  std::string_view why) {
  FrameBuffer frame;
  Writer e(frame.payload());
  e.u8(static_cast<std::uint8_t>(RecordType::kOmitted));
  e.u64(order);
  e.u32(thread);
  e.text(p.name);
  e.text(why);
  EmitSmall(frame, e.at());
  NoteOmitted(p.name, why);
}

#if defined(__GNUC__) && !defined(__clang__)
#define SU55_TRACE_NOCLONE [[gnu::noclone]]
#else
#define SU55_TRACE_NOCLONE
#endif

// ---- The cells of one call.

// A run of cells: where the host holds them, how many, the distance between two, and their
// values as the call found them.
struct Run {
  const double* at;
  std::int64_t count;
  std::int64_t stride;
  std::uint64_t* saved;
};

// Lists of at least this many values are written in runs where that is shorter.
constexpr std::size_t kRunsMinimum = 16;

// Copies the run's cells as the call finds them.
[[gnu::always_inline]] inline void Save(Run& r) {
  std::uint64_t* const to = r.saved;
  const auto n = static_cast<std::size_t>(r.count);
  if (r.stride == 1 && n >= 8) {
    std::memcpy(to, r.at, 8 * n);
  } else {
    const double* cell = r.at;
    for (std::size_t i = 0; i < n; ++i, cell += r.stride) std::memcpy(to + i, cell, 8);
  }
}

// A value list of `n` REALs' bits: inline, or for kTableMinimum or more, as its values or, for
// kRunsMinimum or more, in runs of equal values where that is shorter (a derivative row or block
// of mostly equal elements then takes a few bytes). The runs are written in one pass, given up
// as soon as they would be no shorter than the values.
[[gnu::always_inline]] inline void EncodeList(Writer& w, const std::uint64_t* v, std::size_t n) {
  if (n < kTableMinimum) {
    for (std::size_t i = 0; i < n; ++i) w.u64(v[i]);
    return;
  }
  if (n >= kRunsMinimum) {
    const Writer start = w;
    const unsigned char* const values_end = start.at() + 1 + 8 * n;
    w.u8(static_cast<std::uint8_t>(ListMode::kRuns));
    unsigned char* const runs_at = w.zeros(4);
    std::uint32_t runs = 0;
    std::size_t i = 0;
    while (i < n && w.at() + 12 < values_end) {
      const std::uint64_t value = v[i];
      std::size_t end = i + 1;
      while (end + 4 <= n && ((v[end] ^ value) | (v[end + 1] ^ value) | (v[end + 2] ^ value) |
                              (v[end + 3] ^ value)) == 0)
        end += 4;
      while (end < n && v[end] == value) ++end;
      w.u32(static_cast<std::uint32_t>(end - i));
      w.u64(value);
      ++runs;
      i = end;
    }
    if (i == n) {
      Writer(runs_at).u32(runs);
      return;
    }
    w = start;
  }
  w.u8(static_cast<std::uint8_t>(ListMode::kValues));
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) w.u64(v[i]);
  } else {
    w.bytes(v, 8 * n);
  }
}

// The most bytes EncodeCells writes for `n` cells.
constexpr std::size_t CellBytes(std::int64_t n) {
  return 14 + 17 * static_cast<std::size_t>(n);
}

// The count, the values before, a bitmap of the cells the call changed, their values after.
// `scratch` has room for the run's cells.
[[gnu::always_inline]] inline void EncodeCells(Writer& w, const Run& r, std::uint64_t* scratch) {
  const auto n = static_cast<std::size_t>(r.count);
  w.var(n);
  if (n == 0) return;
  EncodeList(w, r.saved, n);
  unsigned char* const map = w.zeros((n + 7) / 8);
  std::size_t changed = 0;
  const auto note = [&](std::size_t i, std::uint64_t now) {
    map[i / 8] = static_cast<unsigned char>(map[i / 8] | (1u << (i % 8)));
    scratch[changed++] = now;
  };

  if (r.stride == 1) {
    // Four cells at a time, which mostly are as they were.
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      std::uint64_t now[4];
      std::memcpy(now, r.at + i, sizeof now);
      if (((now[0] ^ r.saved[i]) | (now[1] ^ r.saved[i + 1]) | (now[2] ^ r.saved[i + 2]) |
           (now[3] ^ r.saved[i + 3])) == 0)
        continue;
      for (std::size_t j = 0; j < 4; ++j)
        if (now[j] != r.saved[i + j]) note(i + j, now[j]);
    }
    for (; i < n; ++i) {
      std::uint64_t now;
      std::memcpy(&now, r.at + i, 8);
      if (now != r.saved[i]) note(i, now);
    }
  } else {
    const double* cell = r.at;
    for (std::size_t i = 0; i < n; ++i, cell += r.stride) {
      std::uint64_t now;
      std::memcpy(&now, cell, 8);
      if (now != r.saved[i]) note(i, now);
    }
  }
  EncodeList(w, scratch, changed);
}

// Storage for the saved cells of one call: on the stack for the common call, else on the heap.
class Saved {
 public:
  bool Reserve(std::size_t n) {
    if (n <= kStack) return true;
    heap_.reset(new (std::nothrow) std::uint64_t[n]);
    return heap_ != nullptr;
  }
  std::uint64_t* data() { return heap_ ? heap_.get() : stack_; }

 private:
  static constexpr std::size_t kStack = 256;
  std::uint64_t stack_[kStack];
  std::unique_ptr<std::uint64_t[]> heap_;
};

// Writes `n` REALs' bits from `from` (a count known when compiled is copied without a call).
template <std::size_t N = 0>
inline void PutReals(Writer& w, const double* from, std::size_t n = N) {
  if constexpr (N != 0)
    w.bytes(from, 8 * N);
  else
    w.bytes(from, 8 * n);
}

// One call's record, its bytes in a frame buffer, the cells it may write saved before the call,
// and the notes of what it prints and asks. The procedure is row `Index` of the catalogue, so
// that every fact of the row is a constant here and the argument loops are unrolled.
template <std::size_t Index>
class RowRecorder {
 public:
  static constexpr const cat::ProcedureSpec& p = cat::procedures()[Index];
  static constexpr std::size_t kInputs = p.inputs.size();
  static constexpr std::size_t kOutputs = p.outputs.size();
  static constexpr std::size_t kRuns = kOutputs + 2;  // the outputs, the workspace, the matrix
  static constexpr bool kExamines = cat::examines_call_type(p);
  static constexpr std::int64_t kOrigin = p.origin;

  // Records one call around `plain` (the caller has found the procedure traced). Never cloned
  // for its one caller's `ts` (GCC would), which would find the thread's state afresh at each
  // use.
  SU55_TRACE_NOCLONE static void Record(ThreadState& ts, routines::Procedure* plain,
                                        SU55_PROCEDURE_PARAMETERS) {
    CallNotes*& notes_slot = ts.notes;
    // The entry routine, through the exported name (which takes it in), told to call it.
    const auto call_plain = [&] {
      ts.plain_call = true;
      plain(SU55_PROCEDURE_ARGUMENTS);
    };
    // Each host cell is read here only where the rule reads it.
    const double type = kExamines ? *call_type : 0.0;
    const cat::CallCells cells = cat::call_cells(
        p, type, [&](int k) { return input_sizes[k - 1]; },
        [&](int k) { return output_sizes[k - 1]; }, [&] { return *derivative_rows; },
        [&] { return *derivative_columns; });
    const std::uint64_t order = NextOrder();
    const std::uint64_t segment = SegmentGeneration();
    const std::uint32_t thread = ThisThread(ts.slot);
    CallNotes* const outer = notes_slot;
    if (!cells.fits) {
      notes_slot = nullptr;
      call_plain();
      notes_slot = outer;
      WriteOmitted(p, order, thread, "more cells than a trace record holds");
      return;
    }
    const bool reaches = cells.answer != cat::Answer::kNothing;
    const bool workspace_given = cells.workspace > 0 && workspace_size != nullptr;

    // The runs of cells the call may write, and how much the record can take.
    Run runs[kRuns];
    [&]<std::size_t... K>(std::index_sequence<K...>) {
      ((runs[K] = {cells.outputs[K] > 0 ? outputs + (output_offsets[K] - kOrigin) : nullptr,
                   cells.outputs[K], 1, nullptr}),
       ...);
    }
    (std::make_index_sequence<kOutputs>{});
    runs[kOutputs] = {workspace, cells.workspace, 1, nullptr};
    runs[kOutputs + 1] = {derivatives, cells.derivative_cells, cells.derivative_stride, nullptr};
    std::size_t bound = 96 + TextBytes(p.name) +
                        kVarBytes * static_cast<std::size_t>(cells.input_size_elements +
                                                             cells.output_size_elements);
    std::size_t cell_total = 0;
    SU55_CATALOGUE_UNROLL
    for (std::size_t k = 0; k < kInputs; ++k)
      bound += 16 + 8 * static_cast<std::size_t>(cells.inputs[k] < 0 ? 0 : cells.inputs[k]);
    SU55_CATALOGUE_UNROLL
    for (const Run& r : runs) {
      bound += kVarBytes + CellBytes(r.count);
      cell_total += static_cast<std::size_t>(r.count);
    }
    FrameBuffer frame;
    Saved saved;
    if (!frame.Reserve(bound) || !saved.Reserve(2 * cell_total)) {
      notes_slot = nullptr;
      call_plain();
      notes_slot = outer;
      WriteOmitted(p, order, thread, "out of memory");
      return;
    }

    // What the call finds: the record up to its inputs, and the cells it may write.
    Writer e(frame.payload());
    std::uint8_t flags = 0;
    if (Options().bound.load(std::memory_order_relaxed)) flags |= kFlagOptionsBound;
    if (Interposer().host_handler.load(std::memory_order_relaxed) != nullptr)
      flags |= kFlagPrintBound;
    if (cells.call_type) flags |= kFlagCallType;
    if (cells.status) flags |= kFlagStatus;
    if (workspace_given) flags |= kFlagWorkspaceSize;
    if (cells.derivative_dimensions) flags |= kFlagDerivativeSize;
    e.u8(static_cast<std::uint8_t>(RecordType::kCall));
    e.var(order);
    e.var(thread);
    e.text(p.name);
    e.u8(flags);
    if (cells.call_type) e.real(type);
    if (cells.status) e.svar(*status);
    if (workspace_given) e.svar(*workspace_size);
    if (cells.derivative_dimensions) {
      e.svar(*derivative_rows);
      e.svar(*derivative_columns);
    }
    e.u8(static_cast<std::uint8_t>(cells.input_size_elements));
    for (int k = 0; k < cells.input_size_elements; ++k) e.svar(input_sizes[k]);
    e.u8(static_cast<std::uint8_t>(cells.output_size_elements));
    for (int k = 0; k < cells.output_size_elements; ++k) e.svar(output_sizes[k]);
    e.u8(static_cast<std::uint8_t>(kInputs));
    [&]<std::size_t... K>(std::index_sequence<K...>) {
      (EncodeInput<K>(e, ts, reaches, cells.inputs[K], inputs, input_offsets), ...);
    }
    (std::make_index_sequence<kInputs>{});
    std::uint64_t* keep = saved.data();
    SU55_CATALOGUE_UNROLL
    for (Run& r : runs) {
      r.saved = keep;
      Save(r);
      keep += r.count;
    }
    std::uint64_t* const scratch = keep;

    CallNotes notes;
    notes_slot = &notes;
    call_plain();
    notes_slot = outer;
    if (SegmentGeneration() != segment) {
      // The process forked inside the call (from a handler): its tables are the parent's.
      WriteOmitted(p, order, thread, "the process forked during the call");
      return;
    }

    // What the call left.
    const std::size_t length = static_cast<std::size_t>(e.at() - frame.payload());
    std::size_t more = 8 + bound - length;
    for (std::size_t i = 0; i < notes.requests.size(); ++i)
      more += 48 + TextBytes(notes.requests[i].text);
    for (std::size_t i = 0; i < notes.events.size(); ++i)
      more += 5 + TextBytes(notes.events[i].line);
    if (notes.out_of_memory || !frame.Reserve(length + more)) {
      WriteOmitted(p, order, thread, "out of memory");
      return;
    }
    Writer w(frame.payload() + length);
    if (cells.status) w.svar(*status);
    w.u8(static_cast<std::uint8_t>(kOutputs));
    SU55_CATALOGUE_UNROLL
    for (std::size_t k = 0; k < kOutputs; ++k) {
      w.svar(runs[k].count > 0 ? output_offsets[k] : 0);
      EncodeCells(w, runs[k], scratch);
    }
    EncodeCells(w, runs[kOutputs], scratch);
    w.u8(static_cast<std::uint8_t>(!cells.derivative_dimensions ? DerivativeShape::kNone
                                   : cells.derivative == cat::DerivativeElements::kBlock
                                       ? DerivativeShape::kBlock
                                       : DerivativeShape::kFirstRow));
    EncodeCells(w, runs[kOutputs + 1], scratch);
    w.u16(static_cast<std::uint16_t>(notes.requests.size()));
    for (std::size_t i = 0; i < notes.requests.size(); ++i) {
      const RequestNote& r = notes.requests[i];
      w.i32(r.code);
      w.i64(r.kind);
      w.i64(r.integer);
      w.real(r.real_before);
      w.real(r.real_after);
      w.u8(static_cast<std::uint8_t>((r.text_set ? kRequestTextSet : 0) |
                                     (r.refused ? kRequestRefused : 0)));
      w.text(r.text);
    }
    w.u16(static_cast<std::uint16_t>(notes.events.size()));
    for (std::size_t i = 0; i < notes.events.size(); ++i) {
      const EventNote& ev = notes.events[i];
      w.u8(static_cast<std::uint8_t>(ev.kind));
      if (ev.kind == EventKind::kLine)
        w.text(ev.line);
      else if (ev.kind == EventKind::kEnd)
        w.i32(ev.code);
    }
    Emit(frame, static_cast<std::size_t>(w.at() - frame.payload()));
  }

 private:
  // Input argument K: its offset and its values (by table where a long vector is seen again),
  // or "not read".
  template <std::size_t K>
  static void EncodeInput(Writer& e, ThreadState& ts, bool reaches, std::int64_t n,
                          const double* inputs, const std::int64_t* input_offsets) {
    constexpr cat::ValueKind kind = p.inputs[K].kind;
    const std::int64_t offset = reaches ? input_offsets[K] : 0;
    e.svar(offset);
    if (n < 0) {
      e.u8(static_cast<std::uint8_t>(InputMode::kNotRead));
      return;
    }
    const double* first = inputs + (offset - kOrigin);
    if constexpr (kind == cat::ValueKind::kVector) {
      const auto count = static_cast<std::uint32_t>(n);
      constexpr std::size_t kMemo = VectorInputsBefore(Index, K);
      if (const std::uint32_t table =
              count >= kTableMinimum ? TableId(first, count, ts.memos[kMemo]) : 0) {
        e.u8(static_cast<std::uint8_t>(InputMode::kTable));
        e.u32(table);
        return;
      }
      e.u8(static_cast<std::uint8_t>(InputMode::kValues));
      e.var(count);
      PutReals(e, first, count);
    } else {
      constexpr std::size_t kCount = kind == cat::ValueKind::kScalar ? 1 : cat::kTextElements;
      e.u8(static_cast<std::uint8_t>(InputMode::kValues));
      e.var(kCount);
      PutReals<kCount>(e, first);
    }
  }
};

}  // namespace

void ReleaseRecorder() {
  const std::lock_guard lock(binding_lock);
  Options().Release();
  Interposer().Release();
}

void BindInterposer() {
  // From the start every message line passes the interposer, so that lines printed before
  // the host binds are noted too; the host is shown an unbound record all the same.
  DLLInitializationData own{};
  own.kind = 1;
  own.print_handler = &Interposer();
  routines::KVInitialize(&own);
#if !defined(_WIN32)
  pthread_atfork(LockBindingBeforeFork, UnlockBindingAfterFork, [] {
    UnlockBindingAfterFork();
    InterposerAfterForkInChild();
  });
#endif
}

namespace {

// A call of row `Index` with the traced mask not yet decided, or some procedure traced.
template <std::size_t Index, su55_procedure* Exported>
void TracedAt(const CallArguments& a) {
  std::uint32_t mask = traced_procedures.load(std::memory_order_acquire);
  if (mask == kUndecided) mask = DecideTracing();
  ThreadState& ts = thread_state;
  if ((mask & (1u << Index)) != 0) {
    RowRecorder<Index>::Record(ts, Exported, a.inputs, a.input_sizes, a.outputs, a.output_sizes,
                               a.input_offsets, a.output_offsets, a.status, a.reserved, a.workspace,
                               a.workspace_size, a.derivatives, a.derivative_rows,
                               a.derivative_columns, a.call_type);
    return;
  }
  // A call a handler makes from inside a traced call is a call of its own: what it prints and
  // asks is not the outer call's.
  CallNotes* const outer = ts.notes;
  ts.notes = nullptr;
  ts.plain_call = true;
  Exported(a.inputs, a.input_sizes, a.outputs, a.output_sizes, a.input_offsets, a.output_offsets,
           a.status, a.reserved, a.workspace, a.workspace_size, a.derivatives, a.derivative_rows,
           a.derivative_columns, a.call_type);
  ts.notes = outer;
}

constexpr std::size_t RowOf(std::string_view name) {
  return static_cast<std::size_t>(cat::find(name) - cat::procedures().data());
}

#define SU55_TRACED_AT(name) &TracedAt<RowOf(#name), &::name>,
using TracedRoutine = void(const CallArguments&);
constinit TracedRoutine* const traced_calls[] = {SU55_PROCEDURE_LIST(SU55_TRACED_AT)};
#undef SU55_TRACED_AT
static_assert(std::size(traced_calls) == cat::procedures().size());

}  // namespace

void RecordedCall(std::size_t index, const CallArguments& a) {
  traced_calls[index](a);
}

bool TakePlainCall() {
  ThreadState& ts = thread_state;
  const bool taken = ts.plain_call;
  ts.plain_call = false;
  return taken;
}

// Binding: with tracing on, the library holds the interposers in place of the host's handlers and
// shows the host its own in the record; it uses them exactly as the plain library uses the host's.
// An interposer that cannot be made leaves tracing, with the host's handlers bound as they are.
std::int32_t KVInitialize(DLLInitializationData* record) {
  if (!TracingEnabled()) return routines::KVInitialize(record);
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
        StopTracing("out of memory");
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
  if (!TracingEnabled()) return routines::GetDLLInitializationData();
  WriteBinding(BindingFunction::kGetInitializationData, nullptr, nullptr, 1);
  return &shown_record;
}

std::int32_t RegisterDummyOptionsHandler(QRVOptionsHandler* handler) {
  if (!TracingEnabled()) return routines::RegisterDummyOptionsHandler(handler);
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
      StopTracing("out of memory");
    }
    result = routines::RegisterDummyOptionsHandler(dummy);
    options.proxy = options.held = routines::GetDLLInitializationData()->options_handler;
    options.bound.store(true, std::memory_order_relaxed);
    try {
      own.options_handler = options.For(options.proxy);
      routines::KVInitialize(&own);
    } catch (...) {
      StopTracing("out of memory");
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
