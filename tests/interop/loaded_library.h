// Loads a shared library at run time and looks up its exported names, as a host does: the one
// platform-specific piece of the interop test. The library stays loaded for the life of the
// process, as the host keeps it for a run; unloading would also orphan the one heap block the
// library keeps.
#ifndef SU55_TESTS_LOADED_LIBRARY_H
#define SU55_TESTS_LOADED_LIBRARY_H

#include <string>

namespace su55::interop {

class LoadedLibrary {
 public:
  // Loads `file_name` from the folder of the running program. Check `loaded()` afterwards.
  explicit LoadedLibrary(const std::string& file_name);
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // Why loading failed, in the platform's words.
  const std::string& error() const { return error_; }
  // The address of exported `name`, or null when the library does not export it.
  void* address(const char* name) const;

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace su55::interop

#endif  // SU55_TESTS_LOADED_LIBRARY_H
