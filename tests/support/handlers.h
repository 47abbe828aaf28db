// Host-side handler objects for tests: a print handler that records every line and message end,
// an options handler that answers from a script and records every request, and a scope that
// binds them through the exported KVInitialize as a host does.
#ifndef SU55_TESTS_HANDLERS_H
#define SU55_TESTS_HANDLERS_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "su55/host_binding.h"

namespace su55::testing {

// What a print handler received, in order: a line, or the end of a message with its code.
struct PrintEvent {
  enum class Kind { kLine, kEnd } kind;
  std::string line;       // for kLine
  std::int32_t code = 0;  // for kEnd
  bool operator==(const PrintEvent&) const = default;
};

PrintEvent Line(std::string text);
PrintEvent End(std::int32_t code);

class RecordingPrintHandler final : public PrintHandler {
 public:
  std::int32_t PrintLine(const char* line) override;
  std::int32_t EndMessage(std::int32_t code) override;

  const std::vector<PrintEvent>& events() const { return events_; }
  // The lines alone, in order.
  std::vector<std::string> lines() const;
  void clear() { events_.clear(); }

 private:
  std::vector<PrintEvent> events_;
};

// One answer of the options handler.
struct Answer {
  std::int32_t kind = 2;                // the result kind returned; -1 means no answer
  std::optional<std::int32_t> integer;  // written to the integer cell when set
  std::optional<double> real;           // written to the real cell when set
  std::optional<std::string> text;      // handed out as the answer text when set
};

class ScriptedOptionsHandler final : public QRVOptionsHandler {
 public:
  std::int32_t Request(std::int32_t code, std::int32_t* int_result, double* real_result,
                       const char** text_result) override;

  // Answers request `code` with `answer` on every call until changed.
  void answer(std::int32_t code, Answer answer) { answers_[code] = std::move(answer); }
  // Answers request `code` from a function of the number of times it was asked (from 0).
  void answer_with(std::int32_t code, std::function<Answer(int)> answer) {
    functions_[code] = std::move(answer);
  }
  // Codes without an answer get -1 and nothing written.
  const std::vector<std::int32_t>& requests() const { return requests_; }
  void clear_requests() { requests_.clear(); }

 private:
  std::map<std::int32_t, Answer> answers_;
  std::map<std::int32_t, std::function<Answer(int)>> functions_;
  std::map<std::int32_t, int> counts_;
  std::vector<std::int32_t> requests_;
  std::string text_;  // keeps the answer text alive while the library copies it
};

// Binds the handlers (either may be null) with a kind-1 record for the scope's lifetime, then
// binds a record without handlers, so that tests do not leak bindings into each other.
class ScopedBinding {
 public:
  ScopedBinding(PrintHandler* print, QRVOptionsHandler* options);
  ~ScopedBinding();
  ScopedBinding(const ScopedBinding&) = delete;
  ScopedBinding& operator=(const ScopedBinding&) = delete;
};

}  // namespace su55::testing

#endif  // SU55_TESTS_HANDLERS_H
