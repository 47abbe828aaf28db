// A minimal host in C++: binds a print handler, asks SU55IF_KRCALC for the ramp coefficient of
// stage 4 with a feed/product pressure inside the ramp (which the procedure warns about), and
// prints the result and the message. Build it against an installed library:
//   c++ -std=c++17 minimal_host.cpp $(pkg-config --cflags --libs su55) -o minimal_host
// (with the Debian packages installed, `c++ minimal_host.cpp -lsu55` is enough), or with CMake:
// find_package(su55) and target_link_libraries(minimal_host PRIVATE su55::su55). For Windows,
// with mingw-w64 against the unpacked zip, add -static so that the C++ runtime is linked in
// rather than needed as DLLs beside the program (docs/windows.md):
//   x86_64-w64-mingw32-g++ -std=c++17 -static minimal_host.cpp $(pkg-config --cflags --libs su55)
#include <cstdint>
#include <cstdio>

#include "su55/host_binding.h"
#include "su55/procedure_args.h"

namespace {

class LinePrinter final : public PrintHandler {
 public:
  std::int32_t PrintLine(const char* line) override { return std::printf("message: %s\n", line); }
  std::int32_t EndMessage(std::int32_t code) override {
    return std::printf("message code: %d\n", static_cast<int>(code));
  }
};

}  // namespace

int main() {
  LinePrinter printer;
  DLLInitializationData record{1, 0, &printer, nullptr, nullptr};
  if (KVInitialize(&record) != 1) return 1;

  // Four scalar inputs (ramp start, ramp end, feed/product pressure, stage), one output.
  double inputs[] = {1, 3, 2, 4}, output = 0, workspace = 0, derivatives[4] = {};
  std::int64_t input_sizes[] = {1, 1, 1, 1}, input_offsets[] = {1, 2, 3, 4};
  std::int64_t output_size = 1, output_offset = 1, status = su55::kStatusSuccess, reserved = 0;
  std::int64_t workspace_size = 0, rows = 1, columns = 4;
  double call_type = su55::kCallValues;
  SU55IF_KRCALC(inputs, input_sizes, &output, &output_size, input_offsets, &output_offset, &status,
                &reserved, &workspace, &workspace_size, derivatives, &rows, &columns, &call_type);
  std::printf("K = %g, status %d\n", output, static_cast<int>(status));
  return status == su55::kStatusWarning ? 0 : 1;
}
