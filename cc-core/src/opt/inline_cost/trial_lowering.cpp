// Trial lowering and measurement. The module is cleaned as the late
// pipeline leaves it for code generation (dead code, split loop exits),
// emitted by the back end in measurement mode and assembled as
// "inline-cost.s" with the cycle listing and the per-function summary, one
// function at a time (a re-measure takes the unchanged functions' pieces
// over; a trial's emits and assembles only the functions it affects and
// lays their figures over the previous record's); the listing gives each
// function's cycles (uncounted when a line of machine code has no time) and
// feeds the native-word trace of the candidates.
#include "opt/inline_cost/trial_lowering.hpp"

#include <asm-core/assemble.hpp>

#include <algorithm>
#include <cctype>
#include <limits>

#include <fmt/format.h>

#include "cc-core/lib/asm_bridge.hpp"
#include "cc-core/lib/compile_object.hpp"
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

namespace {

using CalledNames = HashMap<std::string, std::vector<std::string>>;

// Cleans the functions as the late pipeline leaves them (all, or those in
// `only`); with `restore`, gives each cleaned function's original with its
// position, to be put back. With `called`, each cleaned function's calls
// before its clean-up are kept there.
std::vector<std::pair<std::size_t, IrFunction>> clean_functions(IrModule& m, const CompileOptions& o,
                                                                const HashSet<std::string>* only,
                                                                bool restore, CalledNames* called = nullptr) {
  const OptFlags& fl = o.opt_flags;
  const bool dce = resolved(fl.dce, fl.level >= 1);
  const bool sr = resolved(fl.strength_reduce, fl.level >= 1 && (fl.opt_size & 1) == 0);
  std::vector<std::pair<std::size_t, IrFunction>> originals;
  if (dce || sr)
    for (std::size_t k = 0; k < m.functions.size(); ++k) {
      IrFunction& f = m.functions[k];
      // A function whose text an earlier emission gives needs no clean-up.
      if (only && !only->contains(f.name)) continue;
      if (restore) originals.emplace_back(k, ir::clone_function(f));
      if (called) called->insert_or_assign(f.name, codegen::called_names(f));
      if (dce) dce::run_dce(f);
      if (sr) licm::split_loop_exit_edges(f);
    }
  return originals;
}

// Cleans the functions to be emitted as the late pipeline leaves them
// (all, or with `reemit` and `previous` only those named) and emits the
// module; with `originals`, each cleaned function's original is kept there
// and put back after the emission, so `m` ends as it began.
base::Result<LoweredModule, std::uint8_t> clean_and_lower(IrModule& m, const CompileOptions& o,
                                                          const CcContext& ctx,
                                                          const HashSet<std::string>* reemit,
                                                          const codegen::PreviousEmission* previous,
                                                          bool restore) {
  CalledNames called;
  std::vector<std::pair<std::size_t, IrFunction>> originals =
      clean_functions(m, o, reemit && previous ? reemit : nullptr, restore, &called);
  codegen::BackendSwitches sw = codegen::derive_switches(o, ctx.ambient, ctx.fs);
  sw.reemit = reemit;
  sw.previous = previous;
  auto out = codegen::emit_module_for_measurement(m, sw, &called);
  for (auto& [k, f] : originals) m.functions[k] = std::move(f);
  if (!out) return base::err(kMeasurementFailed);
  return LoweredModule{std::move(out->text), std::move(out->records), std::move(out->callees),
                       std::move(out->emission)};
}

}  // namespace

base::Result<LoweredModule, std::uint8_t> lower_for_measurement(
    const IrModule& m, const CompileOptions& o, const CcContext& ctx,
    const HashSet<std::string>* reemit, const codegen::PreviousEmission* previous) {
  // Without a file system nothing can be assembled.
  if (!o.opt_size_names.empty() || !ctx.fs) return base::err(kMeasurementFailed);
  IrModule copy = ir::clone_module(m);
  return clean_and_lower(copy, o, ctx, reemit, previous, false);
}

namespace {

// Where a function's piece puts the other functions of the text that it
// names: right after its own text, behind this label, as the closest
// neighbours they could be. Their distance then follows from the
// function's own text alone.
constexpr std::string_view kGapLabel = "__kz_piece_end";

// The listing and summary of `text` as one unit; the names in `near` are
// placed after it and their lines left out.
std::optional<AssembledPiece> assemble_piece(std::string_view text, const std::vector<std::string_view>& near,
                                             const CompileOptions& o, const asm_core::AsmOptions& ao,
                                             fs::FileSystem& fs) {
  std::string source = lib::run_text_peephole_gate(std::string(text), o);
  if (!near.empty()) {
    source += fmt::format("\n    TEXT\n{}:\n", kGapLabel);
    for (std::string_view n : near) {
      source += n;
      source += ":\n";
    }
  }
  auto assembled = asm_core::lib::assemble_source(source, "inline-cost.s", ao, fs);
  if (!assembled.ok() || !assembled->cycle_table || !assembled->summary) return std::nullopt;
  AssembledPiece p;
  const auto placed = [&](std::string_view name) {
    return !near.empty() && (name == kGapLabel || std::find(near.begin(), near.end(), name) != near.end());
  };
  for (auto& line : assembled->cycle_table->records) {
    // Lines before the first function's label belong to no function.
    if (line.section_name != "text" || line.function.empty() || placed(line.function)) continue;
    line.source_line.clear();
    if (p.names.empty() || p.names.back() != line.function)
      if (std::find(p.names.begin(), p.names.end(), line.function) == p.names.end())
        p.names.push_back(line.function);
    p.lines.push_back(std::move(line));
  }
  HashSet<std::string_view> seen;
  for (const auto& f : assembled->summary->functions)
    if (!placed(f.name) && seen.insert(f.name).second) p.function_bytes.emplace_back(f.name, f.bytes);
  p.text_bytes = assembled->summary->text;
  return p;
}

// The names of `near` that `text` mentions, but `own`, in order of first
// mention.
template <class Near>
std::vector<std::string_view> mentioned(std::string_view text, const Near& near, std::string_view own) {
  std::vector<std::string_view> out;
  const auto part = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '.' || c == '$';
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (!part(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && part(text[j])) ++j;
    const std::string_view word = text.substr(i, j - i);
    if (word != own && near(word) && std::find(out.begin(), out.end(), word) == out.end())
      out.push_back(word);
    i = j;
  }
  return out;
}

// The text around the functions' texts, which follow one another in it;
// none when they do not.
std::optional<std::string> frame_of(const std::string& text,
                                    const std::vector<std::pair<std::string, std::string>>& functions) {
  if (functions.empty() || functions.front().second.empty()) return std::nullopt;
  const std::size_t begin = text.find(functions.front().second);
  if (begin == std::string::npos) return std::nullopt;
  std::size_t at = begin;
  for (const auto& [symbol, t] : functions) {
    if (text.compare(at, t.size(), t) != 0) return std::nullopt;
    at += t.size();
  }
  return text.substr(0, begin) + text.substr(at);
}

// Whether a function's text lies in the text section (not one of its own).
bool in_text_section(std::string_view text) { return !text.starts_with("\n    .section "); }

// A piece from `previous` when its text is `text`, else `text` assembled.
template <class Near>
std::shared_ptr<const AssembledPiece> piece_for(std::string text, std::string_view own, const Near& near,
                                                const std::shared_ptr<const AssembledPiece>* previous,
                                                const CompileOptions& o, const asm_core::AsmOptions& ao,
                                                fs::FileSystem& fs) {
  if (previous && *previous && (*previous)->text == text) return *previous;
  auto p = assemble_piece(text, mentioned(text, near, own), o, ao, fs);
  if (!p) return nullptr;
  p->text = std::move(text);
  return std::make_shared<const AssembledPiece>(std::move(*p));
}

// Each function of the text and its frame as pieces of their own; none
// when the text does not split or a piece does not assemble.
std::shared_ptr<const AssembledPieces> assemble_pieces(
    const std::string& text, const std::vector<std::pair<std::string, std::string>>& function_texts,
    const AssembledPieces* previous, const CompileOptions& o, asm_core::AsmOptions ao,
    fs::FileSystem& fs) {
  std::optional<std::string> frame = frame_of(text, function_texts);
  if (!frame) return nullptr;
  // A piece names outside functions and the data without declaring them.
  ao.policy[static_cast<std::size_t>(asm_core::DiagnosticCategory::ImplicitExtern)] = 0;
  // The functions of the text section, which a function's piece places
  // after it; the others (in sections of their own) and the data stay
  // outside.
  auto pieces = std::make_shared<AssembledPieces>();
  for (const auto& [symbol, t] : function_texts)
    if (in_text_section(t)) pieces->near.insert(symbol);
  const auto near = [&](std::string_view word) { return pieces->near.contains(std::string(word)); };
  for (const auto& [symbol, t] : function_texts) {
    const std::shared_ptr<const AssembledPiece>* before = nullptr;
    if (previous)
      if (auto it = previous->functions.find(symbol); it != previous->functions.end()) before = &it->second;
    auto piece = piece_for(t, symbol, near, before, o, ao, fs);
    if (!piece || !pieces->functions.try_emplace(symbol, std::move(piece)).second) return nullptr;
  }
  const auto none = [](std::string_view) { return false; };
  pieces->frame = piece_for(std::move(*frame), {}, none, previous ? &previous->frame : nullptr, o, ao, fs);
  if (!pieces->frame) return nullptr;
  return pieces;
}

using CycleMap = LayeredMap<std::optional<std::uint64_t>>::Map;
using NativeWordMap = LayeredMap<inline_native_word::NativeWordWork>::Map;
using Candidates = std::map<std::string, inline_native_word::NativeWordState>;

// Adds each line's cycles of the piece to its function's (uncounted once a
// line of machine code has no time, unless `untimed` allows it), and
// traces the native-word candidates through their lines.
template <class Untimed>
void count_piece_cycles(const AssembledPiece& piece, const Untimed& untimed, Candidates& candidates,
                        CycleMap& cycles) {
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  for (const auto& line : piece.lines) {
    const std::string& fn = line.function;
    if (auto c = candidates.find(fn); c != candidates.end()) {
      inline_native_word::ListingLine l{line.opcodes,
                                        line.has_content ? std::optional(line.address) : std::nullopt,
                                        line.first_cycles, std::nullopt};
      if (!inline_native_word::native_word_work(c->second, l)) candidates.erase(c);
    }
    auto [it, fresh] = cycles.try_emplace(fn, std::uint64_t{0});
    if (!it->second) continue;
    if (line.first_cycles) {
      const std::uint64_t g = *line.first_cycles;
      if (*it->second > top - g) it->second.reset();
      else *it->second += g;
    } else if (!line.opcodes.empty() && !untimed(fn)) {
      it->second.reset();
    }
  }
}

void publish_native_words(const Candidates& candidates, const CycleMap& cycles, NativeWordMap& words) {
  for (const auto& [symbol, state] : candidates) {
    auto mc = cycles.find(symbol);
    if (auto w = inline_native_word::publish(state, mc == cycles.end() ? std::nullopt : mc->second))
      words.emplace(symbol, std::move(*w));
  }
}

}  // namespace

base::Result<CostRecord, std::uint8_t> assemble_and_measure(
    const std::vector<const IrFunction*>& functions, std::vector<FunctionMeasurement> records,
    const CompileOptions& o, fs::FileSystem& fs, bool native_words, const std::string& text,
    codegen::CalleeSummary callees,
    const std::vector<std::pair<std::string, std::string>>* function_texts,
    const AssembledPieces* previous, const CostRecord* earlier, const HashSet<std::string>* kept) {
  lib::install_assembler();
  asm_core::AsmOptions ao = lib::asm_options_from_compile_options(o);
  ao.listing = true;
  ao.summary = true;
  // Only the figures are read: no object is written.
  ao.reports_only = true;
  // The pieces in text order: the functions, then the frame.
  std::vector<const AssembledPiece*> order;
  std::shared_ptr<const AssembledPieces> pieces;
  std::optional<AssembledPiece> whole;
  if (function_texts) pieces = assemble_pieces(text, *function_texts, previous, o, ao, fs);
  if (pieces) {
    for (const auto& [symbol, t] : *function_texts) order.push_back(pieces->functions.at(symbol).get());
    order.push_back(pieces->frame.get());
  } else {
    whole = assemble_piece(text, {}, o, ao, fs);
    if (!whole) return base::err(kMeasurementFailed);
    order.push_back(&*whole);
  }

  std::set<std::string> untimed;
  for (const auto& r : records)
    if (r.untimed_allowed) untimed.insert(r.symbol);
  CostRecord rec;
  // Whether the figures of piece k come from `earlier`: a kept function's
  // piece taken over unchanged, whose names all have cycles there.
  const auto takes_over = [&](std::size_t k) {
    if (!pieces || !previous || !earlier || !kept || k >= function_texts->size()) return false;
    const std::string& symbol = (*function_texts)[k].first;
    auto it = previous->functions.find(symbol);
    if (it == previous->functions.end() || it->second.get() != order[k] || !kept->contains(symbol))
      return false;
    return std::all_of(order[k]->names.begin(), order[k]->names.end(),
                       [&](const std::string& n) { return earlier->model_cycles.contains(n); });
  };
  std::vector<bool> taken(order.size());
  HashSet<std::string_view> taken_symbols;
  for (std::size_t k = 0; k < order.size(); ++k)
    if ((taken[k] = takes_over(k))) taken_symbols.insert((*function_texts)[k].first);
  Candidates candidates;
  if (native_words && o.cpu == 0) {
    const std::size_t n = std::min(functions.size(), records.size());
    for (std::size_t i = 0; i < n; ++i)
      if (functions[i] && !taken_symbols.contains(records[i].symbol) &&
          inline_native_word::is_candidate(*functions[i]))
        candidates.insert_or_assign(records[i].symbol,
                                    inline_native_word::start_state(*functions[i]));
  }

  CycleMap cycles;
  NativeWordMap words;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const AssembledPiece* piece = order[k];
    if (taken[k]) {
      for (const std::string& n : piece->names) {
        cycles.insert_or_assign(n, earlier->model_cycles.at(n));
        candidates.erase(n);
      }
      const std::string& symbol = (*function_texts)[k].first;
      if (auto w = earlier->native_words.find(symbol); w != earlier->native_words.end())
        words.insert_or_assign(symbol, w->second);
      continue;
    }
    count_piece_cycles(*piece, [&](const std::string& fn) { return untimed.contains(fn); }, candidates,
                       cycles);
  }
  publish_native_words(candidates, cycles, words);
  // The first summary entry of each name.
  HashMap<std::string_view, std::uint32_t> bytes_of;
  for (const AssembledPiece* piece : order)
    for (const auto& [name, bytes] : piece->function_bytes) bytes_of.try_emplace(name, bytes);
  std::vector<FunctionCost> costs;
  std::map<std::string, std::vector<std::optional<std::string>>, std::less<>> targets;
  std::map<std::string, std::vector<MarkedAsmLine>, std::less<>> asm_lines;
  std::map<std::string, codegen::AllocatedFlowWork, std::less<>> flows;
  for (const auto& r : records) {
    if (!r.call_targets || !r.inline_asm) return base::err(kMeasurementFailed);
    targets[r.symbol] = *r.call_targets;
    asm_lines[r.symbol] = *r.inline_asm;
    if (r.flow) flows[r.symbol] = *r.flow;
    auto found = bytes_of.find(std::string_view(r.symbol));
    if (found == bytes_of.end()) return base::err(kMeasurementFailed);
    costs.push_back({r.symbol, found->second, r.allocation});
  }
  rec.model_cycles.assign(std::move(cycles));
  rec.native_words.assign(std::move(words));
  rec.call_targets.assign(std::move(targets));
  rec.inline_asm.assign(std::move(asm_lines));
  rec.flows.assign(std::move(flows));
  rec.function_costs.assign(std::move(costs));
  rec.function_records.assign(std::move(records));
  rec.callees = std::move(callees);
  for (const AssembledPiece* piece : order) rec.text_bytes += piece->text_bytes;
  rec.pieces = std::move(pieces);
  return rec;
}

namespace {

base::Result<CostRecord, std::uint8_t> measure_once(const IrModule& m, const CompileOptions& o,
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
  // A module with assembly of its own outside functions is assembled
  // whole: its functions may read what that assembly defines.
  const auto* texts = m.asm_blocks.empty() ? &lowered->emission.function_texts : nullptr;
  auto rec = assemble_and_measure(defined, std::move(records), o, *ctx.fs, native_words,
                                  lowered->text, std::move(lowered->callees), texts);
  if (rec) rec->emission = std::make_shared<const codegen::PreviousEmission>(std::move(lowered->emission));
  return rec;
}

CompileOptions far_options(const CompileOptions& o) {
  CompileOptions far = o;
  far.opt_flags.far_branches = 1;
  return far;
}

}  // namespace

base::Result<CostRecord, std::uint8_t> measure_function(const IrModule& m, const CompileOptions& o,
                                                        const CcContext& ctx, bool native_words) {
  auto rec = measure_once(m, o, ctx, native_words);
  if (rec || o.opt_flags.far_branches == 1) return rec;
  auto far = measure_once(m, far_options(o), ctx, native_words);
  if (far) far->far_branches = true;
  return far;
}

const CompileOptions& record_options(const CostRecord& record, const CompileOptions& o,
                                     CompileOptions& storage) {
  if (!record.far_branches || o.opt_flags.far_branches == 1) return o;
  storage = far_options(o);
  return storage;
}

bool functions_equal(const IrFunction& a, const IrFunction& b) { return a == b; }

ReferrerIndex index_referrers(const IrModule& m) {
  ReferrerIndex out;
  for (const IrFunction& g : m.functions) {
    const auto refer = [&](const std::string& name) {
      auto& list = out[name];
      if (list.empty() || list.back() != g.name) list.push_back(g.name);
    };
    for (const auto& b : g.blocks)
      for (const auto& i : b.insts) {
        if (const auto* ga = inst_as<inst::GlobalAddr>(i)) refer(ga->name);
        if (const auto* c = inst_as<inst::Call>(i); c && c->data->fn_name) refer(*c->data->fn_name);
      }
  }
  return out;
}

std::set<std::string> close_over_referrers(const std::vector<std::string>& changed,
                                           const ReferrerIndex& referrers,
                                           const HashSet<std::string>& absent) {
  std::set<std::string> out;
  std::vector<std::string_view> work;
  for (const auto& name : changed)
    if (out.insert(name).second) work.push_back(name);
  while (!work.empty()) {
    const std::string name(work.back());
    work.pop_back();
    auto r = referrers.find(name);
    if (r == referrers.end()) continue;
    for (const std::string& g : r->second)
      if (!absent.contains(g) && out.insert(g).second) work.push_back(g);
  }
  return out;
}

std::set<std::string> affected_functions(const IrModule& m, std::span<const IrFunction> previous) {
  HashMap<std::string_view, const IrFunction*> old;
  for (const auto& f : previous) old.insert_or_assign(std::string_view(f.name), &f);
  std::vector<std::string> changed;
  for (const auto& f : m.functions) {
    auto it = old.find(std::string_view(f.name));
    if (it == old.end() || !functions_equal(*it->second, f)) changed.push_back(f.name);
  }
  return close_over_referrers(changed, index_referrers(m), {});
}

namespace {

// The record of `m` with the functions in `affected` measured afresh
// (`lowered` emitted them, and the others where no earlier emission gave
// their texts) and the others' figures taken from `previous_record`.
base::Result<CostRecord, std::uint8_t> merge_report(const IrModule& m,
                                                    const std::set<std::string>& affected,
                                                    LoweredModule lowered,
                                                    const CostRecord& previous_record,
                                                    const CompileOptions& o, const CcContext& ctx) {
  std::vector<FunctionMeasurement> fresh = pair_records(std::move(lowered.records), m, o);
  HashMap<std::string_view, const FunctionMeasurement*> fresh_by, old_by;
  for (const auto& r : fresh) fresh_by.try_emplace(r.symbol, &r);
  for (const auto& r : previous_record.function_records) old_by.try_emplace(r.symbol, &r);
  std::vector<FunctionMeasurement> merged;
  std::vector<const IrFunction*> defined;
  // The functions neither changed nor reaching a changed one keep their
  // figures when their pieces are taken over.
  HashSet<std::string> kept;
  for (const auto& f : m.functions) {
    if (f.blocks.empty()) continue;
    std::string sym = symbol_of(f, o);
    const bool changed = affected.contains(f.name);
    const auto& from = changed ? fresh_by : old_by;
    auto it = from.find(sym);
    if (it == from.end()) return base::err(kMeasurementFailed);
    merged.push_back(*it->second);
    defined.push_back(&f);
    if (!changed) kept.insert(std::move(sym));
  }
  const auto* texts = m.asm_blocks.empty() ? &lowered.emission.function_texts : nullptr;
  auto rec = assemble_and_measure(defined, std::move(merged), o, *ctx.fs, true, lowered.text,
                                  std::move(lowered.callees), texts, previous_record.pieces.get(),
                                  &previous_record, &kept);
  if (rec) {
    rec->emission = std::make_shared<const codegen::PreviousEmission>(std::move(lowered.emission));
    rec->far_branches = previous_record.far_branches;
  }
  return rec;
}

}  // namespace

namespace {

// Whether a piece's lines and sizes name only `symbol`.
bool names_only(const AssembledPiece& piece, std::string_view symbol) {
  return std::all_of(piece.names.begin(), piece.names.end(), [&](const std::string& n) { return n == symbol; }) &&
         std::all_of(piece.function_bytes.begin(), piece.function_bytes.end(),
                     [&](const auto& e) { return e.first == symbol; });
}

// The figures of one function emitted again, ready to go over the
// previous record's.
struct FreshFunction {
  std::size_t module_position = 0;
  std::optional<std::size_t> list_position;  // none when it follows the lists
  std::string symbol;
  FunctionMeasurement record;
  std::shared_ptr<const AssembledPiece> piece;
};

}  // namespace

std::optional<base::Result<CostRecord, std::uint8_t>> changed_cost_report(
    IrModule& m, const std::set<std::string>& affected, const TrialLayout& layout,
    const CostRecord& previous_record, const CompileOptions& given, const CcContext& ctx) {
  CompileOptions storage;
  const CompileOptions& o = record_options(previous_record, given, storage);
  const CostRecord& before = previous_record;
  if (!o.opt_size_names.empty() || !ctx.fs || !m.asm_blocks.empty() || !before.pieces || !before.emission ||
      !before.emission->index || !before.function_records.frozen() || !before.function_costs.frozen() ||
      before.function_records.size() != before.function_costs.size())
    return std::nullopt;
  const HashSet<std::string> reemit(affected.begin(), affected.end());
  codegen::BackendSwitches sw = codegen::derive_switches(o, ctx.ambient, ctx.fs);
  sw.reemit = &reemit;
  sw.previous = before.emission.get();
  std::vector<std::pair<std::size_t, IrFunction>> originals = clean_functions(m, o, &reemit, true);
  auto emitted = codegen::emit_changed_for_measurement(m, sw);
  std::vector<FreshFunction> fresh;
  bool fits = emitted && emitted->ok();
  if (fits) {
    codegen::ChangedMeasurement& cm = **emitted;
    // Each function emitted again stands where the layout puts it.
    std::size_t r = 0, a = 0;
    for (std::size_t k = 0; k < cm.records.size() && fits; ++k) {
      const std::size_t at = cm.emitted.positions[k];
      FreshFunction f;
      f.module_position = at;
      while (r < layout.replaced.size() && layout.replaced[r].second < at) fits = false, ++r;
      if (r < layout.replaced.size() && layout.replaced[r].second == at) {
        f.list_position = layout.replaced[r++].first;
      } else if (a < layout.appended.size() && layout.appended[a] == at) {
        ++a;
      } else {
        fits = false;
      }
      f.symbol = symbol_of(m.functions[at], o);
      if (cm.records[k].symbol != f.symbol || cm.emitted.symbols[k] != f.symbol) fits = false;
      fresh.push_back(std::move(f));
    }
    if (r != layout.replaced.size() || a != layout.appended.size()) fits = false;
  }
  for (auto& [k, f] : originals) m.functions[k] = std::move(f);
  if (!fits) return std::nullopt;
  codegen::ChangedMeasurement& cm = **emitted;
  // As in the whole measure, the records and the native-word trace read
  // the functions as given, not as cleaned for the emission.
  Candidates candidates;
  for (std::size_t k = 0; k < fresh.size(); ++k) {
    const IrFunction& f = m.functions[fresh[k].module_position];
    fresh[k].record = scan_block_records(std::move(cm.records[k]), &f);
    if (o.cpu == 0 && inline_native_word::is_candidate(f))
      candidates.insert_or_assign(fresh[k].symbol, inline_native_word::start_state(f));
  }

  // The pieces of the functions emitted again; a text that names a
  // function places it after, as the whole text's pieces do.
  lib::install_assembler();
  asm_core::AsmOptions ao = lib::asm_options_from_compile_options(o);
  ao.listing = true;
  ao.summary = true;
  ao.reports_only = true;
  ao.policy[static_cast<std::size_t>(asm_core::DiagnosticCategory::ImplicitExtern)] = 0;
  const AssembledPieces& pieces = *before.pieces;
  HashSet<std::string> gone(layout.removed.size());
  for (std::size_t k : layout.removed) gone.insert(before.function_records.below().at(k).symbol);
  HashSet<std::string> added;
  for (std::size_t k = 0; k < fresh.size(); ++k)
    if (!fresh[k].list_position && in_text_section(cm.emitted.texts[k])) added.insert(fresh[k].symbol);
  const auto near = [&](std::string_view word) {
    const std::string w(word);
    return (pieces.near.contains(w) && !gone.contains(w)) || added.contains(w);
  };
  const auto earlier_piece = [&](const std::string& symbol) -> const std::shared_ptr<const AssembledPiece>* {
    auto it = pieces.functions.find(symbol);
    return it == pieces.functions.end() ? nullptr : &it->second;
  };
  for (std::size_t k = 0; k < fresh.size(); ++k) {
    FreshFunction& f = fresh[k];
    f.piece = piece_for(std::move(cm.emitted.texts[k]), f.symbol, near, earlier_piece(f.symbol), o, ao, *ctx.fs);
    if (!f.piece || !names_only(*f.piece, f.symbol)) return std::nullopt;
    if (f.list_position) {
      if (before.function_records.below().at(*f.list_position).symbol != f.symbol) return std::nullopt;
      const auto* old = earlier_piece(f.symbol);
      if (!old || !names_only(**old, f.symbol)) return std::nullopt;
    }
    if (!f.record.call_targets || !f.record.inline_asm) return base::err(kMeasurementFailed);
    if (f.piece->function_bytes.empty()) return std::nullopt;
  }
  for (const std::string& symbol : gone) {
    const auto* old = earlier_piece(symbol);
    if (!old || !names_only(**old, symbol)) return std::nullopt;
  }

  CostRecord rec;
  rec.far_branches = before.far_branches;
  rec.text_bytes = before.text_bytes;
  rec.function_costs.layer_on(before.function_costs);
  rec.function_records.layer_on(before.function_records);
  rec.model_cycles.layer_on(before.model_cycles);
  rec.call_targets.layer_on(before.call_targets);
  rec.inline_asm.layer_on(before.inline_asm);
  rec.native_words.layer_on(before.native_words);
  rec.flows.layer_on(before.flows);
  const auto take_out = [&](const std::string& symbol) {
    rec.text_bytes -= (*earlier_piece(symbol))->text_bytes;
    rec.model_cycles.erase(symbol);
    rec.native_words.erase(symbol);
    rec.call_targets.erase(symbol);
    rec.inline_asm.erase(symbol);
    rec.flows.erase(symbol);
  };
  // Removals and replacements go over the lists in ascending positions.
  std::size_t removal = 0;
  const auto remove_up_to = [&](std::size_t end) {
    for (; removal < layout.removed.size() && layout.removed[removal] < end; ++removal) {
      const std::size_t k = layout.removed[removal];
      take_out(before.function_records.below().at(k).symbol);
      rec.function_costs.remove(k);
      rec.function_records.remove(k);
    }
  };
  for (FreshFunction& f : fresh) {
    remove_up_to(f.list_position ? *f.list_position : before.function_records.below().size());
    if (f.list_position) take_out(f.symbol);
    CycleMap cycles;
    Candidates own;
    if (auto c = candidates.find(f.symbol); c != candidates.end()) own.insert(*c);
    const bool untimed = f.record.untimed_allowed;
    count_piece_cycles(*f.piece, [&](const std::string&) { return untimed; }, own, cycles);
    NativeWordMap words;
    publish_native_words(own, cycles, words);
    for (auto& [name, c] : cycles) rec.model_cycles.insert_or_assign(name, c);
    for (auto& [name, w] : words) rec.native_words.insert_or_assign(name, std::move(w));
    rec.call_targets.insert_or_assign(f.symbol, *f.record.call_targets);
    rec.inline_asm.insert_or_assign(f.symbol, *f.record.inline_asm);
    if (f.record.flow) rec.flows.insert_or_assign(f.symbol, *f.record.flow);
    FunctionCost cost{f.symbol, f.piece->function_bytes.front().second, f.record.allocation};
    rec.text_bytes += f.piece->text_bytes;
    if (f.list_position) {
      rec.function_costs.replace(*f.list_position, std::move(cost));
      rec.function_records.replace(*f.list_position, std::move(f.record));
    } else {
      rec.function_costs.push_back(std::move(cost));
      rec.function_records.push_back(std::move(f.record));
    }
  }
  remove_up_to(before.function_records.below().size());

  rec.callees = before.callees;
  for (const std::string& name : layout.removed_names) {
    rec.callees.clobbers.erase(name);
    rec.callees.frame_leaves.erase(name);
  }
  for (const auto& [name, mask, leaf] : cm.emitted.facts) {
    if (mask) rec.callees.clobbers.insert_or_assign(name, *mask);
    else rec.callees.clobbers.erase(name);
    if (leaf) rec.callees.frame_leaves.insert(name);
    else rec.callees.frame_leaves.erase(name);
  }
  return rec;
}

base::Result<CostRecord, std::uint8_t> cost_report(const IrModule& m,
                                                   std::span<const IrFunction> previous,
                                                   const CostRecord& previous_record,
                                                   const CompileOptions& given, const CcContext& ctx) {
  CompileOptions storage;
  const CompileOptions& o = record_options(previous_record, given, storage);
  const std::set<std::string> affected = affected_functions(m, previous);
  const HashSet<std::string> reemit(affected.begin(), affected.end());
  auto lowered = previous_record.emission
                     ? lower_for_measurement(m, o, ctx, &reemit, previous_record.emission.get())
                     : lower_for_measurement(m, o, ctx);
  if (!lowered) return base::err(lowered.error());
  return merge_report(m, affected, std::move(*lowered), previous_record, o, ctx);
}

base::Result<CostRecord, std::uint8_t> cost_report_in_place(IrModule& m,
                                                            const std::set<std::string>& affected,
                                                            const CostRecord& previous_record,
                                                            const CompileOptions& given,
                                                            const CcContext& ctx) {
  CompileOptions storage;
  const CompileOptions& o = record_options(previous_record, given, storage);
  if (!o.opt_size_names.empty() || !ctx.fs) return base::err(kMeasurementFailed);
  const HashSet<std::string> reemit(affected.begin(), affected.end());
  auto lowered = previous_record.emission
                     ? clean_and_lower(m, o, ctx, &reemit, previous_record.emission.get(), true)
                     : clean_and_lower(m, o, ctx, nullptr, nullptr, true);
  if (!lowered) return base::err(lowered.error());
  return merge_report(m, affected, std::move(*lowered), previous_record, o, ctx);
}

}  // namespace cc_core::inline_cost
