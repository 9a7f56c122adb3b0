// The LTO road's entries: the units' front ends into one sink, the merge,
// the LTO pipeline over the merged module and its verification; then the
// object or text roads every unit takes, fed with the merged module.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "cc-core/dump.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/lib/lto_compile.hpp"
#include "cc-core/lib/odr.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "lto/lto.hpp"

namespace cc_core::lib {
namespace {

// Sorted by path component, without duplicates.
void sort_included(std::vector<std::string>& files) {
  // Comparing paths rather than strings orders by whole components: "a/b.h" comes before "a-b.h",
  // since component "a" is less than "a-b.h", while as plain strings '-' sorts before '/'.
  std::stable_sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return std::filesystem::path(a) < std::filesystem::path(b);
  });
  files.erase(std::unique(files.begin(), files.end()), files.end());
}

// Leaves error_count alone, so a caller that pushes errors has to raise it itself.
void push_all(DiagnosticSink& sink, std::vector<CcDiagnostic> records) {
  for (CcDiagnostic& d : records) sink.records.push_back(std::move(d));
}

// Gives nullopt on failure, with the reasons left in `sink`. Each stage ends on an error_count
// test, because the next one works on the module the last one produced.
std::optional<LoweredUnit> merged_unit(const std::vector<LtoUnit>& units, std::string_view name,
                                       const CompileOptions& options, DiagnosticSink& sink, const CcContext& ctx,
                                       const LtoRoots& roots) {
  std::vector<IrModule> modules;
  std::vector<std::string> included;
  for (const LtoUnit& u : units) {
    auto unit = compile_front_end(u.source, u.file, options, sink, ctx);
    // A unit that yields nothing is skipped instead of ending the loop, so one run gathers the
    // diagnostics of the units after it too.
    if (!unit) continue;
    modules.push_back(std::move(unit->module));
    for (std::string& f : unit->included_files) included.push_back(std::move(f));
  }
  sort_included(included);
  // Has to come before the merge: after a failed front end `modules` may lack a unit, and its
  // symbols would be missing from the program.
  if (sink.error_count != 0) return std::nullopt;
  if (modules.size() > 1) {
    std::vector<std::pair<std::string, NamedTypes>> tables;
    // The type tables are read here because the merge below consumes the modules.
    for (const IrModule& m : modules) tables.emplace_back(m.name, named_types_of(m));
    for (const OdrConflict& c : find_odr_conflicts(tables).conflicts) {
      CcDiagnostic w;
      w.file = c.conflicting_unit;
      w.severity = Severity::Warning;
      w.message = fmt::format("ODR violation: type '{}' has conflicting definitions in '{}' and '{}'", c.name,
                              c.defining_unit, c.conflicting_unit);
      // Recorded without raising error_count, so a type conflict warns and the merge still goes
      // ahead.
      sink.records.push_back(std::move(w));
    }
  }
  // Filled by the merge and handed to the pipeline, whose inliner uses it to keep to the units'
  // limits.
  inline_::FunctionOrigins origins;
  auto merged = lto::merge_lto_modules(std::move(modules), name, &origins);
  if (!merged.ok()) {
    // Counts one error however many records the merge returns; the tests only ask whether the
    // count is zero.
    sink.error_count += 1;
    push_all(sink, std::move(merged).error());
    return std::nullopt;
  }
  IrModule m = std::move(merged).value();
  HashSet<std::string> program_roots = lto::program_roots(m, roots.undefined);
  // When other code may still link against the result, each exported function and global becomes a
  // root too, so internalization neither drops it nor takes its exported flag. In a whole program
  // only the names from lto::program_roots are kept.
  if (!roots.whole_program)
    for (const IrFunction& f : m.functions)
      if (f.external) program_roots.insert(f.name);
  if (!roots.whole_program)
    for (const IrGlobal& g : m.globals)
      if (g.external) program_roots.insert(g.name);
  if (options.dump_dir) lib::dump_file(ctx.fs, options.dump_dir, "A03-ir-initial.ir", ir::dump_module(m));
  ir_verify::report_pass_failures(lto::lto_pipeline(m, options, ctx, program_roots, origins), sink, name);
  if (sink.error_count != 0) return std::nullopt;
  if (options.dump_dir)
    lib::dump_file(ctx.fs, options.dump_dir, fmt::format("A05-O{}-ir-optimized.ir", options.opt_flags.level),
                   ir::dump_module(m));
  // The pipeline's hooks verify after steps only when verify_each is set; this check of the final
  // module runs either way.
  ir_verify::verify_module(m, sink, name);
  if (sink.error_count != 0 || !pipeline::floats_supported(m, options, sink, name)) return std::nullopt;
  LoweredUnit out;
  out.module = std::move(m);
  out.included_files = std::move(included);
  return out;
}

// The maker holds references to `units`, `ctx` and `roots` and a view of `name`, so all four must
// outlive it. The options come with each call, so every call redoes the front ends, merge and
// pipeline under the options it is given.
UnitMaker lto_maker(const std::vector<LtoUnit>& units, std::string_view name, const CcContext& ctx,
                    const LtoRoots& roots) {
  return [&units, name, &ctx, &roots](const CompileOptions& o) {
    return lto_merge_units(units, name, o, ctx, roots);
  };
}

// Leaves included_files empty; compile_lto_units fills it in afterwards.
base::Result<LtoObject, Failure> as_lto_object(base::Result<DirectObject, Failure> r) {
  if (!r.ok()) return base::err(std::move(r).error());
  return LtoObject{std::move(r.value().object), {}, std::move(r.value().diagnostics), r.value().defines_main};
}

}  // namespace

base::Result<LoweredUnit, Failure> lto_merge_units(const std::vector<LtoUnit>& units, std::string_view name,
                                                   const CompileOptions& options, const CcContext& ctx,
                                                   const LtoRoots& roots) {
  // A fresh sink for each call keeps one attempt's diagnostics out of the next when a maker is
  // called again.
  DiagnosticSink sink(options);
  auto unit = merged_unit(units, name, options, sink, ctx, roots);
  // The failure carries the whole record list, warnings included.
  if (!unit) return base::err(std::move(sink.records));
  auto [errors, others] = split_diagnostics(std::move(sink));
  if (!errors.empty()) return base::err(std::move(errors));
  unit->diagnostics = std::move(others);
  return std::move(*unit);
}

base::Result<ModuleWithDiagnostics, Failure> compile_lto_units_to_module(const std::vector<LtoUnit>& units,
                                                                         std::string_view name,
                                                                         const CompileOptions& options,
                                                                         const CcContext& ctx,
                                                                         const LtoRoots& roots) {
  auto unit = lto_merge_units(units, name, options, ctx, roots);
  if (!unit.ok()) return base::err(std::move(unit).error());
  return ModuleWithDiagnostics{std::move(unit.value().module), std::move(unit.value().diagnostics)};
}

base::Result<LtoObject, Failure> compile_lto_units(const std::vector<LtoUnit>& units, std::string_view name,
                                                   const CompileOptions& options, const CcContext& ctx,
                                                   const LtoRoots& roots) {
  // The included files of the module the object was made from.
  std::vector<std::string> included;
  const UnitMaker make = [&](const CompileOptions& o) {
    auto unit = lto_merge_units(units, name, o, ctx, roots);
    // Copied, not moved, as the unit is returned whole. Assignment replaces the list of an earlier
    // call, so files do not pile up over several calls.
    if (unit.ok()) included = unit.value().included_files;
    return unit;
  };
  auto r = as_lto_object(compile_made_direct(make, name, options, ctx));
  if (r.ok()) r.value().included_files = std::move(included);
  return r;
}

base::Result<LtoObject, Failure> compile_lto_unit(const std::vector<LtoUnit>& units, std::string_view name,
                                                  const CompileOptions& options, const CcContext& ctx,
                                                  const LtoRoots& roots) {
  return as_lto_object(compile_made_direct(lto_maker(units, name, ctx, roots), name, options, ctx));
}

base::Result<LtoObject, Failure> compile_lto_unit_job(const std::vector<LtoUnit>& units, std::string_view name,
                                                      const CompileOptions& options, const CcContext& ctx,
                                                      const LtoRoots& roots) {
  return as_lto_object(compile_made_text_asm(lto_maker(units, name, ctx, roots), name, options, ctx));
}

base::Result<AsmText, Failure> compile_lto_units_to_asm(const std::vector<LtoUnit>& units, std::string_view name,
                                                        const CompileOptions& options, const CcContext& ctx,
                                                        const LtoRoots& roots) {
  return compile_made_to_asm(lto_maker(units, name, ctx, roots), name, options, ctx);
}

}  // namespace cc_core::lib
