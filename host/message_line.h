// The message line: the line of at most 256 characters into which a message is built, the
// output that hands a message's finished lines on, and the trimming of padded texts. Lines go to
// the message's print handler, or to standard output (with a flush after each) when there is none.
//
// Every thread has a line of its own, which its messages share: a line left open by one message
// is continued by the thread's next message, never by another thread's. A message started while
// another one is being delivered on the same thread (from inside a handler) is built in a line of
// its own, so the outer message's line is never touched.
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
// A thread's outermost message keeps its lines in its own storage while it is being formatted and
// hands them on, with its end, under one process-wide lock: so a message reaches the handler (or
// standard output) whole, without a line of another thread's message in between, while the
// formatting of messages on several threads goes on in parallel. The lock is taken early, and
// held to the message's end, when the storage is full or when a diagnostic must follow the lines
// made before it. A message started from inside a handler, while its thread is delivering and so
// holds the lock, hands each line on at once.
//
// A staged output keeps its lines in the calling thread's staging storage, so at most one staged
// output may exist on a thread at a time (the thread's outermost message); a direct output keeps
// nothing and needs no storage.
class MessageOutput {
 public:
  enum class Mode { kStaged, kDirect };
  // A negative `code` marks an error: with no handler, "Error: " then precedes the message on
  // standard output.
  MessageOutput(PrintHandler* handler, std::int32_t code, Mode mode);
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
  char* staging_;  // the kept lines, each with its terminator; null for a direct output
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

// Copies the first `count` characters of a padded text without their trailing blanks into the
// calling thread's trim buffer and returns it; the thread's next call overwrites it. A NUL among
// those characters ends the text early, and nothing after it is read; the text before it is kept
// unchanged. `count` is cut to 1023; a negative count (or a null text) gives an empty text.
const char* TrimPadded(const char* text, std::int32_t count);
// The same trimming into `out` (room for 1024 characters); returns the trimmed length.
std::size_t TrimPaddedInto(const char* text, std::int32_t count, char* out);

}  // namespace su55

#endif  // SU55_HOST_MESSAGE_LINE_H
