// Incremental host assembly with conditional replay.
//
// Lines accumulate into a chunk until they parse as complete statements
// (an open macro, repeat or conditional block keeps the chunk pending);
// a complete chunk runs in the live pass state. The replay script holds
// every fed line and each host conditional as "if 1" or "if 0", so that a
// fresh pass state assembling it from the start reaches the state the
// host expects; that happens when the live state may differ (definitions
// changed, a condition test ran label lines) or a chunk is still open.
// Every text kept for parsed statements counts against the pass state's
// expansion budget; running out of it stops the object for good.
#include "asm-core/host_assembly.hpp"

#include <fmt/format.h>

#include <array>

#include "asm-core/assemble.hpp"
#include "asm-core/ast.hpp"
#include "asm-core/directives.hpp"
#include "asm-core/file_operands.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/layout.hpp"
#include "asm-core/stages.hpp"

namespace asm_core {

HostAssembly::HostAssembly() = default;
HostAssembly::HostAssembly(HostAssembly&&) noexcept = default;
HostAssembly& HostAssembly::operator=(HostAssembly&&) noexcept = default;
HostAssembly::~HostAssembly() = default;

namespace host_asm {
namespace {

using encoder::PassState;

constexpr std::uint64_t kExpansionBudget = 0x800000;
constexpr std::string_view kFrontierLabel = "__kz_host_frontier";

const std::vector<AsmStatement>& no_statements() {
  static const std::vector<AsmStatement> empty;
  return empty;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the text holds one of the words as a whole identifier word.
template <std::size_t N>
bool mentions_word(std::string_view text, const std::array<std::string_view, N>& words) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!word_char(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && word_char(text[i])) ++i;
    const std::string_view w = text.substr(start, i - start);
    for (std::string_view k : words) {
      if (k.size() != w.size()) continue;
      bool same = true;
      for (std::size_t j = 0; j < k.size() && same; ++j) same = upper(w[j]) == k[j];
      if (same) return true;
    }
  }
  return false;
}

constexpr std::array<std::string_view, 32> kConditionalWords = {
    "IF",    "IFB",   "IFC",    "IFD",    "EQU",    "SET",    "IRP",      "ELSE",
    "REPT",  "ENDC",  "ENDR",   "ENDW",   "IFEQ",   "IFGE",   "IFGT",     "IFLE",
    "IFLT",  "IFNB",  "IFNC",   "IFND",   "IFNE",   "IRPC",   "ENDIF",    "IFDEF",
    "UNTIL", "WHILE", "ELSEIF", "IFNDEF", "REPEAT", "SETSTR", "IFMACROD", "IFMACROND"};

std::unique_ptr<PassState> make_state(fs::FileSystem* fs, std::string_view file_name,
                                      const AsmOptions& options) {
  auto st = std::make_unique<PassState>(encoder::new_pass_state(
      fs, no_statements(), {}, {}, file_name, lib::pass_settings(options), options.include_dirs));
  st->shared_state = stages::installed().parser.new_shared_state();
  st->defines = options.defines;
  if (options.dialect == Dialect::Devpac2 || options.dialect == Dialect::Devpac3 ||
      options.dialect == Dialect::Brainstorm) {
    symbol::define_symbol(st->symbols, "__G2", options.dialect == Dialect::Devpac2 ? 42 : 43,
                          SymbolSection::absolute(), 0, 0);
  }
  for (const auto& [name, value] : options.defines) {
    symbol::define_symbol(st->symbols, name, static_cast<std::int32_t>(value),
                          SymbolSection::absolute(), 0, 0);
  }
  return st;
}

std::optional<std::string_view> admit(PassState& st, std::string text, std::string_view file,
                                      AsmDiagnosticSink& sink) {
  return encoder::retain_expansion_text(st, std::move(text), file, 0, 0, sink);
}

struct Parsed {
  std::vector<AsmStatement>* statements = nullptr;
  bool complete = true;
};

// Parses a kept text; the statements live as long as the state.
Parsed parse_kept(HostAssembly& host, PassState& st, std::string_view text,
                  AsmDiagnosticSink& sink) {
  std::optional<KnownNames> names;
  if (auto set = st.macros.name_set()) names = *set;
  ParsedStatements parsed =
      frontend::parse_source(host.options.dialect, host.syntax, text, host.file_name,
                             st.shared_state, std::move(names), sink);
  st.expansion_statements.push_back(
      std::make_unique<std::vector<AsmStatement>>(std::move(parsed.statements)));
  return {st.expansion_statements.back().get(), parsed.complete};
}

void run_statements(PassState& st, std::string_view text, std::vector<AsmStatement>& list,
                    std::size_t count, AsmDiagnosticSink& sink) {
  st.inputs.whole_text = text;
  st.inputs.current_text = text;
  encoder::resolve_file_operands(st, list.data(), count);
  for (std::size_t i = 0; i < count; ++i) encoder::dispatch_statement(st, list[i], false, sink);
}

void copy_errors(HostAssembly& host, const AsmDiagnosticSink& sink) {
  host.errors.insert(host.errors.end(), sink.records.begin(), sink.records.end());
}

bool changes_definitions(const std::vector<AsmStatement>& list) {
  std::vector<const AsmStatement*> stack;
  for (const AsmStatement& s : list) stack.push_back(&s);
  while (!stack.empty()) {
    const AsmStatement& s = *stack.back();
    stack.pop_back();
    if (s.kind == stmt_kind::kOpsyn || s.kind == stmt_kind::kMacroDef ||
        s.kind == stmt_kind::kMacroCall || s.kind == stmt_kind::kOpt)
      return true;
    for (const AsmStatement& b : s.extra().body) stack.push_back(&b);
    for (const AsmStatement& b : s.extra().else_body) stack.push_back(&b);
  }
  return false;
}

// Drops every statement at or after the offset, inside conditionals too.
void truncate_statements_at(std::vector<AsmStatement>& list, std::uint32_t offset) {
  std::vector<std::vector<AsmStatement>*> stack{&list};
  while (!stack.empty()) {
    std::vector<AsmStatement>& l = *stack.back();
    stack.pop_back();
    std::size_t keep = 0;
    while (keep < l.size() && l[keep].span_start < offset) ++keep;
    l.erase(l.begin() + static_cast<std::ptrdiff_t>(keep), l.end());
    for (AsmStatement& s : l) {
      if (s.kind != stmt_kind::kConditional) continue;
      stack.push_back(&s.payload().body);
      stack.push_back(&s.payload().else_body);
    }
  }
}

void render_label(std::string& out, std::string_view name, bool local) {
  if (local && !name.starts_with('.')) out += '.';
  out += name;
  out += ": ";
}

std::string rendered_labels(const AsmStatement& s) {
  std::string out;
  if (s.kind == stmt_kind::kNumericLabel) out += fmt::format("{}: ", s.extra().number);
  if (s.label.present() && !s.label.name.empty()) render_label(out, s.label.name, s.label.is_local);
  for (const LabelField& l : s.extra().extra_labels) render_label(out, l.name, l.is_local);
  return out;
}

std::optional<std::size_t> first_conditional(const std::vector<AsmStatement>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].kind == stmt_kind::kConditional) return i;
  }
  return std::nullopt;
}

// The outcome of a conditional statement's test at the current place,
// read back from the trace entry the conditional records.
bool evaluate_conditional(PassState& st, const AsmStatement& cond, AsmDiagnosticSink& sink) {
  const std::size_t mark = st.probe_trace.size();
  encoder::execute_directive(st, cond, false, sink);
  bool outcome = false;
  if (st.probe_trace.size() > mark) {
    if (const auto* c = std::get_if<encoder::TraceCondition>(&st.probe_trace[mark])) {
      outcome = c->outcome != 0;
    }
  }
  st.probe_trace.resize(mark);
  return outcome;
}

// A fresh state assembling `text` (the script with its additions).
std::unique_ptr<PassState> replay(HostAssembly& host, std::string text,
                                  std::optional<std::uint32_t> truncate_at, AsmDiagnosticSink& sink,
                                  std::vector<AsmStatement>** statements, std::string_view* kept) {
  auto st = make_state(host.fs, host.file_name, host.options);
  auto text_view = admit(*st, std::move(text), host.file_name, sink);
  if (!text_view) return st;
  Parsed p = parse_kept(host, *st, *text_view, sink);
  std::vector<AsmStatement>& list = *p.statements;
  ast::scan_names(list);
  if (!ast::list_contains_opsyn(list)) {
    stages::installed().passes.apply_size_optimizations(list, host.options.switch_mask,
                                                        host.options.dialect, 1);
  }
  if (truncate_at) truncate_statements_at(list, *truncate_at);
  *statements = &list;
  *kept = *text_view;
  return st;
}

std::uint8_t evaluate_live(HostAssembly& host, std::string_view host_text, bool evaluate) {
  PassState& st = *host.live;
  AsmDiagnosticSink sink = encoder::new_default_sink();
  const std::string text = std::string(host_text) + "\n endif\n";
  auto kept = admit(st, text, host.file_name, sink);
  if (!kept) {
    copy_errors(host, sink);
    return 2;
  }
  Parsed p = parse_kept(host, st, *kept, sink);
  std::vector<AsmStatement>& list = *p.statements;
  const auto at = first_conditional(list);
  if (!at) return 2;
  AsmDiagnosticSink budget = encoder::new_default_sink();
  if (st.expansion_latch || st.expansion_total + host_text.size() > kExpansionBudget) {
    if (!st.expansion_latch) {
      error::report_error(budget, DiagnosticCategory::MacroError, host.file_name, 0, 0,
                          "macro/REPT/IRP/IRPC expansion too large");
    }
    st.expansion_latch = true;
    copy_errors(host, budget);
    return 2;
  }
  st.expansion_total += host_text.size();
  if (!evaluate || sink.has_errors) {
    host.script += " if 0\n";
    ++host.open_depth;
    return 0;
  }
  for (std::size_t i = 0; i <= *at; ++i) host.script += rendered_labels(list[i]);
  run_statements(st, *kept, list, *at, sink);
  const AsmStatement& cond = list[*at];
  encoder::align_and_origin(st, cond, false, sink);
  encoder::define_statement_label(st, cond, false, sink);
  const bool outcome = evaluate_conditional(st, cond, sink);
  host.script += outcome ? " if 1\n" : " if 0\n";
  ++host.open_depth;
  return outcome ? 1 : 0;
}

}  // namespace

HostAssembly new_host(fs::FileSystem& fs, std::string_view file_name, const AsmOptions& options) {
  HostAssembly host;
  host.fs = &fs;
  host.file_name = std::string(file_name);
  host.options = options;
  host.syntax = lib::dialect_syntax_defaults(options);
  host.live = make_state(&fs, file_name, options);
  return host;
}

bool mentions_macro_keyword(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kWords = {
      "MEND", "ENDM", "OPSYN", "MACRO", "INCLUDE", "UNDEFMAC", "GET"};
  return mentions_word(text, kWords);
}

void feed_line(HostAssembly& host, std::string_view line, bool inside_macro) {
  if (!host.errors.empty()) return;
  PassState& st = *host.live;
  host.script.append(line).append("\n");
  if (host.pending_chunk.empty()) {
    host.chunk_inside_macro = inside_macro;
    host.keyword_flag = false;
    ++host.change_counter;
  }
  if (mentions_macro_keyword(line)) {
    host.keyword_flag = true;
    ++host.change_counter;
  } else {
    const auto names = st.macros.name_set();
    const void* key = names.get();
    if (!host.body_keyword_cache || host.body_keyword_cache->first != key) {
      host.body_keyword_cache = std::pair{key, st.macros.any_body_matches(&mentions_macro_keyword)};
    }
    if (host.body_keyword_cache->second) {
      host.keyword_flag = true;
      ++host.change_counter;
    } else if (host.keyword_flag && (line.find('=') != std::string_view::npos ||
                                     mentions_word(line, kConditionalWords))) {
      ++host.change_counter;
    }
  }
  host.pending_chunk.append(line).append("\n");

  // The chunk is parsed once to learn whether it is complete; a complete
  // one is parsed again from the kept copy its statements borrow.
  AsmDiagnosticSink sink = encoder::new_default_sink();
  const ParsedStatements trial =
      frontend::parse_source(host.options.dialect, host.syntax, host.pending_chunk, host.file_name,
                             st.shared_state, std::nullopt, sink);
  if (!trial.complete) return;
  std::string chunk = std::move(host.pending_chunk);
  host.pending_chunk.clear();
  host.keyword_flag = false;
  ++host.change_counter;

  auto kept = admit(st, std::move(chunk), host.file_name, sink);
  if (!kept) {
    copy_errors(host, sink);
    return;
  }
  if (sink.has_errors) return;
  sink = encoder::new_default_sink();
  Parsed p = parse_kept(host, st, *kept, sink);
  if (sink.has_errors) return;
  std::vector<AsmStatement>& list = *p.statements;
  if (changes_definitions(list)) host.resync = true;
  if (!host.chunk_inside_macro && host.open_depth == 0) {
    lib::presize_statements(list, host.options.switch_mask, host.options.dialect);
  } else {
    lib::presize_statements_plain(list, host.options.dialect);
  }
  const bool latched = st.expansion_latch;
  run_statements(st, *kept, list, list.size(), sink);
  if (!latched && st.expansion_latch) copy_errors(host, sink);
}

void feed_line_plain(HostAssembly& host, std::string_view line) {
  feed_line(host, line, false);
}

std::uint8_t open_conditional(HostAssembly& host, std::string_view text, bool evaluate) {
  if (!host.errors.empty()) return 2;
  const std::uint64_t full = text.size() + 8;
  PassState& st = *host.live;
  const bool live_ok = host.pending_chunk.empty() && !host.resync && !st.expansion_latch &&
                       st.expansion_total + 2 * full + 14ull * host.open_depth <= kExpansionBudget;
  if (live_ok) return evaluate_live(host, text, evaluate);

  // The live state is stale: find out whether the text holds a conditional
  // at all, then rebuild the state from the script.
  {
    AsmDiagnosticSink probe = encoder::new_default_sink();
    const std::string t = std::string(text) + "\n endif\n";
    const ParsedStatements trial = frontend::parse_source(
        host.options.dialect, host.syntax, t, host.file_name, st.shared_state, std::nullopt, probe);
    if (!first_conditional(trial.statements)) return 2;
  }
  std::string replay_text = host.script;
  const auto host_start = static_cast<std::uint32_t>(replay_text.size());
  if (evaluate) replay_text.append(text).append("\n endif\n");
  for (std::uint32_t i = 0; i < host.open_depth; ++i) replay_text += " endif\n";
  AsmDiagnosticSink sink = encoder::new_default_sink();
  std::vector<AsmStatement>* list = nullptr;
  std::string_view kept;
  auto fresh = replay(host, std::move(replay_text),
                      evaluate ? std::optional<std::uint32_t>(host_start) : std::nullopt, sink,
                      &list, &kept);
  if (list) run_statements(*fresh, kept, *list, list->size(), sink);
  if (fresh->expansion_latch) {
    copy_errors(host, sink);
    return 2;
  }
  host.live = std::move(fresh);
  host.resync = false;
  return evaluate_live(host, text, evaluate);
}

bool test_condition(HostAssembly& host, std::string_view text) {
  const std::size_t length = host.script.size();
  const std::uint32_t depth = host.open_depth;
  const std::uint8_t outcome = open_conditional(host, std::string(" ") + std::string(text), true);
  if (host.script.size() > length + 7) host.resync = true;
  host.script.resize(length);
  host.open_depth = depth;
  return outcome == 1;
}

void flip_conditional(HostAssembly& host, bool take_true) {
  if (host.open_depth == 0) return;
  host.script += take_true ? " endif\n if 1\n" : " endif\n if 0\n";
}

void close_conditional(HostAssembly& host) {
  if (host.open_depth == 0) return;
  host.script += " endif\n";
  --host.open_depth;
}

SplitLine split_labels(HostAssembly& host, std::string_view text, bool feed) {
  SplitLine out;
  out.rest = text;
  AsmDiagnosticSink sink = encoder::new_default_sink();
  const ParsedStatements parsed =
      frontend::parse_source(host.options.dialect, host.syntax, text, host.file_name,
                             host.live->shared_state, std::nullopt, sink);
  if (!parsed.statements.empty()) {
    const AsmStatement& s = parsed.statements.front();
    out.statement_class = s.kind;
    out.labels = rendered_labels(s);
    std::uint32_t end = 0;
    if (s.label.present()) end = std::max(end, s.label.end);
    for (const LabelField& l : s.extra().extra_labels) end = std::max(end, l.end);
    if (end > 0 && end <= text.size()) {
      // A label's span may end inside its name (a local label's dot is a
      // token of its own): the rest begins after the name and its colons.
      std::size_t i = end;
      while (i < text.size() &&
             (word_char(text[i]) || text[i] == '.' || text[i] == '@' || text[i] == '$'))
        ++i;
      while (i < text.size() && text[i] == ':') ++i;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      out.rest = text.substr(i);
    }
  }
  if (feed && out.labels.find_first_not_of(' ') != std::string::npos) {
    feed_line(host, out.labels, false);
  }
  return out;
}

std::set<std::string> live_macro_names(const HostAssembly& host) {
  std::set<std::string> names;
  for (const auto& [name, macro] : host.live->macros.entries()) names.insert(name);
  if (host.options.dialect == Dialect::Easyrider) names.insert("make_com");
  return names;
}

FrontierState frontier_state(HostAssembly& host) {
  if (host.pending_chunk.empty() || !host.errors.empty()) {
    return encoder::definition_snapshot(*host.live, {});
  }
  if (host.frontier_cache && host.frontier_cache->chunk_length == host.pending_chunk.size() &&
      host.frontier_cache->script_length == host.script.size()) {
    return host.frontier_cache->state;
  }
  std::string label(kFrontierLabel);
  while (host.script.find(label) != std::string::npos) label += '_';
  AsmDiagnosticSink sink = encoder::new_default_sink();
  std::vector<AsmStatement>* list = nullptr;
  std::string_view kept;
  auto fresh = replay(host, host.script + fmt::format("\n{}: ds.b 0\n", label), std::nullopt, sink,
                      &list, &kept);
  auto recorder = std::make_shared<ConditionalRecorder>();
  recorder->recorded_name = label;
  fresh->recorder = recorder;
  if (list) {
    fresh->inputs.whole_text = kept;
    fresh->inputs.current_text = kept;
    encoder::resolve_file_operands(*fresh, list->data(), list->size());
    for (const AsmStatement& s : *list) {
      encoder::dispatch_statement(*fresh, s, false, sink);
      if (!recorder->captures.empty()) break;
    }
  }
  if (fresh->expansion_latch) copy_errors(host, sink);
  FrontierState result = recorder->captures.empty()
                             ? encoder::definition_snapshot(*host.live, {})
                             : std::move(recorder->captures.front().snapshot);
  host.frontier_cache =
      HostAssembly::FrontierCache{result, host.pending_chunk.size(), host.script.size()};
  return result;
}

std::set<std::string> macro_names(HostAssembly& host) {
  if (host.pending_chunk.empty() || !host.keyword_flag) return live_macro_names(host);
  if (host.macro_name_cache && host.macro_name_cache->second == host.change_counter) {
    return host.macro_name_cache->first;
  }
  std::set<std::string> names;
  // The frontier is a copy: keep it alive for the whole walk of its macros.
  const FrontierState frontier = frontier_state(host);
  for (const auto& [name, macro] : frontier.macros.entries()) names.insert(name);
  if (host.options.dialect == Dialect::Easyrider) names.insert("make_com");
  host.macro_name_cache = std::pair{names, host.change_counter};
  return names;
}

}  // namespace host_asm
}  // namespace asm_core
