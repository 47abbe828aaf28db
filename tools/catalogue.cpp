// Looking procedures up in the catalogue by a name a user typed.
#include "catalogue.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "errors.h"

namespace su55::tool {
namespace {

std::string upper(std::string_view text) {
  std::string result(text);
  // The step through unsigned char matters: std::toupper is undefined for a negative value, which
  // a non-ASCII byte can be where char is signed.
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// Edit distance, ignoring letter case.
std::size_t distance(std::string_view a_text, std::string_view b_text) {
  const std::string a = upper(a_text), b = upper(b_text);
  // One row of the edit-distance table is enough: after pass i, row[j] is the cost of turning the
  // first i characters of a into the first j of b. For LIM against SPLIM the last cell ends at 2.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is about to be overwritten, and the next column needs it as its diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::span<const ProcedureSpec> catalogue() {
  return catalogue::procedures();
}

std::vector<std::string_view> closest_procedure_names(std::string_view name, std::size_t count) {
  std::vector<std::pair<std::size_t, std::string_view>> ranked;
  // A prefix given to a name that has none must not outweigh the rest of the name.
  std::string bare = upper(name);
  // 7 is the length of the prefix. For SU55IF_PESTHW, dropping it saves seven deletions in the
  // comparison with PESTHW.
  if (bare.starts_with("SU55IF_")) bare.erase(0, 7);
  for (const ProcedureSpec& p : catalogue())
    ranked.emplace_back(std::min({distance(name, p.name), distance(name, p.short_name()),
                                  distance(bare, p.short_name())}),
                        p.name);
  // The sort is stable, so names at equal distance keep their catalogue order and the suggestions
  // are repeatable.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < ranked.size() && i < count; ++i) names.push_back(ranked[i].second);
  return names;
}

const ProcedureSpec& find_procedure(std::string_view name) {
  if (const ProcedureSpec* p = catalogue::find(name)) return *p;
  std::string message = "unknown procedure '" + std::string(name) + "'; closest:";
  const auto names = closest_procedure_names(name, 3);
  for (std::size_t i = 0; i < names.size(); ++i)
    message += (i == 0 ? " " : ", ") + std::string(names[i]);
  throw InputError(message + " (su55 list shows them all)");
}

}  // namespace su55::tool
