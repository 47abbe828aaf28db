// Each Windows module named on the command line carries a version resource that states the
// project version, as Windows' file properties show it: the fixed file and product versions and
// the FileVersion and ProductVersion texts.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "su55/version.h"

// Returns 0 when all versions match and 1 otherwise. An unreadable resource ends the check at
// once, while mismatches only set failed, so one run reports them all.
static int check_module(const char* name) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(name, &handle);
  if (size == 0) {
    printf("FAILED %s: no version resource (error %lu)\n", name, (unsigned long)GetLastError());
    return 1;
  }
  void* data = malloc(size);
  int failed = 0;
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT length = 0;
  // Each DWORD packs two 16-bit parts: 1.2.3 gives high 0x00010002 and low 0x00030000, so the
  // fourth part must be zero.
  const DWORD high = ((DWORD)SU55_VERSION_MAJOR << 16) | (DWORD)SU55_VERSION_MINOR;
  const DWORD low = (DWORD)SU55_VERSION_PATCH << 16;
  // The tests run left to right, so a failed malloc is never filled; fixed then points inside
  // data, which must outlive it.
  if (data == NULL || !GetFileVersionInfoA(name, handle, size, data) ||
      !VerQueryValueA(data, "\\", (void**)&fixed, &length) || length < sizeof *fixed) {
    printf("FAILED %s: the version resource cannot be read\n", name);
    free(data);
    return 1;
  }
  if (fixed->dwFileVersionMS != high || fixed->dwFileVersionLS != low ||
      fixed->dwProductVersionMS != high || fixed->dwProductVersionLS != low) {
    printf("FAILED %s: fixed version %lu.%lu.%lu, expected %s\n", name,
           (unsigned long)(fixed->dwFileVersionMS >> 16),
           (unsigned long)(fixed->dwFileVersionMS & 0xFFFF),
           (unsigned long)(fixed->dwFileVersionLS >> 16), SU55_VERSION_STRING);
    failed = 1;
  }
  const char* keys[] = {"\\StringFileInfo\\040904B0\\FileVersion",
                        "\\StringFileInfo\\040904B0\\ProductVersion"};
  for (int i = 0; i < 2; ++i) {
    char* text = NULL;
    if (!VerQueryValueA(data, keys[i], (void**)&text, &length) ||
        strcmp(text, SU55_VERSION_STRING) != 0) {
      printf("FAILED %s: %s is \"%s\", expected \"%s\"\n", name, keys[i], text ? text : "",
             SU55_VERSION_STRING);
      failed = 1;
    }
  }
  if (!failed) printf("%s: version %s\n", name, SU55_VERSION_STRING);
  free(data);
  return failed;
}

int main(int argc, char** argv) {
  int failed = 0;
  // The |= does not short-circuit, so later modules are checked even after a failure.
  for (int i = 1; i < argc; ++i) failed |= check_module(argv[i]);
  // An empty list returns 1, so a run that checked nothing cannot pass.
  return argc > 1 && failed == 0 ? 0 : 1;
}
