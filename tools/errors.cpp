/*
 * Turns message text into a single printable line and error numbers into the system's wording.
 */
#include "errors.h"

#include <cstdio>
#include <cstring>

namespace su55::tool {

std::string one_line(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not look negative and pass
    // through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      line += escape;
    } else {
      line += c;
    }
  }
  return line;
}

std::string system_reason(int error_number) {
  return std::strerror(error_number);
}

}  // namespace su55::tool
