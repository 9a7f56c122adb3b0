// The pass state: building a fresh one, one pass over the top-level
// statements, the round reset and the carry-over into the next round, and
// the equality of decision traces.
//
// The one idea: a round never patches the previous round's results. It
// starts from nothing but the symbol values the last pass of the previous
// round defined, so pass 2 of the final round reproduces exactly what its
// probe pass decided, and two rounds that decide the same things produce
// the same bytes.
#include "asm-core/pass_state.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "asm-core/ast.hpp"
#include "asm-core/directives.hpp"
#include "asm-core/elf.hpp"
#include "asm-core/includes.hpp"
#include "asm-core/layout.hpp"
#include "asm-core/listing.hpp"
#include "asm-core/recorder.hpp"
#include "asm-core/source.hpp"

namespace asm_core::encoder {
namespace {

bool upper_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

void collect_equr(const std::vector<AsmStatement>& list, const ListFacts* facts,
                  AliasNameList& out) {
  // Iterative over nesting: a source chooses the depth of its blocks.
  std::vector<const std::vector<AsmStatement>*> work;
  auto visit = [&](const AsmStatement& s) {
    if (s.kind == stmt_kind::kEqur) {
      std::string_view name = !s.name().empty()     ? s.name()
                              : s.label.present() ? s.label.name
                                                  : std::string_view{};
      if (!name.empty() && std::none_of(out.begin(), out.end(), [&](const std::string& n) {
            return upper_equal(n, name);
          })) {
        out.emplace_back(name);
      }
    }
    if (!s.extra().body.empty()) work.push_back(&s.extra().body);
    if (!s.extra().else_body.empty()) work.push_back(&s.extra().else_body);
    return false;
  };
  ast::any_acted_on(list, facts, visit);
  while (!work.empty()) {
    const auto* l = work.back();
    work.pop_back();
    for (const auto& s : *l) visit(s);
  }
}

std::string directory_of(std::string_view file) {
  const auto cut = file.find_last_of("/\\");
  if (cut == std::string_view::npos) return ".";
  if (cut == 0) return std::string(file.substr(0, 1));
  return std::string(file.substr(0, cut));
}

bool defines_g2(Dialect d, std::int32_t& value) {
  if (d == Dialect::Devpac2) {
    value = 42;
    return true;
  }
  if (d == Dialect::Devpac3 || d == Dialect::Brainstorm) {
    value = 43;
    return true;
  }
  return false;
}

}  // namespace

bool operator==(const TraceSection& a, const TraceSection& b) {
  if (a.section.kind != b.section.kind) return false;
  if (a.section.kind == SymbolSection::Extra) return a.section.index == b.section.index;
  if (a.section.kind == SymbolSection::External) return a.section.aux == b.section.aux;
  return true;
}

bool trace_entries_equal(const TraceEntry& a, const TraceEntry& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b);
        if constexpr (std::is_same_v<T, TraceDefinition>) {
          return x.value == y.value && x.flag == y.flag && x.section == y.section &&
                 x.attribute == y.attribute;
        } else if constexpr (std::is_same_v<T, TraceCondition>) {
          return x.start == y.start && x.end == y.end && x.outcome == y.outcome;
        } else if constexpr (std::is_same_v<T, TracePosition>) {
          return x.location == y.location;
        } else if constexpr (std::is_same_v<T, TraceCounter>) {
          return x.count == y.count;
        } else if constexpr (std::is_same_v<T, TraceSubstitution>) {
          return x.found == y.found && (!x.found || x.value == y.value);
        } else if constexpr (std::is_same_v<T, TraceSectionEntry>) {
          return x.section == y.section;
        } else {
          return x.start == y.start;
        }
      },
      a);
}

bool traces_equal(const DecisionTrace& a, const DecisionTrace& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!trace_entries_equal(a[i], b[i])) return false;
  }
  return true;
}

bool ContextLess::operator()(const ContextStack& a, const ContextStack& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](const ExpansionFrame& x, const ExpansionFrame& y) {
                                        return std::tie(x.iteration, x.start, x.end, x.flag) <
                                               std::tie(y.iteration, y.start, y.end, y.flag);
                                      });
}

AliasNameList collect_equr_names(const std::vector<AsmStatement>& statements,
                                 const ListFacts* facts) {
  AliasNameList out;
  collect_equr(statements, facts, out);
  return out;
}

PassState new_pass_state(fs::FileSystem* fs, const std::vector<AsmStatement>& statements,
                         std::string_view whole_text, std::string_view current_text,
                         std::string_view file_name, const PassSettings& settings,
                         std::vector<std::string> include_dirs, std::optional<bool> opsyn_present,
                         const ListFacts* facts) {
  PassState s;
  if (facts && facts->describes(statements)) s.inputs.facts = facts;
  s.alias_names = collect_equr_names(statements, s.inputs.facts);
  if (!file_name.empty()) {
    const std::string dir = directory_of(file_name);
    const bool listed =
        std::any_of(include_dirs.begin(), include_dirs.end(),
                    [&](const std::string& d) { return includes::paths_equal(d, dir); });
    if (!listed) include_dirs.push_back(dir);
  }
  for (const auto& d : include_dirs) s.include_dirs.emplace_back(d, 0);
  s.base_include_dirs = s.include_dirs;
  s.include_dirs_working = std::move(include_dirs);
  s.inputs.fs = fs;
  s.inputs.statements = &statements;
  s.inputs.whole_text = whole_text;
  s.inputs.current_text = current_text;
  s.inputs.entry_file_name = std::string(file_name);
  s.inputs.current_file_name = std::string(file_name);
  s.settings = settings;
  s.initial_settings = settings;
  s.opsyn_present =
      opsyn_present ? *opsyn_present : ast::list_contains_opsyn(statements, s.inputs.facts);
  return s;
}

void seed_include_once(PassState& state, std::optional<PathSet> once) {
  if (!once) {
    state.main_once_initial = state.main_once_working = false;
    state.once_initial.reset();
    state.once_working.reset();
    return;
  }
  const std::string main = lib::normalize_path(state.inputs.entry_file_name);
  state.main_once_initial = state.main_once_working = once->contains(main);
  state.once_working = *once;
  state.once_initial = std::move(once);
}

void select_cycle_cpus(PassState& state, const std::vector<std::uint8_t>& cpus) {
  state.listing_cpus = cpus.empty() ? std::vector<std::uint8_t>{state.settings.cpu} : cpus;
}

void flush_host_hooks(PassState& state) {
  std::vector<HookCall> queue = std::move(state.hook_calls);
  state.hook_calls.clear();
  for (auto& call : queue) {
    if (auto* c = std::get_if<HookCycles>(&call)) {
      if (state.settings.value_hook) state.settings.value_hook(c->address, c->cycles);
    } else if (auto* t = std::get_if<HookText>(&call)) {
      if (state.settings.text_hook) {
        state.settings.text_hook(0, static_cast<std::uint32_t>(t->bytes.size()), t->bytes);
      }
    }
  }
}

namespace {

// Above this a journal's storage is given back to the allocator, not kept.
constexpr std::size_t kKeptJournalBytes = std::size_t{64} << 20;

std::vector<PendingDefinition>& spare_journal() {
  thread_local std::vector<PendingDefinition> spare;
  return spare;
}

// An empty journal's storage is kept for the thread's next probe pass.
void recycle_journal(std::vector<PendingDefinition>& journal) {
  std::vector<PendingDefinition>& spare = spare_journal();
  if (!journal.empty() || journal.capacity() <= spare.capacity() ||
      journal.capacity() * sizeof(PendingDefinition) > kKeptJournalBytes)
    return;
  spare = std::exchange(journal, {});
}

// Room enough, past the text's own bytes, for the rest of an ELF object
// as the probe pass left the sections and symbols, so that the object is
// built in the text's storage. Only a large text takes it: a list of that
// size has pages of its own, and its room never written costs no memory,
// while a small one would take room among pages already in use.
constexpr std::uint32_t kTextBuiltInPlace = std::uint32_t{1} << 20;

// Beyond the table's names: the section names and the names only
// relocations know.
constexpr std::size_t kObjectNameMargin = 4096;

std::size_t object_room_past_text(const PassState& state,
                                  const std::vector<std::uint32_t>& sizes) {
  if (sizes[0] < kTextBuiltInPlace) return 0;
  const SectionSet& set = state.sections;
  elf::ObjectShape shape;
  shape.named_sections = set.extras.size();
  shape.named_rela_sections = set.extras.size();
  for (std::size_t i = 1; i < sizes.size(); ++i) shape.other_bytes += sizes[i];
  shape.relocs = set.text.relocs.size() + set.data.relocs.size();
  for (const NamedSection& x : set.extras) shape.relocs += x.section.relocs.size();
  shape.symbols = 4 + set.extras.size() + state.symbols.entries.size();
  shape.string_bytes = kObjectNameMargin;
  for (const auto& [name, entry] : state.symbols.entries) shape.string_bytes += name.size() + 1;
  return elf::file_bytes_past_text(shape);
}

}  // namespace

void start_pass(PassState& state, bool layout) {
  state.expansion_stack.clear();
  state.condition_marks.clear();
  state.aliases.clear();
  state.trace_recording = false;
  state.top_level_counter = 0;
  state.local_counter = 0;
  state.setstr_in_pass = false;
  state.once_working = state.once_initial;
  state.main_once_working = state.main_once_initial;
  if (layout) {
    // The probe pass's journal has been taken in by now.
    recycle_journal(state.pending);
    // The layout's sections start empty but keep the probe pass's storage,
    // and the text and data bytes take room for the sizes the layout
    // converged on (when the replay took the probe's bytes away), so that
    // they never move while they grow again. The text takes room for the
    // rest of the object beyond, so that the object is written in place.
    const std::vector<std::uint32_t>& sizes = state.converged_section_sizes;
    const std::size_t past_text = sizes.size() >= 2 ? object_room_past_text(state, sizes) : 0;
    section::reset_for_next_pass(state.sections);
    if (sizes.size() >= 2) {
      state.sections.text.bytes.reserve(std::size_t{std::min(sizes[0], kSectionLimit)} +
                                        past_text);
      state.sections.data.bytes.reserve(std::min(sizes[1], kSectionLimit));
    }
    state.line_rows.clear();
    reset_listing_lines(state);
  }
  symbol::begin_pass(state.symbols);
  state.include_limit_reached = false;
  std::int32_t g2 = 0;
  if (defines_g2(state.settings.dialect, g2)) {
    symbol::define_symbol(state.symbols, "__G2", g2, SymbolSection::absolute(), 0, 0);
  }
  for (const auto& [name, value] : state.defines) {
    symbol::define_symbol(state.symbols, name, static_cast<std::int32_t>(value),
                          SymbolSection::absolute(), 0, 0);
  }
  if (!layout) {
    // One item per top-level statement at least: reserving spares moving
    // the tape while it grows.
    LayoutTape& tape = tape_of(state);
    tape.items.reserve(state.inputs.statements->size() + 16);
    // Most relaxation candidates are the instructions of one name operand
    // the parser counted: taking room for those at once spares the tape's
    // large descriptors the copies and the room left behind as the list
    // doubles, which stays in use for the rest of the run.
    if (state.inputs.facts) tape.fragments.reserve(state.inputs.facts->targets + 16);
    // The journal takes an entry per label: reserving for the top-level
    // ones spares moving it while it grows.
    std::size_t labels = 0;
    if (state.inputs.facts) {
      labels = state.inputs.facts->labels;
    } else {
      for (const AsmStatement& s : *state.inputs.statements) labels += ast::label_count(s);
    }
    if (state.pending.empty() && spare_journal().capacity() > state.pending.capacity())
      std::swap(state.pending, spare_journal());
    state.pending.reserve(state.pending.size() + labels);
  }
  state.expansion_total = 0;
  state.expansion_latch = false;
  state.repeat_statements = 0;
  // Counted expansions must number alike in every pass of a round.
  state.macros.invocation_counter = 0;
}

StatementFiles::StatementFiles(PassState& state)
    : state_(state),
      whole_(state.inputs.current_text.data() == state.inputs.whole_text.data()),
      outer_(state.inputs.current_file_name) {}

StatementFiles::~StatementFiles() {
  state_.inputs.current_file_name = outer_;
}

void StatementFiles::enter_file(const AsmStatement& statement, bool kept) {
  const std::string* name = &outer_;
  const SourceMap* table = state_.line_table;
  in_segment_ = false;
  if (whole_ && statement.span_start < statement.span_end && table && !table->segments.empty()) {
    in_segment_ = true;
    const std::vector<SourceSegment>& s = table->segments;
    const std::uint32_t offset = statement.span_start;
    if (table != map_ || offset < low_ || offset >= high_) {
      map_ = table;
      const auto it = std::upper_bound(
          s.begin(), s.end(), offset,
          [](std::uint32_t off, const SourceSegment& seg) { return off < seg.start; });
      const auto n = static_cast<std::size_t>(it - s.begin());
      segment_ = n == 0 ? 0 : n - 1;
      low_ = n == 0 ? 0 : s[segment_].start;
      high_ = n < s.size() ? s[n].start : 0xFFFFFFFFu;
    }
    if (!s[segment_].file.empty()) name = &s[segment_].file;
  }
  // Nothing changed the name made current for the last statement.
  if (kept && name == named_) return;
  named_ = name;
  if (state_.inputs.current_file_name != *name) state_.inputs.current_file_name = *name;
}

void run_pass(PassState& state, bool layout, AsmDiagnosticSink& sink) {
  start_pass(state, layout);
  StatementFiles files(state);
  if (layout) {
    for (const AsmStatement& statement : *state.inputs.statements) {
      files.enter(statement);
      dispatch_statement(state, statement, layout, sink);
    }
    return;
  }
  // The probe pass leaves notes on what each statement did, which let
  // pass 2 reuse the bytes of instructions that cannot encode otherwise.
  ProbeNotes notes(state, sink);
  const bool memos = !state_memos_blocked(state.settings);
  const AsmStatement* previous = nullptr;
  for (const AsmStatement& statement : *state.inputs.statements) {
    files.enter(statement, memos && previous && state.last_plain == previous);
    notes.open(statement);
    dispatch_statement(state, statement, layout, sink);
    notes.close();
    previous = &statement;
  }
}

void reset_round(PassState& state) {
  state.probe_trace.clear();
  state.layout_trace.clear();
  state.context_set.clear();
  state.deferred_definition = false;
  state.expansion_history.clear();
  state.goto_records.clear();
  state.loop_check = false;
  state.rerun = false;
  state.hook_calls.clear();
  state.tape.reset();
  state.opsyn.clear();
  state.string_vars_used = false;
}

PassState next_round_state(PassState& old, SymbolTable symbols) {
  PassState next =
      new_pass_state(old.inputs.fs, *old.inputs.statements, old.inputs.whole_text,
                     old.inputs.whole_text, old.inputs.entry_file_name, old.initial_settings,
                     old.include_dirs_working, old.opsyn_present, old.inputs.facts);
  next.symbols = std::move(symbols);
  next.symbols.setstr_state = old.symbols.setstr_state;
  next.shared_state = old.shared_state;
  next.shared_state_poisoned = old.shared_state_poisoned;
  next.once_initial = old.once_initial;
  next.once_working = old.once_initial;
  next.main_once_initial = next.main_once_working = old.main_once_initial;
  next.load_pairs = old.load_pairs;
  next.converged_numeric_labels = old.converged_numeric_labels;
  next.relax_plan = std::move(old.relax_plan);
  next.defines = std::move(old.defines);
  next.recorder = std::move(old.recorder);
  if (next.recorder) reset_recorder_round(*next.recorder);
  next.probe_slot = std::move(old.probe_slot);
  next.listing = std::move(old.listing);
  next.listing_cpus = std::move(old.listing_cpus);
  next.line_table = old.line_table;
  next.path_aliases = old.path_aliases;
  next.dependencies = std::move(old.dependencies);
  next.run_expansion_total = old.run_expansion_total;
  return next;
}

// The state a probe assembles its statement in: a pass state of no
// statements for the file, with the caller's settings and hooks that say
// nothing. Building and tearing one down costs more than the statement
// does, so each assembly keeps one in its pass state and puts back after
// every probe what the statement handler changed in it (the sections; with
// no statements, no aliases, OPSYN synonyms or macros it changes nothing
// else).
struct ProbeSlot {
  std::optional<PassState> state;
  std::string file_name;  // the file the state's include directories were made for
  bool busy = false;
};

namespace {

void quiet_settings(PassSettings& settings, const PassSettings& from) {
  settings = from;
  settings.text_hook = [](std::uint32_t, std::uint32_t, std::string_view) {};
  settings.value_hook = [](std::uint32_t, std::uint32_t) {};
}

const std::vector<AsmStatement> kNoStatements;

// The mnemonic-field directives, and FAIL and ERROR, are not taken as
// instructions: a macro of such a name is called instead.
bool never_an_instruction(const AsmStatement& statement) {
  if (upper_equal(statement.mnemonic, "VSYNC") || is_mnemonic_field_directive(statement.mnemonic)) return true;
  for (std::string_view w : statement_kind_info(StatementKind::Fail).directives) {
    if (upper_equal(statement.mnemonic, w)) return true;
  }
  return false;
}

// The probe in a state of its own, made for it.
bool probe_in_scratch(fs::FileSystem* fs, std::string_view text, std::string_view file_name,
                      const PassSettings& settings, const AsmStatement& statement) {
  AsmDiagnosticSink sink = new_default_sink();
  PassSettings quiet;
  quiet_settings(quiet, settings);
  PassState scratch = new_pass_state(fs, kNoStatements, text, text, file_name, quiet, {});
  return handle_instruction_statement(scratch, statement, false, sink);
}

// The probe in the slot's state, made or brought up to date for it.
bool probe_in_slot(ProbeSlot& slot, fs::FileSystem* fs, std::string_view text, std::string_view file_name,
                   const PassSettings& settings, const AsmStatement& statement) {
  // A probe inside a probe gets a state of its own.
  if (slot.busy) return probe_in_scratch(fs, text, file_name, settings, statement);
  AsmDiagnosticSink sink = new_default_sink();
  if (!slot.state || slot.file_name != file_name) {
    PassSettings quiet;
    quiet_settings(quiet, settings);
    slot.state.emplace(new_pass_state(fs, kNoStatements, text, text, file_name, quiet, {}));
    slot.file_name = std::string(file_name);
  } else {
    PassState& s = *slot.state;
    s.inputs.fs = fs;
    s.inputs.whole_text = text;
    s.inputs.current_text = text;
    quiet_settings(s.settings, settings);
    s.initial_settings = s.settings;
  }
  struct Release {
    ProbeSlot& slot;
    ~Release() {
      slot.state->sections = SectionSet{};
      slot.state->hook_calls.clear();
      slot.busy = false;
    }
  } release{slot};
  slot.busy = true;
  return handle_instruction_statement(*slot.state, statement, false, sink);
}

}  // namespace

bool probe_instruction(fs::FileSystem* fs, std::string_view text, std::string_view file_name,
                       const PassSettings& settings, const AsmStatement& statement) {
  if (never_an_instruction(statement)) return false;
  return probe_in_scratch(fs, text, file_name, settings, statement);
}

bool probe_instruction_in_state(PassState& state, const AsmStatement& statement) {
  if (never_an_instruction(statement)) return false;
  if (!state.probe_slot) state.probe_slot = std::make_shared<ProbeSlot>();
  return probe_in_slot(*state.probe_slot, state.inputs.fs, state.inputs.current_text,
                       state.inputs.current_file_name, state.settings, statement);
}

bool probe_macro_named_instruction(PassState& state, const AsmStatement& statement) {
  if (!state.macros.is_macro_name(statement.mnemonic)) return false;
  return !probe_instruction_in_state(state, statement);
}

}  // namespace asm_core::encoder
