// Macro calls from the mnemonic field, the label field and the macro-call
// directive, and the common run of every expansion text (macro bodies and
// IRP/IRPC repetitions).
//
// An expansion is lexed and parsed as a fresh statement list under the
// aliases, synonyms and macro names in force at the call, and run one
// expansion level deeper with the expansion as the current source text.
// The text and its statements are kept as long as the pass state (the
// statements borrow the text), and the pass's total of kept text is
// bounded: a runaway expansion is refused with one message per pass.
// Diagnostics from inside an expansion are moved to the call's line:
// positions inside generated text mean nothing to the reader.
#include <fmt/format.h>

#include <algorithm>

#include "asm-core/directives.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/layout.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/source.hpp"
#include "directive_families.hpp"

namespace asm_core::encoder {
namespace {

constexpr std::uint64_t kExpansionBudget = 0x800000;
// The passes and rounds together: a source that needs many rounds, each
// expanding up to the pass budget, would otherwise multiply that work by
// the number of passes.
constexpr std::uint64_t kRunExpansionBudget = 4 * kExpansionBudget;
constexpr std::uint64_t kRepeatStatementBudget = 0x100000;

std::string_view size_letter(std::uint8_t size) {
  static constexpr std::string_view kLetters[] = {"b", "w", "l", "s", "d", "x", "p"};
  return size < 7 ? kLetters[size] : std::string_view{};
}

bool substitutes_symbol_values(Dialect d) {
  return d == Dialect::Devpac1 || d == Dialect::Devpac2 || d == Dialect::Devpac3 ||
         d == Dialect::Brainstorm;
}

}  // namespace

bool check_expansion_size(PassState& state, std::uint64_t size, std::uint32_t start,
                          std::uint32_t end, AsmDiagnosticSink& sink) {
  if (state.expansion_latch) return false;
  if (state.run_expansion_total + size > kRunExpansionBudget) {
    state.expansion_latch = true;
    error::report_error_owned(
        sink, DiagnosticCategory::MacroError, state.inputs.current_file_name, start, end,
        fmt::format("macro/REPT/IRP/IRPC expansion too large: the passes over the source expanded "
                    "more than {} MiB of text",
                    kRunExpansionBudget >> 20));
    return false;
  }
  if (state.expansion_total + size <= kExpansionBudget) {
    state.expansion_total += size;
    state.run_expansion_total += size;
    return true;
  }
  state.expansion_latch = true;
  error::report_error(sink, DiagnosticCategory::MacroError, state.inputs.current_file_name, start,
                      end, "macro/REPT/IRP/IRPC expansion too large");
  return false;
}

std::vector<AsmStatement> parse_expansion(PassState& state, std::string_view text,
                                          std::string_view file, AsmDiagnosticSink& sink) {
  const Dialect d = state.settings.dialect;
  SyntaxFlags flags = dialect::syntax_flags_for(d);
  const TokenizerOptions options =
      d == Dialect::Gas ? frontend::gas_source_options(flags.numeric_locals, flags.strict)
                        : dialect::profile_with_syntax(d, flags).options;
  AsmLexer lx = lexer::make(text, file, options);
  std::vector<AsmToken> tokens = lexer::tokenize(lx, sink);
  std::vector<std::pair<std::string, std::uint8_t>> aliases;
  aliases.reserve(state.aliases.size());
  for (const RegisterAlias& a : state.aliases) aliases.emplace_back(a.name, a.reg);
  parser::Parser p = parser::new_parser(std::move(tokens), file, text, flags, std::move(aliases),
                                        state.macros.name_set());
  if (state.shared_state) p.setstr_state = state.shared_state;
  for (const auto& [alias, target] : state.opsyn) p.opsyn_aliases.emplace_back(alias, target);
  std::sort(p.opsyn_aliases.begin(), p.opsyn_aliases.end());
  return parser::parse_statements(std::move(p), sink).statements;
}

bool check_expansion_budget(PassState& state, std::uint64_t size, std::uint32_t start,
                            std::uint32_t end, AsmDiagnosticSink& sink) {
  if (state.expansion_latch) return true;
  if (size <= kExpansionBudget && state.expansion_total + size <= kExpansionBudget) return false;
  state.expansion_latch = true;
  error::report_error(sink, DiagnosticCategory::MacroError, state.inputs.current_file_name, start,
                      end, "macro/REPT/IRP/IRPC expansion too large");
  return true;
}

bool charge_repeat_statements(PassState& state, std::uint64_t count, std::uint32_t start,
                              std::uint32_t end, AsmDiagnosticSink& sink) {
  if (state.expansion_latch) return false;
  state.repeat_statements += count;
  if (state.repeat_statements <= kRepeatStatementBudget) return true;
  state.expansion_latch = true;
  error::report_error(
      sink, DiagnosticCategory::MacroError, state.inputs.current_file_name, start, end,
      fmt::format("expansion exceeds {} statements; expansion stopped", kRepeatStatementBudget));
  return false;
}

namespace {

// Whether a statement's own line (from its start to the end of that line)
// holds a backslash: a macro or IRP parameter may change it.
bool line_has_backslash(std::string_view text, const AsmStatement& s) {
  if (s.span_start >= text.size()) return true;
  const std::string_view line = text.substr(s.span_start);
  return line.substr(0, line.find('\n')).find('\\') != std::string_view::npos;
}

// How often a nested repeat will run its body, as far as the parse tells:
// a literal REPT count, the arguments of IRP, the characters of IRPC, once
// for REPEAT; none when that depends on values or on substitution.
std::optional<std::uint64_t> parsed_repetitions(std::string_view text, const AsmStatement& s) {
  using K = StatementKind;
  const auto k = kind_of(s);
  if (k != K::Rept && k != K::Irp && k != K::Irpc && k != K::RepeatUntil) return std::nullopt;
  if (line_has_backslash(text, s)) return std::nullopt;
  switch (k) {
    case K::Rept:
      if (!s.value() || s.value()->kind != ExprKind::Int) return std::nullopt;
      if (s.value()->int_value <= 0 || s.value()->int_value > 0x100000) return 0;
      return static_cast<std::uint64_t>(s.value()->int_value);
    case K::Irp:
      return s.extra().names.size();
    case K::Irpc: {
      std::uint64_t n = 0;
      for (char c : s.extra().name2) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
      return n;
    }
    default:
      return 1;
  }
}

// Whether a statement list holds a statement of a wanted kind, in its
// blocks and branches too; a macro defined inside keeps its body to itself.
template <class F>
bool holds_statement(const std::vector<AsmStatement>& body, F&& wanted) {
  std::vector<const std::vector<AsmStatement>*> work{&body};
  while (!work.empty()) {
    const auto* list = work.back();
    work.pop_back();
    for (const AsmStatement& s : *list) {
      const auto k = kind_of(s);
      if (wanted(k)) return true;
      if (k == StatementKind::MacroDef) continue;
      if (!s.extra().body.empty()) work.push_back(&s.extra().body);
      if (!s.extra().else_body.empty()) work.push_back(&s.extra().else_body);
    }
  }
  return false;
}

// Whether running the statements can stop a repeat early (MEXIT, GOTO).
bool may_stop_early(const std::vector<AsmStatement>& body) {
  return holds_statement(
      body, [](StatementKind k) { return k == StatementKind::Mexit || k == StatementKind::Goto; });
}

// Whether a macro body holds a GOTO of its own.
bool uses_goto(const std::vector<AsmStatement>& body) {
  return holds_statement(body, [](StatementKind k) { return k == StatementKind::Goto; });
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b, std::uint64_t cap) {
  if (a == 0 || b == 0) return 0;
  return a > cap / b ? cap : std::min(cap, a * b);
}

}  // namespace

std::uint64_t projected_repeat_statements(const PassState& state, const AsmStatement& root,
                                          std::uint64_t repetitions, bool substituted) {
  const std::uint64_t cap = kRepeatStatementBudget + 1;
  // Bare parameter names (alternate macro mode) may change any line.
  if (state.recorder || state.macros.alt_macro_mode || may_stop_early(root.extra().body)) return 0;
  const std::string_view text = state.inputs.current_text;
  // The nested repeats whose counts the parse tells, in pre-order; each
  // node's value is its repetitions times (the statements of its body
  // that certainly run + the values of its nested repeats).
  struct Node {
    const AsmStatement* statement;
    std::size_t parent;
    std::uint64_t repetitions;
    bool substituted;
    std::uint64_t nested = 0;
  };
  std::vector<Node> nodes{{&root, 0, repetitions, substituted}};
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const AsmStatement& s = *nodes[i].statement;
    const bool inner_substituted = nodes[i].substituted || kind_of(s) == StatementKind::Irp ||
                                   kind_of(s) == StatementKind::Irpc;
    for (const AsmStatement& b : s.extra().body) {
      if (inner_substituted && line_has_backslash(text, b)) continue;
      if (auto n = parsed_repetitions(text, b); n && *n > 0)
        nodes.push_back(Node{&b, i, *n, inner_substituted});
    }
    if (nodes.size() > cap) break;
  }
  for (std::size_t i = nodes.size(); i-- > 0;) {
    Node& n = nodes[i];
    const AsmStatement& s = *n.statement;
    const bool inner_substituted =
        n.substituted || kind_of(s) == StatementKind::Irp || kind_of(s) == StatementKind::Irpc;
    std::uint64_t certain = 0;
    for (const AsmStatement& b : s.extra().body)
      certain += inner_substituted && line_has_backslash(text, b) ? 0 : 1;
    const std::uint64_t value =
        saturating_mul(n.repetitions, std::min(cap, certain + n.nested), cap);
    if (i == 0) return value;
    nodes[n.parent].nested = std::min(cap, nodes[n.parent].nested + value);
  }
  return 0;
}

bool admit_projected_repeats(PassState& state, std::uint64_t projected, std::uint32_t start,
                             std::uint32_t end, AsmDiagnosticSink& sink) {
  if (state.expansion_latch) return false;
  if (projected <=
      kRepeatStatementBudget - std::min(kRepeatStatementBudget, state.repeat_statements))
    return true;
  state.repeat_statements = kRepeatStatementBudget;
  return charge_repeat_statements(state, 1, start, end, sink);
}

void run_expansion(PassState& state, std::string text, std::string file, std::uint32_t start,
                   std::uint32_t end, bool layout, bool macro_call, AsmDiagnosticSink& sink) {
  if (!check_expansion_size(state, text.size(), start, end, sink)) return;
  state.expansion_texts.push_back(std::move(text));
  const std::string_view kept = state.expansion_texts.back();
  const std::size_t mark = sink.records.size();
  // What the passes keep of an expansion is copied or names the text, so
  // only the text stays; the statements stay too when the probe pass
  // journalled a REPT of them for the replay, which runs its body again.
  auto statements =
      std::make_unique<std::vector<AsmStatement>>(parse_expansion(state, kept, file, sink));
  if (!macro_call && !charge_repeat_statements(state, statements->size(), start, end, sink)) return;
  const std::size_t journalled = state.pending.size();

  const std::string_view saved_text = state.inputs.current_text;
  std::string saved_file = state.inputs.current_file_name;
  state.inputs.current_text = kept;
  state.inputs.current_file_name = std::move(file);
  // While a macro that uses GOTO runs, the layout pass records where its
  // expansions end early, for the REPT checks after pass 2.
  const bool goto_macro = macro_call && uses_goto(*statements);
  state.goto_macro_depth += goto_macro ? 1 : 0;
  ++state.expansion_depth;
  run_with_goto(state, *statements, layout, sink);
  --state.expansion_depth;
  state.goto_macro_depth -= goto_macro ? 1 : 0;
  if (!layout && std::any_of(state.pending.begin() + static_cast<std::ptrdiff_t>(journalled),
                             state.pending.end(), [](const PendingDefinition& p) {
                               return journal_holds<DeferredRept>(p);
                             }))
    state.expansion_statements.push_back(std::move(statements));
  state.inputs.current_text = saved_text;
  state.inputs.current_file_name = std::move(saved_file);
  if (macro_call) report_pending_goto(state, start, end, sink);
  for (std::size_t i = mark; i < sink.records.size(); ++i) {
    sink.records[i].file = state.inputs.current_file_name;
    sink.records[i].start = start;
    sink.records[i].end = end;
  }
}

std::optional<std::string> expand_macro_call(PassState& state, bool layout, std::string_view name,
                                             const std::vector<std::string>& arguments,
                                             std::string_view size_suffix) {
  const std::uint32_t before = state.macros.invocation_counter;
  auto text = macro_::expand_text(state.macros, name, arguments, size_suffix);
  if (text) record_trace(state, layout, TraceCounter{before});
  return text;
}

std::string macro_file_name(const PassState& state, std::string_view name) {
  auto it = state.macro_files.find(lib::to_lower_ascii(name));
  return it == state.macro_files.end() ? state.inputs.current_file_name : it->second;
}

std::string substitute_symbol_values(PassState& state, std::string text, bool layout,
                                     std::vector<std::string>* kept) {
  if (!substitutes_symbol_values(state.settings.dialect) || text.find("\\<") == std::string::npos)
    return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '<') {
      const std::size_t close = text.find('>', i + 2);
      if (close != std::string::npos) {
        const std::string_view name(text.data() + i + 2, close - i - 2);
        const SymbolEntry* e = symbol::lookup(state.symbols, name);
        const bool found =
            e != nullptr && e->section.is_absolute() && symbol::is_defined(state.symbols, name);
        record_trace(state, layout,
                     TraceSubstitution{found, found ? static_cast<std::uint32_t>(e->value) : 0});
        if (found) {
          out += std::to_string(e->value);
        } else {
          out.append(text, i, close + 1 - i);
          if (kept) kept->emplace_back(name);
        }
        i = close + 1;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

void report_pending_goto(PassState& state, std::uint32_t start, std::uint32_t end,
                         AsmDiagnosticSink& sink) {
  if (state.goto_target) {
    const std::string target = std::move(*state.goto_target);
    state.goto_target.reset();
    error::report_error_owned(sink, DiagnosticCategory::MacroError, state.inputs.current_file_name,
                              start, end, fmt::format("undefined GOTO target '{}'", target));
  }
  state.mexit_requested = false;
}

bool run_macro_call(PassState& state, const AsmStatement& statement, std::string_view name,
                    const std::vector<std::string_view>& arguments, bool layout,
                    AsmDiagnosticSink& sink) {
  std::vector<std::string> args(arguments.begin(), arguments.end());
  const std::string_view suffix =
      statement.kind == stmt_kind::kInstruction || statement.kind == stmt_kind::kMarkedInstruction
          ? size_letter(statement.size)
          : std::string_view{};
  auto text = expand_macro_call(state, layout, name, args, suffix);
  if (!text) return false;
  if (state.macros.limit_hit) {
    state.macros.limit_hit = false;
    if (!state.expansion_latch) {
      state.expansion_latch = true;
      error::report_error(sink, DiagnosticCategory::MacroError, state.inputs.current_file_name,
                          statement.span_start, statement.span_end,
                          "macro/REPT/IRP/IRPC expansion too large");
    }
    return true;
  }
  std::string file = macro_file_name(state, name);
  std::vector<std::string> kept;
  std::string body = substitute_symbol_values(state, std::move(*text), layout, &kept);
  // A group left as written would read as nothing at all in the body: the
  // layout pass, where every symbol has its value, says so.
  if (layout) {
    for (const std::string& name : kept) {
      error::report_error_owned(
          sink, DiagnosticCategory::ExprError, state.inputs.current_file_name, statement.span_start,
          statement.span_end,
          fmt::format("\\<{}> names no absolute symbol; left unsubstituted", name));
    }
  }
  run_expansion(state, std::move(body), std::move(file), statement.span_start, statement.span_end,
                layout, true, sink);
  return true;
}

}  // namespace asm_core::encoder
