// Trial lowering and measurement. The module is cleaned as the late
// pipeline leaves it for code generation (dead code, split loop exits),
// emitted by the back end in measurement mode and assembled as
// "inline-cost.s" with the cycle listing and the per-function summary; the
// listing gives each function's cycles (uncounted when a line of machine
// code has no time) and feeds the native-word trace of the candidates.
#include "opt/inline_cost/trial_lowering.hpp"

#include <asm-core/assemble.hpp>

#include <limits>

#include "backend/peephole/peephole.hpp"
#include "cc-core/lib/asm_bridge.hpp"
#include "opt/dce/dce.hpp"
#include "opt/inline_policy/symbols.hpp"
#include "opt/licm/licm.hpp"
#include "opt/work_records.hpp"

namespace cc_core::inline_cost {
namespace {

bool resolved(std::uint8_t byte, bool by_level) { return byte == 2 ? by_level : byte == 1; }

std::string symbol_of(const IrFunction& f, const CompileOptions& o) {
  return inline_policy::policy_symbol_name(f.name, f.conv, o.vbcc_fastcall_alias);
}

// Pairs the emitted records with the module's functions by symbol.
std::vector<FunctionMeasurement> pair_records(std::vector<codegen::FunctionMeasurementRecord> records,
                                              const IrModule& m, const CompileOptions& o) {
  HashMap<std::string, const IrFunction*> by_symbol;
  for (const auto& f : m.functions) by_symbol[symbol_of(f, o)] = &f;
  std::vector<FunctionMeasurement> out;
  out.reserve(records.size());
  for (auto& r : records) {
    auto it = by_symbol.find(r.symbol);
    out.push_back(scan_block_records(std::move(r), it == by_symbol.end() ? nullptr : it->second));
  }
  return out;
}

}  // namespace

base::Result<LoweredModule, std::uint8_t> lower_for_measurement(
    const IrModule& m, const CompileOptions& o, const CcContext& ctx,
    const HashSet<std::string>* reemit, const codegen::PreviousEmission* previous) {
  // Without a file system nothing can be assembled.
  if (!o.opt_size_names.empty() || !ctx.fs) return base::err(kMeasurementFailed);
  const OptFlags& fl = o.opt_flags;
  const bool dce = resolved(fl.dce, fl.level >= 1);
  const bool sr = resolved(fl.strength_reduce, fl.level >= 1 && (fl.opt_size & 1) == 0);
  std::optional<IrModule> copy;
  if (dce || sr) {
    copy = ir::clone_module(m);
    for (auto& f : copy->functions) {
      // A function whose text an earlier emission gives needs no clean-up.
      if (reemit && previous && !reemit->contains(f.name)) continue;
      if (dce) dce::run_dce(f);
      if (sr) licm::split_loop_exit_edges(f);
    }
  }
  const IrModule& lowered = copy ? *copy : m;
  codegen::BackendSwitches sw = codegen::derive_switches(o, ctx.ambient, ctx.fs);
  sw.reemit = reemit;
  sw.previous = previous;
  auto out = codegen::emit_module_for_measurement(lowered, sw);
  if (!out) return base::err(kMeasurementFailed);
  return LoweredModule{std::move(out->text), std::move(out->records), std::move(out->callees),
                       std::move(out->emission)};
}

base::Result<CostRecord, std::uint8_t> assemble_and_measure(
    const std::vector<const IrFunction*>& functions, const std::vector<FunctionMeasurement>& records,
    const CompileOptions& o, fs::FileSystem& fs, bool native_words, const std::string& text,
    const codegen::CalleeSummary& callees) {
  std::string source = text;
  if (o.opt_flags.peephole == 1 || o.opt_flags.peephole == 2)
    source = peephole::trim_register_saves(peephole::shorten_immediates(std::move(source)));
  lib::install_assembler();
  asm_core::AsmOptions ao = lib::asm_options_from_compile_options(o);
  ao.listing = true;
  ao.summary = true;
  // Only the figures are read: no object is written.
  ao.reports_only = true;
  auto assembled = asm_core::lib::assemble_source(source, "inline-cost.s", ao, fs);
  if (!assembled.ok() || !assembled->cycle_table || !assembled->summary)
    return base::err(kMeasurementFailed);
  const asm_core::AsmSummary& summary = *assembled->summary;

  std::set<std::string> untimed;
  for (const auto& r : records)
    if (r.untimed_allowed) untimed.insert(r.symbol);
  std::map<std::string, inline_native_word::NativeWordState> candidates;
  if (native_words && o.cpu == 0) {
    const std::size_t n = std::min(functions.size(), records.size());
    for (std::size_t i = 0; i < n; ++i)
      if (functions[i] && inline_native_word::is_candidate(*functions[i]))
        candidates.insert_or_assign(records[i].symbol,
                                    inline_native_word::start_state(*functions[i]));
  }

  CostRecord rec;
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  for (const auto& line : assembled->cycle_table->records) {
    // Lines before the first function's label belong to no function.
    if (line.section_name != "text" || line.function.empty()) continue;
    const std::string& fn = line.function;
    if (auto c = candidates.find(fn); c != candidates.end()) {
      inline_native_word::ListingLine l{line.opcodes,
                                        line.has_content ? std::optional(line.address) : std::nullopt,
                                        line.first_cycles, std::nullopt};
      if (!inline_native_word::native_word_work(c->second, l)) candidates.erase(c);
    }
    auto [it, fresh] = rec.model_cycles.try_emplace(fn, std::uint64_t{0});
    if (!it->second) continue;
    if (line.first_cycles) {
      const std::uint64_t g = *line.first_cycles;
      if (*it->second > top - g) it->second.reset();
      else *it->second += g;
    } else if (!line.opcodes.empty() && !untimed.contains(fn)) {
      it->second.reset();
    }
  }
  for (const auto& [symbol, state] : candidates) {
    auto mc = rec.model_cycles.find(symbol);
    if (auto w = inline_native_word::publish(
            state, mc == rec.model_cycles.end() ? std::nullopt : mc->second))
      rec.native_words.emplace(symbol, std::move(*w));
  }
  // The first summary entry of each name.
  HashMap<std::string_view, const asm_core::FunctionSummary*> summary_of;
  for (const auto& s : summary.functions) summary_of.try_emplace(s.name, &s);
  for (const auto& r : records) {
    if (!r.call_targets || !r.inline_asm) return base::err(kMeasurementFailed);
    rec.call_targets[r.symbol] = *r.call_targets;
    rec.inline_asm[r.symbol] = *r.inline_asm;
    if (r.flow) rec.flows[r.symbol] = *r.flow;
    auto found = summary_of.find(std::string_view(r.symbol));
    if (found == summary_of.end()) return base::err(kMeasurementFailed);
    rec.function_costs.push_back({r.symbol, found->second->bytes, r.allocation});
  }
  rec.function_records = records;
  rec.callees = callees;
  rec.text_bytes = summary.text;
  return rec;
}

base::Result<CostRecord, std::uint8_t> measure_function(const IrModule& m, const CompileOptions& o,
                                                        const CcContext& ctx, bool native_words) {
  auto lowered = lower_for_measurement(m, o, ctx);
  if (!lowered) return base::err(lowered.error());
  // One record per defined function, in module order (declarations emit
  // nothing).
  std::vector<const IrFunction*> defined;
  for (const auto& f : m.functions)
    if (!f.blocks.empty()) defined.push_back(&f);
  if (lowered->records.size() != defined.size()) return base::err(kMeasurementFailed);
  std::vector<FunctionMeasurement> records;
  records.reserve(defined.size());
  for (std::size_t i = 0; i < defined.size(); ++i) {
    if (lowered->records[i].symbol != symbol_of(*defined[i], o)) return base::err(kMeasurementFailed);
    records.push_back(scan_block_records(std::move(lowered->records[i]), defined[i]));
  }
  auto rec = assemble_and_measure(defined, records, o, *ctx.fs, native_words, lowered->text,
                                  lowered->callees);
  if (rec) rec->emission = std::make_shared<const codegen::PreviousEmission>(std::move(lowered->emission));
  return rec;
}

bool functions_equal(const IrFunction& a, const IrFunction& b) { return a == b; }

std::set<std::string> affected_functions(const IrModule& m, std::span<const IrFunction> previous) {
  std::map<std::string, const IrFunction*> old;
  for (const auto& f : previous) old[f.name] = &f;
  std::map<std::string, std::set<std::string>> referrers;
  for (const auto& g : m.functions) {
    for (const auto& b : g.blocks) {
      for (const auto& i : b.insts) {
        if (const auto* ga = inst_as<inst::GlobalAddr>(i)) referrers[ga->name].insert(g.name);
        if (const auto* c = inst_as<inst::Call>(i); c && c->data->fn_name)
          referrers[*c->data->fn_name].insert(g.name);
      }
    }
  }
  std::set<std::string> out;
  std::vector<std::string> work;
  for (const auto& f : m.functions) {
    auto it = old.find(f.name);
    if (it == old.end() || !functions_equal(*it->second, f))
      if (out.insert(f.name).second) work.push_back(f.name);
  }
  while (!work.empty()) {
    const std::string name = std::move(work.back());
    work.pop_back();
    auto r = referrers.find(name);
    if (r == referrers.end()) continue;
    for (const auto& g : r->second)
      if (out.insert(g).second) work.push_back(g);
  }
  return out;
}

base::Result<CostRecord, std::uint8_t> cost_report(const IrModule& m,
                                                   std::span<const IrFunction> previous,
                                                   const CostRecord& previous_record,
                                                   const CompileOptions& o, const CcContext& ctx) {
  const std::set<std::string> affected = affected_functions(m, previous);
  const HashSet<std::string> reemit(affected.begin(), affected.end());
  auto lowered = previous_record.emission
                     ? lower_for_measurement(m, o, ctx, &reemit, previous_record.emission.get())
                     : lower_for_measurement(m, o, ctx);
  if (!lowered) return base::err(lowered.error());
  std::vector<FunctionMeasurement> fresh = pair_records(std::move(lowered->records), m, o);
  std::map<std::string, const FunctionMeasurement*> fresh_by, old_by;
  for (const auto& r : fresh) fresh_by.emplace(r.symbol, &r);
  for (const auto& r : previous_record.function_records) old_by.emplace(r.symbol, &r);
  std::vector<FunctionMeasurement> merged;
  std::vector<const IrFunction*> defined;
  for (const auto& f : m.functions) {
    if (f.blocks.empty()) continue;
    const std::string sym = symbol_of(f, o);
    const auto& from = affected.contains(f.name) ? fresh_by : old_by;
    auto it = from.find(sym);
    if (it == from.end()) return base::err(kMeasurementFailed);
    merged.push_back(*it->second);
    defined.push_back(&f);
  }
  auto rec = assemble_and_measure(defined, merged, o, *ctx.fs, true, lowered->text, lowered->callees);
  if (rec) rec->emission = std::make_shared<const codegen::PreviousEmission>(std::move(lowered->emission));
  return rec;
}

}  // namespace cc_core::inline_cost
