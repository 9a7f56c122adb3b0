// The straight road. A unit of labels, plain instructions and unsized
// branches to its own labels, in the text section only, has no question
// for the rounds: nothing in it depends on a value defined further down
// except the size of its branches. So one walk writes the instructions
// (each branch as room for its first form) and records a tape of code
// stretches and branches; the relaxation the layout uses picks the
// branches' forms; the code moves up behind the grown branches, which are
// written with their final displacements; and the labels are defined and
// the branch targets referenced as the probe pass and the final pass
// would have left them.
//
// The road takes only what it knows the rounds would assemble without a
// word: a statement of another kind, an instruction the plain encoder
// declines, a branch to a name that is not a label of the unit, a
// duplicate label or anything that would be reported abandons the road,
// and the unit goes the general way from the state it came in with.
#include "asm-core/straight_road.hpp"

#include <atomic>
#include <cstring>
#include <deque>

#include "asm-core/directives.hpp"
#include "asm-core/encoder.hpp"
#include "asm-core/layout.hpp"
#include "asm-core/pass_state.hpp"
#include "asm-core/relax.hpp"
#include "asm-core/tape.hpp"

namespace asm_core::straight {
namespace {

using encoder::dialect_pass_flags_for;
using encoder::encode_settings;
using encoder::execute_directive;
using encoder::instruction_context;
using encoder::PassState;
using encoder::start_pass;

std::atomic<bool> g_enabled{true};
std::atomic<std::uint64_t> g_taken{0};

namespace ok = operand_kind;

struct Label {
  std::string_view name;   // as the symbol table keeps it
  std::uint32_t item = 0;  // the first tape item at or after it
  std::uint32_t start = 0, end = 0;
  bool main = false;  // the statement's own label, not one of its extra ones
  bool local = false;
  bool global = false;  // written as exported
};

struct Branch {
  std::string_view target_name;
  std::uint32_t item = 0;    // its tape item
  std::uint32_t target = 0;  // the label it goes to
  std::uint32_t offset = 0;  // where the first walk left room for it
  std::uint32_t room = 0;    // the size of its first form
  std::uint32_t form = 0;    // the form it takes
  std::uint8_t cc = 0;
  bool open = false;  // relaxation picks its form
};

using LabelMap = boost::unordered_flat_map<std::string_view, std::uint32_t, NameHash, NameEq>;

// The road's records of a unit. Their storage stays with the thread from
// one unit to the next, emptied, so a unit after the first grows none of
// them again; above kKeptRecordBytes it goes back to the allocator.
struct Records {
  std::vector<Label> labels;
  std::vector<Branch> branches;
  LabelMap by_name;
  // Per tape item: the ends of its code with every branch at its first
  // form and at its widest, its relaxed size and its final start.
  std::vector<std::uint32_t> low, high, sizes, starts;

  std::size_t bytes() const {
    return labels.capacity() * sizeof(Label) + branches.capacity() * sizeof(Branch) +
           by_name.bucket_count() * (sizeof(LabelMap::value_type) + 1) +
           (low.capacity() + high.capacity() + sizes.capacity() + starts.capacity()) *
               sizeof(std::uint32_t);
  }
  void clear() {
    labels.clear();
    branches.clear();
    by_name.clear();
    low.clear();
    high.clear();
    sizes.clear();
    starts.clear();
  }
};

constexpr std::size_t kKeptRecordBytes = std::size_t{64} << 20;

Records& spare_records() {
  thread_local Records spare;
  return spare;
}

// The thread's kept records, empty; the spare is left empty meanwhile.
Records take_records() {
  Records out = std::move(spare_records());
  spare_records() = Records();
  out.clear();
  return out;
}

void keep_records(Records&& r) {
  if (r.bytes() > kKeptRecordBytes) return;
  r.clear();
  spare_records() = std::move(r);
}

// The unit as the first walk leaves it.
struct Walk {
  PassState& state;
  AsmDiagnosticSink& sink;
  std::shared_ptr<LayoutTape> tape = tape::make_tape();
  Records records = take_records();
  std::vector<Label>& labels = records.labels;
  std::vector<Branch>& branches = records.branches;
  LabelMap& by_name = records.by_name;
  std::deque<std::string> local_names;  // the qualified names of local labels and targets
  std::string_view scope;
  std::uint32_t chunk_start = 0;
  bool l_prefix = false;
  bool forward_short = false;
  bool word_only = false;
  bool zero_ok = false;

  Walk(PassState& st, AsmDiagnosticSink& sk) : state(st), sink(sk), scope(st.scope) {}
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  ~Walk() { keep_records(std::move(records)); }

  std::uint32_t offset() const { return static_cast<std::uint32_t>(state.sections.text.size()); }

  void push_item(std::uint32_t start, std::uint32_t size, std::uint32_t fragment) {
    TapeItem it;
    it.start = start;
    it.recorded_size = it.layout_size = size;
    it.fragment = fragment;
    it.item_kind = tape_item_kind::kInstruction;
    tape->items.push_back(it);
  }

  void close_chunk() {
    const std::uint32_t at = offset();
    if (at != chunk_start) push_item(chunk_start, at - chunk_start, kNoFragment);
    chunk_start = at;
  }

  std::string_view qualified(std::string_view name) {
    symbol::qualify_local_into(scope, name, l_prefix, local_names.emplace_back());
    return local_names.back();
  }

  bool define(const LabelField& l, bool main) {
    if (!l.present() || l.name.empty()) return true;
    const std::string_view name = l.is_local ? qualified(l.name) : l.name;
    const auto index = static_cast<std::uint32_t>(labels.size());
    if (!by_name.emplace(name, index).second) return false;
    labels.push_back({name, static_cast<std::uint32_t>(tape->items.size()), l.start, l.end, main,
                      l.is_local, l.form == 1});
    if (main) {
      state.sections.touched = true;
      state.sections.emitted_since_origin = true;
      if (!l.is_local) scope = name;
    }
    return true;
  }

  bool define_labels(const AsmStatement& s) {
    if (!s.label.present() && s.extra().extra_labels.empty()) return true;
    close_chunk();
    if (!define(s.label, true)) return false;
    for (const LabelField& l : s.extra().extra_labels)
      if (!define(l, false)) return false;
    return true;
  }

  // An unsized branch other than BSR to a name: what the plain branch
  // encoder takes when the name is a label of the section.
  bool branch(const AsmStatement& s, std::uint8_t cc) {
    if (cc == 1 || s.size != 255 || s.operands.size() != 1) return false;
    const AsmOperand& op = s.operands[0];
    if ((op.kind != ok::kAbs && op.kind != ok::kAbsShort) || !op.has_address()) return false;
    const std::optional<AsmOperand::Name> target = op.address_name();
    if (!target) return false;
    const std::string_view name = target->local ? qualified(target->text) : target->text;
    const bool known = by_name.contains(name);
    const std::uint32_t lowest = word_only ? 1 : (known || forward_short) ? 0 : 1;
    close_chunk();
    const std::uint32_t size = relax::form_size(relax::kBranch68000, lowest);
    const auto item = static_cast<std::uint32_t>(tape->items.size());
    branches.push_back({name, item, 0, offset(), size, lowest, cc});
    push_item(offset(), size, kNoFragment);
    static constexpr std::uint16_t kRoom[2] = {0, 0};
    section::emit_words(state.sections, kRoom, size / 2);
    chunk_start = offset();
    return true;
  }

  bool run(EncodeEnv& env) {
    const std::vector<AsmStatement>& statements = *state.inputs.statements;
    tape->items.reserve(statements.size() / 2 + 16);
    // The parser counted the labels and the instructions that go to a name
    // alone, of which the branches are some: with room for them the lists
    // and the table never move while they fill.
    if (const ListFacts* facts = state.inputs.facts) {
      labels.reserve(facts->labels);
      by_name.reserve(facts->labels);
      branches.reserve(facts->targets);
    }
    // Word alignment before each instruction: in a section of instructions
    // only it never pads, so after its first time it changes nothing until
    // a section keyword.
    const bool auto_even = state.settings.auto_even != 0;
    bool aligned = false;
    for (const AsmStatement& s : statements) {
      switch (s.kind) {
        case stmt_kind::kLabelsOnly:
          if (!define_labels(s)) return false;
          break;
        case stmt_kind::kInstruction: {
          if (auto_even && !aligned) {
            if (!section::align_to(state.sections, 2)) return false;
            aligned = true;
          }
          if (!define_labels(s)) return false;
          std::uint8_t cc = 0;
          const std::uint8_t r = plain::encode_statement_or_branch(s, env, cc);
          if (r == 3 ? !branch(s, cc) : r != 1) return false;
          break;
        }
        case stmt_kind::kSectionKeyword:
          if (s.flag % 3 != 0 || s.label.present() || !s.extra().extra_labels.empty()) return false;
          execute_directive(state, s, true, sink);
          aligned = false;
          break;
        default:
          return false;
      }
      if (state.sections.current_is_extra || state.sections.current_standard != 0 ||
          state.sections.stage_state != 0 || (offset() & 1) != 0)
        return false;
    }
    close_chunk();
    // The branches' targets, now that every label is known.
    for (Branch& b : branches) {
      const auto it = by_name.find(b.target_name);
      if (it == by_name.end()) return false;
      b.target = it->second;
    }
    return true;
  }
};

// Settings under which the road has been shown to write what the rounds
// write; anything else goes the general way.
bool settings_fit(const PassState& state) {
  const PassSettings& st = state.settings;
  if (st.cpu > 5 || st.relax_passes || st.value_hook || st.gst_historical ||
      st.layout_switches[0] != 0 || st.layout_switches[1] != 0)
    return false;
  if (dialect_pass_flags_for(st.dialect).record_instruction_starts) return false;
  return !state.recorder && !state.opsyn_present && state.opsyn.empty() && state.defines.empty() &&
         !state.listing_cpus && state.alias_names.empty() && state.symbols.entries.empty() &&
         state.symbols.order.empty() && !state.sections.touched &&
         state.sections.text.bytes.empty() && !state.relax_plan;
}

// The words of a branch in its form, as the branch encoder writes them in
// the final pass; false for a displacement the form cannot hold (the
// encoder would report it).
bool branch_words(std::uint8_t cc, std::uint32_t form, std::int64_t d, const Walk& w,
                  std::uint8_t* out) {
  if (form == 0) {
    // Short: a zero displacement is taken only where it turns into NOP.
    if (d == 0) {
      if (!w.zero_ok) return false;
      out[0] = 0x4E, out[1] = 0x71;
      return true;
    }
    if (d < -128 || d > 127 || (d > 0 && !w.forward_short)) return false;
    out[0] = static_cast<std::uint8_t>(0x60 | cc);
    out[1] = static_cast<std::uint8_t>(d);
    return true;
  }
  if (d < -32768 || d > 32767) return false;
  out[0] = static_cast<std::uint8_t>(0x60 | cc);
  out[1] = 0;
  out[2] = static_cast<std::uint8_t>(d >> 8);
  out[3] = static_cast<std::uint8_t>(d);
  return true;
}

bool finish(Walk& w, AsmDiagnosticSink& sink) {
  PassState& state = w.state;
  LayoutTape& tape = *w.tape;
  SectionRun run;
  run.key = current_key(state.sections);
  run.start = state.sections.text.base;
  tape.runs.push_back(run);
  for (TapeItem& it : tape.items) {
    it.key = run.key;
    it.start += run.start;
  }
  // A branch whose short form holds its displacement both with every
  // branch at its first form and with every other branch at its widest is
  // short in the relaxed layout, which lies between the two; one whose
  // short form does not hold it with every branch at its first form is
  // not. Those branches keep their form; relaxation decides the others,
  // which become its candidates.
  const relax::RelaxFamily& family = relax::kBranch68000;
  const auto widest = static_cast<std::uint32_t>(family.forms.size() - 1);
  const std::size_t n = tape.items.size();
  std::vector<std::uint32_t>& low = w.records.low;
  std::vector<std::uint32_t>& high = w.records.high;
  low.assign(n + 1, 0);
  high.assign(n + 1, 0);
  for (std::size_t i = 0, k = 0; i < n; ++i) {
    std::uint32_t wide = tape.items[i].recorded_size;
    if (k < w.branches.size() && w.branches[k].item == i)
      wide = relax::form_size(family, widest), ++k;
    low[i + 1] = low[i] + tape.items[i].recorded_size;
    high[i + 1] = high[i] + wide;
  }
  // The decisions first, so that the candidates' fragments take their
  // room at once.
  std::size_t candidates = 0;
  for (Branch& b : w.branches) {
    b.open = false;
    if (b.form == widest) continue;
    const std::uint32_t t = w.labels[b.target].item;
    const std::int64_t own = t > b.item ? relax::form_size(family, widest) - b.room : 0;
    const std::int64_t at_low = std::int64_t{low[t]} - (std::int64_t{low[b.item]} + 2);
    const std::int64_t at_high = std::int64_t{high[t]} - own - (std::int64_t{high[b.item]} + 2);
    if (!relax::form_accepts(family, b.form, at_low, w.zero_ok)) {
      b.form = widest;
      tape.items[b.item].recorded_size = tape.items[b.item].layout_size =
          relax::form_size(family, widest);
    } else if (!relax::form_accepts(family, b.form, at_high, w.zero_ok)) {
      b.open = true;
      ++candidates;
    }
  }
  tape.fragments.reserve(tape.fragments.size() + candidates);
  const bool open = candidates != 0;
  for (const Branch& b : w.branches) {
    if (b.open) {
      const std::uint32_t t = w.labels[b.target].item;
      StagedFragment f;
      f.family = &family;
      f.derived_form = f.recorded_form = f.lowest_form = f.encoder_form = b.form;
      f.highest_form = widest;
      f.candidate_kind = 1;
      f.zero_displacement_ok = w.zero_ok;
      f.target_run = 0;
      f.target_item = t == n ? kRunEnd : t;
      tape.items[b.item].fragment = static_cast<std::uint32_t>(tape.fragments.size());
      tape.fragments.push_back(f);
    }
  }
  std::vector<std::uint32_t>& sizes = w.records.sizes;
  if (open) {
    relax::RelaxOutcome outcome = relax::relax_layout(tape, relax::default_pass_limit(tape));
    if (!outcome.converged) return false;
    if (outcome.sizes.size() == n)
      sizes.assign(outcome.sizes.begin(), outcome.sizes.end());
    else
      sizes = tape::item_sizes(tape, outcome.forms);
    for (Branch& b : w.branches)
      if (tape.items[b.item].is_candidate()) b.form = outcome.forms[b.item];
  } else {
    sizes.resize(n);
    for (std::size_t i = 0; i < n; ++i) sizes[i] = tape.items[i].recorded_size;
  }
  // Where each item starts once the branches took their forms.
  std::vector<std::uint32_t>& starts = w.records.starts;
  starts.assign(tape.items.size() + 1, 0);
  std::uint64_t at = run.start;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    starts[i] = static_cast<std::uint32_t>(at);
    at += sizes[i];
  }
  if (at > kSectionLimit) return false;
  starts[sizes.size()] = static_cast<std::uint32_t>(at);

  // The code moves up behind the branches, from the last one back, and
  // each branch is written in its form.
  std::vector<std::uint8_t>& bytes = state.sections.text.bytes;
  std::size_t old_end = bytes.size();
  bytes.resize(at - run.start);
  for (std::size_t k = w.branches.size(); k-- > 0;) {
    const Branch& b = w.branches[k];
    const std::uint32_t final_at = starts[b.item] - run.start;
    const std::size_t from = b.offset + b.room, to = final_at + sizes[b.item];
    std::memmove(bytes.data() + to, bytes.data() + from, old_end - from);
    const std::int64_t d = static_cast<std::int64_t>(starts[w.labels[b.target].item]) -
                           (std::int64_t{starts[b.item]} + 2);
    if (!branch_words(b.cc, b.form, d, w, bytes.data() + final_at)) return false;
    old_end = b.offset;
  }

  // The final pass: its start, then the labels at their final places and
  // the branch targets referenced. Every label exists before the first
  // reference, as the probe pass leaves them to the final pass.
  state.symbols.undefined_as_external = true;
  SectionSet kept = std::move(state.sections);
  start_pass(state, true);
  state.sections = std::move(kept);
  const std::string& file = state.inputs.current_file_name;
  std::string_view scope;
  // Room for every label at once, so that the table never grows on the way.
  state.symbols.entries.reserve(state.symbols.entries.size() + w.labels.size());
  state.symbols.order.reserve(state.symbols.order.size() + w.labels.size());
  for (const Label& l : w.labels) {
    // A name the pass start defined is a redefinition the rounds report.
    if (symbol::lookup(state.symbols, l.name)) return false;
    SymbolEntry& entry =
        symbol::define_checked(state.symbols, l.name, static_cast<std::int32_t>(starts[l.item]),
                               SymbolSection::text(), 0, l.start, l.end, sink, file, true, false);
    entry.label = true;
    if (l.global) entry.global = true;
    if (l.main && !l.local) scope = l.name;
  }
  for (const Branch& b : w.branches) symbol::reference(state.symbols, b.target_name);
  state.scope = scope;
  return true;
}

// Whether the unit's first statements are of the kinds the road takes: a
// unit that is not is left before anything is set up.
bool starts_plain(const std::vector<AsmStatement>& statements) {
  const std::size_t n = std::min<std::size_t>(statements.size(), 64);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t k = statements[i].kind;
    if (k != stmt_kind::kLabelsOnly && k != stmt_kind::kInstruction &&
        k != stmt_kind::kSectionKeyword)
      return false;
  }
  return true;
}

}  // namespace

bool assemble(PassState& state, AsmDiagnosticSink& sink) {
  if (!enabled() || !plain::enabled() || !settings_fit(state) ||
      !starts_plain(*state.inputs.statements))
    return false;
  const SectionSet sections = state.sections;
  const SymbolTable symbols = state.symbols;
  const std::string scope = state.scope;
  // The road reports nothing: a report of its own sink sends the unit
  // the general way, which makes it again.
  AsmDiagnosticSink scratch = error::new_sink(sink.policy);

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
    w.zero_ok = ctx.has(switch_bit::kZeroBranchToNop);
    EncodeEnv env{ctx,      state.sections, state.symbols,
                  settings, scratch,        state.inputs.current_file_name};
    const auto quiet = [&] {
      return scratch.records.empty() && !scratch.has_errors && scratch.suppressed == 0;
    };
    done = !ctx.local_branch_relocs && !state.symbols.weak_declared && w.run(env) && quiet() &&
           finish(w, scratch) && quiet();
  }
  if (!done) {
    state.sections = sections;
    state.symbols = symbols;
    state.scope = scope;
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
