// Control flow inside one inline-assembly text and the address registers
// that hold the addresses of its own labels along it; which transfers leave
// the text for outside code; see the header.
#include <680x0/instr_kind.hpp>
#include <algorithm>
#include <bit>

#include "asm-core/diagnostic.hpp"
#include "asm-core/encoder.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/statement.hpp"
#include "backend/sda_globals/fragment_parse.hpp"
#include "backend/sda_globals/scan_chars.hpp"
#include "backend/sda_globals/sda_globals.hpp"

namespace cc_core::sda_globals {

namespace {

using namespace chars;
using m680x0::InstrKind;
namespace opk = asm_core::operand_kind;

// The first statement of one indented line as the assembler parses it,
// when the line parses without error into an instruction; `f` sees it
// while the text it points into lives.
template <class F>
auto with_instruction(std::string_view body, std::string_view source_name, const AliasTable& aliases, F&& f) {
  std::string text = " " + std::string(body) + "\n";
  asm_core::AsmDiagnosticSink sink;
  sink.policy = asm_core::error::default_policy();
  const std::vector<asm_core::AsmStatement> list = parse_fragment(text, source_name, aliases, sink);
  const asm_core::AsmStatement* first = nullptr;
  if (!sink.has_errors && !list.empty() && list.front().kind == asm_core::stmt_kind::kInstruction)
    first = &list.front();
  return f(first, sink.has_errors);
}

bool is_symbol_form(std::uint8_t k) { return k == opk::kAbs || k == opk::kAbsShort || k == opk::kPcDisp; }

std::uint8_t kind_of(std::string_view mnemonic) {
  return asm_core::mnemonic::match_mnemonic(mnemonic.substr(0, mnemonic.find('.')), 255);
}
bool kind_is(std::uint8_t k, InstrKind kind) { return k == static_cast<std::uint8_t>(kind); }
bool is_call_kind(std::uint8_t k) { return kind_is(k, InstrKind::Bsr) || kind_is(k, InstrKind::Jsr); }

// The statement of a line with its comment cut, and its mnemonic field and
// operand text.
struct Statement {
  std::string_view label_field, text, mnemonic, operand;
};
Statement statement_of(std::string_view line) {
  Statement s;
  if (trim(line).empty() || is_comment_line(line)) return s;
  auto [label, statement] = split_label_field(line);
  s.label_field = label;
  s.text = strip_asm_comment_plain(statement);
  auto [m, rest] = split_first_field(s.text);
  s.mnemonic = m;
  s.operand = trim(rest);
  return s;
}

bool is_transfer(std::string_view statement) {
  return is_branch_or_jump(statement) || split_transfer_statement(statement, {}).has_value();
}

std::vector<std::string_view> label_names(std::string_view field) {
  std::vector<std::string_view> out;
  std::size_t k = 0;
  while (k < field.size()) {
    while (k < field.size() && (is_blank(field[k]) || field[k] == ':')) ++k;
    std::size_t e = k;
    while (e < field.size() && !is_blank(field[e]) && field[e] != ':') ++e;
    if (e > k) out.push_back(field.substr(k, e - k));
    k = e;
  }
  return out;
}

void add_unique(std::vector<std::size_t>& v, std::size_t x) {
  if (std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
}

// A word that is one known label (or numeric-label reference), no
// expression around it.
bool names_known_label(std::string_view e, const LabelSet& known) {
  e = trim(e);
  if (e.empty() || e.find_first_of("+-*/ \t") != std::string_view::npos) return false;
  return is_known_label_reference(e, known);
}

// The numeric-label reference "12b" or "3f": digits and the direction.
std::optional<std::pair<std::string_view, bool>> numeric_reference(std::string_view w) {
  if (w.size() < 2) return std::nullopt;
  const char d = lower(w.back());
  if (d != 'b' && d != 'f') return std::nullopt;
  const std::string_view digits = w.substr(0, w.size() - 1);
  for (char c : digits)
    if (!is_digit(c)) return std::nullopt;
  return std::pair{digits, d == 'f'};
}

// The value after "*+" in an operand, when digits follow.
std::optional<long long> offset_after_star(std::string_view o) {
  const std::size_t star = o.find('*');
  if (star == std::string_view::npos || star + 1 >= o.size() || o[star + 1] != '+') return std::nullopt;
  std::string_view rest = o.substr(star + 2);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  std::size_t n = 0;
  long long v = 0;
  while (n < rest.size() && is_digit(rest[n]) && v < (1ll << 40)) v = v * 10 + (rest[n++] - '0');
  if (n == 0) return std::nullopt;
  return negative ? -v : v;
}

}  // namespace

std::uint8_t track_line_state(std::string_view statement, const LabelSet& known, std::uint8_t state) {
  const std::string_view s = strip_asm_comment_plain(statement);
  if (s.empty() || s.front() == '*') return state;
  const auto [mnemonic, rest] = split_first_field(s);
  const std::uint8_t k = kind_of(mnemonic);
  if (is_transfer(s)) {
    // A call that leaves the block runs code that may change the scratch
    // address registers.
    if (is_call_kind(k) && external_transfer(s, known, state, {})) state &= 0xFC;
    return state;
  }
  const std::string_view o = trim(rest);
  const std::uint8_t before = state;
  state &= static_cast<std::uint8_t>(~autoincrement_registers(o));
  for (InstrKind c : {InstrKind::Cmp, InstrKind::Cmpa, InstrKind::Cmpi, InstrKind::Cmpm, InstrKind::Tst,
                      InstrKind::Btst})
    if (kind_is(k, c)) return state;
  const auto addr = [](std::string_view t) { return static_cast<std::uint8_t>(text_register_mask(t, {}) >> 8); };
  if (kind_is(k, InstrKind::Link) || kind_is(k, InstrKind::Unlk)) return state & static_cast<std::uint8_t>(~addr(o));
  std::size_t comma = std::string_view::npos;
  {
    int depth = 0;
    QuoteState q;
    for (std::size_t i = 0; i < o.size() && comma == std::string_view::npos; ++i) {
      const char c = o[i];
      if (q.step(c)) continue;
      if (c == '(' || c == '[' || c == '{') ++depth;
      else if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
      else if (c == ',' && depth == 0) comma = i;
    }
  }
  const std::string_view src = comma == std::string_view::npos ? std::string_view{} : trim(o.substr(0, comma));
  const std::string_view dst = comma == std::string_view::npos ? o : trim(o.substr(comma + 1));
  if (kind_is(k, InstrKind::Exg)) {
    const std::uint8_t f = addr(src), g = addr(dst);
    const bool single = std::popcount(text_register_mask(src, {})) == 1 && std::popcount(text_register_mask(dst, {})) == 1;
    if (src.find('(') == std::string_view::npos && dst.find('(') == std::string_view::npos && single && f && g) {
      std::uint8_t out = state & static_cast<std::uint8_t>(~(f | g));
      if (state & f) out |= g;
      if (state & g) out |= f;
      return out;
    }
    return state & static_cast<std::uint8_t>(~(f | g));
  }
  if (dst.find('(') != std::string_view::npos) return state;
  const std::uint8_t d = addr(dst);
  if (d == 0) return state;
  state &= static_cast<std::uint8_t>(~d);
  if (src.find('[') != std::string_view::npos && !known.empty()) return state;
  const std::size_t dot = mnemonic.find('.');
  const std::string_view suffix = dot == std::string_view::npos ? std::string_view{} : mnemonic.substr(dot + 1);
  const bool long_or_none = suffix.empty() || iequals(suffix, "l");
  if (long_or_none && (kind_is(k, InstrKind::Move) || kind_is(k, InstrKind::Movea))) {
    if (auto a = parse_address_register(src); a && ((before >> *a) & 1)) return state | d;
    if (src.starts_with('#') && names_known_label(src.substr(1), known)) return state | d;
  }
  if (long_or_none && kind_is(k, InstrKind::Lea)) {
    std::string_view t = src;
    if (t.size() >= 4 && iequals(t.substr(t.size() - 4), "(pc)")) t.remove_suffix(4);
    if (names_known_label(t, known)) return state | d;
  }
  return state;
}

std::uint8_t track_whole_line_state(std::string_view line, const LabelSet& known, std::uint8_t state) {
  if (trim(line).empty() || is_comment_line(line)) return state;
  auto [label, statement] = split_label_field(line);
  return track_line_state(statement, known, label.empty() ? state : 0);
}

std::vector<std::size_t> line_target_lines(const LineLabels& labels, std::size_t i, std::string_view word) {
  const std::string_view w = strip_size_suffix(word);
  std::vector<std::size_t> out;
  if (auto num = numeric_reference(w)) {
    const auto has = [&](std::size_t line) {
      return std::find(labels[line].begin(), labels[line].end(), num->first) != labels[line].end();
    };
    if (num->second) {
      for (std::size_t j = i + 1; j < labels.size(); ++j)
        if (has(j)) return {j};
    } else {
      for (std::size_t j = std::min(i + 1, labels.size()); j-- > 0;)
        if (has(j)) return {j};
    }
    return out;
  }
  for (std::size_t j = 0; j < labels.size(); ++j)
    for (std::string_view l : labels[j])
      if (l == word || l == w) {
        out.push_back(j);
        break;
      }
  return out;
}

std::vector<std::size_t> operand_target_lines(const LineLabels& labels, const LabelSet& known, std::size_t n,
                                              std::size_t i, std::string_view operand) {
  std::vector<std::size_t> out;
  const std::string_view t = strip_asm_comment_plain(operand);
  for (std::size_t a = 0; a < t.size();) {
    if (!is_ident(t[a])) {
      ++a;
      continue;
    }
    std::size_t b = a;
    while (b < t.size() && is_ident(t[b])) ++b;
    const std::string_view w = t.substr(a, b - a);
    if (is_known_label_reference(w, known))
      for (std::size_t j : line_target_lines(labels, i, w))
        if (j < n) add_unique(out, j);
    a = b;
  }
  return out;
}

TargetReference transfer_target_reference(std::string_view statement, bool transfer, const AliasTable& aliases) {
  return with_instruction(statement, "<inline-asm-cfg-address>", aliases,
                          [&](const asm_core::AsmStatement* s, bool) -> TargetReference {
                            if (!s || s->operands.empty()) return {};
                            const asm_core::AsmOperand* o = nullptr;
                            if (transfer) {
                              o = &s->operands.back();
                              if (!is_symbol_form(o->kind)) return {};
                            } else {
                              const std::uint8_t k = kind_of(s->mnemonic);
                              const bool lea = iequals(s->mnemonic.substr(0, s->mnemonic.find('.')), "lea");
                              const bool move = (kind_is(k, InstrKind::Move) || kind_is(k, InstrKind::Movea)) &&
                                                (s->size == 255 || s->size == 2);
                              if (!lea && !move) return {};
                              o = &s->operands.front();
                            }
                            const asm_core::AsmExpr* e = o->boxed_address();  // kept past the read: boxed only
                            if (!e) return {};
                            TargetReference r;
                            if (e->kind == asm_core::ExprKind::Symbol || e->kind == asm_core::ExprKind::LocalSymbol) {
                              r.kind = TargetReference::Kind::Name;
                              r.name = std::string(e->name);
                            } else if (e->kind == asm_core::ExprKind::NumericLabel) {
                              r.kind = TargetReference::Kind::Numeric;
                              r.number = e->number;
                              r.forward = e->forward;
                            }
                            return r;
                          });
}

bool is_register_indirect_call(std::string_view statement, std::string_view operand) {
  const std::uint8_t k = kind_of(split_first_field(trim(statement)).first);
  if (!kind_is(k, InstrKind::Jmp) && !kind_is(k, InstrKind::Jsr)) return false;
  const std::string body = "jsr " + std::string(operand);
  return with_instruction(body, "<inline-asm-address>", {}, [](const asm_core::AsmStatement* s, bool errors) {
    if (errors || !s) return true;
    if (s->operands.empty()) return false;
    const std::uint8_t f = s->operands.front().kind;
    return f == opk::kAddrInd || f == opk::kAddrDisp || f == opk::kAddrIdx || f == opk::kMemIndirectPost ||
           f == opk::kMemIndirectPre;
  });
}

std::optional<TransferStatement> external_transfer(std::string_view line, const LabelSet& known,
                                                   std::uint8_t state, const AliasTable& aliases) {
  // A return passes by the restore that follows the block.
  if (is_return_statement(line)) {
    auto [label, statement] = split_label_field(line);
    return TransferStatement{label, statement, {}};
  }
  auto t = split_transfer_statement(line, aliases);
  if (!t) return std::nullopt;
  const std::string_view operand = trim(t->operand);
  // A fixed address is no code of the program.
  const bool fixed = with_instruction("jsr " + std::string(operand), "<inline-asm-address>", aliases,
                                      [](const asm_core::AsmStatement* s, bool) {
                                        if (!s || s->operands.empty()) return false;
                                        const asm_core::AsmOperand& o = s->operands.front();
                                        return is_symbol_form(o.kind) && o.has_address() && !expr_mentions_symbol(*o.address());
                                      });
  if (fixed) return std::nullopt;
  const std::string_view mnemonic = split_first_field(trim(t->statement)).first;
  if (operand.size() == 4 && operand.front() == '(' && operand.back() == ')') {
    const auto a = parse_address_register(operand.substr(1, 2));
    if (a && *a < 8 && ((state >> *a) & 1) && is_register_indirect_call(mnemonic, operand)) return std::nullopt;
  }
  if (text_register_mask(operand, aliases) != 0) return t;
  const LabelBalance b = label_reference_balance(operand, known);
  if (b.count > 0) return b.other_symbols ? t : std::nullopt;
  if (b.other_symbols) return t;
  if (mentions_location_counter(operand)) return std::nullopt;
  return t;
}

std::optional<TransferStatement> external_transfer(std::string_view line) {
  return external_transfer(line, {}, 0, {});
}

std::optional<TransferStatement> call_or_external_transfer(std::string_view line, const LabelSet& known,
                                                           std::uint8_t state) {
  auto t = split_transfer_statement(line, {});
  if (!t) return std::nullopt;
  if (auto x = external_transfer(line, known, state, {})) return x;
  if (is_call_kind(kind_of(split_first_field(trim(t->statement)).first))) return t;
  return std::nullopt;
}

bool branch_targets_own_label(std::string_view, std::string_view operand, std::size_t line_index,
                              const LabelSets& sets, const AliasTable& aliases) {
  const TargetReference r = transfer_target_reference("jsr " + std::string(operand), true, aliases);
  if (r.kind == TargetReference::Kind::None) return false;
  if (r.kind == TargetReference::Kind::Numeric) {
    if (sets.saw_block_keyword) return false;
    for (const auto& [line, number] : sets.numeric)
      if (number == r.number && (r.forward ? line > line_index : line <= line_index)) return true;
    return false;
  }
  return sets.top_level.contains(r.name) && !sets.nested.contains(r.name);
}

BlockStates block_line_states(const std::vector<std::string_view>& lines, const LabelSet& known) {
  const std::size_t n = lines.size();
  BlockStates zero{std::vector<std::uint8_t>(n, 0), 0};
  if (n == 0 || known.empty()) return zero;

  std::vector<Statement> st(n);
  LineLabels labels(n);
  std::vector<char> falls(n, 1), returns(n, 0), calls(n, 0), indirect(n, 0), internal_call(n, 0);
  std::vector<std::vector<std::size_t>> succ(n);
  // The address registers a line names only through an EQUR alias of the
  // block: the tracking reads register names, so a write through an alias
  // would go unseen; such a line forgets what those registers held.
  std::vector<std::uint8_t> alias_named(n, 0);
  AliasTable aliases;
  for (std::size_t i = 0; i < n; ++i) {
    st[i] = statement_of(lines[i]);
    if (!aliases.empty() && !st[i].text.empty())
      alias_named[i] = static_cast<std::uint8_t>((text_register_mask(st[i].text, aliases) &
                                                  ~text_register_mask(st[i].text, {})) >> 8);
    if (auto a = parse_equr_alias(lines[i])) aliases.push_back(std::move(*a));
    if (st[i].text.empty() && st[i].label_field.empty()) continue;
    labels[i] = label_names(st[i].label_field);
    const std::uint8_t k = kind_of(st[i].mnemonic);
    if (kind_is(k, InstrKind::Rts) || kind_is(k, InstrKind::Rtr) || kind_is(k, InstrKind::Rte) ||
        kind_is(k, InstrKind::Rtd)) {
      falls[i] = 0;
      returns[i] = 1;
    } else if (is_call_kind(k)) {
      calls[i] = 1;
    } else if (kind_is(k, InstrKind::Bra) || kind_is(k, InstrKind::Jmp) || iequals(st[i].mnemonic, "bt")) {
      falls[i] = 0;
    }
  }

  // Lines whose address a lea or move.l of a label takes.
  std::vector<std::size_t> address_taken;
  for (std::size_t i = 0; i < n; ++i) {
    if (st[i].text.empty() || is_transfer(st[i].text)) continue;
    if (operand_target_lines(labels, known, n, i, st[i].operand).empty()) continue;
    const TargetReference r = transfer_target_reference(st[i].text, false, {});
    std::string name = r.name;
    if (r.kind == TargetReference::Kind::Numeric) name = std::to_string(r.number) + (r.forward ? "f" : "b");
    if (r.kind != TargetReference::Kind::None)
      for (std::size_t j : line_target_lines(labels, i, name)) add_unique(address_taken, j);
  }

  std::vector<std::size_t> statement_lines;
  for (std::size_t i = 0; i < n; ++i)
    if (!st[i].text.empty()) statement_lines.push_back(i);
  for (std::size_t i = 0; i < n; ++i) {
    if (st[i].text.empty() || !is_transfer(st[i].text)) continue;
    const std::string_view o = st[i].operand;
    std::vector<std::size_t> targets = operand_target_lines(labels, known, n, i, o);
    if (!targets.empty()) {
      const TargetReference r = transfer_target_reference(st[i].text, true, {});
      if (r.kind == TargetReference::Kind::None) return zero;
      const std::string name =
          r.kind == TargetReference::Kind::Numeric ? std::to_string(r.number) + (r.forward ? "f" : "b") : r.name;
      targets = line_target_lines(labels, i, name);
      if (calls[i] && !targets.empty()) internal_call[i] = 1;
    } else if (text_register_mask(o, {}) & 0xFF00) {
      indirect[i] = 1;
    } else if (mentions_location_counter(o)) {
      // A byte offset: every line it may land on, each instruction taking
      // at least two bytes.
      const auto v = offset_after_star(o);
      const bool minus = o.find('-') != std::string_view::npos;
      if (minus)
        for (std::size_t j = 0; j <= i; ++j) add_unique(targets, j);
      const auto later = std::upper_bound(statement_lines.begin(), statement_lines.end(), i);
      if (v) {
        const long long e = (falls[i] && *v > 3) ? 1 : 0;
        const long long m = std::max(*v / 2, e + 1);
        for (auto it = later; it != statement_lines.end(); ++it) {
          const long long pos = (it - later) + 1;
          if (pos >= e + 1 && pos <= m) add_unique(targets, *it);
        }
      } else if (o.find('+') != std::string_view::npos || !minus) {
        if (later != statement_lines.end())
          for (std::size_t j = *later; j < n; ++j) add_unique(targets, j);
      }
    }
    succ[i] = std::move(targets);
  }
  for (std::size_t i = 0; i < n; ++i)
    if (indirect[i])
      for (std::size_t j : address_taken) add_unique(succ[i], j);

  // The return lines each call inside the block reaches.
  std::vector<std::vector<std::size_t>> return_lines(n);
  for (std::size_t c = 0; c < n; ++c) {
    if (!calls[c] || succ[c].empty()) continue;
    std::vector<char> seen(n, 0);
    std::vector<std::size_t> work(succ[c].begin(), succ[c].end());
    while (!work.empty()) {
      const std::size_t l = work.back();
      work.pop_back();
      if (l >= n || seen[l]) continue;
      seen[l] = 1;
      if (returns[l]) {
        add_unique(return_lines[c], l);
        continue;
      }
      if (calls[l]) {
        if (falls[l] && l + 1 < n) work.push_back(l + 1);
        continue;
      }
      for (std::size_t s : succ[l]) work.push_back(s);
      if (falls[l] && l + 1 < n) work.push_back(l + 1);
    }
  }

  std::vector<std::uint8_t> entry(n, 255), exit(n, 0);
  std::vector<char> reached(n, 0), frozen(n, 0);
  const auto is_address_taken = [&](std::size_t j) {
    return std::find(address_taken.begin(), address_taken.end(), j) != address_taken.end();
  };
  const auto solve = [&] {
    for (bool changed = true; changed;) {
      changed = false;
      const auto send = [&](std::size_t to, std::uint8_t v) {
        if (to >= n || frozen[to]) return;
        if (!reached[to]) {
          reached[to] = 1;
          entry[to] = v;
          changed = true;
        } else if ((entry[to] & v) != entry[to]) {
          entry[to] &= v;
          changed = true;
        }
      };
      for (std::size_t l = 0; l < n; ++l) {
        if (!reached[l] || frozen[l]) continue;
        const std::uint8_t out =
            track_line_state(st[l].text, known, entry[l]) & static_cast<std::uint8_t>(~alias_named[l]);
        exit[l] = out;
        const bool leaves = calls[l] && external_transfer(lines[l], known, entry[l], {}).has_value();
        for (std::size_t s : succ[l]) send(s, leaves && is_address_taken(s) ? 0 : out);
        if (falls[l] && !internal_call[l]) send(l + 1, out);
        if (returns[l])
          for (std::size_t c = 0; c < n; ++c)
            if (reached[c] && std::find(return_lines[c].begin(), return_lines[c].end(), l) != return_lines[c].end() &&
                call_or_external_transfer(lines[c], known, entry[c]))
              send(c + 1, out);
      }
    }
  };
  reached[0] = 1;
  entry[0] = 0;
  solve();
  // Lines no path from the start reaches but a label names: entered with
  // nothing known; the states found so far are final (those lines sent
  // their values already).
  bool more = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (reached[i]) {
      frozen[i] = 1;
    } else if (!labels[i].empty()) {
      reached[i] = 1;
      entry[i] = 0;
      more = true;
    }
  }
  if (more) solve();
  for (std::size_t i = 0; i < n; ++i)
    if (!reached[i]) entry[i] = exit[i] = 0;
  return {entry, exit[n - 1]};
}

bool has_byte_offset_pc_target(std::string_view line) {
  auto t = split_transfer_statement(line, {});
  if (!t || !mentions_location_counter(t->operand)) return false;
  return with_instruction(strip_asm_comment_plain(t->statement), "<inline-asm-address>", {},
                          [](const asm_core::AsmStatement* s, bool) {
                            if (!s || s->operands.empty()) return false;
                            const asm_core::AsmOperand& o = s->operands.back();
                            if (!o.has_address()) return false;
                            if (is_symbol_form(o.kind))
                              return !expr_mentions_symbol(*o.address()) || expr_mentions_location_counter(*o.address());
                            if (o.kind == opk::kAddrDisp || o.kind == opk::kAddrIdx || o.kind == opk::kPcIdx ||
                                o.kind == opk::kAbs || o.kind == opk::kAbsShort)
                              return expr_mentions_location_counter(*o.address());
                            return false;
                          });
}

}  // namespace cc_core::sda_globals
