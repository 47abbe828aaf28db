// Emission and wrapping of the message line, the delivery of finished lines, the messages that
// build and end in them, and the trim buffer.
#include "message_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "binding.h"
#include "handler_calls.h"
#include "thread_state.h"

namespace su55 {

namespace {

// Held by a thread while it delivers its outermost message; paths that print nothing never
// take it. Whether the calling thread holds it is in its record.
std::mutex message_lock;

void LockMessages() {
  message_lock.lock();
  ThisThread().holds_message_lock = true;
}
void UnlockMessages() {
  ThisThread().holds_message_lock = false;
  message_lock.unlock();
}

// Hands the first `length` characters of the line on as one line.
void EmitLine(MessageLineState& line, std::int32_t length, MessageOutput& output) {
  line.text[length] = '\0';
  output.Emit(line.text, length);
}

bool IsLetterOrDigit(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

}  // namespace

#if !defined(_WIN32)
void RenewMessageLockInChild() {
  if (!ThisThread().holds_message_lock) {
    pthread_mutex_init(message_lock.native_handle(), nullptr);
  }
}
#endif

MessageLineState& ThisThreadMessageLine() {
  return ThisThread().line;
}

MessageOutput::MessageOutput(PrintHandler* handler, std::int32_t code, char* staging)
    : handler_(handler),
      code_(code),
      direct_(staging == nullptr),
      prefix_due_(handler == nullptr && code < 0),
      staging_(staging) {
  if (direct_ && prefix_due_) {
    std::fputs("Error: ", stdout);
    prefix_due_ = false;
  }
}

MessageOutput::~MessageOutput() {
  if (holds_lock_) UnlockMessages();
}

// After the handler threw, the message's remaining lines go nowhere.
void MessageOutput::Write(const char* text, std::int32_t length) {
  if (abandoned_) return;
  if (handler_ != nullptr) {
    if (!CallPrintLine(handler_, text)) abandoned_ = true;
  } else {
    std::fwrite(text, 1, static_cast<std::size_t>(length), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

void MessageOutput::Emit(const char* text, std::int32_t length) {
  if (abandoned_) return;
  const auto size = static_cast<std::size_t>(length) + 1;
  if (!direct_ && kept_ + size > kStagingCapacity) Deliver();
  if (direct_) {
    Write(text, length);
    return;
  }
  std::memcpy(staging_ + kept_, text, size);
  kept_ += size;
}

void MessageOutput::Deliver() {
  if (direct_) return;
  LockMessages();
  holds_lock_ = true;
  direct_ = true;
  if (prefix_due_) {
    std::fputs("Error: ", stdout);
    prefix_due_ = false;
  }
  // The kept lines stay where they are while the handler reads them, and a message the handler
  // starts meanwhile keeps its own.
  for (std::size_t at = 0; at < kept_ && !abandoned_;) {
    const char* const text = staging_ + at;
    const std::size_t length = std::strlen(text);
    Write(text, static_cast<std::int32_t>(length));
    at += length + 1;
  }
  kept_ = 0;
}

void MessageOutput::End() {
  Deliver();
  if (handler_ != nullptr && !CallEndMessage(handler_, code_)) abandoned_ = true;
  if (holds_lock_) {
    holds_lock_ = false;
    UnlockMessages();
  }
}

bool Message::InProgress() {
  return ThisThread().message_depth != 0;
}

Message::Message(std::int32_t code, MessageLineState* nested_line)
    : nested_(ThisThread().message_depth != 0),
      line_(nested_ ? nested_line : &ThisThread().line),
      output_(BoundPrintHandler(), code, nested_ ? nullptr : ThisThread().staging) {
  ++ThisThread().message_depth;
  line_->pending = 1;
}

Message::~Message() {
  --ThisThread().message_depth;
}

void Message::Diagnose(const char* text) {
  output_.Deliver();
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void Message::End() {
  // A nested message is delivered whole, its last line included even when "&" left it open: no
  // later message may continue it.
  if (!output_.abandoned() && (line_->pending != 0 || (nested_ && line_->length > 0))) {
    FlushMessageLine(*line_, output_);
  }
  output_.End();
  if (output_.abandoned()) {
    // The handler threw: the next message starts on an empty line.
    line_->length = 0;
    line_->pending = 0;
  }
}

void FlushMessageLine(MessageLineState& line, MessageOutput& output) {
  EmitLine(line, line.length, output);
  line.length = 0;
  line.pending = 0;
}

void WrapMessageLine(MessageLineState& line, MessageOutput& output) {
  std::int32_t last_blank = 0;
  std::int32_t last_separator = 0;
  bool quoted = false;
  for (std::int32_t i = 0; i < kMessageLineCapacity; ++i) {
    const char ch = line.text[i];
    if (ch == '"') {
      quoted = !quoted;
    } else if (!quoted && !IsLetterOrDigit(ch)) {
      last_separator = i;
      if (ch == ' ') last_blank = i;
    }
  }
  // Position 0 counts as no candidate: splitting there would emit an empty line.
  const std::int32_t split = last_blank > 0       ? last_blank
                             : last_separator > 0 ? last_separator
                                                  : kMessageLineCapacity;
  // The character at the split position is overwritten by the terminator, so keep it first.
  const char split_char = split < kMessageLineCapacity ? line.text[split] : '\0';
  EmitLine(line, split, output);
  const std::int32_t carried = kMessageLineCapacity - split;
  if (carried > 0) {
    line.text[split] = split_char;
    std::memmove(line.text, line.text + split, static_cast<std::size_t>(carried));
  }
  line.length = carried;
  line.pending = carried > 0 ? 1 : 0;
}

void PutMessageRun(MessageLineState& line, const char* text, std::size_t length,
                   MessageOutput& output) {
  while (length > 0) {
    if (line.length == kMessageLineCapacity) WrapMessageLine(line, output);
    const std::size_t room = static_cast<std::size_t>(kMessageLineCapacity - line.length);
    const std::size_t take = std::min(room, length);
    std::memcpy(line.text + line.length, text, take);
    line.length += static_cast<std::int32_t>(take);
    line.pending = 1;
    text += take;
    length -= take;
  }
}

void PutMessageText(MessageLineState& line, const char* text, std::size_t length,
                    MessageOutput& output) {
  const char* const end = text + length;
  while (text != end) {
    const char* feed = static_cast<const char*>(std::memchr(text, '\n', end - text));
    const char* const run_end = feed != nullptr ? feed : end;
    PutMessageRun(line, text, static_cast<std::size_t>(run_end - text), output);
    if (feed == nullptr) break;
    FlushMessageLine(line, output);
    text = feed + 1;
  }
}

std::size_t TrimPaddedInto(const char* text, std::int32_t count, char* out) {
  std::size_t kept = 0;
  if (text != nullptr && count > 0) {
    const std::size_t limit = static_cast<std::size_t>(std::min(count, kTrimCapacity));
    if (const void* nul = std::memchr(text, '\0', limit)) {
      // A terminated text is kept as it stands, trailing blanks included.
      kept = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
    } else {
      // Padded texts often end in long runs of blanks: step over them eight at a time.
      constexpr std::uint64_t kEightBlanks = 0x2020202020202020u;
      kept = limit;
      for (std::uint64_t word; kept >= sizeof word; kept -= sizeof word) {
        std::memcpy(&word, text + kept - sizeof word, sizeof word);
        if (word != kEightBlanks) break;
      }
      while (kept > 0 && text[kept - 1] == ' ') --kept;
    }
    std::memcpy(out, text, kept);
  }
  out[kept] = '\0';
  return kept;
}

const char* TrimPadded(const char* text, std::int32_t count) {
  char* const trim = ThisThread().trim;
  TrimPaddedInto(text, count, trim);
  return trim;
}

}  // namespace su55
