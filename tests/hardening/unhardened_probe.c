/* A module built without hardening: a frame with an array, and copy and format calls into it
   whose destination size the compiler knows. */
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
__declspec(dllexport)
#endif
    int unhardened_probe(const char* text, char* out, size_t n) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%s", text);
  memcpy(out, buffer, n < sizeof buffer ? n : sizeof buffer);
  return (int)strlen(buffer);
}
