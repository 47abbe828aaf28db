/*
 * Supplies the handlers that tests bind in place of a host's: one records print events in order,
 * the other answers option requests from prepared replies and logs the codes. ScopedBinding
 * registers them through KVInitialize for the length of a scope.
 */
#include "handlers.h"

namespace su55::testing {

PrintEvent Line(std::string text) {
  return {PrintEvent::Kind::kLine, std::move(text), 0};
}
PrintEvent End(std::int32_t code) {
  return {PrintEvent::Kind::kEnd, {}, code};
}

std::int32_t RecordingPrintHandler::PrintLine(const char* line) {
  events_.push_back(Line(line));
  return 0;
}

std::int32_t RecordingPrintHandler::EndMessage(std::int32_t code) {
  events_.push_back(End(code));
  return 0;
}

std::vector<std::string> RecordingPrintHandler::lines() const {
  std::vector<std::string> result;
  for (const PrintEvent& e : events_) {
    if (e.kind == PrintEvent::Kind::kLine) result.push_back(e.line);
  }
  return result;
}

std::int32_t ScriptedOptionsHandler::Request(std::int32_t code, std::int32_t* int_result,
                                             double* real_result, const char** text_result) {
  requests_.push_back(code);
  // Counts unanswered requests too; a function sees 0 on its first request for a code, then 1.
  // Functions take precedence over fixed answers.
  const int count = counts_[code]++;
  Answer a;
  if (auto f = functions_.find(code); f != functions_.end()) {
    a = f->second(count);
  } else if (auto it = answers_.find(code); it != answers_.end()) {
    a = it->second;
  } else {
    return -1;
  }
  if (a.integer) *int_result = *a.integer;
  if (a.real) *real_result = *a.real;
  if (a.text) {
    // Kept in a member because `a` dies on return; the next text answer replaces it.
    text_ = *a.text;
    *text_result = text_.c_str();
  }
  return a.kind;
}

ScopedBinding::ScopedBinding(PrintHandler* print, QRVOptionsHandler* options) {
  DLLInitializationData record{1, 0, print, options, nullptr};
  KVInitialize(&record);
}

ScopedBinding::~ScopedBinding() {
  // Passes null handlers, so an outer scope's handlers are not registered again.
  DLLInitializationData record{1, 0, nullptr, nullptr, nullptr};
  KVInitialize(&record);
}

}  // namespace su55::testing
