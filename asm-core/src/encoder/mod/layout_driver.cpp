// The layout driver: everything of a round between the probe pass and the
// object writers.
//
// The probe pass encoded every statement with provisional sizes and left
// the tape. Here the tape is checked, targets are bound to positions on
// it, relaxation picks the forms, and every label, numeric label and
// label-derived equate is moved to the relaxed layout; reservations whose
// counts follow the layout may grow, which relaxes again. The converged
// layout is then frozen and pass 2 runs over the statements again with
// the moved symbols. Pass 2 must land exactly where the frozen layout
// says: any disagreement is refused as an internal error rather than
// patched, because it means the sizes the branches were chosen for are
// not the sizes written.
#include <fmt/format.h>

#include <algorithm>
#include <boost/unordered/unordered_flat_map.hpp>
#include <limits>

#include "asm-core/directives.hpp"
#include "asm-core/layout.hpp"
#include "asm-core/name_order.hpp"
#include "asm-core/relax.hpp"

namespace asm_core::encoder {
namespace {

constexpr std::uint32_t kRelaxRounds = 8;
constexpr std::uint64_t kReservationLimit = 0x4000000;
constexpr std::string_view kReport =
    " (if this was not triggered by a local change, please report the input)";

// The tape's consistency after pass 1 and the sizing law of the relaxed
// layout are checked in the checked builds (the tests run those). An
// optimised build leaves them out: a tape or relaxation at odds with the
// statements still fails there, where pass 2's layout is compared with
// the converged one and the emitted displacements with their forms, and
// a layout that merely is not locally minimal is still correct code.
#ifdef NDEBUG
constexpr bool kSelfChecks = false;
#else
constexpr bool kSelfChecks = true;
#endif

void internal(PassState& state, AsmDiagnosticSink& sink, std::string message) {
  error::emit(
      sink, error::make_error_owned(DiagnosticCategory::Internal, state.inputs.current_file_name, 0,
                                    0, std::move(message)));
}

std::uint64_t relax_limit(const PassState& state, const LayoutTape& tape) {
  if (state.settings.relax_passes) return *state.settings.relax_passes;
  return relax::default_pass_limit(tape);
}

std::uint64_t map_key(std::uint8_t dest, std::uint32_t address) {
  return (std::uint64_t{dest} << 32) | address;
}

SectionKey key_of(const SymbolSection& s) {
  if (s.kind == SymbolSection::Extra) return SectionKey::extra(s.index);
  return SectionKey{static_cast<std::int16_t>(s.kind <= 2 ? s.kind : 0), 0};
}

bool is_fifth(const SymbolSection& s) {
  return s.kind > SymbolSection::Extra;
}

std::vector<NumericLabelRecord> numeric_records(const PassState& state) {
  std::vector<NumericLabelRecord> out;
  out.reserve(state.numeric_labels.size());
  for (const NumericLabelDef& d : state.numeric_labels) {
    NumericLabelRecord r;
    r.fifth = is_fifth(d.section);
    r.key = r.fifth ? SectionKey::text() : key_of(d.section);
    r.fifth_value = d.section.aux;
    r.number = d.number;
    r.address = d.location;
    r.item_index = kRunEnd;
    out.push_back(r);
  }
  return out;
}

// Relaxes and checks the two outcomes that end the round; `sizes` are
// the item sizes of the outcome's forms.
bool relax_checked(PassState& state, AsmDiagnosticSink& sink, const LayoutTape& tape,
                   relax::RelaxOutcome& out, std::vector<std::uint32_t>& sizes, bool after_growth) {
  const std::uint64_t limit = relax_limit(state, tape);
  out = relax::relax_layout(tape, limit);
  if (!out.converged) {
    if (after_growth) {
      error::emit(
          sink, error::make_error(DiagnosticCategory::LayoutError, state.inputs.current_file_name,
                                  0, 0, "branch relaxation did not converge after reserve growth"));
    } else {
      internal(state, sink, relax::non_convergence_message(limit));
    }
    return false;
  }
  sizes = out.sizes.size() == tape.items.size() ? std::move(out.sizes)
                                                : tape::item_sizes(tape, out.forms);
  if (auto org = tape::first_org_below_code_at(tape, sizes)) {
    const TapeItem& item = tape.items[*org];
    error::emit(sink,
                error::make_error(DiagnosticCategory::LayoutError, state.inputs.current_file_name,
                                  item.source_start, item.source_end,
                                  "ORG target lies below the code before it after relaxation"));
    return false;
  }
  return true;
}

// The relaxed layout of one relaxation round.
struct Relaxed {
  std::vector<std::uint32_t> sizes, offsets, bases, totals;
  // Pass-1 positions to items and run ends: the same in every round, so
  // made once, when a position is first asked for.
  mutable bool indexed = false;
  mutable boost::unordered_flat_map<std::uint64_t, std::uint32_t> item_at;  // (dest, pass-1 start)
  mutable boost::unordered_flat_map<std::uint64_t, std::uint32_t> run_end;  // (dest, pass-1 end)

  void build(const LayoutTape& tape, const std::vector<std::uint32_t>& item_sizes) {
    sizes = item_sizes;
    offsets.assign(tape.items.size(), 0);
    totals.assign(tape.runs.size(), 0);
    for (std::size_t i = 0; i < tape.items.size(); ++i) {
      const TapeItem& it = tape.items[i];
      offsets[i] = totals[it.run];
      totals[it.run] += sizes[i];
    }
    bases = tape::run_bases(tape, sizes);
  }
  void release_sizes_and_index() {
    sizes = {};
    item_at = {};
    run_end = {};
    indexed = false;
  }
  void index(const LayoutTape& tape) const {
    indexed = true;
    std::vector<std::uint32_t> pass1(tape.runs.size(), 0);
    item_at.reserve(tape.items.size());
    for (std::size_t i = 0; i < tape.items.size(); ++i) {
      const TapeItem& it = tape.items[i];
      pass1[it.run] += it.layout_size;
      item_at[map_key(dest_key(it.key), it.start)] = static_cast<std::uint32_t>(i);
    }
    for (std::uint32_t r = 0; r < tape.runs.size(); ++r)
      run_end[map_key(dest_key(tape.runs[r].key), tape.runs[r].start + pass1[r])] = r;
  }
  std::uint32_t start(const LayoutTape& tape, std::size_t i) const {
    return bases[tape.items[i].run] + offsets[i];
  }
  // The relaxed address of a pass-1 position: its own item, the item
  // starting there, or the end of the run ending there.
  std::optional<std::uint32_t> position(const LayoutTape& tape, SectionKey key,
                                        std::uint32_t address, std::uint32_t own_item) const {
    const std::uint8_t d = dest_key(key);
    if (own_item < tape.items.size() && dest_key(tape.items[own_item].key) == d &&
        tape.items[own_item].start == address)
      return start(tape, own_item);
    if (!indexed) index(tape);
    if (auto it = item_at.find(map_key(d, address)); it != item_at.end())
      return start(tape, it->second);
    if (auto it = run_end.find(map_key(d, address)); it != run_end.end())
      return bases[it->second] + totals[it->second];
    return std::nullopt;
  }
};

struct RelaxedLabel {
  std::string name;
  std::uint32_t stamp = 0;
  std::uint32_t value = 0;
};

std::vector<RelaxedLabel> relaxed_labels(const LayoutTape& tape, const Relaxed& r) {
  const auto labels = tape::labels_this_pass(tape);
  std::vector<RelaxedLabel> out;
  out.reserve(labels.size());
  std::vector<std::uint32_t> running(tape.runs.size(), 0);
  std::size_t next = 0;
  auto take = [&](const TapeLabel& l) {
    out.push_back({tape::label_name(tape, l), l.name_pos, r.bases[l.run] + running[l.run]});
  };
  for (std::size_t i = 0; i < tape.items.size(); ++i) {
    for (; next < labels.size() && labels[next].item_index <= i; ++next) take(labels[next]);
    running[tape.items[i].run] += r.sizes[i];
  }
  for (; next < labels.size(); ++next) take(labels[next]);
  return out;
}

// Moves the labels and label-derived equates; false after an internal
// error.
bool move_symbols(PassState& state, AsmDiagnosticSink& sink, const LayoutTape& tape,
                  const Relaxed& r) {
  const std::vector<RelaxedLabel> labels = relaxed_labels(tape, r);
  for (const RelaxedLabel& l : labels) {
    auto it = state.symbols.entries.find(l.name);
    if (it == state.symbols.entries.end()) {
      internal(state, sink,
               fmt::format("internal: relaxed layout names label '{}', which pass 1 did not "
                           "define{}",
                           l.name, kReport));
      return false;
    }
    it->second.value = static_cast<std::int32_t>(l.value);
  }
  NameMap<std::pair<std::uint32_t, std::uint32_t>> derived;  // name -> (stamp, value)
  auto label_before = [&](std::string_view name, std::uint32_t stamp) -> const RelaxedLabel* {
    const RelaxedLabel* found = nullptr;
    for (const RelaxedLabel& l : labels)
      if (l.stamp < stamp && l.name == name) found = &l;
    return found;
  };
  auto later_label = [&](std::string_view name, std::uint32_t stamp) {
    for (const RelaxedLabel& l : labels)
      if (l.stamp > stamp && l.name == name) return true;
    return false;
  };
  auto term_value = [&](const EquateTerm& t, const std::optional<std::string>& name,
                        std::uint32_t stamp) -> std::uint32_t {
    if (t.is_name() && name) {
      const RelaxedLabel* l = label_before(*name, stamp);
      auto d = derived.find(*name);
      if (d != derived.end())
        return (l && d->second.first < l->stamp) ? l->value : d->second.second;
      if (l) return l->value;
      const SymbolEntry* e = symbol::lookup(state.symbols, *name);
      return e ? static_cast<std::uint32_t>(e->value) : 0;
    }
    if (t.is_position()) {
      if (auto p = r.position(tape, t.key(), t.value_or_len, t.item_index)) return *p;
      if (t.run_or_name < r.bases.size()) return r.bases[t.run_or_name] + r.totals[t.run_or_name];
    }
    return 0;
  };
  for (const EquateView& v : tape::equate_views(tape)) {
    std::uint32_t value = static_cast<std::uint32_t>(v.mul_a) * term_value(v.a, v.a_name, v.order1);
    if (v.b.kind != SectionKey::kNoTerm)
      value += static_cast<std::uint32_t>(v.mul_b) * term_value(v.b, v.b_name, v.order1);
    value += static_cast<std::uint32_t>(v.addend);
    derived[v.name] = {v.order1, value};
    if (later_label(v.name, v.order1)) continue;
    auto it = state.symbols.entries.find(v.name);
    if (v.b.kind == SectionKey::kNoTerm && v.mul_a == 1 && it != state.symbols.entries.end() &&
        it->second.section.is_absolute())
      continue;
    if (it == state.symbols.entries.end()) {
      internal(state, sink,
               fmt::format("internal: relaxed layout re-derives equate '{}', which pass 1 did not "
                           "define{}",
                           v.name, kReport));
      return false;
    }
    it->second.value = static_cast<std::int32_t>(value);
  }
  return true;
}

// A loop's frames keyed by their first iteration (iteration 0).
using FirstStops = std::map<ContextStack, std::uint64_t, ContextLess>;

// Whether `prefix` is a proper prefix of `context`; then the frame after
// it is the REPT's frame in that list.
const ExpansionFrame* next_frame(const ContextStack& prefix, const ContextStack& context) {
  if (prefix.size() >= context.size()) return nullptr;
  if (!std::equal(prefix.begin(), prefix.end(), context.begin())) return nullptr;
  return &context[prefix.size()];
}

// Whether pass 2 ran the context of a REPT check otherwise than the probe
// pass did: statements skipped by a GOTO or left by an early exit, a
// branch or iteration that went the other way. The rounds settle those;
// the count is not judged.
bool context_ran_again(const PassState& state, const ReptCheck& c, const FirstStops& first_stop) {
  for (const GotoRecord& g : state.goto_records) {
    const ExpansionFrame* f = next_frame(g.context, c.context);
    if (f && f->flag == 0 && f->iteration >= g.first && f->iteration < g.last) return true;
  }
  for (const auto& [context, count] : state.expansion_history) {
    const ExpansionFrame* f = next_frame(context, c.context);
    if (f && f->flag == 0 && f->iteration >= count) return true;
  }
  for (const auto& [stack, mark] : c.marks) {
    if (auto it = state.context_set.find(stack);
        it != state.context_set.end() && it->second != mark)
      return true;
    for (std::size_t i = 0; i < stack.size(); ++i) {
      if (stack[i].flag == 0 || stack[i].iteration == 0) continue;
      ContextStack first(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(i + 1));
      first.back().iteration = 0;
      if (auto it = first_stop.find(first);
          it != first_stop.end() && it->second < stack[i].iteration)
        return true;
    }
  }
  return false;
}

void judge_rept_checks(PassState& state, AsmDiagnosticSink& sink) {
  // The first iteration of each loop of pass 2 that did not run (or did
  // not go on), for the flagged frames of the checks' marks.
  FirstStops first_stop;
  if (!state.rept_checks.empty()) {
    for (const auto& [stack, mark] : state.context_set) {
      if (mark == 1 || stack.empty() || stack.back().flag == 0) continue;
      ContextStack first = stack;
      first.back().iteration = 0;
      auto [it, fresh] = first_stop.try_emplace(std::move(first), stack.back().iteration);
      if (!fresh) it->second = std::min(it->second, stack.back().iteration);
    }
  }
  for (const ReptCheck& c : state.rept_checks) {
    if (context_ran_again(state, c, first_stop)) continue;
    const std::string& file = state.inputs.current_file_name;
    switch (c.count.kind) {
      case AsmValue::Kind::Absolute:
        if (c.pass1_count) {
          if (std::max<std::int64_t>(*c.pass1_count, 0) != std::max<std::int64_t>(c.count.value, 0))
            error::report_error(sink, DiagnosticCategory::MacroError, file, c.start, c.end,
                                "REPT count changes after deferred definitions; only scalar "
                                "definitions and INCDIR support deferred execution");
        } else if (c.count.value > 0) {
          error::report_error(sink, DiagnosticCategory::MacroError, file, c.start, c.end,
                              "forward REPT count must be known before executing this body; only "
                              "scalar definitions and INCDIR support deferred execution");
        }
        break;
      case AsmValue::Kind::Error:
        error::report_error(sink, DiagnosticCategory::ExprError, file, c.start, c.end,
                            c.count.message);
        break;
      default:
        error::report_error(sink, DiagnosticCategory::MacroError, file, c.start, c.end,
                            "forward REPT count must resolve to an absolute integer");
    }
  }
}

std::vector<std::uint32_t> section_sizes(const SectionSet& set) {
  std::vector<std::uint32_t> out{set.text.size(), set.data.size(), set.bss.size()};
  for (const NamedSection& n : set.extras) out.push_back(n.section.size());
  return out;
}

std::string moved(std::string_view what, std::string detail) {
  return fmt::format(
      "internal: pass 2 did not reproduce the converged pass-1 layout ({}); refusing to emit an "
      "object whose {} moved between the layout the branches were sized against and the one "
      "emitted{}",
      detail, what, kReport);
}

bool compare_after_pass2(PassState& state, AsmDiagnosticSink& sink) {
  // Symbols. The converged records are in the table's order; a table that
  // only had its values rewritten still iterates in that order, so the
  // usual case compares without sorting. Otherwise both sides are put in
  // name order and compared as such.
  if (!symbol::matches_in_table_order(state.symbols, state.converged_snapshot)) {
    std::vector<SnapshotRecord> now;
    symbol::snapshot(state.symbols, now);
    std::vector<SnapshotRecord> conv = state.converged_snapshot;
    sort_by_name(conv, [](const SnapshotRecord& r) { return std::string_view(r.name); });
    if (now != conv) {
      const SnapshotRecord* best_now = nullptr;
      const SnapshotRecord* best_conv = nullptr;
      for (std::size_t i = 0; i < std::min(now.size(), conv.size()); ++i) {
        if (now[i] == conv[i]) continue;
        if (!best_conv ||
            std::pair(conv[i].section_code, static_cast<std::uint32_t>(conv[i].value)) <
                std::pair(best_conv->section_code, static_cast<std::uint32_t>(best_conv->value))) {
          best_conv = &conv[i];
          best_now = &now[i];
        }
      }
      const std::string detail =
          best_conv ? fmt::format("'{}' at {} pass-2 vs {}.{} converged", best_now->name,
                                  static_cast<std::uint32_t>(best_now->value), best_conv->name,
                                  static_cast<std::uint32_t>(best_conv->value))
                    : fmt::format("{} symbols after pass 2 vs {} in the converged layout",
                                  now.size(), conv.size());
      internal(state, sink, moved("labels", detail));
      return false;
    }
  }
  // Numeric labels.
  const auto& nl = state.numeric_labels;
  const auto& cl = state.converged_numeric_labels;
  for (std::size_t i = 0; i < std::min(nl.size(), cl.size()); ++i) {
    if (nl[i].section == cl[i].section && nl[i].number == cl[i].number &&
        nl[i].location == cl[i].location)
      continue;
    internal(
        state, sink,
        moved("labels", fmt::format("numeric label '{}' at {} pass-2 vs {}.{} converged",
                                    nl[i].number, nl[i].location, cl[i].number, cl[i].location)));
    return false;
  }
  if (nl.size() != cl.size()) {
    internal(state, sink,
             moved("labels", fmt::format("{} numeric labels after pass 2 vs {} in the converged "
                                         "layout",
                                         nl.size(), cl.size())));
    return false;
  }
  // Section sizes.
  const std::vector<std::uint32_t> sizes = section_sizes(state.sections);
  const auto& cs = state.converged_section_sizes;
  for (std::size_t i = 0; i < std::min(sizes.size(), cs.size()); ++i) {
    if (sizes[i] == cs[i]) continue;
    static constexpr std::string_view kNames[] = {"text", "data", "bss"};
    const std::string name = i < 3 ? std::string(kNames[i]) : state.sections.extras[i - 3].name;
    internal(state, sink,
             moved("sections", fmt::format("{} section holds {} bytes pass-2 vs {} converged", name,
                                           sizes[i], cs[i])));
    return false;
  }
  if (sizes.size() != cs.size()) {
    internal(state, sink,
             moved("sections", fmt::format("{} destinations after pass 2 vs {} in the converged "
                                           "layout",
                                           sizes.size(), cs.size())));
    return false;
  }
  return true;
}

}  // namespace

bool check_sizing_law(PassState& state, AsmDiagnosticSink& sink, const relax::RelaxOutcome& out,
                      std::span<const std::uint32_t> sizes, const tape::RunLayout* at) {
  const LayoutTape& tape = tape_of(state);
  if (auto v = at ? tape::check_sizing_law(tape, out.forms, sizes, *at)
                  : tape::check_sizing_law(tape, out.forms, sizes)) {
    error::emit(sink,
                error::make_error_owned(
                    DiagnosticCategory::Internal, state.inputs.current_file_name, v->span_start,
                    v->span_end,
                    fmt::format("internal: the relaxed layout violates the sizing law ({}); a "
                                "span-dependent sizing rule is inconsistent{}",
                                v->message, kReport)));
    return false;
  }
  return true;
}

std::optional<std::int64_t> emitted_displacement(const relax::RelaxFamily& family,
                                                 std::uint32_t form,
                                                 std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  auto byte_at = [&](std::size_t o) { return std::int64_t{static_cast<std::int8_t>(b[o])}; };
  auto word_at = [&](std::size_t o) {
    return std::int64_t{static_cast<std::int16_t>((b[o] << 8) | b[o + 1])};
  };
  auto long_at = [&](std::size_t o) {
    return std::int64_t{static_cast<std::int32_t>((std::uint32_t{b[o]} << 24) |
                                                  (std::uint32_t{b[o + 1]} << 16) |
                                                  (std::uint32_t{b[o + 2]} << 8) | b[o + 3])};
  };
  const std::string_view f = family.name;
  if (f == "JSR_TO_BSR" || f == "BRANCH_68000" || f == "BRANCH_68020" || f == "JMP_TO_BRANCH" ||
      f == "JCC_TO_JUMP") {
    if (form == 0 && n > 1) return byte_at(1);
    if (form == 1 && n > 3) return word_at(2);
    if (form == 2 && n > 5) return long_at(2);
  } else if (f == "FPU_BRANCH") {
    if (form == 0 && n > 3) return word_at(2);
    if (form == 1 && n > 5) return long_at(2);
  } else if (f == "ABS_TO_PCREL") {
    if (form == 0 && n > 3) return word_at(2);
  } else if (f == "ADDA_IMM_LEA") {
    if (form == 0 && n > 3) return word_at(2);
    if (form >= 1 && form <= 3 && n > 5) return long_at(2);
  } else if (f == "PCIDX_BRIEF_LONG" || f == "PCIDX_BRIEF_WORD_LONG") {
    if (form == 0 && n > 3) return byte_at(3);
    if (form == 1 && n > 5) return word_at(4);
    if (form == 2 && n > 7) return long_at(4);
  }
  return std::nullopt;
}

bool audit_displacements(PassState& state, AsmDiagnosticSink& sink, const relax::RelaxOutcome& out,
                         std::span<const std::uint32_t> sizes) {
  const LayoutTape& tape = tape_of(state);
  // The bytes are read where they lie: only an item that reaches into
  // the fill still pending at a section's end reads a copy, with zeros.
  std::vector<std::uint8_t> scratch;
  std::uint32_t running[3] = {0, 0, 0};
  for (std::size_t i = 0; i < tape.items.size(); ++i) {
    const TapeItem& item = tape.items[i];
    const std::uint8_t d = dest_key(item.key);
    if (d > 2) continue;
    const std::uint32_t offset = running[d];
    running[d] += sizes[i];
    if (!item.is_candidate() || d == 2 || sizes[i] == 0) continue;
    const relax::RelaxFamily* family = tape::fragment_of(tape, item).family;
    if (family == nullptr) continue;
    const AsmSection& sec = d == 0 ? state.sections.text : state.sections.data;
    if (std::uint64_t{offset} + sizes[i] > sec.size()) continue;
    const std::span<const std::uint8_t> bytes =
        section::finished_window(sec, offset, sizes[i], scratch);
    const relax::RelaxFamily& fam = *family;
    const std::uint32_t form = i < out.forms.size() ? out.forms[i] : 0;
    const auto disp = emitted_displacement(fam, form, bytes);
    if (!disp || form >= fam.forms.size() || fam.forms[form].bounded == 0) continue;
    const relax::RelaxForm& rf = fam.forms[form];
    if (*disp < rf.lowest || *disp > rf.highest) {
      error::emit(
          sink, error::make_error_owned(
                    DiagnosticCategory::Internal, state.inputs.current_file_name, item.source_start,
                    item.source_end,
                    fmt::format("internal: emitted displacement {} does not fit the {} rung "
                                "of {} (accepts Some(({}, {}))) — pass 2 encoded a field "
                                "the relaxed layout cannot justify (if this was not "
                                "triggered by a local change, please report the input)",
                                *disp, form, fam.name, rf.lowest, rf.highest)));
      return false;
    }
  }
  return true;
}

bool run_layout(PassState& state, AsmDiagnosticSink& sink, bool redefinition) {
  LayoutTape& tape = tape_of(state);
  // A. Entry checks.
  if (auto text = kSelfChecks ? tape::check_after_pass1(tape, state.sections) : std::nullopt) {
    internal(state, sink,
             fmt::format("internal: layout tape inconsistent after pass 1 ({}); refusing to "
                         "continue{}",
                         *text, kReport));
    return false;
  }
  replay_definitions(state, sink);
  if (sink.has_errors) return false;
  state.symbols.undefined_as_external = true;

  // C. First relaxation.
  const std::string_view pool(reinterpret_cast<const char*>(state.sections.fragment_pool.data()),
                              state.sections.fragment_pool.size());
  const std::vector<NumericLabelRecord> numeric = numeric_records(state);
  tape::resolve_targets(tape, pool, state.symbols, numeric, state.settings.dialect == Dialect::Gas,
                        state.settings.raw_image);
  relax::RelaxOutcome outcome;
  std::vector<std::uint32_t> sizes;
  if (!relax_checked(state, sink, tape, outcome, sizes, false)) return false;

  // D. Pass-1 values that every relaxation round starts from.
  std::vector<std::uint32_t> numeric_pass1;
  for (const NumericLabelDef& d : state.numeric_labels) numeric_pass1.push_back(d.location);

  // E. Relaxation rounds.
  Relaxed relaxed;
  for (std::uint32_t round = 1;; ++round) {
    for (std::size_t i = 0; i < numeric_pass1.size(); ++i)
      state.numeric_labels[i].location = numeric_pass1[i];
    relaxed.build(tape, sizes);
    std::vector<std::uint32_t> new_numeric(state.numeric_labels.size());
    for (std::size_t i = 0; i < state.numeric_labels.size(); ++i) {
      const NumericLabelDef& d = state.numeric_labels[i];
      new_numeric[i] = d.location;
      if (is_fifth(d.section)) continue;
      if (auto p = relaxed.position(tape, key_of(d.section), d.location, kRunEnd))
        new_numeric[i] = *p;
    }
    for (std::size_t i = 0; i < new_numeric.size(); ++i)
      state.numeric_labels[i].location = new_numeric[i];
    if (!move_symbols(state, sink, tape, relaxed)) return false;
    replay_definitions(state, sink);
    if (sink.has_errors) return false;

    bool changed = false;
    for (const DeferredReservation& r : state.deferred_reservations) {
      const std::uint64_t bytes = r.state == 0 ? r.count * r.unit : 0;
      const bool overflow = r.state == 0 && r.unit != 0 && r.count > kReservationLimit;
      if (overflow || bytes > kReservationLimit || r.tape_item >= tape.items.size()) continue;
      TapeItem& item = tape.items[r.tape_item];
      if (item.recorded_size != bytes) {
        item.recorded_size = static_cast<std::uint32_t>(bytes);
        changed = true;
      }
    }
    for (StagedFragment& f : tape.fragments) {
      if (!f.is_expression || f.name_a.present != 1) continue;
      const std::uint32_t before = f.derived_form;
      std::string name;
      if (std::uint64_t{f.name_a.start} + f.name_a.length <= pool.size())
        name = tape::pool_text(pool, f.name_a.start, f.name_a.length);
      tape::derive_constant_form(f, name, pool, state.symbols);
      if (f.derived_form != before) changed = true;
    }
    if (!changed) break;
    if (!relax_checked(state, sink, tape, outcome, sizes, true)) return false;
    if (round >= kRelaxRounds) {
      internal(state, sink,
               fmt::format("internal: reserve counts did not stabilize within {} relaxation "
                           "rounds{}",
                           kRelaxRounds, kReport));
      return false;
    }
  }

  // F. Freeze the converged layout.
  const std::size_t extras = state.sections.extras.size();
  state.converged_section_sizes.assign(3 + extras, 0);
  for (std::size_t i = 0; i < tape.items.size(); ++i) {
    const TapeItem& item = tape.items[i];
    if (item.key.is_extra() && item.key.payload >= extras) continue;
    state.converged_section_sizes[dense_index(item.key)] += sizes[i];
  }
  // The round's sizes are `sizes` again, and no position is asked for past
  // here: their copies go before pass 2 makes the sections. The item
  // offsets serve only the self-check of the sizing law.
  relaxed.release_sizes_and_index();
  if (!kSelfChecks) relaxed.offsets = {};
  state.converged_numeric_labels = state.numeric_labels;
  symbol::snapshot_in_table_order(state.symbols, state.converged_snapshot);

  // G. Reset for pass 2.
  state.pending.clear();
  state.settings = state.initial_settings;
  state.macros.clear();
  state.macro_names.clear();
  state.numeric_labels.clear();
  state.include_dirs = state.base_include_dirs;
  state.scope.clear();
  state.rs_counters = {};
  state.rs_map.clear();
  state.section_stack.clear();
  state.cpu_stack.clear();
  state.mexit_requested = false;
  state.goto_target.reset();
  state.expansion_depth = 0;
  auto plan = std::make_shared<RelaxPlan>();
  for (const WordBranchSite& w : tape::word_branch_sites(tape, outcome.forms, sizes)) {
    WordPinnedSite p;
    p.key_kind = static_cast<std::uint16_t>(w.section < 3 ? w.section : 3);
    p.key_index = static_cast<std::uint16_t>(w.section < 3 ? 0 : w.section - 3);
    p.offset = w.offset;
    plan->pinned.push_back(p);
  }
  std::sort(plan->pinned.begin(), plan->pinned.end());
  state.relax_plan = plan;

  // H. Pass 2 with the moved symbols: a replay of the statements, or a
  // full re-run where the replay cannot stand for one.
  if (full_rerun_needed(state)) {
    run_pass(state, true, sink);
  } else {
    run_fast_replay(state, sink);
  }

  // I. After pass 2.
  AsmDiagnosticSink rept = error::new_sink(sink.policy);
  judge_rept_checks(state, rept);
  error::merge_sink(sink, std::move(rept));
  if (sink.has_errors) return false;
  if (!traces_equal(state.probe_trace, state.layout_trace)) {
    state.rerun = true;
    return false;
  }
  if (redefinition || sink.has_errors) return false;
  const tape::RunLayout at{relaxed.offsets, relaxed.totals, relaxed.bases};
  if (kSelfChecks && (!check_sizing_law(state, sink, outcome, sizes, &at) || sink.has_errors))
    return false;
  if (!compare_after_pass2(state, sink)) return false;
  return audit_displacements(state, sink, outcome, sizes);
}

}  // namespace asm_core::encoder
