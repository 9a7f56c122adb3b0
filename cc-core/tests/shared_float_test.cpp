// Shared float compares on IR files: per function, the fused compares
// before and after the pass. A line "; options fpu=N" sets the mode
// byte (0 when absent).
#include <gtest/gtest.h>

#include <algorithm>

#include "backend/vmir_select/select.hpp"
#include "backend/vmir_shared_float/shared_float.hpp"
#include "cc-core/ir/reader.hpp"
#include "test_support/golden.hpp"

namespace cc_core::vmir_shared_float {
namespace {

std::string values(const HashMap<ValId, vmir_select::FusedCompare>& fused) {
  std::vector<ValId> ids;
  for (const auto& [v, c] : fused) ids.push_back(v);
  std::sort(ids.begin(), ids.end());
  std::string out;
  for (ValId v : ids) out += " %" + std::to_string(v);
  return out.empty() ? " none" : out;
}

std::string run_case(const test_support::GoldenCase& c) {
  std::uint8_t fpu = 0;
  if (auto n = test_support::case_header(c.input).value("fpu")) fpu = static_cast<std::uint8_t>(std::stoi(*n));
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::string out;
  for (const IrFunction& f : m->functions) {
    auto fused = vmir_select::build_fused_compares(f.blocks);
    if (!fused) {
      out += f.name + ": no fused compares\n";
      continue;
    }
    out += f.name + ": fused" + values(*fused);
    run(f, *fused, fpu);
    out += " -> shared leaves" + values(*fused) + "\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(SharedFloat, KZ_TEST_DATA_DIR "/shared_float", ".ir", run_case);

}  // namespace
}  // namespace cc_core::vmir_shared_float
