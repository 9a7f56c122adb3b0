// The inline pass's cost mode: what attributes force is inlined first (its
// growth excused), then the address arithmetic of callers whose calls pass
// pointers to inlinable callees is reduced (each copy kept only when it
// verifies and fits the growth budget), the statics nothing reaches are
// removed, then the cost-model policy decides every other inlining by trial
// lowering. The names of the functions it changed or created go to the
// pass's names set.
#include <limits>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/dce/dce.hpp"
#include "opt/growth/growth.hpp"
#include "opt/inline/inline.hpp"
#include "opt/inline_policy/policy.hpp"
#include "opt/ivopts/ivopts.hpp"
#include "opt/unref_static_dce/unref_static_dce.hpp"

namespace cc_core::inline_ {
namespace {

constexpr std::uint64_t kScanLimit = 4096;

std::uint64_t add_saturated(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

bool mode_flag_on(std::uint8_t flag, const OptFlags& o) {
  return flag == 1 || (flag == 2 && o.level != 0);
}

std::uint64_t scan_weight(const IrFunction& f) {
  std::uint64_t w = 0;
  for (const auto& b : f.blocks) w = add_saturated(w, b.insts.size() + 1);
  return w;
}

bool frame_estimate_ok(const IrFunction& f, const IrFunction& g) {
  bool slots = false;
  for (const auto& b : g.blocks)
    for (const auto& i : b.insts)
      if (inst_kind(i) == IrInstKind::Alloca) slots = true;
  return !slots || frame_fits(f, g);
}

// The values of F whose address arithmetic is to be prepared, or nothing
// when F is skipped or abandoned.
std::optional<HashSet<ValId>> scan_caller(const IrFunction& f, const EligibleCallees& eligible) {
  const std::uint64_t w = scan_weight(f);
  if (w > kScanLimit) return std::nullopt;
  std::uint64_t budget = kScanLimit - w;
  auto charge = [&]() {
    if (budget == 0) return false;
    --budget;
    return true;
  };
  const GlobalAddrIndex index = index_global_addrs(f);
  HashMap<ValId, const IrInst*> defs;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (auto d = ir::inst_dst(i)) defs[*d] = &i;
  HashSet<ValId> prepared;
  const std::uint64_t f_size = inline_cost::count_instructions(f.blocks, 0);
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      const auto* call = inst_as<inst::Call>(i);
      if (!call) continue;
      const CallData& c = *call->data;
      auto name = call_target_name(c, index);
      if (!name) continue;
      auto it = eligible.find(std::string(*name));
      if (it == eligible.end()) continue;
      const IrFunction& g = *it->second;
      if (g.name == f.name) continue;
      if (!frame_estimate_ok(f, g)) continue;
      if (add_saturated(f_size, inline_cost::count_instructions(g.blocks, 0)) > kScanLimit) continue;
      if (c.args.size() != g.params.size() || c.ret_ty != g.ret_ty || c.conv != g.conv) continue;
      for (std::size_t k = 0; k < c.args.size() && k < c.param_tys.size(); ++k) {
        if (!charge()) return std::nullopt;
        bool pointer = c.param_tys[k] == IrType::Ptr;
        if (!pointer && c.args[k].is_const()) continue;
        IrOperand at = c.args[k];
        for (int visited = 0; visited < 16; ++visited) {
          if (!charge()) return std::nullopt;
          if (!at.is_value()) break;
          const ValId v = static_cast<ValId>(at.id());
          if (pointer) prepared.insert(v);
          auto d = defs.find(v);
          if (d == defs.end()) break;
          const IrInst& def = *d->second;
          if (const auto* cast = inst_as<inst::Cast>(def)) {
            if (cast->kind == IrCastKind::Bitcast) {
              at = cast->src;
              continue;
            }
            if (pointer) break;
            at = cast->src;
          } else if (const auto* n = inst_as<inst::Neg>(def)) {
            if (pointer) break;
            at = n->src;
          } else if (const auto* n2 = inst_as<inst::Not>(def)) {
            if (pointer) break;
            at = n2->src;
          } else if (const auto* l = inst_as<inst::Load>(def)) {
            if (pointer) break;
            at = l->ptr;
            pointer = true;
          } else if (const auto* g2 = inst_as<inst::Gep>(def)) {
            if (!pointer) break;
            at = g2->base;
          } else {
            break;
          }
        }
      }
    }
  if (prepared.empty()) return std::nullopt;
  return prepared;
}

// Reduces the prepared address arithmetic; a copy that does not verify, or
// that the growth budget refuses, is dropped.
bool prepare_addresses(IrModule& m, const CompileOptions& options,
                       const std::vector<std::pair<std::size_t, HashSet<ValId>>>& map,
                       const GrowthBudgetState* budget) {
  std::uint64_t total = 0;
  for (const auto& f : m.functions) total = add_saturated(total, inline_cost::count_instructions(f.blocks, 0));
  bool changed = false;
  for (const auto& [at, values] : map) {
    IrFunction& f = m.functions[at];
    const OptFlags fo = pipeline::function_size_options(options.opt_flags, options.opt_size_names, f.name);
    const bool sr = fo.strength_reduce == 1 ||
                    (fo.strength_reduce == 2 && fo.level != 0 && (fo.opt_size & 1) == 0);
    if (!mode_flag_on(fo.inlining, fo) || !sr || scan_weight(f) > kScanLimit) continue;
    const std::uint64_t size0 = inline_cost::count_instructions(f.blocks, 0);
    IrFunction copy = ir::clone_function(f);
    if (!ivopts::strength_reduce_addresses(copy, &values)) continue;
    if (!ir_verify::verify_ir(copy).empty()) continue;
    if (mode_flag_on(fo.dce, fo)) {
      dce::run_dce(copy);
      if (!ir_verify::verify_ir(copy).empty()) continue;
    }
    const std::uint64_t rest = total > size0 ? total - size0 : 0;
    if (budget && growth::fits_function_growth(*budget, copy, rest)) continue;
    total = add_saturated(rest, inline_cost::count_instructions(copy.blocks, 0));
    f = std::move(copy);
    changed = true;
  }
  return changed;
}

}  // namespace

bool run_cost_mode(IrModule& m, const CompileOptions& options, const CcContext& ctx,
                   GrowthBudgetState* budget, InliningState* created) {
  OptFlags forced = options.opt_flags;
  forced.inlining = 0;
  std::optional<IrModule> before;
  if (budget) before = ir::clone_module(m);
  const bool changed_forced = inline_calls(m, forced, options.opt_size_names);
  if (budget) growth::remeasure_module(*budget, *before, m);
  before.reset();

  const HashSet<std::string> recursive = find_recursive_functions(index_calls(m.functions));
  const EligibleCallees eligible = collect_eligible_functions(m.functions, recursive);
  std::vector<std::pair<std::size_t, HashSet<ValId>>> prep;
  for (std::size_t k = 0; k < m.functions.size(); ++k)
    if (auto s = scan_caller(m.functions[k], eligible)) prep.emplace_back(k, std::move(*s));
  const bool changed_prep = prepare_addresses(m, options, prep, budget);

  // Statics the earlier passes left unreachable go before the policy
  // measures anything: every trial's pruning would otherwise be credited
  // with their text, and their call sites would spend trials.
  const std::size_t count = m.functions.size();
  unref_static_dce::prune_unreferenced_statics(m);
  const bool changed_pruned = m.functions.size() != count;

  HashSet<std::string> before_names;
  if (created)
    for (const auto& f : m.functions) before_names.insert(f.name);
  const inline_policy::PolicyLimits limits{4096, 3, 64, 32};
  const auto decisions = inline_policy::run_policy(m, options, ctx, limits, budget);
  const bool changed = changed_forced || changed_prep || changed_pruned || !decisions.empty();
  if (created) {
    for (const auto& d : decisions) created->insert(d.changed);
    for (const auto& f : m.functions)
      if (!before_names.contains(f.name)) created->insert(f.name);
  }
  return changed;
}

bool run_inline_with_own_budget(IrModule& m, const CompileOptions& options, const CcContext& ctx) {
  std::optional<GrowthBudgetState> budget;
  if (options.opt_flags.cost_inlining == 1) {
    const std::uint64_t a = options.opt_flags.level >= 3 ? 1600 : 800;
    budget = growth::new_growth_budget(m, a, a, 160);
  }
  return run_inline(m, options, ctx, budget ? &*budget : nullptr, nullptr);
}

}  // namespace cc_core::inline_
