// The conditional recorder: its hook in the statement dispatcher and the
// assembly entry that installs it.
//
// A captured statement is not run; the capture keeps the value the caller
// gave for it and what was defined at that point. In by-map mode the
// probe pass skips the named statements and the layout pass captures
// them; in by-name mode the probe pass captures the one labelled
// statement and ignores everything after it.
#include "asm-core/recorder.hpp"

#include <algorithm>

#include "asm-core/ast.hpp"
#include "asm-core/directives.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/stages.hpp"

namespace asm_core::encoder {
namespace {

// Binary search, so `offset_map` must be sorted by offset with no duplicates, which
// `offset_map_of` guarantees. Only an exact hit counts: with offsets 4 and 20, asking for 10 stops
// at 20, fails the comparison and gives nullopt.
std::optional<std::uint64_t> value_at(const ConditionalRecorder& r, std::uint32_t offset) {
  auto it = std::lower_bound(r.offset_map.begin(), r.offset_map.end(), offset,
                             [](const auto& p, std::uint32_t o) { return p.first < o; });
  if (it == r.offset_map.end() || it->first != offset) return std::nullopt;
  return it->second;
}

std::string statement_label(const AsmStatement& s) {
  return std::string(s.label.name);
}

// The pairs sorted by offset, a later pair replacing an earlier one.
std::vector<std::pair<std::uint32_t, std::uint64_t>> offset_map_of(
    const std::vector<std::pair<std::uint32_t, std::uint64_t>>& pairs) {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
  for (const auto& p : pairs) {
    // Inserting at the lower bound keeps `out` sorted after each step, so no final sort is needed.
    // The pairs (20,1), (4,2), (20,3) become (4,2), (20,3): the last one finds offset 20 present
    // and only overwrites its value.
    auto it = std::lower_bound(out.begin(), out.end(), p.first,
                               [](const auto& e, std::uint32_t o) { return e.first < o; });
    if (it != out.end() && it->first == p.first) {
      it->second = p.second;
    } else {
      out.insert(it, p);
    }
  }
  return out;
}

}  // namespace

DefinitionSnapshot definition_snapshot(PassState& state, std::vector<std::uint8_t> cpu_events) {
  DefinitionSnapshot snap;
  snap.macros = state.macros;
  // `MAKE_COM` goes into the snapshot alone, so the running pass still sees it as undefined. A
  // definition from the source takes precedence, since the check looks at the live macros.
  if (state.settings.dialect == Dialect::Easyrider && !state.macros.is_defined("MAKE_COM")) {
    AsmMacro make_com;
    make_com.params = {"pattern", "comment"};
    make_com.defaults = {std::nullopt, std::nullopt};
    make_com.style = macro_style_for(Dialect::Easyrider);
    snap.macros.define("MAKE_COM", std::move(make_com));
  }
  symbol::snapshot(state.symbols, snap.symbols);
  snap.opsyn.assign(state.opsyn.begin(), state.opsyn.end());
  // Sorted so that the snapshot lists the synonyms in a fixed order, whatever order the container
  // yields them in.
  std::sort(snap.opsyn.begin(), snap.opsyn.end());
  snap.cpu_events = std::move(cpu_events);
  return snap;
}

// True tells the caller to hold the statement back. By name, the first capture ends the recording
// and everything after it is held. By map, the probe pass holds the mapped statements without
// recording them; the layout pass records each one it meets, and from the first capture on holds
// the unmapped ones too.
bool recorder_holds_statement(PassState& state, const AsmStatement& s, bool layout) {
  if (!state.recorder) return false;
  ConditionalRecorder& r = *state.recorder;
  if (r.recorded_name) {
    if (!r.captures.empty()) return true;
    if (!layout && s.label.present() && s.label.name == *r.recorded_name) {
      // The moved-from vector has no specified content, hence the `clear()` that follows. A
      // capture thus carries just the CPU events noted since the previous one.
      r.captures.push_back({std::nullopt, definition_snapshot(state, std::move(r.pending_cpu))});
      r.pending_cpu.clear();
      return true;
    }
    return false;
  }
  std::optional<std::uint64_t> value;
  // Mapped offsets count from the start of the whole source. Another text, with its own offsets,
  // could hit the same number by chance, so the data pointers must match before the offset is
  // looked up.
  const bool own_text = state.inputs.current_text.data() == state.inputs.whole_text.data();
  if (own_text && s.span_start < s.span_end) value = value_at(r, s.span_start);
  // The label is the fallback when the offset gave no value. The names were collected by
  // `map_labels_at_offsets` from the parsed statements before the passes began.
  if (!value && s.label.present() && !r.name_map.empty()) {
    if (auto it = r.name_map.find(statement_label(s)); it != r.name_map.end()) value = it->second;
  }
  if (value) {
    if (!layout) return true;
    r.captures.push_back({value, definition_snapshot(state, std::move(r.pending_cpu))});
    r.pending_cpu.clear();
  }
  return !r.captures.empty();
}

// Push is stored as 0 and pop as 1, in the order met. The probe pass is left out, or an event
// would be noted once per pass.
void recorder_note_cpu(PassState& state, const AsmStatement& s, bool layout) {
  if (!layout || !state.recorder) return;
  if (s.kind == stmt_kind::kPushCpu) state.recorder->pending_cpu.push_back(0);
  if (s.kind == stmt_kind::kPopCpu) state.recorder->pending_cpu.push_back(1);
}

// Captures left from an earlier round would make `recorder_holds_statement` hold statements from
// the very start of the next. The offset and name maps stay, as they are the input of every round.
void reset_recorder_round(ConditionalRecorder& recorder) {
  recorder.captures.clear();
  recorder.pending_cpu.clear();
}

void map_labels_at_offsets(const std::vector<AsmStatement>& statements,
                           const std::vector<std::pair<std::uint32_t, std::uint64_t>>& offset_map,
                           NameMap<std::uint64_t>& name_map) {
  if (offset_map.empty()) return;
  ConditionalRecorder lookup;
  lookup.offset_map = offset_map;
  std::vector<const AsmStatement*> stack;
  // An explicit stack replaces recursion into nested bodies. Pushing in reverse makes statements
  // pop in source order, so when a label name occurs at two mapped offsets the later one sets the
  // value. The stack points into `statements`, which must not change meanwhile.
  for (auto it = statements.rbegin(); it != statements.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const AsmStatement& s = *stack.back();
    stack.pop_back();
    if (s.label.present()) {
      if (auto v = value_at(lookup, s.span_start)) name_map[statement_label(s)] = *v;
    }
    // The else body is pushed first so that the main body, pushed on top of it, is visited before
    // it.
    for (auto it = s.extra().else_body.rbegin(); it != s.extra().else_body.rend(); ++it)
      stack.push_back(&*it);
    for (auto it = s.extra().body.rbegin(); it != s.extra().body.rend(); ++it)
      stack.push_back(&*it);
  }
}

// Parses the text, prepares the pass state, installs the recorder and runs the rounds. `keep`
// decides whether captures survive a run that did not finish; diagnostics are returned either way.
// A parse error returns early with no captures, even when `keep` is set.
RecorderOutput assemble_with_recorder(
    std::string_view text, std::string_view file_name, const AsmOptions& options,
    fs::FileSystem& fs, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& pairs,
    bool keep, const SourceMap* line_table) {
  AsmDiagnosticSink sink = error::new_sink(options.policy);
  SharedStateHandle shared = stages::installed().parser.new_shared_state();
  ParsedStatements parsed =
      frontend::parse_source(options.dialect, lib::dialect_syntax_defaults(options), text,
                             file_name, shared, std::nullopt, sink);
  std::vector<AsmStatement>& statements = parsed.statements;
  RecorderOutput out;
  if (sink.has_errors) {
    out.diagnostics = std::move(sink.records);
    return out;
  }
  ast::scan_names(statements);
  // A source containing OPSYN skips this step, since a synonym can change what a mnemonic stands
  // for once the passes run.
  if (!ast::list_contains_opsyn(statements)) {
    stages::installed().passes.apply_size_optimizations(statements, options.switch_mask,
                                                        options.dialect, 1);
  }
  PassSettings settings = lib::pass_settings(options);
  settings.text_hook = [](std::uint32_t, std::uint32_t, std::string_view) {};
  PassState state =
      new_pass_state(&fs, statements, text, text, file_name, settings, options.include_dirs);
  state.line_table = line_table;
  state.shared_state = shared;
  state.defines = options.defines;
  // Defines become absolute symbols before the first round, so the source can refer to them from
  // its first statement.
  for (const auto& [name, value] : options.defines) {
    symbol::define_symbol(state.symbols, name, static_cast<std::int32_t>(value),
                          SymbolSection::absolute(), 0, 0);
  }
  auto recorder = std::make_shared<ConditionalRecorder>();
  recorder->source_text = text;
  recorder->offset_map = offset_map_of(pairs);
  // Needs the sorted map from the line above, and must come before `run_rounds`, where the label
  // fallback reads the names.
  map_labels_at_offsets(statements, recorder->offset_map, recorder->name_map);
  state.recorder = recorder;

  const bool finished = run_rounds(state, sink);
  if (state.recorder) {
    // Moved out before the state lets go of the recorder. Without `keep`, an unfinished run yields
    // an empty capture list and the diagnostics have to explain why.
    if (keep || finished) out.captures = std::move(state.recorder->captures);
    state.recorder.reset();
  }
  out.diagnostics = std::move(sink.records);
  return out;
}

// Captures come back only from a finished run, and no line table is set.
RecorderOutput assemble_recorded(
    std::string_view text, std::string_view file_name, const AsmOptions& options,
    fs::FileSystem& fs, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& pairs) {
  return assemble_with_recorder(text, file_name, options, fs, pairs, false, nullptr);
}
// The table is passed on as a pointer, so it has to outlive the call but need not live longer.
RecorderOutput assemble_recorded_mapped(
    std::string_view text, std::string_view file_name, const AsmOptions& options,
    fs::FileSystem& fs, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& pairs,
    const SourceMap& line_table) {
  return assemble_with_recorder(text, file_name, options, fs, pairs, false, &line_table);
}
// For callers that want the captures made before a run failed; they must check the diagnostics, as
// the list may be incomplete.
RecorderOutput assemble_recorded_kept(
    std::string_view text, std::string_view file_name, const AsmOptions& options,
    fs::FileSystem& fs, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& pairs) {
  return assemble_with_recorder(text, file_name, options, fs, pairs, true, nullptr);
}
RecorderOutput assemble_recorded_kept_mapped(
    std::string_view text, std::string_view file_name, const AsmOptions& options,
    fs::FileSystem& fs, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& pairs,
    const SourceMap& line_table) {
  return assemble_with_recorder(text, file_name, options, fs, pairs, true, &line_table);
}

}  // namespace asm_core::encoder
