// The memory-folding steps on machine-IR files: the function before, the
// function after one step.
#include <gtest/gtest.h>

#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir_memfold/memfold.hpp"
#include "test_support/golden.hpp"

namespace cc_core::vmir_memfold {
namespace {

std::string run_step(const test_support::GoldenCase& c, bool (*step)(VmFunction&)) {
  auto fns = vmir::parse_functions(c.input);
  if (!fns.ok()) return "parse error: " + fns.error() + "\n";
  std::string out;
  for (auto& f : *fns) {
    bool changed = step(f.fn);
    out += std::string(changed ? "changed\n" : "unchanged\n") + vmir::function_text(f.fn, f.name);
  }
  return out;
}

KZ_GOLDEN_SUITE(MemfoldPrune, KZ_TEST_DATA_DIR "/memfold_prune", ".vm",
                [](const test_support::GoldenCase& c) { return run_step(c, prune_dead_instructions); });
KZ_GOLDEN_SUITE(MemfoldScc, KZ_TEST_DATA_DIR "/memfold_scc", ".vm",
                [](const test_support::GoldenCase& c) { return run_step(c, fold_scc_and_add); });

}  // namespace
}  // namespace cc_core::vmir_memfold
