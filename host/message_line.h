// The message line: the line of at most 256 characters into which a message is built, the
// output that hands a message's finished lines on, the message itself (which line it builds in,
// where its lines go, how it ends), and the trimming of padded texts. Lines go to the message's
// print handler, or to standard output (with a flush after each) when there is none. SuPrint only
// walks formats: everything a message does with its line happens here.
//
// Every thread has a line of its own, which its messages share: a line left open by one message
// is continued by the thread's next message, never by another thread's. A message started while
// another one is in progress on the same thread (from inside a handler) is nested: it is built
// in a line of its own, so the outer message's line is never touched.
#ifndef SU55_HOST_MESSAGE_LINE_H
#define SU55_HOST_MESSAGE_LINE_H

#include <cstddef>
#include <cstdint>

#include "su55/host_binding.h"

namespace su55 {

inline constexpr std::int32_t kMessageLineCapacity = 256;
// Longest text TrimPadded returns; longer texts are cut to this many characters.
inline constexpr std::int32_t kTrimCapacity = 1023;

// One line and what its message has done with it.
struct MessageLineState {
  char text[kMessageLineCapacity + 1];  // room for the terminator written at emission
  std::int32_t length;
  // Set while the current message has something its end must emit.
  std::int32_t pending;
};

// Room for the finished lines a message keeps before it is delivered: more than any message of
// the library's own procedures needs.
inline constexpr std::size_t kStagingCapacity = 1024;

// Where one message's finished lines go: its print handler, read when the message began, or
// standard output when it has none.
//
// An output with staging storage keeps its lines there while the message is being formatted and
// hands them on, with its end, under one process-wide lock: so a message reaches the handler (or
// standard output) whole, without a line of another thread's message in between, while the
// formatting of messages on several threads goes on in parallel. The lock is taken early, and
// held to the message's end, when the storage is full or when a diagnostic must follow the lines
// made before it. An output without storage hands each line on at once and takes no lock: it
// serves a nested message, whose thread already holds the lock while it delivers.
class MessageOutput {
 public:
  // A negative `code` marks an error: with no handler, "Error: " then precedes the message on
  // standard output. `staging` holds kStagingCapacity characters, or is null.
  MessageOutput(PrintHandler* handler, std::int32_t code, char* staging);
  ~MessageOutput();
  MessageOutput(const MessageOutput&) = delete;
  MessageOutput& operator=(const MessageOutput&) = delete;

  // Hands on one finished line of `length` characters; `text[length]` is its terminator.
  void Emit(const char* text, std::int32_t length);
  // Hands on every line kept so far; the lines that follow go straight through.
  void Deliver();
  // Delivers what is kept and ends the message with the handler's EndMessage.
  void End();
  // True once the handler threw: nothing more is handed on.
  bool abandoned() const { return abandoned_; }

 private:
  void Write(const char* text, std::int32_t length);

  PrintHandler* handler_;
  std::int32_t code_;
  bool direct_;
  bool prefix_due_;  // "Error: " not yet written
  bool holds_lock_ = false;
  bool abandoned_ = false;
  std::size_t kept_ = 0;
  char* staging_;  // the kept lines, each with its terminator; null when there is no storage
};

// The calling thread's line, zero when the thread first uses it.
MessageLineState& ThisThreadMessageLine();

// Emits the line with its current content, even when empty, and empties it.
void FlushMessageLine(MessageLineState& line, MessageOutput& output);
// Called with a full line: emits it up to the last blank (else the last separator) outside
// double quotes and keeps the rest, the split character first.
void WrapMessageLine(MessageLineState& line, MessageOutput& output);

// Appends one character; a line feed emits the line instead of being stored.
inline void PutMessageChar(MessageLineState& line, char ch, MessageOutput& output) {
  if (ch == '\n') {
    FlushMessageLine(line, output);
    return;
  }
  if (line.length == kMessageLineCapacity) WrapMessageLine(line, output);
  line.text[line.length++] = ch;
  line.pending = 1;
}

// Appends `length` characters, none a line feed, exactly as PutMessageChar would one by one.
void PutMessageRun(MessageLineState& line, const char* text, std::size_t length,
                   MessageOutput& output);
// Appends `length` characters exactly as PutMessageChar would one by one, copying runs at a time.
void PutMessageText(MessageLineState& line, const char* text, std::size_t length,
                    MessageOutput& output);

// One message, from the reading of the bound print handler, which serves the whole of it, to its
// EndMessage. The thread's outermost message builds in the thread's line and keeps its lines in
// the thread's staging storage (at most one such message exists on a thread at a time); a nested
// message builds in the line its caller gives it and hands each line on at once. Leaving the
// message's scope without End (an unwinding) releases what it holds.
class Message {
 public:
  // True while the calling thread has a message in progress: a message begun now is nested.
  static bool InProgress();

  // `code` is the message code. `nested_line` is the room a nested message builds in; the
  // thread's outermost message builds in the thread's line and may pass null.
  Message(std::int32_t code, MessageLineState* nested_line);
  ~Message();
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  bool nested() const { return nested_; }

  // Appends one character; a line feed ends the line instead.
  void Put(char ch) { PutMessageChar(*line_, ch, output_); }
  // Appends `length` characters, none a line feed.
  void PutRun(const char* text, std::size_t length) {
    PutMessageRun(*line_, text, length, output_);
  }
  // Appends `length` characters, line feeds among them ending lines.
  void PutText(const char* text, std::size_t length) {
    PutMessageText(*line_, text, length, output_);
  }
  // The "&" conversion: the message's end emits nothing for what was put so far, so a thread's
  // outermost message leaves its line open for the thread's next message.
  void LeaveLineOpen() { line_->pending = 0; }
  // Writes `text` to standard output (even when a print handler is bound) and flushes it, after
  // the lines made so far.
  void Diagnose(const char* text);
  // True once the handler threw: the message emits nothing more.
  bool abandoned() const { return output_.abandoned(); }
  // Emits the last line where due and ends the message with the handler's EndMessage.
  void End();

 private:
  bool nested_;
  MessageLineState* line_;
  MessageOutput output_;
};

// Copies the first `count` characters of a padded text without their trailing blanks into the
// calling thread's trim buffer and returns it; the thread's next call overwrites it. A NUL among
// those characters ends the text early, and nothing after it is read; the text before it is kept
// unchanged. `count` is cut to 1023; a negative count (or a null text) gives an empty text.
const char* TrimPadded(const char* text, std::int32_t count);
// The same trimming into `out` (room for 1024 characters); returns the trimmed length.
std::size_t TrimPaddedInto(const char* text, std::int32_t count, char* out);

#if !defined(_WIN32)
// In a child made by fork: a message another thread was delivering at the fork never ends in
// the child, so the message lock is made anew, unlocked; when the forking thread holds it
// itself (it forked from inside a handler), that thread's message goes on in the child and
// releases the lock at its end as usual. Nothing is taken before the fork, so a fork never waits
// for a handler. (Registered with the other fork handlers in thread_state.cpp.)
void RenewMessageLockInChild();
#endif

}  // namespace su55

#endif  // SU55_HOST_MESSAGE_LINE_H
