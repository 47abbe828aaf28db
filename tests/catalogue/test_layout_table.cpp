// The catalogue's layout held to the table of layout cases the Python package is held to, so the
// two layouts of a call frame cannot drift apart: each case's procedure and input lengths give
// exactly the case's offsets, starts, sizes, text elements, workspace length and derivative shape.
// The table's file comes from the build; SU55_LAYOUT_CASES names another, as for the package.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "layout.h"
#include "procedure_catalogue.h"

namespace {

namespace cat = su55::catalogue;
using nlohmann::json;

json read_table() {
  const char* chosen = std::getenv("SU55_LAYOUT_CASES");
  const std::string path = chosen != nullptr && *chosen != '\0' ? chosen : SU55_LAYOUT_CASES_FILE;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the layout cases " + path);
  return json::parse(in);
}

// The layout as the table writes it: per-argument lists, element counts and the shape.
json as_table_entry(const cat::ProcedureSpec& p, const cat::Layout& l) {
  json input_sizes = json::array(), input_starts = json::array(), input_offsets = json::array();
  json text_elements = json::array();
  for (std::size_t k = 0; k < l.inputs; ++k) {
    input_sizes.push_back(l.input_sizes[k]);
    input_starts.push_back(l.input_start(k));
    input_offsets.push_back(l.input_offsets[k]);
    text_elements.push_back(p.inputs[k].kind == cat::ValueKind::kText ? cat::kTextElements : 0);
  }
  json output_sizes = json::array(), output_starts = json::array(), output_offsets = json::array();
  for (std::size_t k = 0; k < l.outputs; ++k) {
    output_sizes.push_back(l.output_sizes[k]);
    output_starts.push_back(l.output_start(k));
    output_offsets.push_back(l.output_offsets[k]);
  }
  return {{"origin", l.origin},
          {"input_sizes", input_sizes},
          {"input_starts", input_starts},
          {"input_offsets", input_offsets},
          {"text_elements", text_elements},
          {"input_elements", l.input_elements},
          {"output_sizes", output_sizes},
          {"output_starts", output_starts},
          {"output_offsets", output_offsets},
          {"output_elements", l.output_elements},
          {"workspace_length", l.workspace_length},
          {"derivative_rows", l.derivative_rows},
          {"derivative_columns", l.derivative_columns}};
}

TEST(LayoutTable, EveryCaseIsTheCatalogueLayout) {
  const json table = read_table();
  ASSERT_TRUE(table.contains("cases"));
  for (const json& c : table["cases"]) {
    const std::string name = c.at("procedure").get<std::string>();
    SCOPED_TRACE(name + " with lengths " + c.at("lengths").dump());
    const cat::ProcedureSpec* p = cat::find(name);
    ASSERT_NE(p, nullptr) << "not in the catalogue";
    const auto lengths = c.at("lengths").get<std::vector<std::size_t>>();
    ASSERT_EQ(lengths.size(), p->inputs.size()) << "one length per input argument";
    const json ours = as_table_entry(*p, cat::layout(*p, lengths));
    EXPECT_EQ(ours, c.at("layout"))
        << "differences, the table's to ours: " << json::diff(c.at("layout"), ours).dump();
  }
}

TEST(LayoutTable, EveryProcedureHasACase) {
  const json table = read_table();
  std::set<std::string> named;
  for (const json& c : table.at("cases")) named.insert(c.at("procedure").get<std::string>());
  std::set<std::string> procedures;
  for (const cat::ProcedureSpec& p : cat::procedures()) procedures.emplace(p.name);
  EXPECT_EQ(named, procedures);
}

}  // namespace
