// Register and label scans over inline-assembly text: block keywords,
// registers stepped by addressing, the location counter, references to
// known labels, the labels a text defines, and the registers a machine
// operand writes; see the header.
#include <680x0/instr_kind.hpp>
#include <array>
#include <bit>

#include "asm-core/encoder.hpp"
#include "asm-core/expr.hpp"
#include "backend/sda_globals/scan_chars.hpp"
#include "backend/sda_globals/sda_globals.hpp"

namespace cc_core::sda_globals {

namespace {

using namespace chars;
using m680x0::InstrKind;
namespace ea = m680x0::ea;

bool in_list(std::string_view w, std::initializer_list<std::string_view> list) {
  for (std::string_view x : list)
    if (w == x) return true;
  return false;
}

// The words of a text (identifier characters), with their offsets.
template <class F>
void for_each_word(std::string_view t, F&& f) {
  for (std::size_t i = 0; i < t.size();) {
    if (!is_ident(t[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && is_ident(t[j])) ++j;
    f(t.substr(i, j - i), i);
    i = j;
  }
}

bool all_of(std::string_view s, bool (*pred)(char)) {
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}
bool is_hex(char c) { return is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }
bool is_bin(char c) { return c == '0' || c == '1'; }
bool is_oct(char c) { return c >= '0' && c <= '7'; }

// "$ff", "0x1f", "0b101", "@17" or decimal digits.
bool is_number_word(std::string_view w) {
  if (w.empty()) return false;
  if (w.front() == '$') return w.size() > 1 && all_of(w.substr(1), is_hex);
  if (w.size() >= 2 && w[0] == '0' && lower(w[1]) == 'x') return w.size() > 2 && all_of(w.substr(2), is_hex);
  if (w.size() >= 2 && w[0] == '0' && lower(w[1]) == 'b') return w.size() > 2 && all_of(w.substr(2), is_bin);
  if (w.front() == '@') return w.size() > 1 && all_of(w.substr(1), is_oct);
  return all_of(w, is_digit);
}

// Labels of one line of a block, or none where the label field names a
// macro or a register alias; then the block depth after the line.
template <class F>
void walk_defined_labels(const std::vector<std::string_view>& lines, F&& on_label, bool* saw_keyword) {
  int depth = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto [label, statement] = split_label_field(lines[i]);
    std::string_view word = split_first_field(statement).first;
    while (!word.empty() && word.front() == '.') word.remove_prefix(1);
    if (!iequals(word, "macro") && !iequals(word, "equr")) {
      std::size_t k = 0;
      while (k < label.size()) {
        while (k < label.size() && (is_blank(label[k]) || label[k] == ':')) ++k;
        std::size_t e = k;
        while (e < label.size() && !is_blank(label[e]) && label[e] != ':') ++e;
        if (e > k) on_label(i, label.substr(k, e - k), depth);
        k = e;
      }
    }
    const std::uint8_t cls = block_keyword_class(statement);
    if (cls != 255 && saw_keyword) *saw_keyword = true;
    if (cls == 0) ++depth;
    if (cls == 3 && depth > 0) --depth;
  }
}

// A decimal label name ("1", "+12") that fits 32 bits.
std::optional<std::uint32_t> numeric_label(std::string_view name) {
  if (name.starts_with('+')) name.remove_prefix(1);
  if (name.empty() || !all_of(name, is_digit)) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : name) {
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// The top-level ',' of an operand text, brackets counted, or npos.
std::size_t top_level_comma(std::string_view o) {
  int depth = 0;
  QuoteState q;
  for (std::size_t i = 0; i < o.size(); ++i) {
    const char c = o[i];
    if (q.step(c)) continue;
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
    else if (c == ',' && depth == 0) return i;
  }
  return std::string_view::npos;
}

std::uint8_t label_scans_kind_of(std::string_view mnemonic) {
  return asm_core::mnemonic::match_mnemonic(mnemonic.substr(0, mnemonic.find('.')), 255);
}
bool label_scans_kind_is(std::uint8_t k, InstrKind kind) { return k == static_cast<std::uint8_t>(kind); }

// Walks an expression without recursion; true when `hit` holds for a node.
template <class F>
bool any_node(const asm_core::AsmExpr& root, F&& hit) {
  std::vector<const asm_core::AsmExpr*> stack{&root};
  while (!stack.empty()) {
    const asm_core::AsmExpr* e = stack.back();
    stack.pop_back();
    if (hit(*e)) return true;
    if (e->kind == asm_core::ExprKind::Unary || e->kind == asm_core::ExprKind::Binary ||
        e->kind == asm_core::ExprKind::HighWord || e->kind == asm_core::ExprKind::LowByte) {
      if (e->right) stack.push_back(e->right.get());
      if (e->left) stack.push_back(e->left.get());
    }
  }
  return false;
}

}  // namespace

std::uint8_t block_keyword_class(std::string_view statement) {
  statement = ltrim(statement);
  std::size_t end = 0;
  while (end < statement.size() && !is_space(statement[end]) && statement[end] != '*' && statement[end] != '/' &&
         statement[end] != ';')
    ++end;
  std::string_view word = statement.substr(0, end);
  while (!word.empty() && word.front() == '.') word.remove_prefix(1);
  if (word.empty() || word.size() > 10) return 255;
  std::string w(word);
  for (char& c : w) c = lower(c);
  if (in_list(w, {"if", "ifc", "ifb", "ifd", "irp", "ifeq", "ifne", "ifgt", "ifge", "iflt", "ifle", "ifnc", "ifnb",
                  "ifnd", "rept", "irpc", "ifdef", "macro", "ifndef", "ifmacrod", "ifmacrond"}))
    return 0;
  if (in_list(w, {"else", "elsec"})) return 1;
  if (in_list(w, {"elif", "elseif"})) return 2;
  if (in_list(w, {"endc", "endm", "endr", "endif"})) return 3;
  return 255;
}

std::optional<std::uint8_t> parse_address_register(std::string_view w) {
  if (w.size() != 2) return std::nullopt;
  if (lower(w[0]) == 'a' && w[1] >= '0' && w[1] <= '7') return static_cast<std::uint8_t>(w[1] - '0');
  if (iequals(w, "sp")) return 7;
  return std::nullopt;
}

bool is_register_word(std::string_view word) {
  if (parse_register_word(word).bank != 2) return true;
  const std::string u = upper(strip_size_suffix(word));
  if (in_list(u, {"FP", "SP", "SR", "PC", "CCR", "USP", "VBR", "ZPC"})) return true;
  if (u.size() == 3 && (u.starts_with("FP") || u.starts_with("ZD") || u.starts_with("ZA")) && u[2] >= '0' &&
      u[2] <= '7')
    return true;
  return false;
}

std::uint8_t autoincrement_registers(std::string_view operand) {
  std::uint8_t out = 0;
  for (std::size_t i = 0; i < operand.size(); ++i) {
    if (operand[i] != '(') continue;
    int depth = 0;
    std::size_t close = std::string_view::npos;
    for (std::size_t j = i; j < operand.size(); ++j) {
      if (operand[j] == '(') ++depth;
      if (operand[j] == ')' && --depth == 0) {
        close = j;
        break;
      }
    }
    if (close == std::string_view::npos) break;
    const std::string_view inner = operand.substr(i + 1, close - i - 1);
    if (inner.find(',') == std::string_view::npos) {
      const auto regs = static_cast<std::uint8_t>(text_register_mask(inner, {}) >> 8);
      const std::string_view before = rtrim(operand.substr(0, i));
      const std::string_view after = ltrim(operand.substr(close + 1));
      if (before.ends_with('-') || after.starts_with('+')) out |= regs;
    }
    i = close;
  }
  return out;
}

bool mentions_location_counter(std::string_view statement) {
  const std::string_view t = strip_asm_comment_plain(statement);
  for (std::size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (c == '*') {
      std::size_t k = i;
      while (k > 0 && is_blank(t[k - 1])) --k;
      if (k == 0) return true;
      const char p = t[k - 1];
      if (p != ')' && !is_digit(p) && !is_letter(p)) return true;
      // After the mnemonic field ("bra *+4") a star begins the operand.
      if (k < i && t.substr(0, k).find_first_of(" \t") == std::string_view::npos && is_known_word(t.substr(0, k)))
        return true;
      ++i;
      continue;
    }
    if (is_ident(c)) {
      std::size_t j = i;
      while (j < t.size() && is_ident(t[j])) ++j;
      const std::string_view w = strip_size_suffix(t.substr(i, j - i));
      if (iequals(w, "pc") || iequals(w, "zpc")) return true;
      i = j;
      continue;
    }
    ++i;
  }
  return false;
}

bool is_known_label_reference(std::string_view word, const LabelSet& labels) {
  const std::string_view v = strip_size_suffix(word);
  if (!v.empty() && all_of(v, is_digit)) return false;
  if (labels.empty()) return false;
  if (labels.contains(word) || labels.contains(v)) return true;
  if (v.size() >= 2) {
    const char last = v.back();
    const std::string_view digits = v.substr(0, v.size() - 1);
    if ((last == 'b' || last == 'f' || last == 'B' || last == 'F') && all_of(digits, is_digit))
      return labels.contains(digits);
  }
  return false;
}

LabelBalance label_reference_balance(std::string_view operand, const LabelSet& labels) {
  LabelBalance out;
  const std::string_view t = strip_asm_comment_plain(operand);
  std::uint32_t count = 0;
  for_each_word(t, [&](std::string_view w, std::size_t at) {
    std::size_t k = at;
    while (k > 0 && is_blank(t[k - 1])) --k;
    const char before = k > 0 ? t[k - 1] : '\0';
    if (before == '%' && all_of(w, is_bin)) return;
    const bool negative = before == '-';
    if (is_known_label_reference(w, labels)) {
      count += negative ? 0xFFFFFFFFu : 1u;
      return;
    }
    if (w.size() == 2 && w[0] == '.' && std::string_view("bswlBSWL").find(w[1]) != std::string_view::npos) return;
    if (is_register_word(w) || is_number_word(strip_size_suffix(w))) return;
    out.other_symbols = true;
  });
  out.count = static_cast<std::int32_t>(count);
  return out;
}

bool refers_only_to_known_labels(std::string_view operand, const LabelSet& labels) {
  if (labels.empty()) return false;
  const LabelBalance b = label_reference_balance(operand, labels);
  return b.count > 0 && !b.other_symbols;
}

std::string canonical_label_list(std::string_view field) {
  std::string out;
  std::size_t i = 0;
  for (;;) {
    while (i < field.size() && (is_blank(field[i]) || field[i] == ':')) ++i;
    std::size_t j = i;
    while (j < field.size() && is_ident(field[j])) ++j;
    if (j == i) break;
    const std::string_view word = field.substr(i, j - i);
    while (j < field.size() && is_blank(field[j])) ++j;
    std::size_t colons = 0;
    while (j + colons < field.size() && field[j + colons] == ':') ++colons;
    if (!out.empty()) out += ' ';
    out += word;
    out += colons >= 2 ? "::" : ":";
    i = j + colons;
  }
  return out;
}

LabelSet top_level_labels(const std::vector<std::string_view>& lines) {
  LabelSet out;
  walk_defined_labels(
      lines,
      [&](std::size_t, std::string_view name, int depth) {
        if (depth == 0) out.emplace(name);
      },
      nullptr);
  return out;
}

LabelSets defined_label_sets(const std::vector<std::string_view>& lines) {
  LabelSets out;
  walk_defined_labels(
      lines,
      [&](std::size_t i, std::string_view name, int depth) {
        if (name == "+" || name == "-") return;
        if (auto n = numeric_label(name)) {
          if (depth == 0) out.numeric.emplace_back(i, *n);
          return;
        }
        (depth > 0 ? out.nested : out.top_level).emplace(name);
      },
      &out.saw_block_keyword);
  return out;
}

std::uint32_t operand_reg_mask(const m680x0::Operand& operand) {
  if (const auto* d = std::get_if<ea::DataReg>(&operand)) return 1u << (d->reg & 7);
  if (const auto* p = std::get_if<ea::RegPair>(&operand)) return (1u << (p->hi & 7)) | (1u << (p->lo & 7));
  if (const auto* a = std::get_if<ea::AddrReg>(&operand)) return 1u << (8 + (a->reg & 7));
  if (const auto* a = std::get_if<ea::AddrPostInc>(&operand)) return 1u << (8 + (a->reg & 7));
  if (const auto* a = std::get_if<ea::AddrPreDec>(&operand)) return 1u << (8 + (a->reg & 7));
  if (const auto* l = std::get_if<ea::RegList>(&operand)) return l->mask;
  if (const auto* f = std::get_if<ea::FpReg>(&operand)) return 1u << (16 + (f->reg & 7));
  return 0;
}

std::optional<std::size_t> first_writer_of_address_register(const std::vector<machine::MiInstr>& list,
                                                            std::uint8_t n) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].dst && (operand_reg_mask(*list[i].dst) >> (8 + (n & 7))) & 1) return i;
  return std::nullopt;
}

bool statement_writes_a6(std::string_view line) {
  if (!line_mentions_a6(line, {})) return false;
  const std::string_view statement = strip_asm_comment_plain(split_label_field(line).second);
  if (statement.empty() || statement.front() == '*') return false;
  const auto [mnemonic, rest] = split_first_field(statement);
  const std::string_view o = trim(rest);
  if (autoincrement_registers(o) & (1u << 6)) return true;
  const std::uint8_t k = label_scans_kind_of(mnemonic);
  for (InstrKind c : {InstrKind::Cmp, InstrKind::Cmpa, InstrKind::Cmpi, InstrKind::Cmpm, InstrKind::Tst,
                      InstrKind::Btst})
    if (label_scans_kind_is(k, c)) return false;
  if (label_scans_kind_is(k, InstrKind::Exg) || label_scans_kind_is(k, InstrKind::Link) || label_scans_kind_is(k, InstrKind::Unlk))
    return (text_register_mask(o, {}) >> 14) & 1;
  const std::size_t comma = top_level_comma(o);
  if (comma == std::string_view::npos) return false;
  const std::string_view dest = o.substr(comma + 1);
  if (dest.find('(') != std::string_view::npos) return false;
  return (text_register_mask(dest, {}) >> 14) & 1;
}

bool expr_mentions_symbol(const asm_core::AsmExpr& expr) {
  return any_node(expr, [](const asm_core::AsmExpr& e) {
    return e.kind == asm_core::ExprKind::Symbol || e.kind == asm_core::ExprKind::LocalSymbol ||
           e.kind == asm_core::ExprKind::NumericLabel;
  });
}

bool expr_mentions_location_counter(const asm_core::AsmExpr& expr) {
  return any_node(expr, [](const asm_core::AsmExpr& e) { return e.kind == asm_core::ExprKind::Location; });
}

}  // namespace cc_core::sda_globals
