// The cost model's measurement over generated modules of 10 to 1,000 call
// sites (leaves of a few instructions, callers of four sites each): the full
// measure, the re-measure after one leaf changed, and one plan of the
// policy (its evaluations within the 64-trial budget; the lowest of five
// plans). All sizes run in one process; each row prints the time per
// module instruction and per evaluated trial, with their ratios to the
// smallest size.
#include <chrono>
#include <cstdio>
#include <string>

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

}  // namespace

int main() {
  const CcContext ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  CompileOptions o;
  o.opt_flags.level = 2;
  double first_full = 0, first_again = 0, first_trial = 0;
  for (std::size_t sites : {10u, 100u, 1000u}) {
    auto parsed = ir::parse_module(module_text(sites));
    if (!parsed.ok()) return 1;
    const IrModule m = std::move(*parsed);
    std::uint64_t insts = 0;
    for (const auto& f : m.functions) insts += growth::function_size(f).size;
    const int reps = sites >= 1000 ? 3 : 20;
    double full = 0, again = 0;
    for (int r = 0; r < reps; ++r) {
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
      full += std::chrono::duration<double>(t1 - t0).count();
      again += std::chrono::duration<double>(t3 - t2).count();
    }
    const double pf = full / reps / static_cast<double>(insts);
    const double pa = again / reps / static_cast<double>(insts);
    const inline_policy::PolicyLimits limits;
    // The plan starts from a measured baseline, as the policy's later
    // iterations do; the full measure is the column before.
    auto baseline = inline_cost::measure_function(m, o, ctx, true);
    if (!baseline) return 2;
    // The lowest of a few plans: one plan's trials are too few to time
    // on a busy machine.
    double pt = 0;
    std::uint64_t examined = 0;
    for (int r = 0; r < 5; ++r) {
      const auto p0 = std::chrono::steady_clock::now();
      const auto plan = inline_policy::plan_inlining(m, o, ctx, limits, true, nullptr, nullptr, &*baseline);
      const auto p1 = std::chrono::steady_clock::now();
      if (plan.examined == 0 || plan.examined > limits.evaluation_budget) return 4;
      const double t = std::chrono::duration<double>(p1 - p0).count() / static_cast<double>(plan.examined);
      if (r == 0 || t < pt) pt = t;
      examined = plan.examined;
    }
    if (first_full == 0) first_full = pf, first_again = pa, first_trial = pt;
    std::printf("%5zu sites %6llu insts  measure %8.2f us/inst ratio %.2f  remeasure %8.2f us/inst ratio %.2f"
                "  plan %3llu trials %8.2f ms/trial ratio %.2f\n",
                sites, static_cast<unsigned long long>(insts), pf * 1e6, pf / first_full, pa * 1e6,
                pa / first_again, static_cast<unsigned long long>(examined), pt * 1e3,
                pt / first_trial);
    std::fflush(stdout);
  }
  return 0;
}
