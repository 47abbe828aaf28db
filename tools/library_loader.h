// Loading a shared library at run time and looking up its exports by name, as a host does.
// Everything that differs between platforms lives behind this interface.
#ifndef SU55_TOOLS_LIBRARY_LOADER_H
#define SU55_TOOLS_LIBRARY_LOADER_H

#include <filesystem>
#include <string>

namespace su55::tool {

// Any function address, to be cast to its real type by the caller.
using Symbol = void (*)();

class LoadedLibrary {
 public:
  // Loads the library; throws InputError with the system's reason when it cannot.
  explicit LoadedLibrary(const std::filesystem::path& path);
  // The library stays loaded until the process ends: bound handlers and procedures that the
  // library holds on to must never outlive it.
  ~LoadedLibrary() = default;
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // The exported function `name`, or null when the library does not export it.
  Symbol find(const char* name) const;
  const std::string& path_text() const { return path_text_; }

 private:
  void* handle_ = nullptr;
  std::string path_text_;
};

// The folder of the running executable (empty when the system cannot tell).
std::filesystem::path executable_directory();
// The file name of the library as it is built on this platform.
std::string default_library_file_name();

}  // namespace su55::tool

#endif  // SU55_TOOLS_LIBRARY_LOADER_H
