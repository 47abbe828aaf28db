// What the fuzz targets share: a reader that turns the fuzzer's bytes into the values a host could
// pass, the property check that stops a run, and host handler objects that check every line and
// message end they receive.
//
// Every target is an ordinary function of its bytes, LLVMFuzzerTestOneInput, so the same source
// runs under libFuzzer and under the corpus replay test of the normal build.
#ifndef SU55_FUZZ_SUPPORT_H
#define SU55_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "procedure_catalogue.h"
#include "su55/host_binding.h"

namespace su55::fuzz {

// Reports a broken property with what was being checked, then aborts, which both libFuzzer and
// the replay test report as a failure of the input.
[[noreturn]] void Fail(const char* what, const char* file, int line);
// Names the input being run in the report of a broken property (the corpus entry when
// replaying); null for none.
void SetFailureContext(const char* input_name);

#define SU55_FUZZ_CHECK(condition, what) \
  ((condition) ? static_cast<void>(0) : ::su55::fuzz::Fail(what, __FILE__, __LINE__))

// Reads the fuzzer's bytes front to back. Past the end every read yields zero bytes, so an input
// of any length describes exactly one run.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ >= size_; }
  std::size_t remaining() const { return empty() ? 0 : size_ - position_; }

  std::uint8_t byte();
  bool flag() { return (byte() & 1) != 0; }
  // The next eight bytes as they stand: any bit pattern, NaN payloads included.
  std::uint64_t bits64();
  std::uint32_t bits32();
  double raw_real();
  // An integer in lo .. hi (lo <= hi), from one or two bytes.
  std::int64_t in_range(std::int64_t lo, std::int64_t hi);
  // A REAL as a host may pass it: mostly values that decide branches (0, 1, halves, limits,
  // infinities, NaN, the call-type edges), otherwise a raw bit pattern.
  double real();
  // An INTEGER cell that no procedure should read: any value, the extremes included.
  std::int64_t integer();
  // Up to `count` bytes (fewer at the end of the input).
  std::span<const std::uint8_t> bytes(std::size_t count);
  std::span<const std::uint8_t> rest() { return bytes(remaining()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// The values a host may put in `call_type`: the recognised ones, their truncation edges, the
// unrecognised ones, and NaN and infinities; or a raw bit pattern.
double CallType(FuzzInput& in);

// A print handler that checks every line as it arrives (at most 256 characters, no line feed)
// and records the line and message-end events.
class CheckingPrintHandler final : public PrintHandler {
 public:
  struct Event {
    bool end;           // an EndMessage, else a line
    std::string line;   // for a line
    std::int32_t code;  // for an end
  };

  std::int32_t PrintLine(const char* line) override;
  std::int32_t EndMessage(std::int32_t code) override;

  const std::vector<Event>& events() const { return events_; }
  void clear() { events_.clear(); }
  // Codes of the messages in order; checks that the events are whole messages (every line is
  // followed, sooner or later, by an end).
  std::vector<std::int32_t> message_codes() const;

 private:
  std::vector<Event> events_;
};

// An options handler that answers from a script read out of the fuzzer's bytes: each request
// takes the next answer (result kind, integer, real, text); when the script is used up it has no
// answer (-1) and writes nothing. It records the codes it was asked.
class ScriptedOptionsHandler final : public QRVOptionsHandler {
 public:
  struct Answer {
    std::int32_t kind = -1;
    bool write_integer = false;
    std::int32_t integer = 0;
    bool write_real = false;
    double real = 0.0;
    bool give_text = false;
    std::string text;
  };

  // Reads up to `count` answers.
  void read_script(FuzzInput& in, int count);
  void set_script(std::vector<Answer> script) {
    script_ = std::move(script);
    next_ = 0;
  }

  std::int32_t Request(std::int32_t code, std::int32_t* int_result, double* real_result,
                       const char** text_result) override;

  const std::vector<std::int32_t>& requests() const { return requests_; }
  // The answer the last request was given (only meaningful after one).
  const Answer& last_answer() const { return last_; }
  void clear_requests() { requests_.clear(); }

 private:
  std::vector<Answer> script_;
  std::size_t next_ = 0;
  std::vector<std::int32_t> requests_;
  Answer last_;
  std::string text_;  // keeps the answer text alive while the library copies it
};

// The code of the message that refuses an options request when no options handler is bound.
inline constexpr std::int32_t kRequestRefusedCode = catalogue::kRequestRefused.code;

// Binds a kind-1 record with these handlers (either may be null).
void Bind(PrintHandler* print, QRVOptionsHandler* options);

}  // namespace su55::fuzz

#endif  // SU55_FUZZ_SUPPORT_H
