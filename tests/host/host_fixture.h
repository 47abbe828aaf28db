// A fixture for tests that drive the message routines directly: every test starts with a
// recording print handler bound, no options handler, and an empty message line on the calling
// thread.
#ifndef SU55_TESTS_HOST_FIXTURE_H
#define SU55_TESTS_HOST_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message_line.h"
#include "su55/host_binding.h"
#include "support/handlers.h"

namespace su55::testing {

// The address of a value, as the message routines take every value argument.
template <class T>
const void* ref(const T& value) {
  return &value;
}

inline void Bind(PrintHandler* print, QRVOptionsHandler* options = nullptr) {
  DLLInitializationData record{1, 0, print, options, nullptr};
  KVInitialize(&record);
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ThisThreadMessageLine().length = 0;
    ThisThreadMessageLine().pending = 0;
    Bind(&printer_);
  }
  void TearDown() override {
    Bind(nullptr);
    ThisThreadMessageLine().length = 0;
    ThisThreadMessageLine().pending = 0;
  }

  // The events of one message: its lines, then its end with `code`.
  static std::vector<PrintEvent> Message(const std::vector<std::string>& lines,
                                         std::int32_t code = 0) {
    std::vector<PrintEvent> events;
    for (const std::string& line : lines) events.push_back(Line(line));
    events.push_back(End(code));
    return events;
  }

  RecordingPrintHandler printer_;
};

}  // namespace su55::testing

#endif  // SU55_TESTS_HOST_FIXTURE_H
