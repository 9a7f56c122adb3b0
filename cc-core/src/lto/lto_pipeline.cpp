// The whole-program head of the LTO pipeline: the merged module in SSA
// form, then the steps that only make sense over all units at once
// (internalization, pruning, and the interprocedural steps), each followed
// by the after-step hook. The rest of the optimisation of the merged
// module is the module pipeline's, which the LTO road runs next.
//
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/lto/passes.hpp"
#include "cc-core/mem2reg.hpp"
#include "lto/lto.hpp"
#include "opt/dce/dce.hpp"
#include "opt/unref_static_dce/unref_static_dce.hpp"

namespace cc_core::lto {
namespace {

// What the program outside the module may reach, as it stands now: the
// steps that read it run after others that change the module.
ExposureFacts exposure(const IrModule& m) {
  return ExposureFacts{analyze_global_accesses(m)};
}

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
    if (!r.changed_step("lto-coalesce-globals", coalesce_globals(m, exposure(m))))
      return std::move(r.records);
    if (!r.changed_step("lto-fold-identical-functions", fold_identical_functions(m)))
      return std::move(r.records);
    if (!r.changed_step("lto-prune-parameters", prune_parameters(m)))
      return std::move(r.records);
    unref_static_dce::prune_unreferenced_lto(m);
    if (!r.module_step("lto-prune-unreferenced-initial", PassOutcome::executed())) return std::move(r.records);
  }
  if (gvn) {
    if (!r.changed_step("lto-devirtualize-tables", devirtualize_tables(m, exposure(m))) ||
        !r.changed_step("lto-global-pointers", global_pointers(m)) ||
        !r.changed_step("lto-noalias", infer_noalias(m, exposure(m))) ||
        !r.changed_step("lto-pointer-evenness", pointer_evenness(m)))
      return std::move(r.records);
  }
  if (sccp) {
    const bool changed = interprocedural_constants(m);
    if (changed)
      for (IrFunction& f : m.functions) dce::run_dce(f);
    if (!r.changed_step("lto-interprocedural-constants", changed)) return std::move(r.records);
  }
  if (dce) {
    // Results no call binds, then the parameters that only fed them.
    const bool results = prune_return_values(m);
    if (!r.changed_step("lto-prune-return-values", results)) return std::move(r.records);
    const bool params = prune_parameters(m);
    if (!r.changed_step("lto-prune-parameters-late", params)) return std::move(r.records);
    if (results || params)
      for (IrFunction& f : m.functions) dce::run_dce(f);
  }
  return std::move(r.records);
}

}  // namespace cc_core::lto
