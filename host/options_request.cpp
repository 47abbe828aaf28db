// QRV_RQST_F: the by-reference options request that kernels make.
#include <algorithm>
#include <cstring>

#include "binding.h"
#include "handler_calls.h"
#include "procedure_catalogue.h"
#include "suprint.h"

namespace {

namespace catalogue = su55::catalogue;

// The message that refuses a request when no options handler is bound: its code and its text as
// one format line.
constexpr std::int32_t kRequestRefusedCode = catalogue::kRequestRefused.code;
constexpr auto kRequestRefusedLine = catalogue::line_text<catalogue::kRequestRefused>();
constexpr std::int64_t kNoAnswer = static_cast<std::int64_t>(catalogue::AnswerKind::kNone);

// Copies a handler's answer text to the start of the caller's buffer of `capacity` characters.
// A text that fits is copied with its terminator and the rest of the buffer keeps its content;
// a longer one is cut to capacity - 1 characters and terminated, so nothing beyond the buffer is
// written.
void CopyAnswerText(const char* answer, char* buffer, std::size_t capacity) {
  if (buffer == nullptr || capacity == 0) return;
  const char* end = static_cast<const char*>(std::memchr(answer, '\0', capacity));
  const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - answer) : capacity - 1;
  std::memcpy(buffer, answer, length);
  buffer[length] = '\0';
}

}  // namespace

extern "C" void QRV_RQST_F(const std::int64_t* request_code, std::int64_t* int_result,
                           double* real_result, char* text_result, std::int64_t* result_kind,
                           std::size_t text_length) {
  QRVOptionsHandler* const handler = su55::BoundOptionsHandler();
  if (handler == nullptr) {
    *result_kind = kNoAnswer;
    *int_result = 0;
    *real_result = 0.0;
    SuPrint(kRequestRefusedCode, kRequestRefusedLine.chars, static_cast<const void*>(request_code));
    return;
  }
  std::int32_t integer_answer = 0;
  const char* text_answer = nullptr;
  // One handler serves the whole request, whatever binding happens meanwhile; one that throws
  // has not answered.
  const std::int32_t kind = su55::CallRequest(handler, static_cast<std::int32_t>(*request_code),
                                              &integer_answer, real_result, &text_answer);
  *result_kind = kind;
  *int_result = integer_answer;
  if (text_answer != nullptr) CopyAnswerText(text_answer, text_result, text_length);
}
