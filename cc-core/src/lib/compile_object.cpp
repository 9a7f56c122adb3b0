// The roads from one C unit to an object: front end and module pipeline,
// code generation, the text peephole, the callee-save audit and the
// built-in assembler, with more attempts of the back half when the
// assembler finds a branch that does not reach. A function whose own text
// certainly holds a branch out of word reach is compiled again with far
// branches at once; the others keep their word branches. When the
// assembler still finds branches (or pc-relative globals) out of reach,
// the next attempt gives far branches (or absolute addresses) to the
// functions around them alone, for a few rounds, and then to the whole
// unit. Far branches change nothing before code generation, so the module
// of the first attempt serves the others. When the first attempt's text
// alone shows a branch that cannot reach, its assembly (sure to fail) is
// skipped. A whole-unit far attempt takes the first one's register
// allocation of every function whose allocator input changed only in its
// branch lines.
#include "cc-core/lib/compile_object.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "backend/codegen/allocation_memo.hpp"
#include "backend/codegen/backend.hpp"
#include "backend/codegen/stages.hpp"
#include "asm-core/assemble.hpp"
#include "backend/peephole/peephole.hpp"
#include "cc-core/dump.hpp"
#include "cc-core/lib/asm_bridge.hpp"

namespace cc_core::lib {
namespace {

// The code-generation failure is the one diagnostic alone.
Failure single(CcDiagnostic d) {
  Failure f;
  f.push_back(std::move(d));
  return f;
}

void append(std::vector<CcDiagnostic>& to, std::vector<CcDiagnostic> from) {
  for (auto& d : from) to.push_back(std::move(d));
}

// Assembler errors point at a C line through the line markers of the text,
// which only -g writes. Without them, the unit's text is made once more with
// the markers (by `marked_failure`, which gives that run's assembler errors,
// or nothing when it makes none) and each error takes the line of the same
// error there. Only a failed unit comes this way, and nothing of the second
// run is kept but lines, so the text of every unit that compiles is what it
// was. The two runs must fail alike, message for message, or no line is
// taken. A failure the far-branch retry takes over is left to it.
template <typename MarkedFailure>
void place_assembly_errors(std::vector<CcDiagnostic>& errors, const CompileOptions& options,
                           MarkedFailure marked_failure) {
  if ((((options.debug ? 1 : 0) | options.opt_flags.debug) & 1) != 0) return;
  // A branch out of reach makes a whole attempt of its own with far branches.
  if (far_branch_retry_options(options, errors)) return;
  if (std::none_of(errors.begin(), errors.end(), [](const CcDiagnostic& d) {
        return d.asm_category && d.line == 0;
      }))
    return;
  CompileOptions marked = options;
  marked.opt_flags.debug = 1;
  marked.dump_dir.reset();
  std::optional<std::vector<CcDiagnostic>> located = marked_failure(marked);
  if (!located || located->size() != errors.size()) return;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    const CcDiagnostic& a = errors[i];
    const CcDiagnostic& b = (*located)[i];
    if (a.message != b.message || a.file != b.file || a.severity != b.severity ||
        a.asm_category != b.asm_category)
      return;
  }
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (errors[i].line != 0 || !errors[i].asm_category) continue;
    errors[i].line = (*located)[i].line;
    errors[i].column = (*located)[i].column;
  }
}

// Whether the compiler writes all of the unit's text: no inline or
// file-scope assembly, which may make errors of its own.
bool compiler_text_only(const IrModule& module) {
  if (!module.asm_blocks.empty()) return false;
  for (const IrFunction& f : module.functions)
    for (const IrBlock& b : f.blocks)
      for (const IrInst& i : b.insts)
        if (inst_as<inst::Asm>(i)) return false;
  return true;
}

// Whether the unit's first attempt cannot assemble for a branch out of
// word reach, read from its text alone: its assembly would fail with a
// branch-range error and the retry would follow, so the retry starts at
// once. Only text the compiler wrote all of counts.
bool certainly_needs_far_branches(const IrModule& module, std::string_view text, const CompileOptions& options) {
  if (options.opt_flags.far_branches == 1) return false;
  return compiler_text_only(module) && branch_beyond_word_reach(text);
}

// The failure that stands for that assembly: the retry drops it.
Failure beyond_reach_failure(std::string_view file) {
  CcDiagnostic d;
  d.file = std::string(file);
  d.message = "a branch does not reach its target in the word form";
  d.severity = Severity::Error;
  d.asm_category = "branch-range";
  return single(std::move(d));
}

bool may_need_far_branches(const IrModule& module) {
  constexpr std::size_t kLargeFunction = 1000;
  return std::any_of(module.functions.begin(), module.functions.end(),
                     [](const IrFunction& f) { return codegen::ir_instruction_count(f) >= kLargeFunction; });
}

// The back end's switches for one attempt of a unit that may take the
// far-branch retry (`memo` given): the word-branch attempt records its
// allocations there for the far-branch attempt, which takes them, and ends
// as soon as one function's final text certainly has a branch out of word
// reach, as the whole text's would (the text peephole keeps to each
// function, and the scan measures each global label's scope alone). Only
// when nothing else of the attempt would be seen: no dumps, no statistics
// or audit lines, no small-data rewrite of the finished functions, only
// text the compiler wrote.
codegen::BackendSwitches attempt_switches(const IrModule& module, const CompileOptions& options,
                                          const CcContext& ctx, codegen::AllocationMemo* memo,
                                          const codegen::FarPlan* plan = nullptr) {
  codegen::BackendSwitches sw = codegen::derive_switches(options, ctx.ambient, ctx.fs);
  sw.far_plan = plan;
  if (!memo) return sw;
  memo->recording = !sw.far_branches;
  // Only a unit with a large function is likely to need far branches; the
  // others are not worth the copies.
  if (sw.far_branches || may_need_far_branches(module)) sw.allocation_memo = memo;
  const CcAmbient& a = ctx.ambient;
  if (sw.far_branches || sw.small_data || options.dump_dir || a.audit_callee_saves || a.frame_stats ||
      a.elig_stats_path || a.g1_stats || a.be_census || a.mi_peep_dump || !compiler_text_only(module))
    return sw;
  sw.certainly_out_of_reach = [&options](const std::vector<machine::MiInstr>& list) {
    // A scope of fewer lines than this cannot hold a branch out of reach.
    if (list.size() <= 32767 / 6) return false;
    // The peephole only deletes lines and shortens what the scan does not
    // count, so a text within reach stays so through it.
    std::string text = codegen::print_instruction_list(list);
    if (!branch_beyond_word_reach(text)) return false;
    return branch_beyond_word_reach(run_text_peephole_gate(std::move(text), options));
  };
  return sw;
}

// The front end and the module pipeline of one source unit.
UnitMaker source_unit(std::string_view source, std::string_view file, const CcContext& ctx) {
  return [source, file, &ctx](const CompileOptions& o) { return compile_unit_to_module(source, file, o, ctx); };
}

struct TextProduct {
  std::string text;
  std::vector<CcDiagnostic> diagnostics;  // the unit's non-error records
  NamedTypes named_types;
};

// The back half of the text road, from the module to the final text: code
// generation, the dumps A06 to A08 around the peephole, and the audit.
base::Result<std::string, Failure> module_final_text(const IrModule& module, const CompileOptions& options,
                                                     const CcContext& ctx, codegen::AllocationMemo* memo = nullptr,
                                                     const codegen::FarPlan* plan = nullptr) {
  auto out = codegen::codegen_module(module, attempt_switches(module, options, ctx, memo, plan));
  if (!out) return base::err(single(std::move(out).error()));
  const unsigned level = options.opt_flags.level;
  if (options.dump_dir)
    dump_file(ctx.fs, options.dump_dir, fmt::format("A06-O{}-mir.txt", level),
              codegen::dump_machine_ir(static_cast<std::uint8_t>(level), out->functions));
  dump_file(ctx.fs, options.dump_dir, fmt::format("A07-O{}-asm-raw.s", level), out->text);
  std::string text = run_text_peephole_gate(std::move(out->text), options);
  audit_callee_saves(text, ctx);
  dump_file(ctx.fs, options.dump_dir, fmt::format("A08-O{}-asm-final.s", level), text);
  return text;
}

// The text road up to the final text.
base::Result<TextProduct, Failure> unit_final_text(const UnitMaker& make, const CompileOptions& options,
                                                   const CcContext& ctx) {
  auto unit = make(options);
  if (!unit.ok()) return base::err(std::move(unit).error());
  auto text = module_final_text(unit.value().module, options, ctx);
  if (!text.ok()) return base::err(std::move(text).error());
  TextProduct p;
  p.text = std::move(text).value();
  p.named_types = named_types_of(unit.value().module);
  p.diagnostics = std::move(unit.value().diagnostics);
  return p;
}

struct AttemptFailure {
  Failure diagnostics;
  bool assembly_failed = false;
  std::string text;  // what did not assemble, when there is one
};

// The next attempt's plan, from the assembler's errors on `text`: the
// function around each branch out of reach takes far branches, the one
// around each pc-relative global out of reach absolute addresses. False
// when an error is of another kind, lies outside the functions the
// compiler wrote, or asks again for what the plan gives already: then only
// far branches in the whole unit are left to try.
bool plan_far_functions(const IrModule& module, std::string_view text, std::string_view file,
                        const CompileOptions& options, const CcContext& ctx, codegen::FarPlan& plan) {
  install_assembler();
  auto outcome = asm_core::lib::assemble_in_memory(text, file, asm_options_from_compile_options(options));
  if (outcome.ok()) return false;
  struct Error {
    std::uint32_t line;
    bool pc_relative;
  };
  std::vector<Error> errors;
  for (const asm_core::AsmDiagnostic& d : outcome.error()) {
    if (!d.is_error()) continue;
    if (d.category != asm_core::DiagnosticCategory::BranchRange || d.line == 0 || d.file != file) return false;
    errors.push_back({d.line, d.message.starts_with("PC-relative")});
  }
  if (errors.empty()) return false;
  std::sort(errors.begin(), errors.end(), [](const Error& a, const Error& b) { return a.line < b.line; });
  const codegen::SymbolContext symbols =
      codegen::make_symbol_context(module, codegen::derive_switches(options, ctx.ambient, ctx.fs).fastcall_alias);
  HashMap<std::string, const std::string*> function_at;  // a function's label, its name
  for (const IrFunction& f : module.functions)
    if (!f.blocks.empty())
      function_at.emplace(codegen::asm_symbol_name(f.name, symbols.alias_mode(f.name)) + ":", &f.name);
  const codegen::FarPlan before = plan;
  const std::string* current = nullptr;
  std::size_t k = 0, pos = 0;
  for (std::uint32_t line = 1; pos < text.size() && k < errors.size(); ++line) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view l = text.substr(pos, end - pos);
    if (!l.empty() && l.front() != ' ' && l.front() != '\t')
      if (auto it = function_at.find(std::string(l)); it != function_at.end()) current = it->second;
    for (; k < errors.size() && errors[k].line == line; ++k) {
      if (!current || before.far_branches.contains(*current)) return false;
      if (errors[k].pc_relative) {
        if (before.absolute_globals.contains(*current)) return false;
        plan.absolute_globals.insert(*current);
      } else {
        plan.far_branches.insert(*current);
      }
    }
    pos = end + 1;
  }
  return k == errors.size();
}

// Runs the back half of one attempt; when its assembly fails on a branch
// out of reach, runs it again with far branches (or absolute globals) in
// the functions around what is out of reach, for a few rounds, and at last
// with far branches everywhere, and returns the last.
template <typename Attempt>
auto with_far_branch_retry(const IrModule& module, std::string_view file, const CompileOptions& options,
                           const CcContext& ctx, Attempt attempt) {
  constexpr int kPlannedRounds = 4;
  auto first = attempt(options, nullptr);
  if (first.ok() || !first.error().assembly_failed) return first;
  auto retry = far_branch_retry_options(options, first.error().diagnostics);
  if (!retry) return first;
  codegen::FarPlan plan;
  std::string text = std::move(first.error().text);
  for (int round = 0; round < kPlannedRounds && !text.empty(); ++round) {
    if (!plan_far_functions(module, text, file, options, ctx, plan)) break;
    auto next = attempt(options, &plan);
    if (next.ok() || !next.error().assembly_failed || !far_branch_retry_options(options, next.error().diagnostics))
      return next;
    text = std::move(next.error().text);
  }
  return attempt(*retry, nullptr);
}

bool defines_main(const IrModule& module) {
  return std::any_of(module.functions.begin(), module.functions.end(), [](const IrFunction& f) {
    return f.name == "main" && f.external && !f.blocks.empty();
  });
}

struct Assembled {
  std::vector<std::uint8_t> object;
  NamedTypes named_types;
  bool defines_main = false;
  std::vector<CcDiagnostic> diagnostics;
  std::string text;
  std::vector<std::string> included_files;
};

base::Result<Assembled, Failure> run_direct(const UnitMaker& make, std::string_view file,
                                            const CompileOptions& options, const CcContext& ctx) {
  auto unit = make(options);
  if (!unit.ok()) return base::err(std::move(unit).error());
  const IrModule& module = unit.value().module;
  codegen::AllocationMemo memo;
  auto obj = with_far_branch_retry(
      module, file, options, ctx,
      [&](const CompileOptions& o,
          const codegen::FarPlan* plan) -> base::Result<codegen::ModuleObject, AttemptFailure> {
        auto text = codegen::module_assembly_text(module, o, ctx, &memo, plan);
        // Only an assembler failure names a branch out of reach, so asking
        // for the retry is safe for a code-generation failure too.
        if (!text.ok()) return base::err(AttemptFailure{std::move(text).error(), true, {}});
        if (certainly_needs_far_branches(module, text.value(), o))
          return base::err(AttemptFailure{beyond_reach_failure(file), true, std::move(text).value()});
        // The far attempt is now unlikely: its allocations go before the assembly.
        memo = {};
        auto r = codegen::assemble_module_text(module, text.value(), file, o, ctx);
        if (!r.ok()) return base::err(AttemptFailure{std::move(r).error(), true, std::move(text).value()});
        return std::move(r).value();
      });
  if (!obj.ok()) return base::err(std::move(obj.error().diagnostics));
  Assembled a;
  a.object = std::move(obj.value().object);
  a.named_types = named_types_of(module);
  a.defines_main = defines_main(module);
  a.diagnostics = std::move(unit.value().diagnostics);
  append(a.diagnostics, std::move(obj.value().diagnostics));
  a.included_files = std::move(unit.value().included_files);
  return a;
}

// One attempt's final text on the text road, or the failure that asks for
// the far-branch retry when its code generation or its text alone shows a
// branch out of reach. Past that, the far attempt is unlikely and the
// memo's allocations are given up.
base::Result<std::string, AttemptFailure> attempt_text(const IrModule& module, std::string_view file,
                                                       const CompileOptions& o, const CcContext& ctx,
                                                       codegen::AllocationMemo& memo, const codegen::FarPlan* plan) {
  auto text = module_final_text(module, o, ctx, &memo, plan);
  if (!text.ok()) {
    // Code generation that found a branch out of reach asks for the retry.
    const bool beyond = far_branch_retry_options(o, text.error()).has_value();
    return base::err(AttemptFailure{std::move(text).error(), beyond, {}});
  }
  if (certainly_needs_far_branches(module, text.value(), o))
    return base::err(AttemptFailure{beyond_reach_failure(file), true, std::move(text).value()});
  memo = {};
  return std::move(text).value();
}

struct TextObject {
  std::string text;
  AssembledText assembled;
};

base::Result<Assembled, Failure> run_text(const UnitMaker& make, std::string_view file,
                                          const CompileOptions& options, const CcContext& ctx) {
  auto unit = make(options);
  if (!unit.ok()) return base::err(std::move(unit).error());
  const IrModule& module = unit.value().module;
  codegen::AllocationMemo memo;
  auto r = with_far_branch_retry(module, file, options, ctx,
                                 [&](const CompileOptions& o,
                                     const codegen::FarPlan* plan) -> base::Result<TextObject, AttemptFailure> {
    auto text = attempt_text(module, file, o, ctx, memo, plan);
    if (!text.ok()) return base::err(std::move(text).error());
    auto assembled = assemble_generated_text(text.value(), file, o);
    if (!assembled.ok()) {
      Failure errors = std::move(assembled).error();
      place_assembly_errors(errors, o, [&](const CompileOptions& marked) -> std::optional<Failure> {
        auto again = unit_final_text(make, marked, ctx);
        if (!again.ok()) return std::nullopt;
        auto m = assemble_generated_text(again.value().text, file, marked);
        if (m.ok()) return std::nullopt;
        return std::move(m).error();
      });
      return base::err(AttemptFailure{std::move(errors), true, std::move(text).value()});
    }
    return TextObject{std::move(text).value(), std::move(assembled).value()};
  });
  if (!r.ok()) return base::err(std::move(r.error().diagnostics));
  Assembled a;
  a.object = std::move(r.value().assembled.object);
  a.named_types = named_types_of(module);
  a.defines_main = defines_main(module);
  a.diagnostics = std::move(unit.value().diagnostics);
  append(a.diagnostics, std::move(r.value().assembled.diagnostics));
  a.text = std::move(r.value().text);
  return a;
}

// Whether no branch of the text can be out of word reach, by its length
// alone: no instruction is longer than 22 bytes, so a text of fewer lines
// than a word displacement spans at that size keeps every branch in reach
// (only text the compiler wrote all of counts).
bool surely_within_word_reach(const IrModule& module, std::string_view text) {
  constexpr std::size_t kLongestInstruction = 22;
  return compiler_text_only(module) &&
         static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < 32767 / kLongestInstruction;
}

// The -S road: the text of the attempt whose object the -c road writes.
// The first attempt's text is assembled only to learn whether a branch is
// out of reach, which takes the far-branch retry as -c does; any other
// assembler error is left for whoever assembles the text.
base::Result<AsmText, Failure> run_listing(const UnitMaker& make, std::string_view file,
                                           const CompileOptions& options, const CcContext& ctx) {
  auto unit = make(options);
  if (!unit.ok()) return base::err(std::move(unit).error());
  const IrModule& module = unit.value().module;
  codegen::AllocationMemo memo;
  auto r = with_far_branch_retry(module, file, options, ctx,
                                 [&](const CompileOptions& o,
                                     const codegen::FarPlan* plan) -> base::Result<std::string, AttemptFailure> {
    auto text = attempt_text(module, file, o, ctx, memo, plan);
    if (!text.ok()) return base::err(std::move(text).error());
    if (o.opt_flags.far_branches != 1 && !surely_within_word_reach(module, text.value())) {
      auto assembled = assemble_generated_text(text.value(), file, o);
      if (!assembled.ok() && far_branch_retry_options(o, assembled.error()))
        return base::err(AttemptFailure{std::move(assembled).error(), true, std::move(text).value()});
    }
    return std::move(text).value();
  });
  if (!r.ok()) return base::err(std::move(r.error().diagnostics));
  return AsmText{std::move(r).value(), std::move(unit.value().diagnostics)};
}

}  // namespace

base::Result<AsmText, Failure> compile_unit_to_asm(std::string_view source, std::string_view file,
                                                   const CompileOptions& options, const CcContext& ctx) {
  return run_listing(source_unit(source, file, ctx), file, options, ctx);
}

bool text_peephole_enabled(const CompileOptions& options) { return codegen::peephole_enabled(options); }

std::string run_text_peephole_gate(std::string text, const CompileOptions& options) {
  if (!text_peephole_enabled(options)) return text;
  return peephole::shorten_and_trim(std::move(text));
}

void audit_callee_saves(std::string_view text, const CcContext& ctx) {
  if (!ctx.ambient.audit_callee_saves) return;
  const peephole::TextAudit audit = peephole::run_text_peephole(text);
  std::string out;
  for (const auto& v : audit.violations) {
    out += fmt::format("da-zo: CALLEE-SAVE VIOLATION: {} writes {} without saving it\n", v.function,
                       fmt::join(v.registers, ", "));
  }
  out += fmt::format("da-zo: callee-save audit: {} function(s) audited, {} violation(s)\n",
                     audit.functions_audited, audit.violations.size());
  std::fputs(out.c_str(), stderr);
}

base::Result<UnitObject, Failure> compile_unit_object(std::string_view source, std::string_view file,
                                                      const CompileOptions& options, const CcContext& ctx) {
  auto r = run_direct(source_unit(source, file, ctx), file, options, ctx);
  if (!r.ok()) return base::err(std::move(r).error());
  return UnitObject{std::move(r.value().object), std::move(r.value().included_files),
                    std::move(r.value().named_types), std::move(r.value().diagnostics)};
}

base::Result<DirectObject, Failure> compile_unit_direct(std::string_view source, std::string_view file,
                                                        const CompileOptions& options, const CcContext& ctx) {
  return compile_made_direct(source_unit(source, file, ctx), file, options, ctx);
}

base::Result<DirectObject, Failure> compile_unit_text_asm(std::string_view source, std::string_view file,
                                                          const CompileOptions& options, const CcContext& ctx) {
  return compile_made_text_asm(source_unit(source, file, ctx), file, options, ctx);
}

base::Result<MemberObject, Failure> compile_runtime_member(std::string_view source, std::string_view file,
                                                           const CompileOptions& options, const CcContext& ctx) {
  auto r = run_direct(source_unit(source, file, ctx), file, options, ctx);
  if (!r.ok()) return base::err(std::move(r).error());
  return MemberObject{std::move(r.value().object), std::move(r.value().diagnostics)};
}

base::Result<DirectObject, Failure> compile_made_direct(const UnitMaker& make, std::string_view file,
                                                        const CompileOptions& options, const CcContext& ctx) {
  auto r = run_direct(make, file, options, ctx);
  if (!r.ok()) return base::err(std::move(r).error());
  return DirectObject{std::move(r.value().object), std::move(r.value().named_types),
                      std::move(r.value().diagnostics), r.value().defines_main};
}

base::Result<DirectObject, Failure> compile_made_text_asm(const UnitMaker& make, std::string_view file,
                                                          const CompileOptions& options, const CcContext& ctx) {
  auto r = run_text(make, file, options, ctx);
  if (!r.ok()) return base::err(std::move(r).error());
  return DirectObject{std::move(r.value().object), std::move(r.value().named_types),
                      std::move(r.value().diagnostics), r.value().defines_main};
}

base::Result<AsmText, Failure> compile_made_to_asm(const UnitMaker& make, std::string_view file,
                                                   const CompileOptions& options, const CcContext& ctx) {
  return run_listing(make, file, options, ctx);
}

base::Result<AsmText, Failure> compile_unit_to_asm_trial(std::string_view source, std::string_view file,
                                                         const CompileOptions& options, const CcContext& ctx) {
  auto r = run_text(source_unit(source, file, ctx), file, options, ctx);
  if (!r.ok()) return base::err(std::move(r).error());
  return AsmText{std::move(r.value().text), std::move(r.value().diagnostics)};
}

}  // namespace cc_core::lib

namespace cc_core::codegen {

base::Result<std::string, lib::Failure> module_assembly_text(const IrModule& module, const CompileOptions& options,
                                                            const CcContext& ctx, AllocationMemo* memo,
                                                            const FarPlan* plan) {
  auto out = codegen_module(module, lib::attempt_switches(module, options, ctx, memo, plan));
  if (!out) return base::err(lib::single(std::move(out).error()));
  // The functions' instruction lists are done with once the text stands; a
  // large function's list would otherwise stay beside its assembly.
  out->functions = {};
  std::string text = lib::run_text_peephole_gate(std::move(out->text), options);
  lib::audit_callee_saves(text, ctx);
  return text;
}

base::Result<ModuleObject, lib::Failure> compile_module_with_options(const IrModule& module, std::string_view file,
                                                                const CompileOptions& options,
                                                                const CcContext& ctx) {
  auto text = module_assembly_text(module, options, ctx);
  if (!text.ok()) return base::err(std::move(text).error());
  return assemble_module_text(module, text.value(), file, options, ctx);
}

base::Result<ModuleObject, lib::Failure> assemble_module_text(const IrModule& module, std::string_view text,
                                                              std::string_view file, const CompileOptions& options,
                                                              const CcContext& ctx) {
  auto assembled = lib::assemble_generated_text(text, file, options);
  if (!assembled.ok()) {
    lib::Failure errors = std::move(assembled).error();
    lib::place_assembly_errors(
        errors, options, [&](const CompileOptions& marked) -> std::optional<lib::Failure> {
          auto again = codegen_module(module, derive_switches(marked, ctx.ambient, ctx.fs));
          if (!again) return std::nullopt;
          const std::string marked_text = lib::run_text_peephole_gate(std::move(again->text), marked);
          auto r = lib::assemble_generated_text(marked_text, file, marked);
          if (r.ok()) return std::nullopt;
          return std::move(r).error();
        });
    return base::err(std::move(errors));
  }
  return ModuleObject{std::move(assembled.value().object), std::move(assembled.value().diagnostics)};
}

}  // namespace cc_core::codegen
