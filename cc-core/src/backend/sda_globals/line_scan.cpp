// Line lexing, register words and transfer statements of inline assembly;
// see the header.
#include <algorithm>
#include <array>

#include "asm-core/diagnostic.hpp"
#include "asm-core/encoder.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/operand_probes.hpp"
#include "asm-core/statement.hpp"
#include "cc-core/lib/asm_bridge.hpp"
#include "680x0/instr_kind.hpp"
#include "backend/sda_globals/fragment_parse.hpp"
#include "backend/sda_globals/scan_chars.hpp"
#include "backend/sda_globals/sda_globals.hpp"

namespace cc_core::sda_globals {

namespace {

using m680x0::InstrKind;
using namespace chars;

// The mnemonic field's base (before its first '.') matched to a kind.
std::uint8_t mnemonic_kind(std::string_view field) {
  std::size_t dot = field.find('.');
  return asm_core::mnemonic::match_mnemonic(field.substr(0, dot), 255);
}

bool is_db_word(std::string_view base) {
  for (std::string_view w : {"DBHS", "DBLO", "DBNZ", "DBZE"})
    if (iequals(base, w)) return true;
  return false;
}

bool line_scan_kind_is(std::uint8_t k, InstrKind kind) { return k == static_cast<std::uint8_t>(kind); }

// The statement of a line split into mnemonic field and operand text when
// it has the shape of a transfer statement, else none.
struct Shaped {
  std::string_view label_field, statement, operand, mnemonic;
};
std::optional<Shaped> shape(std::string_view line, const AliasTable& aliases) {
  if (trim(line).empty() || is_comment_line(line)) return std::nullopt;
  auto [label, stmt] = split_label_field(line);
  std::string_view cut = trim(cut_at_semicolon(stmt));
  if (cut.empty() || cut.front() == '*') return std::nullopt;
  std::size_t blank = 0;
  while (blank < cut.size() && !is_blank(cut[blank])) ++blank;
  if (blank >= cut.size()) return std::nullopt;
  std::string_view mnem = cut.substr(0, blank);
  std::string_view operand = trim(strip_asm_comment(ltrim(cut.substr(blank)), aliases));
  if (operand.empty()) return std::nullopt;
  std::size_t dot = mnem.find('.');
  if (dot != std::string_view::npos) {
    std::string_view suffix = mnem.substr(dot + 1);
    if (suffix.size() != 1 || std::string_view("bswlBSWL").find(suffix[0]) == std::string_view::npos)
      return std::nullopt;
  }
  return Shaped{label, stmt, operand, mnem};
}

}  // namespace

std::string_view cut_at_semicolon(std::string_view text) {
  QuoteState q;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!q.step(text[i]) && text[i] == ';') return text.substr(0, i);
  return text;
}

bool is_comment_line(std::string_view line) {
  line = ltrim(line);
  return !line.empty() && (line.front() == '#' || line.front() == '*' || line.front() == ';');
}

const asm_core::DialectProfile& fragment_profile() {
  lib::install_assembler();
  static const asm_core::DialectProfile p = lib::default_asm_profile();
  return p;
}

std::vector<asm_core::AsmStatement> parse_fragment(std::string& source, std::string_view source_name,
                                                   const AliasTable& aliases, asm_core::AsmDiagnosticSink& sink) {
  if (aliases.empty()) return asm_core::frontend::lex_and_parse_into(fragment_profile(), source, source_name, sink);
  std::string definitions;
  for (const EqurAlias& a : aliases) {
    const unsigned code = a.code;
    const std::string reg = code < 8 ? "d" + std::to_string(code) : "a" + std::to_string(code <= 14 ? code - 8 : 7u);
    definitions += a.name + " equr " + reg + "\n";
  }
  source.insert(0, definitions);
  auto list = asm_core::frontend::lex_and_parse_into(fragment_profile(), source, source_name, sink);
  std::size_t defined = 0;
  while (defined < list.size() && defined < aliases.size() && list[defined].kind == asm_core::stmt_kind::kEqur)
    ++defined;
  if (defined != aliases.size()) {
    // The aliases did not all read as definitions: the fragment's own
    // statements cannot be told apart from them.
    sink.has_errors = true;
    return {};
  }
  list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(defined));
  return list;
}

namespace {

// Whether " W R" parses into an instruction whose first operand is
// relative to the program counter: a '*' before "(pc)" is then the
// location counter written as an annotation.
bool star_is_pc_annotation(std::string_view w, std::string_view r, const AliasTable& aliases) {
  std::string text = " " + std::string(w) + " " + std::string(r) + "\n";
  asm_core::AsmDiagnosticSink sink;
  sink.policy = asm_core::error::default_policy();
  const auto list = parse_fragment(text, "<inline-asm-star-annotation>", aliases, sink);
  if (sink.has_errors || list.empty() || list.front().kind != asm_core::stmt_kind::kInstruction ||
      list.front().operands.empty())
    return false;
  const std::uint8_t k = list.front().operands.front().kind;
  return k == asm_core::operand_kind::kPcDisp || k == asm_core::operand_kind::kPcIdx;
}

}  // namespace

bool star_continues_operand(std::string_view w, std::string_view r) {
  if (!is_known_word(w) || is_operandless_mnemonic(w) || !r.starts_with('*')) return false;
  const std::string_view s = ltrim(r.substr(1));
  if (!s.empty() && std::string_view("&|^<>-+/(,").find(s.front()) == std::string_view::npos) return false;
  const std::string line = " " + std::string(w) + " " + std::string(r) + "\n";
  return asm_core::parser::offset_in_first_statement(line, static_cast<std::uint32_t>(w.size() + 2), fragment_profile()) != 0;
}

std::string_view strip_asm_comment(std::string_view statement, const AliasTable& aliases) {
  std::string_view t = trim(cut_at_semicolon(statement));
  QuoteState q;
  int depth = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (q.step(c)) continue;
    if (c == '(' || c == '[' || c == '{') ++depth;
    if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
    if (!is_blank(c) || depth != 0 || i == 0) continue;
    std::string_view before = rtrim(t.substr(0, i));
    if (!before.empty() && std::string_view("#&*+,-/:<=>^|~").find(before.back()) != std::string_view::npos) continue;
    std::string_view rest = t.substr(i);
    while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) continue;
    // Whether the text after the blank continues the operand: only after
    // the mnemonic field, where a star may be the location counter.
    bool continues = false;
    if (before.find_first_of(" \t") == std::string_view::npos && star_continues_operand(before, rest)) {
      continues = true;
      const std::string_view after_star = ltrim(rest.substr(1));
      if (after_star.starts_with('(') && star_is_pc_annotation(before, rest, aliases)) {
        const std::size_t star = static_cast<std::size_t>(rest.data() - t.data());
        return t.substr(0, star + 1);
      }
    }
    if (rest.front() == '/' && !continues) {
      const auto at = static_cast<std::uint32_t>(rest.data() - t.data());
      if (!asm_core::parser::slash_in_register_list(t, at, fragment_profile())) return before;
    }
    if (rest.front() == '*' && !continues) return before;
  }
  return t;
}

std::string_view strip_asm_comment_plain(std::string_view statement) { return strip_asm_comment(statement, {}); }

namespace {

// Whether the first word W of a line, written without a colon, is a label:
// decided by what follows it (a mnemonic with its operands, a directive,
// nothing) and by what W itself is. `rest` is the line after W.
bool is_colonless_label(std::string_view w, std::string_view rest, bool indented) {
  // R: the text after W up to its comment; a slash starts one, and so does
  // a star unless it is the location counter in W's operand ('bra *+4').
  std::string_view r = trim(cut_at_semicolon(rest));
  if (!r.empty() && (r.front() == '/' || (r.front() == '*' && !star_continues_operand(w, r)))) r = {};
  const bool e = r.empty();
  const bool x = !e && std::string_view("=(\"#^").find(r.front()) != std::string_view::npos;
  std::size_t n = 0;
  while (n < r.size() && is_ident(r[n])) ++n;
  const std::string_view w2 = r.substr(0, n);
  const std::string_view after_w2 = r.substr(n);
  const bool w2_blank = !after_w2.empty() && is_blank(after_w2.front());
  const std::string_view after_blanks = ltrim(after_w2);
  std::string_view o = trim(strip_asm_comment_plain(after_blanks));
  if (after_blanks.starts_with('/')) o = {};

  const std::string_view w_base = w.substr(0, w.find('.'));
  bool m = false;
  if (!w2.empty() && is_instruction_word(w2) && !is_operandless_mnemonic(w2)) {
    if (after_blanks.starts_with('*')) m = star_continues_operand(w2, after_blanks);
    else m = w2_blank && !o.empty() && o.front() != ',';
  } else if (!w2.empty() && is_operandless_mnemonic(w2)) {
    const std::uint8_t k = mnemonic_kind(w_base);
    const bool transfer_before = !w.starts_with('.') &&
                                 (line_scan_kind_is(k, InstrKind::Bra) || line_scan_kind_is(k, InstrKind::Bsr) ||
                                  line_scan_kind_is(k, InstrKind::Bcc) || line_scan_kind_is(k, InstrKind::Jmp) || line_scan_kind_is(k, InstrKind::Jsr));
    m = !transfer_before && (o.empty() || after_blanks.starts_with('*'));
  }
  const std::string w2_upper = upper(w2);
  bool d = !w2.empty() && is_known_word(w2) && !is_instruction_word(w2) &&
           !one_of(w2_upper, {"SET", "REG", "EQU", "EQUR", "FEQU", "MACRO"});
  if (d && one_of(w2_upper, {"ERROR", "PRINT", "FAIL"})) d = o.starts_with('"');
  const bool u = e || m || d;

  if (indented && e) return false;
  if (w.front() == '@') return u && !x && w.size() > 1;
  if (w.front() == '.' && w.size() > 1) {
    const std::string_view after_dot = w.substr(1);
    const std::string v = upper(after_dot.substr(0, after_dot.find('.')));
    if (is_cpu_directive_name(after_dot) || x) return false;
    if (!is_dot_directive(w)) return u;
    if (v == "END" && !indented) return true;
    if (one_of(v, {"FAIL", "ERROR", "PRINT"}) && !e && !o.starts_with('"')) return true;
    if (m && !is_structure_directive(v)) return true;
    if (!e) return false;
    return one_of(v, {"DS", "DC", "DCB", "SET", "EQU", "BLKB", "BLKW", "BLKL", "BYTE", "WORD", "LONG", "SHORT"});
  }
  if (w == "." || is_digit(w.front()) || is_register_word(w) || x || (!w2.empty() && is_register_word(w2)))
    return false;
  const std::string part = upper(w_base);
  if (one_of(part, {"CSEG", "DSEG", "CSECT"})) return false;
  if (part == "SECTION" && one_of(w2_upper, {"BSS", "TEXT", "DATA", "CODE", "INIT", "FINI"})) return false;
  if (!is_known_word(w)) return u;
  if (is_instruction_word(w)) return d || m || (e && !is_operandless_mnemonic(w));
  const bool structure = is_structure_directive(part);
  const bool m_prime = m && part != "MACRO";
  if ((d || m) && !structure) return true;
  if (m_prime) return true;
  if (!e) return false;
  return one_of(part, {"PIC", "SET", "EQU", "REP", "REG", "FAIL", "BYTE", "WORD", "LONG", "ERROR", "SHORT"});
}

}  // namespace

std::pair<std::string_view, std::string_view> split_label_field(std::string_view line) {
  const bool indented = !line.empty() && is_blank(line.front());
  line = trim(line);
  if (line.empty()) return {{}, {}};
  if (is_comment_line(line)) return {{}, line};
  std::size_t end = 0;
  std::size_t pos = 0;
  bool first = true;
  for (;;) {
    std::size_t p = pos;
    while (p < line.size() && is_blank(line[p])) ++p;
    std::size_t w = p;
    while (w < line.size() && is_ident(line[w])) ++w;
    if (w == p) break;
    std::size_t c = w;
    while (c < line.size() && is_blank(line[c])) ++c;
    if (c < line.size() && line[c] == ':') {
      ++c;
      if (c < line.size() && line[c] == ':') ++c;
      end = pos = c;
      first = false;
      continue;
    }
    // Only the line's first word may be a label without a colon.
    if (!first || !is_colonless_label(line.substr(p, w - p), line.substr(w), indented)) break;
    end = pos = w;
    first = false;
  }
  std::string_view statement = trim(line.substr(end));
  if (!statement.empty() && (statement.front() == '*' || statement.front() == '/' || statement.front() == ';'))
    statement = {};
  return {rtrim(line.substr(0, end)), statement};
}

std::string_view strip_size_suffix(std::string_view w) {
  if (w.size() > 2 && w[w.size() - 2] == '.' &&
      std::string_view("bswlBSWL").find(w.back()) != std::string_view::npos)
    w.remove_suffix(2);
  return w;
}

RegisterWord parse_register_word(std::string_view w) {
  w = strip_size_suffix(w);
  auto digit = [](char c) { return c >= '0' && c <= '7'; };
  if (w.size() == 3 && lower(w[0]) == 'z' && digit(w[2])) {
    if (lower(w[1]) == 'd') return {0, static_cast<std::uint8_t>(w[2] - '0')};
    if (lower(w[1]) == 'a') return {1, static_cast<std::uint8_t>(w[2] - '0')};
  }
  if (iequals(w, "fp")) return {1, 6};
  if (iequals(w, "sp")) return {1, 7};
  if (w.size() == 2 && digit(w[1])) {
    if (lower(w[0]) == 'a') return {1, static_cast<std::uint8_t>(w[1] - '0')};
    if (lower(w[0]) == 'd') return {0, static_cast<std::uint8_t>(w[1] - '0')};
    if (lower(w[0]) == 'r') return {0, static_cast<std::uint8_t>(w[1] - '0')};
  }
  if (w.size() == 3 && lower(w[0]) == 'r' && w[1] == '1' && w[2] >= '0' && w[2] <= '5')
    return {1, static_cast<std::uint8_t>(w[2] - '0' + 2)};
  if (w.size() == 2 && lower(w[0]) == 'r' && (w[1] == '8' || w[1] == '9'))
    return {1, static_cast<std::uint8_t>(w[1] - '8')};
  return {};
}

std::uint16_t text_register_mask(std::string_view statement, const AliasTable& aliases) {
  std::string_view t = strip_asm_comment(statement, aliases);
  std::uint16_t mask = 0;
  std::optional<std::pair<unsigned, std::size_t>> pending;  // code, end offset
  QuoteState q;
  std::size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (q.step(c)) {
      pending.reset();
      ++i;
      continue;
    }
    if (!is_ident(c)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && is_ident(t[j])) ++j;
    std::string_view word = t.substr(i, j - i);
    std::optional<unsigned> code;
    for (auto a = aliases.rbegin(); a != aliases.rend(); ++a)
      if (iequals(a->name, word)) {
        code = a->code < 8 ? a->code : (a->code <= 14 ? a->code : 15u);
        break;
      }
    if (!code) {
      RegisterWord r = parse_register_word(word);
      if (r.bank != 2) code = r.number + 8u * r.bank;
    }
    if (!code) {
      pending.reset();
    } else {
      mask |= static_cast<std::uint16_t>(1u << *code);
      if (pending && trim(t.substr(pending->second, i - pending->second)) == "-") {
        unsigned lo = std::min(pending->first, *code), hi = std::max(pending->first, *code);
        for (unsigned k = lo; k <= hi; ++k) mask |= static_cast<std::uint16_t>(1u << k);
      }
      pending = std::pair{*code, j};
    }
    i = j;
  }
  return mask;
}

std::optional<EqurAlias> parse_equr_alias(std::string_view line) {
  if (is_comment_line(line)) return std::nullopt;
  auto [label, stmt] = split_label_field(line);
  std::string_view name;
  if (!label.empty()) {
    std::size_t w = 0;
    while (w < label.size() && is_ident(label[w])) ++w;
    name = label.substr(0, w);
  } else {
    std::size_t w = 0;
    while (w < stmt.size() && is_ident(stmt[w])) ++w;
    name = stmt.substr(0, w);
    stmt = ltrim(stmt.substr(w));
  }
  std::size_t w = 0;
  while (w < stmt.size() && is_ident(stmt[w])) ++w;
  std::string_view directive = stmt.substr(0, w);
  while (!directive.empty() && directive.front() == '.') directive.remove_prefix(1);
  if (name.empty() || !iequals(directive, "equr")) return std::nullopt;
  std::string_view reg = trim(strip_asm_comment_plain(stmt.substr(w)));
  RegisterWord r = parse_register_word(reg);
  if (r.bank != 1) return std::nullopt;
  return EqurAlias{std::string(name), static_cast<std::uint8_t>(8 + r.number)};
}

bool line_mentions_a6(std::string_view line, const AliasTable& aliases) {
  if (trim(line).empty() || is_comment_line(line)) return false;
  // A label field names no register, and its blank must not end the scan.
  return (text_register_mask(split_label_field(line).second, aliases) & (1u << 14)) != 0;
}

bool lines_mention_a6(const std::vector<std::string_view>& lines) {
  AliasTable aliases;
  for (std::string_view line : lines) {
    if (line_mentions_a6(line, aliases)) return true;
    if (auto a = parse_equr_alias(line)) aliases.push_back(std::move(*a));
  }
  return false;
}

std::optional<TransferStatement> split_transfer_statement(std::string_view line, const AliasTable& aliases) {
  auto s = shape(line, aliases);
  if (!s) return std::nullopt;
  std::uint8_t k = mnemonic_kind(s->mnemonic);
  std::string_view base = s->mnemonic.substr(0, s->mnemonic.find('.'));
  bool ok = line_scan_kind_is(k, InstrKind::Bra) || line_scan_kind_is(k, InstrKind::Bsr) || line_scan_kind_is(k, InstrKind::Bcc) ||
            line_scan_kind_is(k, InstrKind::Dbcc) || line_scan_kind_is(k, InstrKind::Jmp) || line_scan_kind_is(k, InstrKind::Jsr) ||
            is_db_word(base);
  if (!ok) return std::nullopt;
  return TransferStatement{s->label_field, s->statement, s->operand};
}

bool is_branch_or_jump(std::string_view line) {
  auto s = shape(line, {});
  if (!s) return false;
  std::uint8_t k = mnemonic_kind(s->mnemonic);
  std::string_view base = s->mnemonic.substr(0, s->mnemonic.find('.'));
  return line_scan_kind_is(k, InstrKind::Bra) || line_scan_kind_is(k, InstrKind::Bcc) || line_scan_kind_is(k, InstrKind::Dbcc) ||
         line_scan_kind_is(k, InstrKind::Jmp) || is_db_word(base);
}

bool is_return_statement(std::string_view line) {
  if (trim(line).empty() || is_comment_line(line)) return false;
  std::string_view stmt = trim(cut_at_semicolon(split_label_field(line).second));
  std::size_t blank = 0;
  while (blank < stmt.size() && !is_blank(stmt[blank])) ++blank;
  std::uint8_t k = mnemonic_kind(stmt.substr(0, blank));
  return line_scan_kind_is(k, InstrKind::Rts) || line_scan_kind_is(k, InstrKind::Rte) || line_scan_kind_is(k, InstrKind::Rtd);
}

bool is_conditional_branch(std::string_view statement) {
  statement = ltrim(statement);
  std::size_t blank = 0;
  while (blank < statement.size() && !is_blank(statement[blank])) ++blank;
  std::string_view base = statement.substr(0, blank);
  base = base.substr(0, base.find('.'));
  std::uint8_t k = asm_core::mnemonic::match_mnemonic(base, 255);
  return line_scan_kind_is(k, InstrKind::Bcc) || line_scan_kind_is(k, InstrKind::Dbcc) || is_db_word(base);
}

}  // namespace cc_core::sda_globals
