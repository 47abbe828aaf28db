// Small helpers shared by the process model tests.
#ifndef SU55_TESTS_MODELS_MODEL_CHECKS_H
#define SU55_TESTS_MODELS_MODEL_CHECKS_H

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/handlers.h"

namespace su55::testing {

// A NaN expectation matches any NaN; every other value must compare equal.
inline ::testing::AssertionResult same_value(double actual, double expected) {
  if (std::isnan(expected) ? std::isnan(actual) : actual == expected) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got " << actual << ", expected " << expected;
}

// One text for a sequence of print events, so that a mismatch shows line by line.
inline std::string describe(const std::vector<PrintEvent>& events) {
  std::string text;
  for (const PrintEvent& e : events) {
    if (e.kind == PrintEvent::Kind::kLine) {
      text += "line \"" + e.line + "\"\n";
    } else {
      text += "end " + std::to_string(e.code) + "\n";
    }
  }
  return text;
}

// The events of one message: its lines, then its end with `code`.
inline std::vector<PrintEvent> message(const std::vector<std::string>& lines, std::int32_t code) {
  std::vector<PrintEvent> events;
  for (const std::string& line : lines) events.push_back(Line(line));
  events.push_back(End(code));
  return events;
}

// The text standard output shows for `lines`: each followed by a line break, the first preceded
// by "Error: " when the code marks an error.
inline std::string standard_output(const std::vector<std::string>& lines, std::int32_t code) {
  std::string text = code < 0 ? "Error: " : "";
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace su55::testing

#endif  // SU55_TESTS_MODELS_MODEL_CHECKS_H
