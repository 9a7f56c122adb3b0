// The cost model's measurement over generated modules of 10 to 1,000 call
// sites (leaves of a few instructions, callers of four sites each): the full
// measure, the re-measure after one leaf changed, and one plan of the
// policy (its evaluations within the 64-trial budget). All sizes run in
// one process, taking turns over seven rounds; each row prints the lowest
// time per module instruction and per evaluated trial, with their ratios
// to the smallest size.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cc-core/ir/reader.hpp"
#include "fs/mem_fs.hpp"
#include "opt/growth/growth.hpp"
#include "opt/inline_cost/trial_lowering.hpp"
#include "opt/inline_policy/policy.hpp"

namespace {

using namespace cc_core;

std::string module_text(std::size_t sites) {
  std::string t;
  const std::size_t leaves = sites / 4 + 1;
  for (std::size_t k = 0; k < leaves; ++k)
    t += "fn @leaf" + std::to_string(k) + "(i32 %1) -> i32 {\nbb0:\n  %2 = mul.i32 %1, " +
         std::to_string(k + 3) + "\n  %3 = add.i32 %2, %1\n  ret %3\n}\n";
  for (std::size_t c = 0; c * 4 < sites; ++c) {
    t += "fn @caller" + std::to_string(c) + "(i32 %1) -> i32 {\nbb0:\n";
    std::string prev = "%1";
    for (std::size_t s = 0; s < 4; ++s) {
      const std::string v = "%" + std::to_string(s + 2);
      t += "  " + v + " = call.fc.i32 @leaf" + std::to_string((c + s) % leaves) + "(" + prev + ")\n";
      prev = v;
    }
    t += "  ret " + prev + "\n}\n";
  }
  return t;
}

// One size's module, its baseline record and the lowest times seen.
struct Size {
  std::size_t sites = 0;
  IrModule module;
  std::uint64_t insts = 0;
  std::optional<inline_cost::CostRecord> baseline;
  double full = 0, again = 0, trial = 0;
  std::uint64_t examined = 0;
};

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void keep_lowest(double& best, double t) {
  if (best == 0 || t < best) best = t;
}

}  // namespace

int main() {
  const CcContext ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  CompileOptions o;
  o.opt_flags.level = 2;
  const inline_policy::PolicyLimits limits;
  std::vector<Size> sizes;
  for (std::size_t sites : {10u, 100u, 1000u}) {
    auto parsed = ir::parse_module(module_text(sites));
    if (!parsed.ok()) return 1;
    Size s;
    s.sites = sites;
    s.module = std::move(*parsed);
    for (const auto& f : s.module.functions) s.insts += growth::function_size(f).size;
    // The plan starts from a measured baseline, as the policy's later
    // iterations do; the full measure is timed on its own.
    auto baseline = inline_cost::measure_function(s.module, o, ctx, true);
    if (!baseline) return 2;
    s.baseline = std::move(*baseline);
    sizes.push_back(std::move(s));
  }
  // The sizes take turns, round after round, and each keeps its lowest
  // times: a busy spell of the machine then slows one round of every size
  // instead of all the runs of one.
  constexpr int kRounds = 7;
  for (int r = 0; r < kRounds; ++r)
    for (Size& s : sizes) {
      const IrModule& m = s.module;
      const auto t0 = std::chrono::steady_clock::now();
      auto rec = inline_cost::measure_function(m, o, ctx, true);
      const auto t1 = std::chrono::steady_clock::now();
      if (!rec) return 2;
      IrModule changed = m;
      changed.functions[0].blocks[0].insts.push_back(inst::Nop{});
      changed.functions[0].blocks[0].lines.push_back(0);
      const auto t2 = std::chrono::steady_clock::now();
      auto next = inline_cost::cost_report(changed, m.functions, *rec, o, ctx);
      const auto t3 = std::chrono::steady_clock::now();
      if (!next) return 3;
      const auto p0 = std::chrono::steady_clock::now();
      const auto plan = inline_policy::plan_inlining(m, o, ctx, limits, true, nullptr, nullptr, &*s.baseline);
      const auto p1 = std::chrono::steady_clock::now();
      if (plan.examined == 0 || plan.examined > limits.evaluation_budget) return 4;
      keep_lowest(s.full, seconds(t0, t1) / static_cast<double>(s.insts));
      keep_lowest(s.again, seconds(t2, t3) / static_cast<double>(s.insts));
      keep_lowest(s.trial, seconds(p0, p1) / static_cast<double>(plan.examined));
      s.examined = plan.examined;
    }
  const Size& first = sizes.front();
  for (const Size& s : sizes)
    std::printf("%5zu sites %6llu insts  measure %8.2f us/inst ratio %.2f  remeasure %8.2f us/inst ratio %.2f"
                "  plan %3llu trials %8.2f ms/trial ratio %.2f\n",
                s.sites, static_cast<unsigned long long>(s.insts), s.full * 1e6, s.full / first.full,
                s.again * 1e6, s.again / first.again, static_cast<unsigned long long>(s.examined),
                s.trial * 1e3, s.trial / first.trial);
  return 0;
}
