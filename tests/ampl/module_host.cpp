// Windows' headers first: funcadd.h defines Char, a name they use.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "module_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace su55::ampl_test {
namespace {

// One buffer for the whole process: every host's PrintF appends here, and text from an earlier
// host stays until clear_printed.
std::string g_printed;

int record_printf(const char* format, ...) {
  char text[1024];
  std::va_list values;
  va_start(values, format);
  const int length = std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  // At most 1023 characters of a message are kept, while the returned length is that of the full
  // message, as printf reports it.
  g_printed += text;
  return length;
}

// addfunc of the host: it records the function under its name.
std::map<std::string, Registered>* g_registering = nullptr;
void record_function(const char* name, rfunc f, int type, int nargs, void*, AmplExports*) {
  // A name registered twice keeps the later entry, and a call made while no host is registering is
  // ignored.
  if (g_registering != nullptr) (*g_registering)[name] = {f, type, nargs};
}

void* open_library(const std::string& path) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
  // RTLD_NOW resolves the module's symbols at load, so an unresolved one fails in the constructor
  // instead of in a later call.
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void* find_symbol(void* library, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

}  // namespace

std::string module_path() {
  // An empty variable counts as unset, so the path from the build is used.
  if (const char* path = std::getenv("SU55_AMPL_MODULE"); path != nullptr && *path != '\0')
    return path;
  return SU55_AMPL_MODULE;
}

ModuleHost::ModuleHost(HostKind kind) {
  library_ = open_library(module_path());
  if (library_ == nullptr) throw std::runtime_error("cannot load " + module_path());
  using Funcadd = void (*)(AmplExports*);
  const auto funcadd = reinterpret_cast<Funcadd>(find_symbol(library_, "funcadd_ASL"));
  if (funcadd == nullptr) throw std::runtime_error(module_path() + " has no funcadd_ASL");
  // make_unique zeroes the structure, so for kPyomo the printing members stay null.
  auto exports = std::make_unique<AmplExports>();
  exports->ASLdate = 20190605;
  exports->Addfunc = record_function;
  if (kind == HostKind::kSolver) {
    exports->StdErr = stderr;
    exports->StdOut = stdout;
    exports->PrintF = record_printf;
  }
  // The callback gets no pointer to the host, so the target map is passed through this global, set
  // only around funcadd.
  g_registering = &functions_;
  funcadd(exports.get());
  g_registering = nullptr;
  // A solver's exports live until the destructor; otherwise the unique_ptr frees them here and
  // exports_ stays null, which is what call then passes as AE.
  if (kind == HostKind::kSolver) exports_ = exports.release();
}

ModuleHost::~ModuleHost() {
  delete exports_;
}

Evaluation ModuleHost::call(const std::string& name, const std::vector<double>& args,
                            const CallOptions& options) const {
  const auto found = functions_.find(name);
  if (found == functions_.end()) throw std::invalid_argument(name + " is not registered");
  std::vector<double> ra = args;
  const std::size_t n = args.size();
  Evaluation e;
  if (options.gradient) e.gradient.assign(n, options.unwritten);
  if (options.hessian) e.hessian.assign(n * (n + 1) / 2, options.unwritten);
  // Every argument is real, so argument i maps to ra[i]; a negative entry would mean a string
  // argument.
  std::vector<int> at(n);
  for (std::size_t i = 0; i < n; ++i) at[i] = static_cast<int>(i);
  std::vector<char> dig = options.dig;
  arglist al{};
  al.n = al.nr = static_cast<int>(n);
  al.at = at.data();
  al.ra = ra.data();
  al.derivs = options.gradient ? e.gradient.data() : nullptr;
  al.hes = options.hessian ? e.hessian.data() : nullptr;
  al.dig = dig.empty() ? nullptr : dig.data();
  al.AE = exports_;
  e.value = found->second.function(&al);
  // Errmsg starts null through al{}, so a non-null one was set by the function; value and
  // derivatives are returned as well.
  if (al.Errmsg != nullptr) e.error = al.Errmsg;
  return e;
}

const std::string& ModuleHost::printed() const {
  return g_printed;
}
void ModuleHost::clear_printed() {
  g_printed.clear();
}

}  // namespace su55::ampl_test
