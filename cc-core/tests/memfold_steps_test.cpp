// The memory-folding steps on machine-IR files: the function before, the
// function after one step.
#include <gtest/gtest.h>

#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir_memfold/memfold.hpp"
#include "test_support/golden.hpp"

namespace cc_core::vmir_memfold {
namespace {

std::string run_step(const test_support::GoldenCase& c, bool (*step)(VmFunction&)) {
  std::string text = c.input;
  if (auto at = text.find("\noptions wide\n"); at != std::string::npos) text.erase(at + 1, 13);
  auto fns = vmir::parse_functions(text);
  if (!fns.ok()) return "parse error: " + fns.error() + "\n";
  std::string out;
  for (auto& f : *fns) {
    bool changed = step(f.fn);
    out += std::string(changed ? "changed\n" : "unchanged\n") + vmir::function_text(f.fn, f.name);
  }
  return out;
}

// "options wide" as a line of its own allows 32-bit indexed displacements.
std::string run_lea_uses(const test_support::GoldenCase& c) {
  const bool wide = c.input.find("\noptions wide\n") != std::string::npos;
  return run_step(c, wide ? +[](VmFunction& f) { return fold_lea_into_uses(f, true); }
                          : +[](VmFunction& f) { return fold_lea_into_uses(f, false); });
}

KZ_GOLDEN_SUITE(MemfoldLeaChains, KZ_TEST_DATA_DIR "/memfold_lea_chains", ".vm", [](const test_support::GoldenCase& c) {
  return run_step(c, [](VmFunction& f) { return fold_lea_chains(f, [](const std::string& n) { return n; }); });
});
KZ_GOLDEN_SUITE(MemfoldLeaUses, KZ_TEST_DATA_DIR "/memfold_lea_uses", ".vm", run_lea_uses);
KZ_GOLDEN_SUITE(MemfoldPrune, KZ_TEST_DATA_DIR "/memfold_prune", ".vm",
                [](const test_support::GoldenCase& c) { return run_step(c, prune_dead_instructions); });
KZ_GOLDEN_SUITE(MemfoldScc, KZ_TEST_DATA_DIR "/memfold_scc", ".vm",
                [](const test_support::GoldenCase& c) { return run_step(c, fold_scc_and_add); });

// The one-pass cycle test agrees with the per-block search on assorted
// graphs, successors out of range included.
TEST(MemfoldShared, CycleBlocksAgreeWithPerBlockSearch) {
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int round = 0; round < 200; ++round) {
    VmFunction fn;
    const std::size_t n = 1 + next() % 12;
    fn.blocks.resize(n);
    for (auto& b : fn.blocks) {
      const std::size_t k = next() % 3;
      for (std::size_t j = 0; j < k; ++j) b.succs.push_back(next() % (n + 1));
    }
    auto all = blocks_on_cycles(fn);
    for (std::size_t b = 0; b < n; ++b)
      ASSERT_EQ(static_cast<bool>(all[b]), block_reaches_itself(fn, b)) << "round " << round << " block " << b;
  }
}

}  // namespace
}  // namespace cc_core::vmir_memfold
