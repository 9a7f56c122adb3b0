// The straight road. A unit of labels, plain instructions and unsized
// branches to its own labels, in the text section only, has no question
// for the rounds: nothing in it depends on a value defined further down
// except the size of its branches. So one walk writes the instructions
// (the branches as room of their first form), a tape of code stretches
// and branches goes through the relaxation the layout uses, and a second
// walk over the labels and branches alone writes the branches in their
// final forms between the code moved up behind them, defining the labels
// as the final pass defines them.
//
// The road takes only what it knows the rounds would assemble without a
// word: a statement of another kind, an instruction the plain encoder
// declines, a branch to a name that is not a label of the unit, a
// duplicate label or anything that would be reported abandons the road,
// and the unit goes the general way from the state it came in with.
#include "asm-core/straight_road.hpp"

#include <atomic>

#include "asm-core/directives.hpp"
#include "asm-core/layout.hpp"
#include "asm-core/pass_state.hpp"
#include "asm-core/relax.hpp"
#include "asm-core/tape.hpp"
#include "encoder/m68000/m68000.hpp"
#include "encoder/mod/directive_families.hpp"

namespace asm_core::straight {
namespace {

using encoder::dialect_pass_flags_for;
using encoder::encode_settings;
using encoder::execute_directive;
using encoder::instruction_context;
using encoder::PassState;
using encoder::plain_roads_blocked;
using encoder::start_pass;

std::atomic<bool> g_enabled{true};
std::atomic<std::uint64_t> g_taken{0};

namespace ok = operand_kind;

// A label or branch of the first walk, met again by the second.
struct Event {
  const AsmStatement* statement = nullptr;
  std::uint32_t offset = 0;        // where it stood in the first walk
  std::uint32_t branch = kRunEnd;  // index of its branch, none for labels
};

struct Branch {
  std::uint32_t item = 0;    // its tape item
  std::uint32_t target = 0;  // the label it goes to
  std::uint8_t cc = 0;
};

// The unit as the first walk leaves it.
struct Walk {
  PassState& state;
  AsmDiagnosticSink& sink;
  LayoutTape tape;
  std::vector<Event> events;
  std::vector<Branch> branches;
  std::vector<std::uint32_t> label_items;  // label -> the first tape item at or after it
  std::vector<const LabelField*> label_fields;
  std::vector<std::string> label_names;   // label -> its qualified name
  NameMap<std::uint32_t> labels;          // qualified name -> label
  std::vector<std::string> target_names;  // branch -> qualified target name
  std::string scope;
  std::uint32_t chunk_start = 0;
  bool l_prefix = false;
  bool forward_short = false;
  bool word_only = false;

  Walk(PassState& st, AsmDiagnosticSink& sk) : state(st), sink(sk), scope(st.scope) {}

  std::uint32_t offset() const { return static_cast<std::uint32_t>(state.sections.text.size()); }

  void push_item(std::uint32_t start, std::uint32_t size, std::uint32_t fragment) {
    TapeItem it;
    it.start = start;
    it.recorded_size = it.layout_size = size;
    it.fragment = fragment;
    it.item_kind = tape_item_kind::kInstruction;
    tape.items.push_back(it);
  }

  void close_chunk() {
    const std::uint32_t at = offset();
    if (at != chunk_start) push_item(chunk_start, at - chunk_start, kNoFragment);
    chunk_start = at;
  }

  std::string qualified(const LabelField& l) const {
    if (!l.is_local) return std::string(l.name);
    std::string out;
    symbol::qualify_local_into(scope, l.name, l_prefix, out);
    return out;
  }

  bool define(const LabelField& l, bool main) {
    if (!l.present() || l.name.empty()) return true;
    std::string name = qualified(l);
    const auto index = static_cast<std::uint32_t>(label_items.size());
    if (!labels.emplace(name, index).second) return false;
    label_items.push_back(static_cast<std::uint32_t>(tape.items.size()));
    label_fields.push_back(&l);
    if (main && !l.is_local) scope = name;
    label_names.push_back(std::move(name));
    return true;
  }

  bool define_labels(const AsmStatement& s) {
    if (!s.label.present() && s.extra_labels.empty()) return true;
    close_chunk();
    events.push_back({&s, offset(), kRunEnd});
    if (!define(s.label, true)) return false;
    for (const LabelField& l : s.extra_labels)
      if (!define(l, false)) return false;
    return true;
  }

  // An unsized branch other than BSR to a name: what the plain branch
  // encoder takes when the name is a label of the section.
  bool branch(const AsmStatement& s, std::uint8_t cc) {
    if (cc == 1 || s.size != 255 || s.operands.size() != 1) return false;
    const AsmOperand& op = s.operands[0];
    if ((op.kind != ok::kAbs && op.kind != ok::kAbsShort) || !op.address) return false;
    const AsmExpr& e = *op.address;
    std::string name;
    if (e.kind == ExprKind::Symbol) {
      name = std::string(e.name);
    } else if (e.kind == ExprKind::LocalSymbol) {
      symbol::qualify_local_into(scope, e.name, l_prefix, name);
    } else {
      return false;
    }
    const bool known = labels.contains(name);
    const std::uint32_t lowest = word_only ? 1 : (known || forward_short) ? 0 : 1;
    close_chunk();
    StagedFragment f;
    f.family = &relax::kBranch68000;
    f.derived_form = f.recorded_form = f.lowest_form = f.encoder_form = lowest;
    f.highest_form = static_cast<std::uint32_t>(relax::kBranch68000.forms.size() - 1);
    f.candidate_kind = 1;
    f.zero_displacement_ok = state.settings.switch_mask & switch_bit::kZeroBranchToNop;
    const std::uint32_t size = relax::form_size(relax::kBranch68000, lowest);
    events.push_back({&s, offset(), static_cast<std::uint32_t>(branches.size())});
    branches.push_back({static_cast<std::uint32_t>(tape.items.size()), 0, cc});
    target_names.push_back(std::move(name));
    push_item(offset(), size, static_cast<std::uint32_t>(tape.fragments.size()));
    tape.fragments.push_back(f);
    static constexpr std::uint16_t kRoom[2] = {0, 0};
    section::emit_words(state.sections, kRoom, size / 2);
    chunk_start = offset();
    return true;
  }

  bool run(EncodeEnv& env) {
    const bool auto_even = state.settings.auto_even != 0;
    for (const AsmStatement& s : *state.inputs.statements) {
      switch (s.kind) {
        case stmt_kind::kLabelsOnly:
          if (!define_labels(s)) return false;
          break;
        case stmt_kind::kInstruction: {
          if (auto_even && !section::align_to(state.sections, 2)) return false;
          if (!define_labels(s)) return false;
          if (const auto cc = plain::branch_condition_of(s.mnemonic)) {
            if (!branch(s, *cc)) return false;
          } else if (plain::encode_statement(s, env) != 1) {
            return false;
          }
          break;
        }
        case stmt_kind::kSectionKeyword:
          if (s.flag % 3 != 0 || s.label.present() || !s.extra_labels.empty()) return false;
          execute_directive(state, s, true, sink);
          break;
        default:
          return false;
      }
      if (state.sections.current_is_extra || state.sections.current_standard != 0 ||
          state.sections.stage_state != 0)
        return false;
    }
    close_chunk();
    // The branches' targets, now that every label is known.
    const auto end = static_cast<std::uint32_t>(tape.items.size());
    for (std::size_t i = 0; i < branches.size(); ++i) {
      const auto it = labels.find(target_names[i]);
      if (it == labels.end()) return false;
      branches[i].target = it->second;
      const std::uint32_t item = label_items[it->second];
      StagedFragment& f = tape.fragments[tape.items[branches[i].item].fragment];
      f.target_run = 0;
      f.target_item = item == end ? kRunEnd : item;
    }
    return true;
  }
};

// Settings under which the road has been shown to write what the rounds
// write; anything else goes the general way.
bool settings_fit(const PassState& state) {
  const PassSettings& st = state.settings;
  if (st.cpu > 5 || st.relax_passes || st.value_hook || st.layout_switches[0] != 0 ||
      st.layout_switches[1] != 0 || plain_roads_blocked(st))
    return false;
  if (dialect_pass_flags_for(st.dialect).record_instruction_starts) return false;
  return !state.recorder && !state.opsyn_present && state.opsyn.empty() && state.defines.empty() &&
         !state.listing_cpus && state.alias_names.empty() && state.symbols.entries.empty() &&
         state.symbols.order.empty() && !state.sections.touched &&
         state.sections.text.bytes.empty() && !state.relax_plan;
}

// The branch the final walk just wrote at `at`: its condition and its
// displacement as the layout placed it.
bool wrote_branch(const AsmSection& text, std::uint32_t at, std::uint32_t size, std::uint8_t cc,
                  std::int64_t displacement) {
  if (text.bytes.size() != std::size_t{at} + size) return false;
  const std::uint8_t* p = text.bytes.data() + at;
  if (p[0] != (0x60 | cc)) return false;
  if (size == 2) return p[1] != 0 && static_cast<std::int8_t>(p[1]) == displacement;
  if (size != 4 || p[1] != 0) return false;
  return static_cast<std::int16_t>(p[2] << 8 | p[3]) == displacement;
}

bool finish(Walk& w, AsmDiagnosticSink& sink) {
  PassState& state = w.state;
  LayoutTape& tape = w.tape;
  SectionRun run;
  run.key = current_key(state.sections);
  run.start = state.sections.text.base;
  tape.runs.push_back(run);
  for (TapeItem& it : tape.items) {
    it.key = run.key;
    it.start += run.start;
  }
  relax::RelaxOutcome outcome = relax::relax_layout(tape, relax::default_pass_limit(tape));
  if (!outcome.converged) return false;
  std::vector<std::uint32_t> sizes = outcome.sizes.size() == tape.items.size()
                                         ? std::move(outcome.sizes)
                                         : tape::item_sizes(tape, outcome.forms);
  // Where each item starts once the branches took their forms.
  std::vector<std::uint32_t> starts(tape.items.size() + 1);
  std::uint64_t at = run.start;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    starts[i] = static_cast<std::uint32_t>(at);
    at += sizes[i];
  }
  if (at > kSectionLimit) return false;
  starts[sizes.size()] = static_cast<std::uint32_t>(at);

  auto plan = std::make_shared<RelaxPlan>();
  plan->forms = outcome.forms;
  for (const Branch& b : w.branches) {
    if (outcome.forms[b.item] != 1) continue;
    WordPinnedSite p;
    p.offset = starts[b.item] - run.start;
    plan->pinned.push_back(p);
  }

  // The labels at their final places, as the probe pass and the layout
  // leave them for the final pass.
  const std::string& file = state.inputs.current_file_name;
  for (std::size_t i = 0; i < w.label_names.size(); ++i) {
    const LabelField& l = *w.label_fields[i];
    SymbolEntry& entry = symbol::define_checked(
        state.symbols, w.label_names[i], static_cast<std::int32_t>(starts[w.label_items[i]]),
        SymbolSection::text(), 0, l.start, l.end, sink, file, false, false);
    entry.label = true;
    if (l.form == 1) entry.global = true;
  }

  // The final walk: the pass-2 start, then the labels and branches in
  // order with the code between them moved up behind.
  state.symbols.undefined_as_external = true;
  state.scope.clear();
  SectionSet kept = std::move(state.sections);
  start_pass(state, true);
  state.sections = std::move(kept);
  state.relax_plan = plan;
  AsmSection& text = state.sections.text;
  std::vector<std::uint8_t> first = std::move(text.bytes);
  text.bytes = {};
  text.bytes.reserve(at - run.start);
  const EncodeSettings settings = encode_settings(state);
  std::uint32_t cursor = 0;
  for (const Event& e : w.events) {
    text.bytes.insert(text.bytes.end(), first.begin() + cursor, first.begin() + e.offset);
    cursor = e.offset;
    if (e.branch == kRunEnd) {
      encoder::define_labels(state, *e.statement, true, sink);
      continue;
    }
    const Branch& b = w.branches[e.branch];
    const AsmStatement& s = *e.statement;
    ExprContext ctx = instruction_context(state, true);
    if (ctx.local_branch_relocs) return false;
    EncodeEnv env{ctx, state.sections, state.symbols, settings, sink, file};
    const auto here = static_cast<std::uint32_t>(text.bytes.size());
    if (here + run.start != starts[b.item]) return false;
    if (!m68000::encode_plain_branch(b.cc, s.operands[0], s.span_start, s.span_end, env))
      return false;
    const std::uint32_t item = w.label_items[b.target];
    const std::int64_t displacement =
        static_cast<std::int64_t>(starts[item]) - (std::int64_t{starts[b.item]} + 2);
    if (!wrote_branch(text, here, sizes[b.item], b.cc, displacement)) return false;
    cursor += tape.items[b.item].recorded_size;
  }
  text.bytes.insert(text.bytes.end(), first.begin() + cursor, first.end());
  return text.bytes.size() + run.start == at;
}

}  // namespace

bool assemble(PassState& state, AsmDiagnosticSink& sink) {
  if (!enabled() || !plain::enabled() || !settings_fit(state)) return false;
  const SectionSet sections = state.sections;
  const SymbolTable symbols = state.symbols;
  const std::string scope = state.scope;
  AsmDiagnosticSink scratch = sink;
  const std::size_t records = scratch.records.size();

  bool done = false;
  {
    // The probe pass's start: with no sections, statements or listing to
    // reset yet, the final pass's start is the same.
    start_pass(state, true);
    Walk w(state, scratch);
    w.l_prefix = gnu_local_labels(state.settings);
    ExprContext ctx = instruction_context(state, true);
    const EncodeSettings settings = encode_settings(state);
    w.forward_short = ctx.flag(encode_flag::kForwardShort);
    w.word_only = settings.dialect == kDialectGas || !ctx.has(switch_bit::kBranchShort);
    EncodeEnv env{ctx,      state.sections, state.symbols,
                  settings, scratch,        state.inputs.current_file_name};
    done = w.run(env) && scratch.records.size() == records && !scratch.has_errors &&
           finish(w, scratch) && scratch.records.size() == records && !scratch.has_errors;
  }
  if (!done) {
    state.sections = sections;
    state.symbols = symbols;
    state.scope = scope;
    state.relax_plan.reset();
    return false;
  }
  g_taken.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void set_enabled(bool on) {
  g_enabled.store(on, std::memory_order_relaxed);
}
bool enabled() {
  return g_enabled.load(std::memory_order_relaxed);
}
std::uint64_t units_taken() {
  return g_taken.load(std::memory_order_relaxed);
}

}  // namespace asm_core::straight
