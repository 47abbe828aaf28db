// A host of the imported-function module as the solver library is one: it loads su55_ampl at run
// time, calls funcadd_ASL with an AmplExports of its own and keeps what addfunc registers, then
// calls the functions with an arglist as a solver lays one out.
#ifndef SU55_TESTS_AMPL_MODULE_HOST_H
#define SU55_TESTS_AMPL_MODULE_HOST_H

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#define NO_STDIO1
#define No_AE_redefs
#include "funcadd.h"

namespace su55::ampl_test {

// The module's path, from the build (SU55_AMPL_MODULE), or from the environment variable of the
// same name when it is set.
std::string module_path();

// One registered function.
struct Registered {
  rfunc function = nullptr;
  int type = 0;
  int nargs = 0;
};

// What one call gave.
struct Evaluation {
  double value = 0.0;
  std::vector<double> gradient;  // empty unless asked for
  std::vector<double> hessian;   // the upper triangle, hes[i + j(j+1)/2]; empty unless asked for
  std::optional<std::string> error;  // arglist::Errmsg
};

struct CallOptions {
  bool gradient = true;
  bool hessian = true;
  std::vector<char> dig;   // empty: every partial is used
  double unwritten = 0.0;  // what the derivative arrays hold before the call
};

// How the host treats its AmplExports: a solver keeps it, with every printing function, and hands
// it to every call; Pyomo gives only Addfunc and ASLdate, frees it once funcadd_ASL returns, and
// hands the calls none.
enum class HostKind { kSolver, kPyomo };

class ModuleHost {
 public:
  // Loads the module and registers its functions; throws when the module cannot be loaded.
  explicit ModuleHost(HostKind kind = HostKind::kSolver);
  ~ModuleHost();
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;

  const std::map<std::string, Registered>& functions() const { return functions_; }
  Evaluation call(const std::string& name, const std::vector<double>& args,
                  const CallOptions& options = {}) const;
  // Everything printed through PrintF so far.
  const std::string& printed() const;
  void clear_printed();
  void* library() const { return library_; }

 private:
  void* library_ = nullptr;
  std::map<std::string, Registered> functions_;
  AmplExports* exports_ = nullptr;
};

// Index of element (i, j) of the upper triangle.
inline std::size_t upper(std::size_t i, std::size_t j) {
  if (i > j) std::swap(i, j);
  return i + j * (j + 1) / 2;
}

}  // namespace su55::ampl_test

#endif  // SU55_TESTS_AMPL_MODULE_HOST_H
