// The message line: the line of at most 256 characters into which a message is built, and the
// trimming of padded texts. Lines are handed to the message's print handler, or written to
// standard output (with a flush after each) when there is none.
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
  // Set when the print handler threw: the message emits nothing more, and its end empties the
  // line.
  bool abandoned;
};

// The calling thread's line, zero when the thread first uses it.
MessageLineState& ThisThreadMessageLine();

// Emits the line with its current content, even when empty, and empties it.
void FlushMessageLine(MessageLineState& line, PrintHandler* print_handler);
// Called with a full line: emits it up to the last blank (else the last separator) outside
// double quotes and keeps the rest, the split character first.
void WrapMessageLine(MessageLineState& line, PrintHandler* print_handler);

// Appends one character; a line feed emits the line instead of being stored.
inline void PutMessageChar(MessageLineState& line, char ch, PrintHandler* print_handler) {
  if (ch == '\n') {
    FlushMessageLine(line, print_handler);
    return;
  }
  if (line.length == kMessageLineCapacity) WrapMessageLine(line, print_handler);
  line.text[line.length++] = ch;
  line.pending = 1;
}

// Appends `length` characters, none a line feed, exactly as PutMessageChar would one by one.
void PutMessageRun(MessageLineState& line, const char* text, std::size_t length,
                   PrintHandler* print_handler);
// Appends `length` characters exactly as PutMessageChar would one by one, copying runs at a time.
void PutMessageText(MessageLineState& line, const char* text, std::size_t length,
                    PrintHandler* print_handler);

// Copies the first `count` characters of a padded text without their trailing blanks into the
// calling thread's trim buffer and returns it; the thread's next call overwrites it. A NUL among
// those characters ends the text early, and nothing after it is read; the text before it is kept
// unchanged. `count` is cut to 1023; a negative count (or a null text) gives an empty text.
const char* TrimPadded(const char* text, std::int32_t count);
// The same trimming into `out` (room for 1024 characters); returns the trimmed length.
std::size_t TrimPaddedInto(const char* text, std::int32_t count, char* out);

}  // namespace su55

#endif  // SU55_HOST_MESSAGE_LINE_H
