// Fuzz target: reading a trace file, which is untrusted input. Any bytes either fail as no trace
// (UnreadableTrace) or read as the records before the first damaged frame. Checked besides the
// sanitizers' own:
//  - reading never throws anything but UnreadableTrace and never reads past the input;
//  - the readable part (`bytes`) reads again alone with the same records and no damage;
//  - a damaged tail is named, and only then is `bytes` short of the input.
#include <cstddef>
#include <cstdint>
#include <variant>

#include "fuzz_support.h"
#include "trace_reader.h"

namespace {

std::size_t count_calls(const su55::trace::Trace& t) {
  std::size_t n = 0;
  for (const auto& e : t.entries) n += std::holds_alternative<su55::trace::CallRecord>(e) ? 1 : 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using su55::trace::ParseTrace;
  su55::trace::Trace t;
  try {
    t = ParseTrace(data, size);
  } catch (const su55::trace::UnreadableTrace&) {
    return 0;
  }
  SU55_FUZZ_CHECK(t.bytes <= size, "the readable part lies within the input");
  SU55_FUZZ_CHECK(t.damage.has_value() == (t.bytes < size),
                  "damage is named exactly when bytes are left");
  const su55::trace::Trace again = ParseTrace(data, static_cast<std::size_t>(t.bytes));
  SU55_FUZZ_CHECK(!again.damage.has_value(), "the readable part reads without damage");
  SU55_FUZZ_CHECK(again.entries.size() == t.entries.size(),
                  "the readable part holds the same records");
  SU55_FUZZ_CHECK(count_calls(again) == count_calls(t), "the readable part holds the same calls");
  for (const auto& e : t.entries) {
    if (const auto* c = std::get_if<su55::trace::CallRecord>(&e)) {
      for (const auto& o : c->outputs)
        SU55_FUZZ_CHECK(o.cells.before.size() == o.cells.after.size(),
                        "an output cell has both values");
      SU55_FUZZ_CHECK(c->derivatives.before.size() == c->derivatives.after.size(),
                      "a derivative cell has both values");
    }
  }
  return 0;
}
