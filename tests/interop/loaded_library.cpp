#include "loaded_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace su55::interop {

#if defined(_WIN32)

// A name without a folder is found in the program's own folder first.
LoadedLibrary::LoadedLibrary(const std::string& file_name) {
  const std::wstring wide(file_name.begin(), file_name.end());  // the name is plain ASCII
  handle_ = reinterpret_cast<void*>(LoadLibraryW(wide.c_str()));
  if (handle_ == nullptr) error_ = "LoadLibraryW failed, error " + std::to_string(GetLastError());
}

void* LoadedLibrary::address(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

#else

// The program carries the run path $ORIGIN, so a bare name is found beside it.
LoadedLibrary::LoadedLibrary(const std::string& file_name) {
  handle_ = dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) error_ = dlerror();
}

void* LoadedLibrary::address(const char* name) const {
  return dlsym(handle_, name);
}

#endif

}  // namespace su55::interop
