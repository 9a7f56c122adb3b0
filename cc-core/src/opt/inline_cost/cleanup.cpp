// The post-inline clean-up: scalar replacement and slot promotion first,
// then one of four fixed sequences chosen by the function's flags (the fold
// and value numbering, or pair combining, with constant propagation when it
// is on), repeated while an iteration changes something. Unreachable-block
// removal and dead-code elimination run for their effect only. The return
// facts join the sequence once their analysis is part of the compiler.
#include "opt/inline_cost/cleanup.hpp"

#include "cc-core/fold.hpp"
#include "cc-core/gvn.hpp"
#include "cc-core/mem2reg.hpp"
#include "cc-core/sccp.hpp"
#include "opt/combine/combine.hpp"
#include "opt/combine/early_groups.hpp"
#include "opt/dce/dce.hpp"
#include "opt/readonly_loads/readonly_loads.hpp"
#include "opt/simplify_cfg/simplify_cfg.hpp"
#include "opt/sink/sink.hpp"

namespace cc_core::inline_cost {

void cleanup_after_inline(IrFunction& f, std::uint64_t repeat_limit, const OptFlags& o,
                          const HashSet<std::string>& volatile_names, const IrModule& module,
                          std::uint64_t size_limit, const GlobalNameSets& names, bool extended) {
  auto on = [&](std::uint8_t v) { return v == 1 || (v == 2 && o.level != 0); };
  if (o.level != 0) mem2reg::run_sroa(f, extended);
  while (mem2reg::promote_slots(f)) {
  }
  if (repeat_limit == 0) return;
  const bool fold_on = o.const_fold == 1 || o.const_fold == 2;
  const bool gvn_on = on(o.gvn), sccp_on = on(o.sccp), dce_on = on(o.dce);
  for (std::uint64_t it = 0; it < repeat_limit; ++it) {
    bool changed = false;
    if (sccp_on) changed |= sccp::run_sccp(f);
    pipeline::remove_unreachable_blocks(f);
    changed |= fold::remove_trivial_phis(f);
    if (fold_on) {
      changed |= fold_readonly::fold_readonly_integer_domains(f, module.globals, size_limit);
      changed |=
          combine::run_fold_fresh_map(f, o, combine::ReadonlyInits{}, combine::WritableInits{},
                                      combine::GlobalRelocs{}, volatile_names);
    } else {
      changed |= combine::combine_binop_pairs(f, o);
    }
    if (gvn_on) {
      changed |= gvn::run_gvn_fresh(f, on(o.gvn_load));
      changed |= readonly_loads::reuse_readonly_loads(f, o, names, size_limit);
      changed |= sink::sink_into_uses(f, size_limit, names, sink::SinkMode::Loads);
    }
    if (dce_on) dce::run_dce(f);
    changed |= simplify_cfg::coalesce_dead_init(f, extended);
    if (!changed) break;
  }
}

}  // namespace cc_core::inline_cost
