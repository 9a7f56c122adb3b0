// Validation of an allocation given beside the machine IR: the complaints in
// their order, and the detail a failed function reports, with the liveness
// given and computed by the validation.
#include <gtest/gtest.h>

#include "backend/vmir/vmir_liveness.hpp"
#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"
#include "test_support/golden.hpp"

namespace cc_core::vmir_regalloc {
namespace {

std::string run_case(const test_support::GoldenCase& c) {
  auto fns = vmir::parse_functions(c.input);
  if (!fns.ok()) return "parse error: " + fns.error() + "\n";
  std::string out;
  for (const auto& f : *fns) {
    auto live = vmir::compute_liveness(f.fn);
    auto msgs = validate_allocation(f.fn, live, f.assignment);
    // The form that computes the liveness itself finds the same.
    if (validate_allocation(f.fn, f.assignment, false) != msgs) out += "the two forms differ\n";
    if (!msgs) {
      out += "valid\n";
      continue;
    }
    for (const auto& m : *msgs) out += m + "\n";
    out += "detail: " + validation_detail(*msgs) + "\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(RegallocValidate, KZ_TEST_DATA_DIR "/regalloc_validate", ".vm", run_case);

}  // namespace
}  // namespace cc_core::vmir_regalloc
