// The state of the passes over one source: everything a pass reads and
// changes, the two decision traces whose equality makes a round final, the
// queue of host calls, the journal of definitions the replay evaluates
// again, and the operations that build a state, run one pass and carry a
// round's results into the next round.
//
// A PassState lives for one round. The pass driver builds a fresh one per
// round from the inputs and the initial settings, and carries over only
// the symbols the last pass defined plus the few members marked "carried"
// below; everything else a round rebuilds.
#pragma once

#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "asm-core/diagnostic.hpp"
#include "asm-core/dialect.hpp"
#include "asm-core/expr.hpp"
#include "asm-core/includes.hpp"
#include "asm-core/macro.hpp"
#include "asm-core/options.hpp"
#include "asm-core/section.hpp"
#include "asm-core/stages.hpp"
#include "asm-core/statement.hpp"
#include "asm-core/strlit.hpp"
#include "asm-core/symbol.hpp"

namespace fs {
class FileSystem;
}

namespace asm_core {

// Records owned by the layout code (tape, listing, conditional recorder,
// relaxation plan). The state holds them by shared pointer so that this
// header needs only their names; each is absent until its owner makes it.
struct LayoutTape;
struct ListingRecord;
struct ConditionalRecorder;
struct RelaxPlan;

namespace encoder {

// ---------------------------------------------------------------------------
// Decision traces.

// A section key as a trace compares it: none (absolute), text, data, bss,
// an extra section (compared with its index), an external-kind word
// (compared with its 32-bit word).
struct TraceSection {
  SymbolSection section = SymbolSection::absolute();
  friend bool operator==(const TraceSection& a, const TraceSection& b);
};

struct TraceDefinition {
  std::optional<std::int32_t> attribute;
  TraceSection section;
  std::uint32_t value = 0;
  std::uint8_t flag = 0;
};
struct TraceCondition {
  std::uint32_t start = 0, end = 0;
  std::uint8_t outcome = 0;
};
struct TracePosition {
  std::uint32_t location = 0;
};
struct TraceCounter {
  std::uint32_t count = 0;
};
struct TraceSubstitution {
  bool found = false;
  std::uint32_t value = 0;
};
struct TraceSectionEntry {
  TraceSection section;
};
struct TraceOffset {
  std::uint32_t start = 0;
};

// The seven variants, in this order.
using TraceEntry = std::variant<TraceDefinition, TraceCondition, TracePosition, TraceCounter,
                                TraceSubstitution, TraceSectionEntry, TraceOffset>;
using DecisionTrace = std::vector<TraceEntry>;

bool trace_entries_equal(const TraceEntry& a, const TraceEntry& b);
bool traces_equal(const DecisionTrace& a, const DecisionTrace& b);

// ---------------------------------------------------------------------------
// Host calls queued in the probe pass, delivered once after the final round.

struct HookText {
  std::string bytes;
};
struct HookCycles {
  std::uint32_t address = 0;
  std::uint32_t cycles = 0;
};
using HookCall = std::variant<HookText, HookCycles>;

// ---------------------------------------------------------------------------
// Small records of the state.

// One row of the line-number program, filled by LOC.
struct LineRow {
  std::int32_t offset = 0;
  std::uint32_t file = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint8_t section = 0;  // 0 text, 1 data, 2 bss
};

// One open expansion (macro call, REPT, IRP, IF, INCLUDE ...).
struct ExpansionFrame {
  std::uint64_t iteration = 0;
  std::uint32_t start = 0, end = 0;
  std::uint8_t flag = 0;
  std::uint64_t children = 0;
  // Context stacks compare without the child counter.
  friend bool operator==(const ExpansionFrame& a, const ExpansionFrame& b) {
    return a.iteration == b.iteration && a.start == b.start && a.end == b.end && a.flag == b.flag;
  }
};
using ContextStack = std::vector<ExpansionFrame>;
// Orders context stacks by (iteration, span, flag) of each frame.
struct ContextLess {
  bool operator()(const ContextStack& a, const ContextStack& b) const;
};

struct GotoRecord {
  ContextStack context;
  std::uint64_t first = 0, last = 0;
};
// A context stack with the outcome its innermost branch or iteration had
// in the probe pass (1: the branch was taken, the iteration ran).
using ContextMark = std::pair<ContextStack, std::uint8_t>;

// A register alias made by EQUR in this pass (0-7 Dn, 8-15 An).
struct RegisterAlias {
  std::string name;
  std::uint8_t reg = 0;
};
using RegisterAliasTable = std::vector<RegisterAlias>;
// Every name an EQUR statement declares anywhere in the source.
using AliasNameList = std::vector<std::string>;
// OPSYN synonyms: upper-cased new name to the mnemonic it stands for.
using OpsynTable = NameMap<std::string>;
// Macro name to the file that defined it.
using MacroFileMap = NameMap<std::string>;

// File sizes asked by the file-size operator and file operands; a failed
// query is absent.
using FileSizeCache = boost::unordered_flat_map<std::string, std::uint64_t>;

// A record of every section change of the probe pass.
struct SectionSwitch {
  std::uint8_t kind = 0;  // 0 text, 1 data, 2 bss, 3 named
  std::uint32_t index = 0;
  std::uint32_t location = 0;
  std::uint32_t tape_length = 0;
};

// PUSHSECTION and PUSHCPU stacks.
struct SavedSection {
  bool is_extra = false;
  std::uint64_t extra = 0;
  std::uint8_t standard = 0;
};
struct SavedCpu {
  std::uint8_t cpu = 0;
  std::uint8_t fpu = 0;
  std::array<std::uint8_t, 6> coldfire_core{};
};

// ---------------------------------------------------------------------------
// Deferred definitions.

struct StringCapture {
  std::uint32_t start = 0, end = 0;
  std::optional<StringValue> value;  // none: the variable did not exist
};
struct ReferencedAnswer {
  std::uint32_t start = 0, end = 0;
  bool answer = false;
};

// Enough of the state at a definition for the replay to evaluate it later
// as if it stood at its place in the source.
struct DefinitionSite {
  bool run_found = false;
  std::uint32_t run_index = 0;
  std::string scope;
  std::string file_name;
  std::vector<ReferenceLogEntry> values;
  std::vector<StringCapture> strings;
  std::vector<ReferencedAnswer> referenced;
  std::vector<std::pair<std::string, std::uint8_t>> include_dirs;
  std::optional<std::uint32_t> fixed_location;
  std::uint16_t section_kind = 0;  // 0 text, 1 data, 2 bss, 3 extra
  std::uint16_t section_index = 0;
  std::uint64_t numeric_label_mark = 0;
  std::shared_ptr<FileSizeCache> file_sizes;
  std::uint32_t offset_value = 0;
  std::uint32_t location = 0;
  std::uint32_t tape_items = 0;
  std::uint32_t name_pool_mark = 0;
  bool in_offset = false;  // an OFFSET block was open: the location is that counter
};

struct DeferredEquate {
  DefinitionSite site;
  std::string name;
  // The value: the statement's own tree when the statement is one of the
  // run's top-level list, which outlives every journal, else a copy.
  const AsmExpr* borrowed = nullptr;
  AsmExpr owned;
  bool always_replay = false;

  const AsmExpr& value() const { return borrowed ? *borrowed : owned; }
};
// A symbol as a pass defined it; `name` is the owned name, or empty with
// `tape_label` naming an entry of the tape's label table.
struct LabelDefinition {
  std::string name;
  std::optional<std::uint32_t> tape_label;
  std::optional<SymbolInfo> entry;
  bool current_pass = false;
  bool was_undefined = false;
};
struct IncludeDirectory {
  std::string path;
  std::uint8_t flag = 0;
};
struct DeferredReservationDef {
  std::size_t index = 0;  // into PassState::deferred_reservations
  AsmExpr count;
  DefinitionSite site;
};
struct ReptCount {
  std::uint32_t start = 0, end = 0;
  AsmExpr count;
  DefinitionSite site;
  std::optional<std::int64_t> pass1_count;
  ContextStack context;
  std::vector<std::string> names;
  std::vector<ContextMark> marks;  // the branches and iterations the REPT ran in
};
struct DeferredRept {
  bool unresolved = false;
  std::uint32_t start = 0, end = 0;
  AsmExpr count;
  std::string file_name;
  std::string_view source_text;
  const std::vector<AsmStatement>* body = nullptr;  // borrowed from the statement list
  DefinitionSite site;
};

// A journal entry held out of line. Each of the kinds that carry a
// definition site is some hundreds of bytes, while most entries are labels:
// boxed, they leave an entry the size of a label's.
template <class T>
class JournalBox {
 public:
  JournalBox(T&& value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT: converts
  JournalBox(const JournalBox& o)
    requires std::copy_constructible<T>
      : p_(std::make_unique<T>(*o.p_)) {}
  JournalBox(JournalBox&&) noexcept = default;
  JournalBox& operator=(const JournalBox& o)
    requires std::copy_constructible<T>
  {
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  JournalBox& operator=(JournalBox&&) noexcept = default;

  T& get() { return *p_; }
  const T& get() const { return *p_; }

 private:
  std::unique_ptr<T> p_;
};

// The journal entry, tags 0 to 5 in this order. Read its kinds with
// journal_if, journal_get and journal_holds, which see through the boxes.
using PendingDefinition =
    std::variant<JournalBox<DeferredEquate>, LabelDefinition, IncludeDirectory,
                 JournalBox<DeferredReservationDef>, JournalBox<ReptCount>, JournalBox<DeferredRept>>;

template <class T>
struct JournalSlot {
  using type = JournalBox<T>;
};
template <>
struct JournalSlot<LabelDefinition> {
  using type = LabelDefinition;
};
template <>
struct JournalSlot<IncludeDirectory> {
  using type = IncludeDirectory;
};

template <class T>
const T* journal_if(const PendingDefinition* p) {
  using Slot = typename JournalSlot<T>::type;
  const Slot* s = std::get_if<Slot>(p);
  if constexpr (std::is_same_v<Slot, T>) {
    return s;
  } else {
    return s ? &s->get() : nullptr;
  }
}
template <class T>
T* journal_if(PendingDefinition* p) {
  return const_cast<T*>(journal_if<T>(static_cast<const PendingDefinition*>(p)));
}
template <class T>
const T& journal_get(const PendingDefinition& p) {
  using Slot = typename JournalSlot<T>::type;
  if constexpr (std::is_same_v<Slot, T>) {
    return std::get<T>(p);
  } else {
    return std::get<Slot>(p).get();
  }
}
template <class T>
T& journal_get(PendingDefinition& p) {
  return const_cast<T&>(journal_get<T>(static_cast<const PendingDefinition&>(p)));
}
template <class T>
bool journal_holds(const PendingDefinition& p) {
  return std::holds_alternative<typename JournalSlot<T>::type>(p);
}

// A REPT count for the layout driver to check after pass 2.
struct ReptCheck {
  std::optional<std::int64_t> pass1_count;
  AsmValue count;
  ContextStack context;
  std::vector<std::string> names;
  std::vector<ContextMark> marks;
  std::uint32_t start = 0, end = 0;
};

// A reservation whose count follows the layout: the layout driver resizes
// tape item `tape_item` to count x unit.
struct DeferredReservation {
  std::uint64_t state = 0;  // 0: `count` is an absolute number
  std::uint64_t count = 0;
  std::uint64_t extra = 0;
  std::uint64_t tape_item = 0;
  std::uint32_t unit = 1;
};

// ---------------------------------------------------------------------------
// The state.

struct PassInputs {
  fs::FileSystem* fs = nullptr;
  const std::vector<AsmStatement>* statements = nullptr;
  const ListFacts* facts = nullptr;  // the parser's facts of `statements`, when they describe it
  std::string_view whole_text;
  std::string_view current_text;
  std::string entry_file_name;
  std::string current_file_name;
};

struct ProbeSlot;

struct PassState {
  // Inputs and settings.
  PassInputs inputs;
  PassSettings settings;          // in force; directives change it
  PassSettings initial_settings;  // the next round is built from these

  // Symbols, macros and names.
  SymbolTable symbols;  // carried (pruned)
  MacroTable macros;
  MacroNameSet macro_names;
  MacroFileMap macro_files;
  std::string scope;           // local-label scope
  RegisterAliasTable aliases;  // pass
  AliasNameList alias_names;
  // The statement re-parsed with its aliases spelt out while it is being
  // handled, which is not repaired again.
  const AsmStatement* alias_repairing = nullptr;
  OpsynTable opsyn;                // round
  SharedStateHandle shared_state;  // carried (shared)
  std::shared_ptr<std::atomic<bool>> shared_state_poisoned =
      std::make_shared<std::atomic<bool>>(false);             // carried (shared)
  std::vector<std::pair<std::string, std::int64_t>> defines;  // carried
  NameMap<std::int64_t> rs_map;

  // Sections and layout.
  SectionSet sections;
  std::shared_ptr<LayoutTape> tape;       // round; made by the tape code
  std::uint32_t tape_length = 0;          // items on the tape, kept by the tape code
  std::uint64_t plain_statements = 0;     // probe-pass statements the short roads ran
  std::shared_ptr<RelaxPlan> relax_plan;  // carried
  // The statement the short roads ran last in the probe pass.
  const AsmStatement* last_plain = nullptr;
  std::vector<NumericLabelDef> numeric_labels;
  std::uint64_t numeric_label_start = 0;
  std::vector<NumericLabelDef> converged_numeric_labels;  // carried
  std::vector<std::uint32_t> converged_section_sizes;
  std::vector<SnapshotRecord> pass2_snapshot, converged_snapshot;
  std::vector<SectionSwitch> section_switches;
  std::vector<SavedSection> section_stack;
  std::vector<SavedCpu> cpu_stack;
  std::shared_ptr<FileSizeCache> file_sizes = std::make_shared<FileSizeCache>();

  // Includes and dependencies.
  std::vector<std::string> include_dirs_working;                   // handed to the next state
  std::vector<std::pair<std::string, std::uint8_t>> include_dirs;  // INCLUDE and INCBIN search
  std::vector<std::pair<std::string, std::uint8_t>> base_include_dirs;
  std::optional<PathSet> once_initial;  // carried
  std::optional<PathSet> once_working;  // pass
  bool main_once_initial = false, main_once_working = false;
  std::vector<std::pair<std::string, std::string>> load_pairs;  // carried
  PathAliases path_aliases;
  DependencySet dependencies;
  const SourceMap* line_table = nullptr;  // carried

  // Deferred definitions.
  std::vector<PendingDefinition> pending;
  std::vector<ReptCheck> rept_checks;
  std::vector<DeferredReservation> deferred_reservations;
  // The probe pass's open branches and loop iterations: (frame count,
  // outcome), turned into context marks by a REPT that is checked later.
  std::vector<std::pair<std::uint64_t, std::uint8_t>> condition_marks;
  bool loop_check = false;           // round: pass 2 records outcomes in the context set
  bool deferred_definition = false;  // round
  bool probe_record_off = false;     // no LabelDefinition journal while set
  bool deferred_body = false;        // the probe pass runs a deferred REPT body
  bool deferred_unresolved = false;  // ... and met a value it could not resolve

  // Traces and expansion contexts.
  DecisionTrace probe_trace, layout_trace;                                // round
  bool rerun = false;                                                     // round
  bool trace_recording = false;                                           // pass
  std::uint64_t top_level_counter = 0;                                    // pass
  ContextStack expansion_stack;                                           // pass
  std::map<ContextStack, std::uint8_t, ContextLess> context_set;          // round
  std::vector<std::pair<ContextStack, std::uint64_t>> expansion_history;  // round
  std::vector<GotoRecord> goto_records;                                   // round
  std::optional<std::string> goto_target;
  std::optional<std::string> module_name;
  std::optional<std::string> comment_text;
  std::uint32_t expansion_depth = 0;   // macro, loop and IRP bodies being run
  std::uint32_t goto_macro_depth = 0;  // expansions of macros whose body has a GOTO
  std::uint32_t include_depth = 0;     // INCLUDE files being run
  bool include_limit_reached = false;  // later INCLUDEs are dropped after the first past the limit
  std::uint32_t rept_depth = 0;
  bool mexit_requested = false;
  bool pending_alignment_marker = false;

  // Host calls and outputs beside the sections.
  std::vector<HookCall> hook_calls;  // round
  std::map<std::uint32_t, std::string> file_table;
  std::vector<LineRow> line_rows;
  std::shared_ptr<ListingRecord> listing;                 // carried (lines emptied)
  std::optional<std::vector<std::uint8_t>> listing_cpus;  // carried: cycle CPUs asked for
  std::shared_ptr<ConditionalRecorder> recorder;          // carried (lists emptied)
  // The state this assembly's probes assemble their statement in, made at
  // the first probe (probe_instruction_in_state).
  std::shared_ptr<ProbeSlot> probe_slot;  // carried
  std::uint64_t local_counter = 0;
  std::array<std::int64_t, 3> rs_counters{};  // __RS, __SO, __FO
  std::uint32_t prg_flags = 0;
  std::optional<std::uint32_t> unit_origin;  // ORG of a GST object

  // Flags.
  bool opsyn_present = false;
  bool string_vars_used = false;            // round
  bool setstr_in_pass = false;              // pass: a SETSTR ran in this pass
  std::uint64_t expansion_total = 0;        // pass
  std::uint64_t run_expansion_total = 0;    // run: every pass of every round
  bool expansion_latch = false;             // pass
  std::uint64_t repeat_statements = 0;      // pass: statements run by repeat bodies
  std::deque<std::string> expansion_texts;  // stable: parsed statements borrow them
  std::vector<std::unique_ptr<std::vector<AsmStatement>>> expansion_statements;
};

// ---------------------------------------------------------------------------
// Operations.

// A new state: the EQUR names of the whole source, the source's directory
// added to the include directories, empty tables, both settings set.
// `opsyn_present` says whether the statements hold an OPSYN when the
// caller knows it already; else they are searched.
PassState new_pass_state(fs::FileSystem* fs, const std::vector<AsmStatement>& statements,
                         std::string_view whole_text, std::string_view current_text,
                         std::string_view file_name, const PassSettings& settings,
                         std::vector<std::string> include_dirs,
                         std::optional<bool> opsyn_present = std::nullopt,
                         const ListFacts* facts = nullptr);
// Installs the include-once set the front end made.
void seed_include_once(PassState& state, std::optional<PathSet> once);
// Switches the listing record on for the given CPUs (the settings' CPU
// when the list is empty).
void select_cycle_cpus(PassState& state, const std::vector<std::uint8_t>& cpus);
// Delivers the queued PRINT texts and cycle reports, emptying the queue.
void flush_host_hooks(PassState& state);
// What every pass clears and defines before its first statement: the
// per-pass fields, the include-once set, the sections and debug rows of a
// layout pass, the pass stamp, __G2 and the command-line definitions.
void start_pass(PassState& state, bool layout);
// Makes the name of the file that holds each top-level statement current
// as a pass walks them (a unit assembled from several files keeps their
// spans in its line table); the name the pass began with is current again
// once the walk ends.
class StatementFiles {
 public:
  explicit StatementFiles(PassState& state);
  ~StatementFiles();
  StatementFiles(const StatementFiles&) = delete;
  StatementFiles& operator=(const StatementFiles&) = delete;
  // `kept`: the statement entered last ran on a short road, which leaves
  // the current file name as it found it.
  void enter(const AsmStatement& statement, bool kept = false) {
    // In the segment whose file the statement before made current.
    if (kept && in_segment_ && statement.span_start < statement.span_end &&
        statement.span_start >= low_ && statement.span_start < high_ && state_.line_table == map_)
      return;
    enter_file(statement, kept);
  }

 private:
  void enter_file(const AsmStatement& statement, bool kept);

  PassState& state_;
  bool whole_ = false;
  std::string outer_;
  const std::string* named_ = nullptr;  // the name the last statement made current
  bool in_segment_ = false;             // that statement lay in the segment below
  // The segment of the line table the last statement lay in, with the
  // offsets it covers: consecutive statements mostly share one.
  const SourceMap* map_ = nullptr;
  std::size_t segment_ = 0;
  std::uint32_t low_ = 1, high_ = 0;
};
// A test switch: the probe pass runs every statement through the
// dispatcher's general road, without its short roads for plain
// instructions and label lines.
inline bool plain_roads_blocked(const PassSettings& s) {
  return (s.layout_switches[0] & 0x10) != 0;
}
// One pass over the top-level statements.
void run_pass(PassState& state, bool layout, AsmDiagnosticSink& sink);
// Empties the round-scoped members.
void reset_round(PassState& state);
// The state of the next round, with the carried members moved over and the
// symbols the old round's last pass defined.
PassState next_round_state(PassState& old, SymbolTable symbols);
// Runs rounds until the layout agrees with the probe pass; true when the
// last round produced the output.
bool run_rounds(PassState& state, AsmDiagnosticSink& sink);
// The pass stage of the assembler's entry, and the installation of every
// built stage (parser, passes, ELF writer) into the entry's stage table.
stages::PassStage pass_stage();
void install_stages();
// EQUR names declared anywhere in the statements (case-insensitive unique);
// the parser's facts of the list, when they describe it, spare reading
// every top-level statement.
AliasNameList collect_equr_names(const std::vector<AsmStatement>& statements,
                                 const ListFacts* facts = nullptr);

// Whether an instruction statement is taken as an instruction when
// assembled alone; the dispatcher uses it to choose between a macro call
// and an instruction of the same name.
bool probe_instruction(fs::FileSystem* fs, std::string_view text, std::string_view file_name,
                       const PassSettings& settings, const AsmStatement& statement);
bool probe_instruction_in_state(PassState& state, const AsmStatement& statement);
bool probe_macro_named_instruction(PassState& state, const AsmStatement& statement);

// Entries the layout code provides. The statement dispatcher runs one
// statement of any kind in the current pass (label, prologue, executor,
// tape records); the layout driver runs the rest of a round after the
// probe pass and answers whether the output was produced, setting `rerun`
// when the two traces differ.
void dispatch_statement(PassState& state, const AsmStatement& statement, bool layout,
                        AsmDiagnosticSink& sink);
bool run_layout(PassState& state, AsmDiagnosticSink& sink, bool redefinition);
// Expands a macro call (a MACRO-defined name with its argument texts) and
// runs it; false when no macro of that name exists.
bool run_macro_call(PassState& state, const AsmStatement& statement, std::string_view name,
                    const std::vector<std::string_view>& arguments, bool layout,
                    AsmDiagnosticSink& sink);
// The instruction-statement handler: true when the statement was taken.
bool handle_instruction_statement(PassState& state, const AsmStatement& statement, bool layout,
                                  AsmDiagnosticSink& sink);

}  // namespace encoder
}  // namespace asm_core
