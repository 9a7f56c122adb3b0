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
  if (state.expansion_total + size <= kExpansionBudget) {
    state.expansion_total += size;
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

void run_expansion(PassState& state, std::string text, std::string file, std::uint32_t start,
                   std::uint32_t end, bool layout, bool macro_call, AsmDiagnosticSink& sink) {
  if (!check_expansion_size(state, text.size(), start, end, sink)) return;
  state.expansion_texts.push_back(std::move(text));
  const std::string_view kept = state.expansion_texts.back();
  const std::size_t mark = sink.records.size();
  // Nothing keeps a statement of an expansion once it ran (what the
  // passes keep is copied or names the text), so only the text stays.
  const std::vector<AsmStatement> statements = parse_expansion(state, kept, file, sink);
  if (!macro_call && !charge_repeat_statements(state, statements.size(), start, end, sink)) return;

  const std::string_view saved_text = state.inputs.current_text;
  std::string saved_file = state.inputs.current_file_name;
  state.inputs.current_text = kept;
  state.inputs.current_file_name = std::move(file);
  ++state.expansion_depth;
  run_with_goto(state, statements, layout, sink);
  --state.expansion_depth;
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

std::string substitute_symbol_values(PassState& state, std::string text, bool layout) {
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
  std::string body = substitute_symbol_values(state, std::move(*text), layout);
  run_expansion(state, std::move(body), std::move(file), statement.span_start, statement.span_end,
                layout, true, sink);
  return true;
}

}  // namespace asm_core::encoder
