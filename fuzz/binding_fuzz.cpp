// Fuzz target: the host binding, as random sequences of KVInitialize, RegisterDummyOptionsHandler,
// GetDLLInitializationData, changes a host makes to the record that call returns, and options
// requests, made through a procedure (SU55IF_SPRMOD) and through QRV_RQST_F itself.
//
// A model of the binding rules runs beside the library: which print handler and which options
// handler are bound, the proxy's two links and the 32 bytes of the stored record. Checked after
// every step, besides the sanitizers' own:
//  - each binding function returns what the rules say, and the stored record holds the model's
//    bytes;
//  - every request terminates (a proxy that reached itself would recurse without end) and asks
//    exactly the handlers the rules name, in their order; its answers (result kind, widened
//    integer, real cell, text cut to the caller's buffer) come from the handler that answered;
//  - the messages a request causes (the refusal, the run-mode failure) go to the bound print
//    handler alone, as whole messages with their codes.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "su55/procedure_args.h"
#include "suprint.h"

namespace {

using su55::fuzz::CheckingPrintHandler;
using su55::fuzz::FuzzInput;
using su55::fuzz::ScriptedOptionsHandler;

constexpr int kHostHandlers = 3;

// Which handlers were asked, in order, across all host handlers, with what they answered.
struct Asked {
  const QRVOptionsHandler* who;
  ScriptedOptionsHandler::Answer answer;
};
std::vector<Asked> g_asked;

// A host options handler that notes each request in the shared order, then answers from its
// script.
class HostOptionsHandler final : public QRVOptionsHandler {
 public:
  std::int32_t Request(std::int32_t code, std::int32_t* int_result, double* real_result,
                       const char** text_result) override {
    const std::int32_t kind = script.Request(code, int_result, real_result, text_result);
    g_asked.push_back({this, script.last_answer()});
    return kind;
  }
  ScriptedOptionsHandler script;
};

struct Model {
  PrintHandler* print = nullptr;
  QRVOptionsHandler* options = nullptr;
  QRVOptionsHandler* primary = nullptr;
  QRVOptionsHandler* dummy = nullptr;
  DLLInitializationData record{};
};

bool same_record(const DLLInitializationData& a, const DLLInitializationData& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CheckingPrintHandler prints[2];
  static HostOptionsHandler hosts[kHostHandlers];
  FuzzInput in(data, size);

  // Start from a known binding: nothing bound and a zero record, as at load, except for the
  // proxy's links, which only RegisterDummyOptionsHandler sets; they are taken from the first
  // registration below.
  DLLInitializationData* const stored = GetDLLInitializationData();
  SU55_FUZZ_CHECK(stored != nullptr, "GetDLLInitializationData never returns null");
  std::memset(stored, 0, sizeof *stored);
  {
    DLLInitializationData unbind{1, 0, nullptr, nullptr, nullptr};
    KVInitialize(&unbind);
  }
  std::memset(stored, 0, sizeof *stored);
  // Learn the proxy's address: registration makes it the bound handler and stores it. The
  // registration with no handler bound makes the proxy's primary link null and its dummy null.
  SU55_FUZZ_CHECK(RegisterDummyOptionsHandler(nullptr) == 1,
                  "registering with no options handler bound returns 1");
  QRVOptionsHandler* const proxy = stored->options_handler;
  SU55_FUZZ_CHECK(proxy != nullptr, "registration stores the proxy in the record");
  Model model;
  model.options = proxy;
  model.record.kind = 1;
  model.record.options_handler = proxy;

  for (HostOptionsHandler& h : hosts) {
    h.script.clear_requests();
    h.script.read_script(in, in.byte() % 6);
  }

  const auto print_at = [&](std::uint8_t b) -> PrintHandler* {
    return b % 3 == 0 ? nullptr : &prints[b % 3 - 1];
  };
  const auto options_at = [&](std::uint8_t b) -> QRVOptionsHandler* {
    const int k = b % (kHostHandlers + 2);
    if (k == kHostHandlers) return nullptr;
    if (k == kHostHandlers + 1) return proxy;
    return &hosts[k];
  };
  const auto kind_at = [&](std::uint8_t b) -> std::int32_t {
    static constexpr std::int32_t kKinds[] = {1, 2, 3, 0, 4, -1, 1, 2};
    return b < 240 ? kKinds[b % 8] : static_cast<std::int32_t>(in.bits32());
  };

  for (int step = 0; step < 24 && !in.empty(); ++step) {
    const std::uint8_t op = in.byte();
    switch (op % 8) {
      case 0: {  // a null record is refused and changes nothing
        SU55_FUZZ_CHECK(KVInitialize(nullptr) == 0, "KVInitialize refuses a null record");
        break;
      }
      case 1:
      case 2: {  // a record of the host's, of any kind
        DLLInitializationData record;
        record.kind = kind_at(in.byte());
        record.reserved = in.bits32();
        record.print_handler = print_at(in.byte());
        record.options_handler = options_at(in.byte());
        record.extra_data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(in.bits64()));
        const DLLInitializationData copy = record;
        const bool accepted = record.kind >= 1 && record.kind <= 3;
        SU55_FUZZ_CHECK(KVInitialize(&record) == (accepted ? 1 : 0),
                        "KVInitialize accepts kinds 1, 2 and 3 alone");
        SU55_FUZZ_CHECK(same_record(record, copy), "KVInitialize does not change the record");
        if (accepted) {
          model.print = record.print_handler;
          model.options = record.options_handler;
          model.record = record;
        }
        break;
      }
      case 3: {  // the library's own copy handed back
        const bool accepted = model.record.kind >= 1 && model.record.kind <= 3;
        SU55_FUZZ_CHECK(KVInitialize(stored) == (accepted ? 1 : 0),
                        "KVInitialize of the stored record follows its kind");
        if (accepted) {
          model.print = model.record.print_handler;
          model.options = model.record.options_handler;
        }
        break;
      }
      case 4: {  // a fallback behind whatever is bound
        QRVOptionsHandler* const handler = options_at(in.byte());
        QRVOptionsHandler* const previous = model.options;
        // The rules, with the library's choice for a proxy already in front: it keeps its
        // primary handler and only the fallback changes; the proxy is never its own fallback.
        model.dummy = handler == proxy ? nullptr : handler;
        if (previous != proxy) model.primary = previous;
        model.options = proxy;
        model.record.options_handler = proxy;
        if (previous == nullptr && model.record.kind == 0) model.record.kind = 1;
        SU55_FUZZ_CHECK(RegisterDummyOptionsHandler(handler) == (previous == nullptr ? 1 : 0),
                        "RegisterDummyOptionsHandler returns 1 exactly when none was bound");
        break;
      }
      case 5: {  // a host changes the record through the returned address
        DLLInitializationData* const again = GetDLLInitializationData();
        SU55_FUZZ_CHECK(again == stored, "the stored record keeps its address");
        const std::uint8_t field = in.byte();
        switch (field % 4) {
          case 0:
            again->kind = kind_at(in.byte());
            break;
          case 1:
            again->print_handler = print_at(in.byte());
            break;
          case 2:
            again->options_handler = options_at(in.byte());
            break;
          default:
            again->reserved = in.bits32();
            break;
        }
        model.record = *again;  // it changes nothing else
        break;
      }
      case 6:
      case 7: {  // a request, through the run-mode procedure or directly
        for (CheckingPrintHandler& p : prints) p.clear();
        g_asked.clear();
        const bool through_procedure = op % 8 == 6;
        std::int64_t kind = 0;
        std::int64_t integer = 0;
        double real = 0.0;
        double real_entry = 0.0;
        std::vector<char> text;
        std::size_t text_length = 0;
        std::int64_t status_entry = 0;
        std::int64_t status_after = 0;
        if (through_procedure) {
          std::array<double, 3> outputs{0.0, in.raw_real(), 0.0};
          std::int64_t output_size = 1;
          std::int64_t offset = 2;  // counted from 1
          std::array<std::int64_t, 3> status{7, in.integer(), 7};
          status_entry = status[1];
          std::int64_t unused = 0;
          double call_type = su55::fuzz::CallType(in);
          double nothing = 0.0;
          SU55IF_SPRMOD(&nothing, &unused, outputs.data(), &output_size, &unused, &offset,
                        &status[1], &unused, &nothing, &unused, &nothing, &unused, &unused,
                        &call_type);
          SU55_FUZZ_CHECK(
              outputs[0] == 0.0 && outputs[2] == 0.0 && status[0] == 7 && status[2] == 7,
              "the run-mode procedure writes its output and status alone");
          status_after = status[1];
          integer = static_cast<std::int64_t>(outputs[1]);
          SU55_FUZZ_CHECK(outputs[1] == static_cast<double>(integer),
                          "the run mode is a whole number");
        } else {
          const std::int64_t code = static_cast<std::int64_t>(in.bits64());
          text_length = in.byte() % 24;
          text.assign(text_length + 2, '#');  // a fence character on each side
          real = real_entry = in.raw_real();
          integer = static_cast<std::int64_t>(in.bits64());
          QRV_RQST_F(&code, &integer, &real, text.data() + 1, &kind, text_length);
          SU55_FUZZ_CHECK(text.front() == '#' && text.back() == '#',
                          "an answer text is never written outside the caller's buffer");
        }

        // The handlers the rules name: the bound one; or, behind the proxy, its primary handler
        // and, when that has no answer (or there is none), its fallback.
        std::vector<const QRVOptionsHandler*> expected;
        if (model.options == proxy) {
          if (model.primary != nullptr) expected.push_back(model.primary);
          const bool primary_answered =
              model.primary != nullptr && !g_asked.empty() && g_asked[0].answer.kind != -1;
          if (model.dummy != nullptr && !primary_answered) expected.push_back(model.dummy);
        } else if (model.options != nullptr) {
          expected.push_back(model.options);
        }
        std::vector<const QRVOptionsHandler*> asked;
        for (const Asked& a : g_asked) asked.push_back(a.who);
        SU55_FUZZ_CHECK(asked == expected,
                        "a request asks exactly the handlers the binding rules name, in order");

        // What the chain answered: the last handler's kind; the cells as the handlers in turn
        // left them (the library resets nothing between them).
        const bool refused = model.options == nullptr;
        const std::int32_t answer_kind = g_asked.empty() ? -1 : g_asked.back().answer.kind;
        std::int64_t written_integer = 0;
        std::optional<double> written_real;
        const std::string* written_text = nullptr;
        for (const Asked& a : g_asked) {
          if (a.answer.write_integer) written_integer = a.answer.integer;
          if (a.answer.write_real) written_real = a.answer.real;
          if (a.answer.give_text) written_text = &a.answer.text;
        }
        SU55_FUZZ_CHECK(integer == written_integer,
                        "the integer answer is the handlers' cell, widened, or 0");
        if (through_procedure) {
          SU55_FUZZ_CHECK(status_after == (answer_kind == -1 ? 4 : status_entry),
                          "the run mode fails with status 4 exactly when no answer came");
        } else {
          SU55_FUZZ_CHECK(kind == answer_kind, "the result kind is the answering handler's");
          const double real_expected = refused ? 0.0 : written_real.value_or(real_entry);
          SU55_FUZZ_CHECK(
              std::bit_cast<std::uint64_t>(real) == std::bit_cast<std::uint64_t>(real_expected),
              "the real cell holds what a handler wrote, or its old content");
          std::size_t copied = 0;  // characters written, terminator included
          if (written_text != nullptr && text_length > 0) {
            const std::size_t length = std::min(written_text->size(), text_length - 1);
            SU55_FUZZ_CHECK(std::memcmp(text.data() + 1, written_text->data(), length) == 0 &&
                                text[1 + length] == '\0',
                            "an answer text is copied, cut to the buffer and terminated");
            copied = length + 1;
          }
          SU55_FUZZ_CHECK(std::all_of(text.begin() + 1 + static_cast<std::ptrdiff_t>(copied),
                                      text.end(), [](char c) { return c == '#'; }),
                          "the rest of the text buffer keeps its content");
        }

        // Messages go to the bound print handler alone: a refusal when no options handler is
        // bound, and the run-mode failure when no answer came.
        std::vector<std::int32_t> codes_expected;
        if (refused) codes_expected.push_back(su55::fuzz::kRequestRefusedCode);
        if (through_procedure && answer_kind == -1) codes_expected.push_back(-1);
        for (CheckingPrintHandler& p : prints) {
          const std::vector<std::int32_t> codes = p.message_codes();
          if (&p == model.print) {
            SU55_FUZZ_CHECK(codes == codes_expected,
                            "a request's messages go to the bound print handler, with their codes");
          } else {
            SU55_FUZZ_CHECK(codes.empty(), "no message goes to a print handler not bound");
          }
        }
        break;
      }
    }
    SU55_FUZZ_CHECK(same_record(*stored, model.record),
                    "the stored record holds the last accepted record, as registration left it");
  }
  // Leave nothing bound that outlives this input's handlers' scripts.
  DLLInitializationData unbind{1, 0, nullptr, nullptr, nullptr};
  KVInitialize(&unbind);
  return 0;
}
