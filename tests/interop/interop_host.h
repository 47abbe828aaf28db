// The host side of the interop test: handler objects of the host's own, the library's binding
// functions and procedures reached through the addresses its export table gives, and a
// procedure-case table that every exported procedure adds rows to.
#ifndef SU55_TESTS_INTEROP_HOST_H
#define SU55_TESTS_INTEROP_HOST_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "loaded_library.h"
#include "su55/host_binding.h"
#include "su55/procedure_args.h"
#include "support/argument_list.h"

namespace su55::interop {

// What the host saw, in order: a message line, the end of a message, or an options request.
struct Event {
  enum class Kind { kLine, kEnd, kRequest } kind;
  std::string text;       // the line, or the name of the handler that was asked
  std::int32_t code = 0;  // the message code, or the request code
  bool operator==(const Event&) const = default;
};
Event Line(std::string text);
Event End(std::int32_t code);
Event Request(std::string handler, std::int32_t code);
void PrintTo(const Event& event, std::ostream* os);

using Journal = std::vector<Event>;

class HostPrintHandler final : public PrintHandler {
 public:
  explicit HostPrintHandler(Journal& journal) : journal_(journal) {}
  std::int32_t PrintLine(const char* line) override;
  std::int32_t EndMessage(std::int32_t code) override;

 private:
  Journal& journal_;
};

// One answer of an options handler; codes without one are answered -1 with nothing written.
struct Answer {
  std::int32_t kind = 2;
  std::optional<std::int32_t> integer{};
  std::optional<double> real{};
};
using Answers = std::map<std::int32_t, Answer>;

class HostOptionsHandler final : public QRVOptionsHandler {
 public:
  HostOptionsHandler(std::string name, Journal& journal)
      : name_(std::move(name)), journal_(journal) {}
  std::int32_t Request(std::int32_t code, std::int32_t* int_result, double* real_result,
                       const char** text_result) override;

  void set_answers(Answers answers) { answers_ = std::move(answers); }
  // False once a request arrived without the integer cell preset to 0 and the text to null.
  bool presets_seen() const { return presets_seen_; }

 private:
  std::string name_;
  Journal& journal_;
  Answers answers_;
  bool presets_seen_ = true;
};

// The library as the host holds it: loaded once for the process, every name resolved.
struct Library {
  LoadedLibrary module{SU55_LIBRARY_FILE_NAME};
  decltype(&KVInitialize) kv_initialize = nullptr;
  decltype(&GetDLLInitializationData) initialization_data = nullptr;
  decltype(&RegisterDummyOptionsHandler) register_dummy = nullptr;
  // The stored record as it was before the first binding of the process.
  std::array<unsigned char, sizeof(DLLInitializationData)> record_at_load{};

  su55_procedure* procedure(const char* name) const;
};

// Loads the library on first use; null when it cannot be loaded or a binding function is missing
// (the tests that need it then fail with the reason).
const Library* library();
std::string library_error();

// One call of an exported procedure and everything the host expects back. Output values, the
// derivative matrix and the workspace are compared element by element; kUntouched stands for an
// element the procedure must leave alone, and kStatusUntouched for a status it must not set.
struct ProcedureCase {
  const char* name = "";
  const char* procedure = "";
  std::vector<std::vector<double>> inputs{};
  std::vector<Integer> outputs{};  // number of values of each output argument
  double call_type = 0.0;
  Integer rows = 0, columns = 0;  // derivative matrix, when the procedure takes one
  std::vector<double> workspace{};
  bool zero_based = false;  // offsets counted from 0 (PESTHTC, PESTHW)
  // Handlers bound by the host: its print handler and its options handler, and a dummy handler
  // put behind it with RegisterDummyOptionsHandler when `dummy` is set.
  bool print_bound = true;
  bool options_bound = true;
  Answers answers{};
  std::optional<Answers> dummy{};

  std::vector<double> expect_outputs{};      // all output values, in order
  std::vector<double> expect_derivatives{};  // the whole matrix, column-major; empty when none
  Integer expect_status = testing::kStatusUntouched;
  Journal expect_events{};                 // lines, message ends and requests, in order
  std::vector<double> expect_workspace{};  // empty: not checked
  std::string expect_stdout{};             // what reaches standard output
};

std::string CaseName(const ::testing::TestParamInfo<ProcedureCase>& info);
void PrintTo(const ProcedureCase& c, std::ostream* os);

// Runs `c` against the loaded library with fresh handlers and checks every expectation.
void RunCase(const ProcedureCase& c);

// Binds a kind-1 record with these handlers through the resolved KVInitialize.
void Bind(PrintHandler* print, QRVOptionsHandler* options);

}  // namespace su55::interop

#endif  // SU55_TESTS_INTEROP_HOST_H
