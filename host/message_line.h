// The message line: the one line of at most 256 characters into which every message is built,
// and the trimming of padded texts. Lines are handed to the message's print handler, or written
// to standard output (with a flush after each) when there is none.
#ifndef SU55_HOST_MESSAGE_LINE_H
#define SU55_HOST_MESSAGE_LINE_H

#include <cstddef>
#include <cstdint>

#include "su55/host_binding.h"

namespace su55 {

inline constexpr std::int32_t kMessageLineCapacity = 256;
// Longest text TrimPadded returns; longer texts are cut to this many characters.
inline constexpr std::int32_t kTrimCapacity = 1023;

// Module state, zero at load and shared by all messages: a line left open by one message is
// continued by the next.
struct MessageLineState {
  char text[kMessageLineCapacity + 1];  // room for the terminator written at emission
  std::int32_t length;
  // Set while the current message has something its end must emit.
  std::int32_t pending;
};
extern constinit MessageLineState message_line;

// Emits the line with its current content, even when empty, and empties it.
void FlushMessageLine(PrintHandler* print_handler);
// Called with a full line: emits it up to the last blank (else the last separator) outside
// double quotes and keeps the rest, the split character first.
void WrapMessageLine(PrintHandler* print_handler);

// Appends one character; a line feed emits the line instead of being stored.
inline void PutMessageChar(char ch, PrintHandler* print_handler) {
  if (ch == '\n') {
    FlushMessageLine(print_handler);
    return;
  }
  if (message_line.length == kMessageLineCapacity) WrapMessageLine(print_handler);
  message_line.text[message_line.length++] = ch;
  message_line.pending = 1;
}

// Appends `length` characters, none a line feed, exactly as PutMessageChar would one by one.
void PutMessageRun(const char* text, std::size_t length, PrintHandler* print_handler);
// Appends `length` characters exactly as PutMessageChar would one by one, copying runs at a time.
void PutMessageText(const char* text, std::size_t length, PrintHandler* print_handler);

// Copies the first `count` characters of a padded text without their trailing blanks into the
// trim buffer and returns it; the next call overwrites it. A NUL among those characters ends the
// text early, and nothing after it is read; the text before it is kept unchanged. `count` is cut
// to 1023; a negative count (or a null text) gives an empty text.
const char* TrimPadded(const char* text, std::int32_t count);
// The same trimming into `out` (room for 1024 characters); returns the trimmed length.
std::size_t TrimPaddedInto(const char* text, std::int32_t count, char* out);

}  // namespace su55

#endif  // SU55_HOST_MESSAGE_LINE_H
