// A C++ host built with find_package(su55): a print handler class, a procedure call, and the
// versions of the package, the headers and the installed catalogue, which must all agree.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "su55/host_binding.h"
#include "su55/procedure_args.h"
#include "su55/procedures.h"
#include "su55/version.h"

namespace {

// The record holds this handler's address, and main reads both fields after the procedure call to
// see what was printed.
class CountingPrinter final : public PrintHandler {
 public:
  std::int32_t PrintLine(const char*) override { return ++lines; }
  std::int32_t EndMessage(std::int32_t code) override { return last_code = code; }

  int lines = 0;
  std::int32_t last_code = 0;
};

}  // namespace

int main() {
  bool ok = true;
  const std::string version = SU55_VERSION_STRING;
  if (version != PACKAGE_VERSION) {
    std::printf("FAILED: headers state %s, the CMake package %s\n", version.c_str(),
                PACKAGE_VERSION);
    ok = false;
  }
  // A catalogue that cannot be opened leaves the text empty, so the search below finds nothing and
  // reports it like a wrong version.
  std::ifstream catalogue(CATALOGUE_FILE);
  std::stringstream text;
  text << catalogue.rdbuf();
  // The match is on raw text with exactly one space after the colon, so another layout fails even
  // with the right version.
  if (text.str().find("\"library_version\": \"" + version + "\"") == std::string::npos) {
    std::printf("FAILED: %s does not state library_version %s\n", CATALOGUE_FILE, version.c_str());
    ok = false;
  }

  CountingPrinter printer;
  DLLInitializationData record{1, 0, &printer, nullptr, nullptr};
  double inputs[SU55_KRCALC_INPUT_ELEMENTS] = {1, 2, 0.5, 3};
  // The ramp's four scalar inputs one after the other from its origin on.
  constexpr std::int64_t origin = SU55_KRCALC_ORIGIN;
  std::int64_t sizes[] = {1, 1, 1, 1}, offsets[] = {origin, origin + 1, origin + 2, origin + 3};
  // The arrays above are written out for four inputs; a header that states another count stops the
  // build here.
  static_assert(sizeof offsets / sizeof offsets[0] == SU55_KRCALC_INPUTS);
  std::int64_t output_size = 1, output_offset = origin, status = 0, reserved = 0,
               workspace_size = SU55_KRCALC_WORKSPACE;
  std::int64_t rows = SU55_KRCALC_OUTPUT_ELEMENTS, columns = SU55_KRCALC_INPUT_ELEMENTS;
  double output = 0, workspace = 0, call_type = su55::kCallValues;
  double derivatives[SU55_KRCALC_OUTPUT_ELEMENTS * SU55_KRCALC_INPUT_ELEMENTS] = {};
  // Binding comes before the call so that the message reaches the printer; a refusal prints
  // nothing here and only clears ok.
  if (KVInitialize(&record) != 1) ok = false;
  SU55IF_KRCALC(inputs, sizes, &output, &output_size, offsets, &output_offset, &status, &reserved,
                &workspace, &workspace_size, derivatives, &rows, &columns, &call_type);
  // An error is the expected outcome: these inputs must give the error status, eight lines and the
  // ramp's code together with an output of exactly 1.0.
  if (output != 1.0 || status != su55::kStatusError || printer.lines != 8 ||
      printer.last_code != SU55_MESSAGE_RAMP_ERROR) {
    std::printf("FAILED: SU55IF_KRCALC gave status %lld and %d lines\n",
                static_cast<long long>(status), printer.lines);
    ok = false;
  }
  if (ok)
    std::printf("c++ consumer: su55 %s, catalogue and print handler agree\n", version.c_str());
  return ok ? 0 : 1;
}
