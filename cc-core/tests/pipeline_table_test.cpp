// The pipelines' tables as text: each case names a table, and the expected
// file holds its gates, clean-up chains and rows in order, so a change of
// order or of a gate shows as a difference.
#include <string>

#include "cc-core/lib/pipeline.hpp"
#include "lto/lto.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

std::string describe_table(const test_support::GoldenCase& c) {
  const std::string name = c.input.substr(0, c.input.find('\n'));
  if (name == "function") return pipeline::describe_function_pipelines();
  if (name == "late") return pipeline::describe_late_pipeline();
  if (name == "module") return pipeline::describe_module_pipeline();
  if (name == "lto") return lto::describe_lto_pipeline();
  return "no table named " + name + "\n";
}

KZ_GOLDEN_SUITE(PipelineTables, KZ_TEST_DATA_DIR "/pipeline_table", ".table", describe_table);

}  // namespace
}  // namespace cc_core
