// The library loaded from the program's folder and freed explicitly, as a host that loads a
// model's library, runs it and frees it does; and whether the library is in the process at all.
#ifndef SU55_TESTS_INTEROP_MODULE_H
#define SU55_TESTS_INTEROP_MODULE_H

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace su55::interop {

class Module {
 public:
  Module() {
#if defined(_WIN32)
    handle_ = reinterpret_cast<void*>(LoadLibraryA(SU55_LIBRARY_FILE_NAME));
#else
    handle_ = dlopen(SU55_LIBRARY_FILE_NAME, RTLD_NOW | RTLD_LOCAL);
#endif
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() {
    unload();
  }

  bool loaded() const {
    return handle_ != nullptr;
  }

  template <typename F>
  F* address(const char* name) const {
#if defined(_WIN32)
    return reinterpret_cast<F*>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)));
#else
    return reinterpret_cast<F*>(dlsym(handle_, name));
#endif
  }

  void unload() {
    if (handle_ == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    handle_ = nullptr;
  }

 private:
  void* handle_ = nullptr;
};

// Whether the library is loaded in the process at all (without loading it).
inline bool resident() {
#if defined(_WIN32)
  return GetModuleHandleA(SU55_LIBRARY_FILE_NAME) != nullptr;
#elif defined(RTLD_NOLOAD)
  void* h = dlopen(SU55_LIBRARY_FILE_NAME, RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
#else
  return false;
#endif
}

}  // namespace su55::interop

#endif  // SU55_TESTS_INTEROP_MODULE_H
