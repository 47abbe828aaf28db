// The platform half of library loading: dlopen/dlsym on POSIX systems, LoadLibraryExW and
// GetProcAddress on Windows.
#include "library_loader.h"

#include <cstring>
#include <system_error>

#include "errors.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace su55::tool {

#if defined(_WIN32)

namespace {
std::string last_error_text() {
  // The code is read before anything else runs, because a later system call may overwrite the
  // thread's last error.
  const DWORD code = GetLastError();
  char* text = nullptr;
  // With the allocate flag, the system creates the buffer and stores its address in `text`, hence
  // the cast of a pointer to a pointer; LocalFree must release it after the copy.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result =
      length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  // System messages usually end in a full stop and a line break: "Access is denied.\r\n" becomes
  // "Access is denied", ready to end an error line.
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == '.'))
    result.pop_back();
  return result;
}
}  // namespace

LoadedLibrary::LoadedLibrary(const std::filesystem::path& path) : path_text_(path.string()) {
  // The altered search path lets the library's own dependencies be found beside it.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr)
    throw InputError("cannot load library " + path_text_ + ": " + last_error_text());
  handle_ = reinterpret_cast<void*>(module);
}

Symbol LoadedLibrary::find(const char* name) const {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
  return reinterpret_cast<Symbol>(reinterpret_cast<void (*)()>(address));
}

std::filesystem::path executable_directory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A truncated path returns the full buffer size, so only a smaller length proves the path is
    // whole. With 260 slots, a 300-character path returns 260, the buffer doubles to 520, and the
    // next pass returns 300.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string default_library_file_name() {
  return "su55.dll";
}

#else

LoadedLibrary::LoadedLibrary(const std::filesystem::path& path) : path_text_(path.string()) {
  // A name without a folder would make dlopen search the system; always name a file.
  const std::filesystem::path file =
      path.has_parent_path() ? path : std::filesystem::path(".") / path;
  // RTLD_NOW resolves undefined symbols here, so a missing one fails the load instead of a later
  // call; RTLD_LOCAL keeps the library's symbols out of later loads' lookups.
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // dlerror clears its state when read, so it is called once and the pointer kept.
    const char* reason = dlerror();
    throw InputError("cannot load library " + path_text_ + ": " +
                     (reason != nullptr ? reason : "unknown reason"));
  }
}

Symbol LoadedLibrary::find(const char* name) const {
  void* address = dlsym(handle_, name);
  Symbol symbol = nullptr;
  static_assert(sizeof(symbol) == sizeof(address));
  // Copying the bytes avoids a cast from object to function pointer, which C++ supports only
  // conditionally; a null address gives a null symbol on POSIX systems.
  std::memcpy(&symbol, &address, sizeof(symbol));
  return symbol;
}

std::filesystem::path executable_directory() {
  std::error_code error;
  // The error_code overload reports failure without throwing, so a system lacking this link yields
  // an empty path.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path{} : self.parent_path();
}

std::string default_library_file_name() {
  return "libsu55.so";
}

#endif

}  // namespace su55::tool
