// The module's print handler, the per-thread record of what the library printed, the error texts
// handed to the solver and the warnings shown once.
#include "messages.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ampl_exports.h"
#include "su55/host_binding.h"

namespace su55::ampl {
namespace {

// What one thread's procedure calls printed since the last clear: the first message's lines and
// the latest message's first line. Trivially destructible, so a thread's record needs no clean-up
// at its end or at an unload.
constexpr std::size_t kCaptureCharacters = 4096;
struct Capture {
  std::size_t length = 0;           // characters of the first message in `text`
  std::size_t first_line = 0;       // characters of its first line
  std::size_t lines = 0;            // its lines so far
  bool complete = false;            // its EndMessage has come: later messages are not kept
  bool between = true;              // the next line begins a message
  std::size_t latest_length = 0;    // characters of the latest message's first line
  char text[kCaptureCharacters]{};  // its lines, each but the first after a line break
  char latest[kLineCharacters]{};
};
thread_local Capture t_capture;

// Room for the longest message line (256 characters), a quote and the terminator.
constexpr std::size_t kErrorCharacters = 512;
thread_local char t_error[kErrorCharacters];

class CapturingPrintHandler final : public PrintHandler {
 public:
  std::int32_t PrintLine(const char* line) override {
    Capture& c = t_capture;
    if (line == nullptr) return 0;
    if (c.between) {
      c.latest_length = std::min(std::strlen(line), kLineCharacters);
      std::memcpy(c.latest, line, c.latest_length);
      c.between = false;
    }
    if (c.complete) return 0;
    const std::size_t room = kCaptureCharacters - c.length;
    const std::size_t separator = c.lines == 0 ? 0 : 1;
    const std::size_t length = std::strlen(line);
    if (separator + length > room) return 0;  // a longer message keeps its first lines
    if (separator != 0) c.text[c.length++] = '\n';
    std::memcpy(c.text + c.length, line, length);
    c.length += length;
    if (c.lines++ == 0) c.first_line = length;
    return 0;
  }
  std::int32_t EndMessage(std::int32_t) override {
    t_capture.complete = true;
    t_capture.between = true;
    return 0;
  }
};

CapturingPrintHandler g_handler;

// Warnings already shown, each by a 64-bit hash of its function's name and text. Each text is
// shown once; past the limit, no new text is remembered and a last note says so. The record has
// no destructor, so a thread that warns while the process exits or the module is unloaded never
// meets it freed.
constexpr std::size_t kRememberedWarnings = 64;
std::mutex g_warnings_lock;
constinit std::array<std::uint64_t, kRememberedWarnings> g_warnings{};
constinit std::size_t g_warnings_count = 0;
constinit bool g_warnings_full = false;

// FNV-1a over the function's name, a line break and the text.
std::uint64_t warning_key(std::string_view function, std::string_view text) noexcept {
  std::uint64_t hash = 14695981039346656037ull;
  const auto add = [&](std::string_view part) {
    for (const char c : part) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
  };
  add(function);
  add("\n");
  add(text);
  return hash;
}

}  // namespace

void bind_print_handler() noexcept {
  DLLInitializationData record{};
  record.kind = 1;
  record.print_handler = &g_handler;
  KVInitialize(&record);
}

std::string_view captured_message() noexcept {
  return {t_capture.text, t_capture.length};
}

std::string_view captured_first_line() noexcept {
  return {t_capture.text, t_capture.first_line};
}

std::string_view captured_latest_line() noexcept {
  return {t_capture.latest, t_capture.latest_length};
}

void clear_captured() noexcept {
  Capture& c = t_capture;
  c.length = c.first_line = c.lines = c.latest_length = 0;
  c.complete = false;
  c.between = true;
}

char* error_text(char quote, std::string_view text) noexcept {
  std::size_t at = 0;
  if (quote != 0) t_error[at++] = quote;
  const std::size_t length = std::min(text.size(), kErrorCharacters - 1 - at);
  std::memcpy(t_error + at, text.data(), length);
  t_error[at + length] = '\0';
  return t_error;
}

char* error_format(const char* format, ...) noexcept {
  std::va_list values;
  va_start(values, format);
  std::vsnprintf(t_error, kErrorCharacters, format, values);
  va_end(values);
  return t_error;
}

void warn_once(const AmplExports* ae, std::string_view function, std::string_view text) noexcept {
  if (ae == nullptr || ae->PrintF == nullptr) return;
  const std::uint64_t key = warning_key(function, text);
  bool note_full = false;
  {
    const std::lock_guard<std::mutex> lock(g_warnings_lock);
    const auto shown = g_warnings.begin() + static_cast<std::ptrdiff_t>(g_warnings_count);
    if (std::find(g_warnings.begin(), shown, key) != shown) return;
    if (g_warnings_count >= kRememberedWarnings) {
      if (g_warnings_full) return;
      g_warnings_full = note_full = true;
    } else {
      g_warnings[g_warnings_count++] = key;
    }
  }
  const int name_length = static_cast<int>(function.size());
  if (note_full) {
    ae->PrintF("%.*s: further warnings of the su55 functions are not shown\n", name_length,
               function.data());
    return;
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ae->PrintF("%.*s: %.*s\n", name_length, function.data(), static_cast<int>(end - start),
               text.data() + start);
    start = end + 1;
  }
}

}  // namespace su55::ampl
