// Register aliases in instruction operands. The source is parsed once,
// before any EQUR has run, so an operand that names an alias defined later
// (or inside a macro body) was parsed as a plain name. In the passes the
// aliases active at the statement are known: an operand whose text no
// longer matches how it was parsed has its line parsed again with them,
// and a name that is an alias somewhere in the source but not active here
// is reported where it stands inside an effective address.
#include <fmt/format.h>

#include "asm-core/ast.hpp"
#include "asm-core/directives.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/layout.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/source.hpp"
#include "directive_families.hpp"

namespace asm_core::encoder {
namespace {

// The dot belongs to a name, so d0.w is scanned as one word and its suffix is removed later. Bytes
// from 0x80 up count too, which keeps names with longer characters whole. The percent sign is
// missing on purpose: any_identifier accepts it only at the start of a word.
bool is_ident_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
         c == '.' || c == '?' || c == '@' || c == '_' || c == '~' || u >= 0x80;
}

// Guards slicing at a stored offset: false when the offset is past the end or falls inside a
// multi-byte character. The end of the text itself is a valid position.
bool on_boundary(std::string_view text, std::size_t at) {
  if (at > text.size()) return false;
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

std::string_view without_suffix(std::string_view name) {
  return parser::split_size_suffix(name).first;
}

// Looks among the aliases in force at this statement. is_alias_name below asks the wider question,
// whether the name is an alias anywhere in the source; the difference between the two is what
// reveals an unresolved alias. Both ignore case.
bool is_active_alias(const PassState& state, std::string_view name) {
  for (const RegisterAlias& a : state.aliases)
    if (lib::iequals(a.name, name)) return true;
  return false;
}

bool is_alias_name(const PassState& state, std::string_view name) {
  for (const std::string& n : state.alias_names)
    if (lib::iequals(n, name)) return true;
  return false;
}

// Data, address and suppressed-base register names, SP and PC.
bool is_register_word(std::string_view w) {
  if (lib::iequals(w, "sp") || lib::iequals(w, "pc")) return true;
  // Accepts one or two digits within the limits and refuses a leading zero, so r15 is a register
  // while r07 is an ordinary name.
  auto digit_run = [](std::string_view d, int lo, int hi) {
    if (d.empty() || d.size() > 2) return false;
    int v = 0;
    for (char c : d) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    return v >= lo && v <= hi && !(d.size() == 2 && d[0] == '0');
  };
  if (w.size() >= 2) {
    const char c = static_cast<char>(w[0] | 0x20);
    if ((c == 'd' || c == 'a') && w.size() == 2) return digit_run(w.substr(1), 0, 7);
    if (c == 'r') return digit_run(w.substr(1), 0, 15);
    if (w.size() == 3 && c == 'z' && (w[1] | 0x20) == 'a') return digit_run(w.substr(2), 0, 7);
  }
  return false;
}

// The operand's own text: its span, cut at a comment, white space trimmed.
std::optional<std::string_view> operand_text(const PassState& state, std::uint32_t start,
                                             std::uint32_t end) {
  // Offsets count bytes of the current text. A start outside it, or inside a character, gives
  // nullopt, whereas an empty span gives an empty view; callers treat these two results
  // differently.
  const std::string_view text = state.inputs.current_text;
  if (start > text.size() || !on_boundary(text, start)) return std::nullopt;
  end = std::min<std::uint32_t>(end, static_cast<std::uint32_t>(text.size()));
  if (end <= start) return std::string_view{};
  // A parenthesised group right after the span belongs to the operand
  // when the parser stopped before it.
  if (end < text.size() && text[end] == '(') {
    // With the span on 4 and the text 4(ptr), this moves the end past the matching parenthesis.
    // The search stays on the line, and without a match the end stays where it was.
    int depth = 0;
    for (std::size_t i = end; i < text.size() && text[i] != '\n'; ++i) {
      if (text[i] == '(') ++depth;
      if (text[i] == ')' && --depth == 0) {
        end = static_cast<std::uint32_t>(i + 1);
        break;
      }
    }
  }
  std::string_view t = text.substr(start, end - start);
  // Quotes are followed so that a semicolon inside a string does not pass for a comment. A
  // backslash skips the next character, which keeps an escaped quote from closing the string.
  char quote = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (quote != 0) {
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';' || c == '\n' || c == '\r') {
      t = t.substr(0, i);
      break;
    }
  }
  return lib::trim_spaces(t);
}

// The whole text must be the register: d3 or r3 for 3. n has to be a single digit, because it is
// compared as one character.
bool text_is_data_register(std::string_view t, std::uint8_t n) {
  return t.size() == 2 && ((t[0] | 0x20) == 'd' || (t[0] | 0x20) == 'r') && t[1] == '0' + n;
}

// Accepts the spellings of address register n: for 3 these are a3, %a3, a3@, a3 with a size
// suffix, and r11, since r8 to r15 are the address registers. For 7 sp counts as well. The percent
// and at signs come off before the suffix is split away.
bool word_names_address_register(std::string_view w, std::uint8_t n) {
  if (!w.empty() && w.front() == '%') w.remove_prefix(1);
  if (!w.empty() && w.back() == '@') w.remove_suffix(1);
  w = without_suffix(w);
  if (w.size() == 2 && (w[0] | 0x20) == 'a' && w[1] == '0' + n) return true;
  if (lib::iequals(w, fmt::format("r{}", 8 + n))) return true;
  return n == 7 && lib::iequals(w, "sp");
}

bool text_is_address_register(std::string_view t, std::uint8_t n) {
  return word_names_address_register(t, n);
}

// Identifiers of a text, in order.
template <typename F>
bool any_identifier(std::string_view t, F&& f) {
  // Calls f with each word and its offset until f returns true. Numbers are passed on too, since
  // digits are name characters, so f has to sort them out.
  for (std::size_t i = 0; i < t.size();) {
    if (!is_ident_char(t[i]) && t[i] != '%') {
      ++i;
      continue;
    }
    std::size_t e = i + 1;
    while (e < t.size() && is_ident_char(t[e])) ++e;
    if (f(t.substr(i, e - i), i)) return true;
    i = e;
  }
  return false;
}

bool text_names_address_register(std::string_view t, std::uint8_t n) {
  return any_identifier(
      t, [&](std::string_view w, std::size_t) { return word_names_address_register(w, n); });
}

// Asks whether the index recorded at parse time is missing from the text. If the index was stored
// as data register 3 but the text says count, no word reads d3 and the answer is true. Kind 2
// works the other way round: its stored name hides an alias when that name is active now.
bool index_hidden(const PassState& state, const IndexSpec& index, std::string_view t) {
  switch (index.kind) {
    case 0:
      return !any_identifier(t, [&](std::string_view w, std::size_t) {
        return text_is_data_register(without_suffix(w), index.reg);
      });
    case 1:
      return !text_names_address_register(t, index.reg);
    case 2:
      return is_active_alias(state, index.extra().name);
    default:
      return false;
  }
}

// Only a lone symbol counts; an expression such as name+4 has no bare name.
std::optional<std::string_view> bare_name(const AsmOperand& op) {
  if ((op.kind == operand_kind::kAbs || op.kind == operand_kind::kAbsShort) && op.has_address() &&
      op.address()->kind == ExprKind::Symbol)
    return op.address()->name;
  return std::nullopt;
}

bool plain_piece(std::string_view p) {
  if (p.empty()) return false;
  for (char c : p)
    if (!is_ident_char(c)) return false;
  return true;
}

// Returns the first piece that is an alias somewhere in the source but means nothing at this
// statement. Numbers, registers, active aliases and defined symbols are passed over. So is a name
// that is no alias anywhere, because it is merely an undefined symbol and gets no report here.
std::optional<std::string_view> first_unresolved(const PassState& state,
                                                 const std::vector<std::string_view>& pieces) {
  for (std::string_view piece : pieces) {
    const std::string_view p = without_suffix(piece);
    if (p.empty()) continue;
    const char c = p.front();
    if ((c >= '0' && c <= '9') || c == '$' || c == '%' || c == '.') continue;
    if (p == "@") continue;
    if (is_register_word(p) || is_active_alias(state, p)) continue;
    if (symbol::is_defined(state.symbols, p)) continue;
    // The piece is returned with its suffix, as a slice of the caller's text, so a message can
    // point at exactly what was written.
    if (is_alias_name(state, p)) return piece;
  }
  return std::nullopt;
}

// A name used inside the brackets of an effective address that is an
// alias somewhere in the source but neither active nor a symbol here.
std::optional<std::string_view> unresolved_alias_in_text(const PassState& state,
                                                         std::string_view t) {
  // An immediate has no effective address, so parentheses in it only group arithmetic.
  if (t.empty() || t.front() == '#') return std::nullopt;
  // The inside of the last outermost bracket group.
  std::size_t open = std::string_view::npos, close = std::string_view::npos;
  // Round and square brackets share one depth count. A later outermost group replaces an earlier
  // one, so in (4+2)(ptr) the part examined is ptr and not the displacement.
  int depth = 0;
  std::size_t cur_open = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '(' || t[i] == '[') {
      if (depth++ == 0) cur_open = i;
    } else if ((t[i] == ')' || t[i] == ']') && depth > 0) {
      if (--depth == 0) {
        open = cur_open;
        close = i;
      }
    }
  }
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view inside = t.substr(open + 1, close - open - 1);
  std::vector<std::string_view> pieces;
  int square = 0;
  std::size_t from = 0;
  // A scale is cut off first, so idx.w*4 is kept as idx.w. A piece that is still more than one
  // plain name, such as an expression, is dropped.
  auto keep = [&](std::string_view piece) {
    piece = lib::trim_spaces(piece);
    if (const std::size_t star = piece.find('*'); star != std::string_view::npos)
      piece = lib::trim_spaces(piece.substr(0, star));
    if (plain_piece(piece)) pieces.push_back(piece);
  };
  // Runs one step past the end so that the last piece is kept as well. A comma inside square
  // brackets does not split.
  for (std::size_t i = 0; i <= inside.size(); ++i) {
    if (i == inside.size() || (inside[i] == ',' && square == 0)) {
      keep(inside.substr(from, i - from));
      from = i + 1;
      continue;
    }
    if (inside[i] == '[') ++square;
    if (inside[i] == ']' && square > 0) --square;
  }
  return first_unresolved(state, pieces);
}

// Whether an operand was parsed in a way its text no longer supports.
bool operand_hides_alias(const PassState& state, const AsmOperand& op, std::string_view t) {
  using namespace operand_kind;
  // True asks for a new parse of the line. Register forms are settled by comparing the recorded
  // register with the text; for instance (ptr)+ recorded with register 2 does not mention a2.
  // Forms that settle nothing here go on to the word scan below.
  switch (op.kind) {
    case kDataReg:
      return !text_is_data_register(t, op.reg);
    case kAddrReg:
      return !text_is_address_register(t, op.reg);
    case kSp:
      return !lib::iequals(t, "sp");
    case kAddrInd:
    case kAddrPostInc:
    case kAddrPreDec:
    case kAddrDisp:
      return !text_names_address_register(t, op.reg);
    case kAddrIdx:
      return !text_names_address_register(t, op.reg) || index_hidden(state, op.index(), t);
    case kPcIdx:
    case kNoBaseIdx:
      return index_hidden(state, op.index(), t);
    case kMemIndirectPost:
    case kMemIndirectPre:
      if (op.extra().indirect) {
        // A PC-relative or absent base has no address register that the text could be expected to
        // name.
        if (op.extra().indirect->base_present && !op.extra().indirect->pc_relative &&
            !text_names_address_register(t, op.extra().indirect->base_reg))
          return true;
        // Index kind 255 stands for no index, so there is nothing to compare.
        if (op.extra().indirect->index.kind != 255 &&
            index_hidden(state, op.extra().indirect->index, t))
          return true;
      }
      break;
    default:
      if (auto n = bare_name(op); n && is_active_alias(state, *n)) return true;
      break;
  }
  // A form that could have held a register but names an alias that is
  // active now was parsed without knowing it (4(alias) reads as the
  // number 4 then); a name that is an alias elsewhere but not here hides
  // one only inside brackets.
  bool hides = false;
  // The first word that is an alias of either sort decides and ends the scan. An active one means
  // true at once; an inactive one hands the question to unresolved_alias_in_text for the whole
  // operand.
  any_identifier(t, [&](std::string_view w, std::size_t) {
    const std::string_view name = without_suffix(w);
    if (is_active_alias(state, name)) {
      hides = true;
      return true;
    }
    if (!is_alias_name(state, name)) return false;
    hides = unresolved_alias_in_text(state, t).has_value();
    return true;
  });
  return hides;
}

// The statement's line parsed again under the active aliases; its first
// instruction statement.
std::optional<AsmStatement> reparse_with_aliases(PassState& state, const AsmStatement& s,
                                                 AsmDiagnosticSink& sink) {
  // The span begins at the statement, so the scan moves back to the start of the line, which puts
  // any label there in front of the parser too.
  const std::string_view text = state.inputs.current_text;
  if (!on_boundary(text, s.span_start)) return std::nullopt;
  std::size_t line = s.span_start;
  while (line > 0 && text[line - 1] != '\n' && text[line - 1] != '\r') --line;
  const SyntaxFlags flags = dialect::syntax_flags_for(state.settings.dialect);
  // Messages from lexing the line a second time go to this throw-away sink, while those from the
  // parser go to the real one.
  AsmDiagnosticSink scratch = error::new_sink(sink.policy);
  std::vector<AsmToken> tokens = lex_source_line(state, static_cast<std::uint32_t>(line), scratch);
  std::vector<std::pair<std::string, std::uint8_t>> aliases;
  for (const RegisterAlias& a : state.aliases) aliases.emplace_back(a.name, a.reg);
  // The parser gets its own copies of the active aliases along with the macro names, so the line
  // is read under the conditions at this statement.
  parser::Parser p = parser::new_parser(std::move(tokens), state.inputs.current_file_name, text,
                                        flags, std::move(aliases), state.macros.name_set());
  if (state.shared_state) p.setstr_state = state.shared_state;
  for (const auto& [alias, target] : state.opsyn) p.opsyn_aliases.emplace_back(alias, target);
  // Sorted so that the list does not depend on the order in which opsyn is walked.
  std::sort(p.opsyn_aliases.begin(), p.opsyn_aliases.end());
  std::vector<AsmStatement> parsed = parser::parse_statements(std::move(p), sink).statements;
  for (AsmStatement& n : parsed) {
    // A line may yield other statements first, so the first instruction is searched for. It takes
    // over the kind and span of the original, which keeps diagnostics and later span comparisons
    // tied to that statement. With none found the caller keeps the old one.
    if (n.kind == stmt_kind::kInstruction || n.kind == stmt_kind::kMarkedInstruction) {
      n.kind = s.kind;
      n.span_start = s.span_start;
      n.span_end = s.span_end;
      return std::move(n);
    }
  }
  return std::nullopt;
}

}  // namespace

// A bare symbol is judged by its parsed name and anything else by its source text without the size
// suffix. Empty or unreachable text gives nullopt, the same answer as a name that is fine.
std::optional<std::string_view> unresolved_alias_of_operand(const PassState& state,
                                                            const AsmOperand& op) {
  if (auto n = bare_name(op)) return first_unresolved(state, {*n});
  const auto t = operand_text(state, op.start, op.end);
  if (!t || t->empty()) return std::nullopt;
  return first_unresolved(state, {without_suffix(*t)});
}

// Register kinds answer at once. Otherwise the name or source text must be an alias that is active
// here; one defined elsewhere does not count.
bool operand_is_register_or_alias(const PassState& state, const AsmOperand& op) {
  using namespace operand_kind;
  if (op.kind == kDataReg || op.kind == kAddrReg || op.kind == kSp || op.kind == kRegList)
    return true;
  if (auto n = bare_name(op)) return is_active_alias(state, *n);
  const auto t = operand_text(state, op.start, op.end);
  return t && !t->empty() && is_active_alias(state, without_suffix(*t));
}

std::optional<std::uint8_t> active_alias_register(const PassState& state, std::string_view name) {
  for (const RegisterAlias& a : state.aliases)
    if (lib::iequals(a.name, name)) return a.reg;
  return std::nullopt;
}

// Asks the symbol table first, then searches the statement tree, so a name defined later in the
// source also counts.
bool is_name_defined(const PassState& state, std::string_view name) {
  // A name the passes only met in an operand (an implicit external) is
  // no definition.
  if (symbol::is_defined(state.symbols, name)) return true;
  if (!state.inputs.statements) return false;
  // Iterative over nesting: a source chooses the depth of its blocks.
  std::vector<const std::vector<AsmStatement>*> work{state.inputs.statements};
  while (!work.empty()) {
    const auto* list = work.back();
    work.pop_back();
    for (const AsmStatement& st : *list) {
      if ((st.label.present() && lib::iequals(st.label.name, name)) ||
          (!st.name().empty() && lib::iequals(st.name(), name)))
        return true;
      if (!st.extra().body.empty()) work.push_back(&st.extra().body);
      if (!st.extra().else_body.empty()) work.push_back(&st.extra().else_body);
    }
  }
  return false;
}

// Scans from start to the end of that line. The active flag chooses between aliases in force and
// alias names from anywhere. Each word is tried with and without its suffix, since an alias name
// may itself contain a dot.
bool text_names_alias(const PassState& state, std::uint32_t start, bool active) {
  const std::string_view text = state.inputs.current_text;
  if (start > text.size() || !on_boundary(text, start)) return false;
  std::string_view line = text.substr(start);
  line = line.substr(0, line.find_first_of("\r\n"));
  return any_identifier(line, [&](std::string_view w, std::size_t) {
    const std::string_view bare = without_suffix(w);
    return active ? is_active_alias(state, w) || is_active_alias(state, bare)
                  : is_alias_name(state, w) || is_alias_name(state, bare);
  });
}

// Walks the tree with its own stack, so a deeply nested expression cannot exhaust the call stack.
// Only nodes of kind Symbol are compared, not local symbols.
bool expr_names_alias(const PassState& state, const AsmExpr& root, bool active) {
  std::vector<const AsmExpr*> stack{&root};
  while (!stack.empty()) {
    const AsmExpr* e = stack.back();
    stack.pop_back();
    if (e->kind == ExprKind::Symbol &&
        (active ? is_active_alias(state, e->name) : is_alias_name(state, e->name)))
      return true;
    if (e->right) stack.push_back(e->right.get());
    if (e->left) stack.push_back(e->left.get());
  }
  return false;
}

std::optional<std::string_view> operand_source_text(const PassState& state, const AsmOperand& op) {
  return operand_text(state, op.start, op.end);
}

// Finds the first operand that is one bare name standing for a register or register list whose
// definition has not run yet in this pass. The last field of the result tells the two apart: true
// for a list, false for a single register.
std::optional<EarlyRegisterName> register_name_before_definition(const PassState& state,
                                                                 const AsmStatement& s) {
  // Without aliases and register-list mirrors no name is either.
  if (state.alias_names.empty() && !state.symbols.mirrored_seen) return std::nullopt;
  const std::uint32_t pass = state.symbols.pass_stamp;
  // An alias name that an earlier pass defined as a symbol but whose
  // statement has not run in this pass under any spelling (a name never
  // defined is an unresolved alias, the same in every pass).
  auto early = [&](std::string_view name) {
    if (!is_alias_name(state, name) || !symbol::lookup(state.symbols, name)) return false;
    for (const std::string& n : state.alias_names)
      if (lib::iequals(n, name) && symbol::is_defined(state.symbols, n)) return false;
    return !symbol::is_defined(state.symbols, name);
  };
  for (const AsmOperand& op : s.operands) {
    const auto n = bare_name(op);
    if (!n) continue;
    const SymbolEntry* e = symbol::lookup(state.symbols, *n);
    // Comparing the stamps is what shows that a list is early: an entry left over from a previous
    // pass still exists but carries an older pass number.
    if (e && e->mirrored && e->defined_in_pass != pass)
      return EarlyRegisterName{*n, op.start, op.end, true};
    if (early(*n)) return EarlyRegisterName{*n, op.start, op.end, false};
  }
  return std::nullopt;
}

// True means an error was reported, so the caller has nothing further to find out about the
// operand.
bool report_register_name_before_definition(PassState& state, const AsmStatement& s,
                                            AsmDiagnosticSink& sink) {
  const auto early = register_name_before_definition(state, s);
  if (!early) return false;
  error::report_error_owned(
      sink, DiagnosticCategory::OperandError, state.inputs.current_file_name, early->start,
      early->end,
      fmt::format("{} '{}' used before its definition",
                  early->list ? "register list" : "register equate", early->name));
  return true;
}

// A nullopt result leaves the statement to the caller, unchanged. A value means it was dealt with
// here, either by encoding the new parse or by reporting an unresolved alias. Without alias names
// in the source it returns at once.
std::optional<bool> repair_register_aliases(PassState& state, const AsmStatement& s, bool layout,
                                            AsmDiagnosticSink& sink) {
  // handle_instruction_statement is run below on the new parse. If that leads back here with the
  // same statement, this test ends the cycle.
  if (&s == state.alias_repairing || state.alias_names.empty()) return std::nullopt;
  const AsmStatement* use = &s;
  std::optional<AsmStatement> reparsed;
  for (const AsmOperand& op : s.operands) {
    // An empty span, or one equal to the whole statement, does not mark out the operand's own
    // text, so nothing can be compared.
    if (op.end <= op.start || (op.start == s.span_start && op.end == s.span_end)) continue;
    const auto t = operand_text(state, op.start, op.end);
    if (!t || !operand_hides_alias(state, op, *t)) continue;
    // One new parse covers the whole line, so the first mismatch ends the loop. If it fails, the
    // checks below run on the original operands.
    reparsed = reparse_with_aliases(state, s, sink);
    if (reparsed) use = &*reparsed;
    break;
  }
  // Done after the new parse, so that an alias it resolved is not reported, and only when layout
  // is set.
  if (layout) {
    for (const AsmOperand& op : use->operands) {
      if (op.end <= op.start || (op.start == use->span_start && op.end == use->span_end)) continue;
      const auto t = operand_text(state, op.start, op.end);
      if (!t) continue;
      const auto name = unresolved_alias_in_text(state, *t);
      if (!name) continue;
      // The name is a slice of the current text, carried through each trimming step, so
      // subtracting the pointers gives its byte offset. A copied string would break this.
      const auto at = static_cast<std::uint32_t>(name->data() - state.inputs.current_text.data());
      error::report_error_owned(
          sink, DiagnosticCategory::EqurUnresolved, state.inputs.current_file_name, at,
          at + static_cast<std::uint32_t>(name->size()),
          fmt::format("unresolved address-register alias '{}' in effective-address operand",
                      *name));
      return true;
    }
  }
  if (!reparsed) return std::nullopt;
  // The pointer leads to a local object, so the previous value must be restored before returning.
  // Saving it also lets one repair run inside another.
  const AsmStatement* outer = state.alias_repairing;
  state.alias_repairing = &*reparsed;
  const bool r = handle_instruction_statement(state, *reparsed, layout, sink);
  state.alias_repairing = outer;
  return r;
}

}  // namespace asm_core::encoder
