#include "commands.h"
namespace su55::tool {
int run_check(const CheckOptions&, std::string&) {
  return 0;
}
}  // namespace su55::tool
