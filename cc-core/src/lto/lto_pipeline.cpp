// The whole-program head of the LTO pipeline: the merged module in SSA
// form, then the steps that only make sense over all units at once
// (internalization, pruning, and the interprocedural steps), each followed
// by the after-step hook. The rest of the optimisation of the merged
// module is the module pipeline's, which the LTO road runs next.
//
// Steps whose passes are not part of the compiler yet run through named
// stand-ins: each is the call point its pass takes over.
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/lib/stand_ins.hpp"
#include "cc-core/mem2reg.hpp"
#include "lto/lto.hpp"
#include "opt/dce/dce.hpp"
#include "opt/unref_static_dce/unref_static_dce.hpp"

namespace cc_core::lto {
namespace {

bool tri_on(std::uint8_t flag, bool by_level) {
  return flag == 1 || (flag == 2 && by_level);
}

struct Run {
  IrModule& m;
  bool ve;
  bool rm;
  PassRecords records;

  bool module_step(std::string_view name, const PassOutcome& o) {
    return ir_verify::after_pass_module_into(records, m, name, o, ve, rm);
  }
  bool changed_step(std::string_view name, bool changed) {
    return module_step(name, PassOutcome::from_changed(changed));
  }
};

}  // namespace

PassRecords lto_pipeline(IrModule& m, const CompileOptions& options, const CcAmbient& ambient,
                         const HashSet<std::string>& roots) {
  const OptFlags& o = options.opt_flags;
  const bool by_level = o.level >= 1;
  const bool dce = tri_on(o.dce, by_level);
  const bool sccp = tri_on(o.sccp, by_level);
  const bool gvn = tri_on(o.gvn, by_level);
  Run r{m, ambient.ir_audit.verify_each, ambient.ir_audit.remarks, {}};

  if (!r.module_step("lto-input", PassOutcome::executed())) return std::move(r.records);
  for (IrFunction& f : m.functions) {
    pipeline::remove_unreachable_blocks(f);
    if (!ir_verify::after_pass_function(r.records, f, "lto-unreachable-initial", PassOutcome::executed(),
                                        r.ve, r.rm))
      return std::move(r.records);
    mem2reg::promote_until_stable(f);
    if (!ir_verify::after_pass_function(r.records, f, "lto-mem2reg-initial", PassOutcome::executed(), r.ve,
                                        r.rm))
      return std::move(r.records);
  }
  if (!r.module_step("lto-mem2reg-initial", PassOutcome::executed())) return std::move(r.records);

  if (dce) {
    if (!r.changed_step("lto-internalize", internalize(m, roots))) return std::move(r.records);
    if (!r.changed_step("lto-coalesce-globals", stand_in::changed("lto::coalesce_globals")))
      return std::move(r.records);
    if (!r.changed_step("lto-fold-identical-functions", stand_in::changed("lto::fold_identical_functions")))
      return std::move(r.records);
    if (!r.changed_step("lto-prune-parameters", stand_in::changed("lto::prune_parameters")))
      return std::move(r.records);
    unref_static_dce::prune_unreferenced_lto(m);
    if (!r.module_step("lto-prune-unreferenced-initial", PassOutcome::executed())) return std::move(r.records);
  }
  if (gvn) {
    if (!r.changed_step("lto-devirtualize-tables", stand_in::changed("lto::devirtualize_tables")) ||
        !r.changed_step("lto-global-pointers", stand_in::changed("lto::global_pointers")) ||
        !r.changed_step("lto-noalias", stand_in::changed("lto::infer_noalias")) ||
        !r.changed_step("lto-pointer-evenness", stand_in::changed("lto::pointer_evenness")))
      return std::move(r.records);
  }
  if (sccp) {
    const bool changed = stand_in::changed("lto::interprocedural_constants");
    if (changed)
      for (IrFunction& f : m.functions) dce::run_dce(f);
    if (!r.changed_step("lto-interprocedural-constants", changed)) return std::move(r.records);
  }
  return std::move(r.records);
}

}  // namespace cc_core::lto
