// The narrow readers of the printer's text: instructions, operands, data
// lines and labels, and the per-line entry that keeps a generated line as a
// record only when the record prints back byte for byte.
//
// Numbers are decimal only; a number that overflows its field is no parse,
// never wrapped, so a record never stands for other bytes than its line.
#include "backend/machine/mi_parse.hpp"

#include "../../ir/ir_utf8.hpp"
#include "cc-core/text.hpp"

#include <charconv>
#include <clocale>
#include <cwctype>
#include <locale.h>

namespace cc_core::machine {
namespace {

namespace ea = m680x0::ea;
using K = InstrKind;

using text::is_ascii_blank;
constexpr std::string_view trim(std::string_view t) { return text::trim_ascii(t); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A decimal number with an optional sign; the digits must fill the text.
template <class T>
std::optional<T> parse_decimal(std::string_view t, bool allow_sign = true) {
  bool neg = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    // With allow_sign false a leading plus is refused just like a minus. Callers that tolerate a
    // plus strip it themselves first, as parse_block_label and parse_index_reg do.
    if (!allow_sign) return std::nullopt;
    neg = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  for (char c : t)
    if (!is_digit(c)) return std::nullopt;
  // Read the magnitude wide, then check the field.
  unsigned __int128 mag = 0;
  for (char c : t) {
    mag = mag * 10 + static_cast<unsigned>(c - '0');
    // Testing after each digit keeps mag at no more than ten times 2^64 plus nine, so 128 bits
    // cannot wrap however long the digit string is.
    if (mag > (static_cast<unsigned __int128>(1) << 64)) return std::nullopt;
  }
  __int128 v = neg ? -static_cast<__int128>(mag) : static_cast<__int128>(mag);
  // The sign is applied before this test, so the lowest value of a signed field still fits:
  // "-2147483648" passes for int32_t, while "2147483648" does not. For uint8_t, "256" gives v =
  // 256, above 255, and is no parse.
  if (v < static_cast<__int128>(std::numeric_limits<T>::min()) ||
      v > static_cast<__int128>(std::numeric_limits<T>::max()))
    return std::nullopt;
  return static_cast<T>(v);
}

// The text must be exactly the bank letter and one digit from 0 to 7, so "d8", "d10" and "sp" all
// fail. The spelling "sp" is read by parse_stack_operand alone.
std::optional<std::uint8_t> reg_digit(std::string_view t, char bank) {
  if (t.size() != 2 || t[0] != bank || t[1] < '0' || t[1] > '7') return std::nullopt;
  return static_cast<std::uint8_t>(t[1] - '0');
}

// The leading underscore is what sets a symbol operand apart from a number or a register in
// parse_operand. Labels follow the wider rule of is_label_name.
bool is_sym_name(std::string_view t) {
  if (t.empty() || t.front() != '_') return false;
  for (char c : t)
    if (!is_ascii_alnum(c) && c != '_') return false;
  return true;
}

// "_name", "_name+4", "_name-4".
std::optional<std::pair<std::string_view, std::int32_t>> parse_sym_offset(std::string_view t) {
  auto sign = t.find_first_of("+-");
  std::string_view name = t.substr(0, sign);
  if (!is_sym_name(name)) return std::nullopt;
  if (sign == std::string_view::npos) return std::pair{name, 0};
  // The sign stays in the text handed on, so parse_decimal applies it: "_buf-4" gives the name
  // "_buf" and the offset -4. A bare "_buf" has returned above with offset 0, and "_buf+" fails
  // because no digits follow.
  auto off = parse_decimal<std::int32_t>(t.substr(sign));
  if (!off) return std::nullopt;
  return std::pair{name, *off};
}

// The position in the table is the Cond value, so "eq" at index 7 becomes Cond 7. The order has to
// match kCondNames in the printer; if the two differed, a condition would print back under another
// name and its line would stay text.
std::optional<Cond> cond_of(std::string_view t, bool with_t_f) {
  static constexpr std::string_view names[16] = {"t",  "f",  "hi", "ls", "cc", "cs", "ne", "eq",
                                                 "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};
  // Entries 0 and 1 are "t" and "f". Starting at 2 leaves them out for branches, where
  // parse_instruction passes false.
  for (int i = with_t_f ? 0 : 2; i < 16; ++i)
    if (t == names[i]) return static_cast<Cond>(i);
  return std::nullopt;
}

struct WordKind {
  std::string_view word;
  K kind;
};
// Words whose operands follow the general pattern of one or two operands. Branches, dbcc, scc,
// link, movem and extb are handled by name in parse_instruction. A word found in neither place is
// no parse, and its line is then kept as text.
constexpr WordKind kGeneralWords[] = {
    {"or", K::Or},       {"lea", K::Lea},     {"pea", K::Pea},     {"ext", K::Ext},
    {"neg", K::Neg},     {"not", K::Not},     {"clr", K::Clr},     {"tst", K::Tst},
    {"cmp", K::Cmp},     {"add", K::Add},     {"sub", K::Sub},     {"and", K::And},
    {"ori", K::Ori},     {"eor", K::Eor},     {"lsl", K::Lsl},     {"lsr", K::Lsr},
    {"asl", K::Asl},     {"asr", K::Asr},     {"rol", K::Rol},     {"ror", K::Ror},
    {"jsr", K::Jsr},     {"jmp", K::Jmp},     {"move", K::Move},   {"swap", K::Swap},
    {"negx", K::Negx},   {"cmpi", K::Cmpi},   {"cmpa", K::Cmpa},   {"adda", K::Adda},
    {"addi", K::Addi},   {"addq", K::Addq},   {"addx", K::Addx},   {"suba", K::Suba},
    {"subi", K::Subi},   {"subq", K::Subq},   {"subx", K::Subx},   {"andi", K::Andi},
    {"eori", K::Eori},   {"muls", K::Muls},   {"mulu", K::Mulu},   {"divs", K::Divs},
    {"divu", K::Divu},   {"roxl", K::Roxl},   {"roxr", K::Roxr},   {"btst", K::Btst},
    {"bset", K::Bset},   {"bclr", K::Bclr},   {"bchg", K::Bchg},   {"unlk", K::Unlk},
    {"movea", K::Movea}, {"moveq", K::Moveq},
};

std::optional<K> general_kind(std::string_view w) {
  for (const WordKind& e : kGeneralWords)
    if (e.word == w) return e.kind;
  return std::nullopt;
}

// Decides which slot a lone operand goes to. The printer writes a single operand the same way from
// src or dst, so the print-back comparison in parse_asm_line cannot catch a wrong slot; dst_only
// and src_only have to be right by themselves.
bool dst_only(K k) {
  switch (k) {
    case K::Swap: case K::Ext: case K::Unlk: case K::Not: case K::Neg: case K::Negx: case K::Clr:
      return true;
    default: return false;
  }
}
bool src_only(K k) { return k == K::Pea || k == K::Tst || k == K::Jmp || k == K::Jsr; }
// Kinds that may keep an address register as destination. parse_instruction turns Move into Movea
// before consulting this, and refuses the other kinds, so "clr.l a0" is no parse.
bool takes_addr_dst(K k) {
  switch (k) {
    case K::Movea: case K::Lea: case K::Unlk: case K::Adda: case K::Addq: case K::Suba:
    case K::Subq: case K::Cmpa:
      return true;
    default: return false;
  }
}

// The counter goes to dst and the label to target, which is where put_target looks for them. "dbra
// d0,.bb3" arrives with Cond::F and the operand text "d0,.bb3". The split is at the first comma of
// all, so a counter that itself holds a comma is cut short and fails in parse_operand.
std::optional<MiInstr> parse_db(Cond c, std::string_view ops) {
  auto parts = split_at_comma(ops);
  if (!parts) return std::nullopt;
  auto counter = parse_operand(parts->first);
  if (!counter) return std::nullopt;
  MiInstr mi = mi_branch(K::Dbcc, parse_block_label(trim(parts->second)), c);
  mi.dst = std::move(counter);
  return mi;
}

// Items of a data line, split at commas outside parentheses.
std::vector<std::string_view> split_items(std::string_view t) {
  std::vector<std::string_view> out;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '(') ++depth;
    else if (t[i] == ')') --depth;
    else if (t[i] == ',' && depth == 0) {
      out.push_back(trim(t.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The piece after the last comma is added even when it is empty. A trailing comma therefore
  // yields an empty item, which parse_data_item refuses, and the whole line is no parse.
  out.push_back(trim(t.substr(start)));
  return out;
}

// The order of the tests matters. The "-*" and "-(...)" endings come before the general sign
// search, which would otherwise cut at their minus, and numbers come before names because
// is_label_name also accepts plain digits.
std::optional<DataItem> parse_data_item(std::string_view t) {
  if (t.size() >= 2 && t.substr(t.size() - 2) == "-*") {
    std::string_view s = t.substr(0, t.size() - 2);
    if (!is_label_name(s)) return std::nullopt;
    return item::SelfRelative{parse_block_label(s)};
  }
  if (!t.empty() && t.back() == ')') {
    auto p = t.find("-(");
    if (p == std::string_view::npos) return std::nullopt;
    std::string_view a = t.substr(0, p);
    // Takes the text between "-(" and the closing parenthesis. For "L2-(L1)" the size is 7 and p
    // is 2, so this is two characters from position 4, "L1".
    std::string_view b = t.substr(p + 2, t.size() - p - 3);
    if (!is_label_name(a) || !is_label_name(b)) return std::nullopt;
    return item::Difference{parse_block_label(a), parse_block_label(b)};
  }
  if (auto v = parse_decimal<std::int64_t>(t)) return item::Int{*v};
  // A number too wide for 64 bits is no parse, not a name made of digits.
  std::string_view digits = t;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) return std::nullopt;
  // The search starts at position 1 so that a sign in front is not taken for the one before an
  // offset. In ".bb3+8" the sign is found at 4, giving the name ".bb3" and k = 8; "+x" keeps its
  // plus in the name and fails is_label_name.
  std::size_t sign = t.size() > 1 ? t.find_first_of("+-", 1) : std::string_view::npos;
  std::string_view name = t.substr(0, sign);
  if (!is_label_name(name)) return std::nullopt;
  std::int64_t k = 0;
  if (sign != std::string_view::npos) {
    auto off = parse_decimal<std::int64_t>(t.substr(sign));
    if (!off) return std::nullopt;
    k = *off;
  }
  return item::SymbolOffset{parse_block_label(name), k};
}

bool unicode_alnum(char32_t cp) {
  // The locale is created once, on first use, and kept for the life of the process. Passing it
  // explicitly makes the answer independent of the locale the program has set.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // Without the locale, names holding characters beyond ASCII are not accepted as labels; ASCII
  // names do not come through here.
  if (loc == static_cast<locale_t>(0)) return false;
  return iswalnum_l(static_cast<wint_t>(cp), loc) != 0;
}

}  // namespace

std::optional<std::int32_t> parse_int32(std::string_view text) {
  return parse_decimal<std::int32_t>(trim(text));
}

bool is_label_name(std::string_view text) {
  if (text.empty()) return false;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (!is_ascii_alnum(c) && c != '$' && c != '.' && c != '@' && c != '_') return false;
      ++i;
      continue;
    }
    // utf8::next has to move i past the character it decodes, since this branch does not advance i
    // itself.
    if (!unicode_alnum(utf8::next(text, i))) return false;
  }
  return true;
}

std::optional<std::pair<std::string_view, std::string_view>> split_at_comma(std::string_view text) {
  auto p = text.find(',');
  if (p == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, p), text.substr(p + 1)};
}

std::vector<std::string_view> split_operands(std::string_view text) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    else if (text[i] == ')') --depth;
    else if (text[i] == ',' && depth == 0) return {trim(text.substr(0, i)), trim(text.substr(i + 1))};
  }
  std::string_view t = trim(text);
  if (t.empty()) return {};
  return {t};
}

// Has an answer for any text and reports no failure, so callers that need a well-formed name check
// is_label_name first. The branch forms in parse_instruction do not, and rely on the print-back
// comparison.
MachineSymbol parse_block_label(std::string_view text) {
  if (text.empty()) return MachineSymbol::global({});
  if (text.front() != '.') return MachineSymbol::global(std::string(text));
  if (text.substr(0, 3) == ".bb") {
    std::string_view digits = text.substr(3);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // ".bb12" becomes the numbered local 12. Text that is not a number fitting 32 bits, such as
    // ".bbx", falls through and keeps its spelling as a raw local. ".bb007" is read as 7, which
    // prints without the zeros, so such a line stays text.
    if (auto n = parse_decimal<std::uint32_t>(digits, false)) return MachineSymbol::local(*n);
  }
  return MachineSymbol::local_raw(std::string(text));
}

// Reads forms such as "d1.w" and "a2.l*4". The length test comes first because positions 2 and 3
// are read directly.
std::optional<m680x0::IndexReg> parse_index_reg(std::string_view text) {
  if (text.size() < 4 || text[2] != '.') return std::nullopt;
  m680x0::IndexReg idx;
  if (auto r = reg_digit(text.substr(0, 2), 'd')) {
    idx.kind = m680x0::IndexKind::Data;
    idx.reg = *r;
  } else if (auto r2 = reg_digit(text.substr(0, 2), 'a')) {
    idx.kind = m680x0::IndexKind::Addr;
    idx.reg = *r2;
  } else {
    return std::nullopt;
  }
  if (text[3] == 'w') idx.size = m680x0::IndexSize::Word;
  else if (text[3] == 'l') idx.size = m680x0::IndexSize::Long;
  else return std::nullopt;
  std::string_view rest = text.substr(4);
  // With no "*" the scale keeps the default of IndexReg. The printer leaves out a scale of 1, so
  // "d1.w*1" is readable but does not print back the same.
  if (rest.empty()) return idx;
  if (rest.front() != '*') return std::nullopt;
  rest.remove_prefix(1);
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  auto scale = parse_decimal<std::uint8_t>(rest, false);
  if (!scale) return std::nullopt;
  idx.scale = *scale;
  return idx;
}

// The counterpart of put_movem_operand, which writes register 7 as "sp" in these two forms.
// Elsewhere the printer writes "a7", which parse_operand reads, so a movem spelled with "-(a7)" is
// no parse here.
std::optional<Operand> parse_stack_operand(std::string_view text) {
  std::string_view t = trim(text);
  if (t == "-(sp)") return ea::AddrPreDec{7};
  if (t == "(sp)+") return ea::AddrPostInc{7};
  return std::nullopt;
}

std::optional<std::uint16_t> parse_reglist(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return std::nullopt;
  std::uint16_t mask = 0;
  while (true) {
    auto slash = t.find('/');
    std::string_view piece = trim(t.substr(0, slash));
    auto dash = piece.find('-');
    std::string_view lo = piece.substr(0, dash);
    std::string_view hi = dash == std::string_view::npos ? lo : piece.substr(dash + 1);
    // The emptiness tests guard the reads of the first characters and also refuse a trailing
    // slash, which leaves an empty last piece. Both ends of a range must be in one bank, so
    // "d6-a1" is refused.
    if (lo.empty() || hi.empty() || lo[0] != hi[0]) return std::nullopt;
    char bank = lo[0];
    auto n = reg_digit(lo, bank);
    auto m = reg_digit(hi, bank);
    if ((bank != 'd' && bank != 'a') || !n || !m || *m < *n) return std::nullopt;
    // Data registers take bits 0 to 7 and address registers bits 8 to 15. "d2-d7/a2-a3" sets
    // 0x00FC and then 0x0C00, giving 0x0CFC. A register named twice just sets its bit again.
    for (int r = *n; r <= *m; ++r) mask |= static_cast<std::uint16_t>(1u << (r + (bank == 'a' ? 8 : 0)));
    if (slash == std::string_view::npos) break;
    t = t.substr(slash + 1);
  }
  return mask;
}

// Tries the forms from the most exact to the most general. Each fixed-shape test checks the length
// before it indexes, and a text that misses one shape goes on to the next, while a leading "#" or
// "_" commits to its form and ends there.
std::optional<Operand> parse_operand(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return std::nullopt;
  if (auto r = reg_digit(t, 'd')) return ea::DataReg{*r};
  if (auto r = reg_digit(t, 'a')) return ea::AddrReg{*r};
  if (t.front() == '#') {
    auto v = parse_decimal<std::int32_t>(t.substr(1));
    if (!v) return std::nullopt;
    // The signed value is stored as its 32-bit pattern, so "#-1" becomes 0xFFFFFFFF, and put_ea
    // turns it back into -1. "#4294967295" is outside the signed range and is no parse.
    return ea::Immediate{static_cast<std::uint32_t>(*v)};
  }
  if (t.size() == 4 && t[0] == '(' && t[3] == ')') {
    if (auto r = reg_digit(t.substr(1, 2), 'a')) return ea::AddrInd{*r};
  }
  if (t.size() == 5 && t[0] == '(' && t.substr(3) == ")+") {
    if (auto r = reg_digit(t.substr(1, 2), 'a')) return ea::AddrPostInc{*r};
  }
  if (t.size() == 5 && t.substr(0, 2) == "-(" && t[4] == ')') {
    if (auto r = reg_digit(t.substr(2, 2), 'a')) return ea::AddrPreDec{*r};
  }
  if (t.front() == '_') {
    // The "(pc)" ending is cut off before the name and offset are read, so "_tbl+2(pc)" gives the
    // name "_tbl" and offset 2. Left in place, the parentheses would fail the digit or name test.
    bool pc = t.size() > 4 && t.substr(t.size() - 4) == "(pc)";
    auto s = parse_sym_offset(pc ? t.substr(0, t.size() - 4) : t);
    if (!s) return std::nullopt;
    if (pc) return ea::SymPc{std::string(s->first), s->second};
    return ea::Sym{std::string(s->first), s->second};
  }
  // number(pc,index), number(aN), number(aN,index)
  auto open = t.find('(');
  // A number must stand before the parenthesis. The printer writes the displacement even when it
  // is zero, as in "0(a0,d1.w)", so "(a0,d1.w)" is no parse.
  if (open == std::string_view::npos || open == 0 || t.back() != ')') return std::nullopt;
  auto disp = parse_decimal<std::int32_t>(t.substr(0, open));
  if (!disp) return std::nullopt;
  std::string_view inner = t.substr(open + 1, t.size() - open - 2);
  auto comma = inner.find(',');
  std::string_view base = inner.substr(0, comma);
  if (comma == std::string_view::npos) {
    auto r = reg_digit(base, 'a');
    // The form without an index has a 16-bit displacement field, so the range is checked before
    // the narrowing cast: "32768(a0)" is no parse. The indexed forms below keep all 32 bits.
    if (!r || *disp < -32768 || *disp > 32767) return std::nullopt;
    return ea::AddrDisp{*r, static_cast<std::int16_t>(*disp)};
  }
  auto idx = parse_index_reg(inner.substr(comma + 1));
  if (!idx) return std::nullopt;
  if (base == "pc") return ea::PcIdxEnc{*disp, *idx};
  auto r = reg_digit(base, 'a');
  if (!r) return std::nullopt;
  // The last two values say there is no outer displacement and no memory indirection, the forms
  // put_ea fails on.
  return ea::AddrIdx{*r, *idx, *disp, std::nullopt, false};
}

// Special words are tried before the general table. A word that merely looks like a condition
// form, such as "sub" among the words in "s", fails cond_of and goes on to the table instead of
// being refused.
std::optional<MiInstr> parse_instruction(std::string_view text) {
  std::string_view t = trim(text);
  auto blank = t.find(' ');
  std::string_view word = t.substr(0, blank);
  std::string_view ops = blank == std::string_view::npos ? std::string_view() : trim(t.substr(blank + 1));

  if (word == "dbra") return parse_db(Cond::F, ops);
  if (word == "bra" || word == "bsr")
    return mi_branch(word == "bra" ? K::Bra : K::Bsr, parse_block_label(ops));
  // A symbolic destination is kept as target. Other operands, as in "jsr (a0)", go through the
  // general path and end up in src through src_only.
  if ((word == "jmp" && !ops.empty() && (ops.front() == '.' || ops.front() == '_')) ||
      (word == "jsr" && !ops.empty() && (ops.front() == '.' || ops.front() == '?' || ops.front() == '_')))
    return mi_branch(word == "jmp" ? K::Jmp : K::Jsr, parse_block_label(ops));
  if (word.size() >= 3 && word.substr(0, 2) == "db") {
    // "dbf" is read here as Cond::F, but the printer writes that condition as "dbra", so a line
    // with "dbf" stays text.
    if (auto c = cond_of(word.substr(2), true)) return parse_db(*c, ops);
  }
  if (word.size() == 3 && word[0] == 'b') {
    if (auto c = cond_of(word.substr(1), false)) return mi_branch(K::Bcc, parse_block_label(ops), *c);
  }
  if ((word.size() == 3 && word[0] == 's') || word == "st" || word == "sf") {
    // Conditions "t" and "f" are allowed just for the two-letter words "st" and "sf".
    if (auto c = cond_of(word.substr(1), word.size() == 2)) {
      auto parts = split_operands(ops);
      if (parts.size() != 1) return std::nullopt;
      auto dst = parse_operand(parts[0]);
      if (!dst) return std::nullopt;
      MiInstr mi = mi_op(K::Scc, std::nullopt, std::nullopt, std::move(dst));
      mi.cond = *c;
      return mi;
    }
  }

  auto dot = word.find('.');
  std::string_view stem = word.substr(0, dot);
  std::optional<MiSize> size;
  if (dot != std::string_view::npos) {
    std::string_view suffix = word.substr(dot + 1);
    if (suffix == "b") size = MiSize::Byte;
    else if (suffix == "w") size = MiSize::Word;
    else if (suffix == "l") size = MiSize::Long;
    else return std::nullopt;
  }
  auto parts = split_operands(ops);
  if (stem == "link") {
    if (parts.size() != 2) return std::nullopt;
    auto an = parse_operand(parts[0]);
    auto disp = parse_operand(parts[1]);
    if (!an || !disp || !std::holds_alternative<ea::AddrReg>(*an) ||
        !std::holds_alternative<ea::Immediate>(*disp))
      return std::nullopt;
    // The text has the register first, but the record keeps the displacement in src and the
    // register in dst. The printer reverses them again.
    return mi_op(K::Link, std::nullopt, std::move(disp), std::move(an));
  }
  if (stem == "movem") {
    if (parts.size() != 2) return std::nullopt;
    // The side that reads as a register list tells the direction: "movem.l d2-d7,-(sp)" has the
    // list as src, "movem.l (sp)+,d2-d7" has it as dst. Neither stack form can be read as a list,
    // so the first test is unambiguous.
    if (auto list = parse_reglist(parts[0])) {
      auto dst = parse_stack_operand(parts[1]);
      if (!dst) return std::nullopt;
      return mi_op(K::Movem, size, ea::RegList{*list}, std::move(dst));
    }
    auto list = parse_reglist(parts[1]);
    auto src = parse_stack_operand(parts[0]);
    if (!list || !src) return std::nullopt;
    return mi_op(K::Movem, size, std::move(src), ea::RegList{*list});
  }
  std::optional<K> kind;
  if (stem == "extb") {
    kind = K::Ext;
    // Ext with size Byte stands for extb, and the written suffix is overwritten. The printer
    // writes "extb.l" for it, so "extb.w d0" and "ext.b d0" do not print back the same and stay
    // text.
    size = MiSize::Byte;
  } else {
    kind = general_kind(stem);
  }
  if (!kind || parts.empty()) return std::nullopt;
  std::optional<Operand> first = parse_operand(parts[0]);
  if (!first) return std::nullopt;
  MiInstr mi = mi_op(*kind, size, std::nullopt, std::nullopt);
  if (parts.size() == 2) {
    auto second = parse_operand(parts[1]);
    if (!second) return std::nullopt;
    mi.src = std::move(first);
    mi.dst = std::move(second);
  } else if (dst_only(*kind)) {
    mi.dst = std::move(first);
  } else if (src_only(*kind)) {
    mi.src = std::move(first);
  } else {
    return std::nullopt;
  }
  if (mi.dst && std::holds_alternative<ea::AddrReg>(*mi.dst)) {
    // "move.l d0,a0" becomes a Movea record, so later code sees from the kind that the destination
    // is an address register.
    if (mi.kind == K::Move) mi.kind = K::Movea;
    else if (!takes_addr_dst(mi.kind)) return std::nullopt;
  }
  return mi;
}

std::optional<MiInstr> parse_data_directive(std::string_view text) {
  std::string_view t = trim(text);
  // The length test must come first, as positions 3 and 4 are indexed directly.
  if (t.size() < 5 || t.substr(0, 3) != "dc." || !is_ascii_blank(t[4])) return std::nullopt;
  MiSize width;
  switch (t[3]) {
    case 'b': width = MiSize::Byte; break;
    case 'w': width = MiSize::Word; break;
    case 'l': width = MiSize::Long; break;
    default: return std::nullopt;
  }
  std::string_view list = trim(t.substr(5));
  if (list.empty()) return std::nullopt;
  std::vector<DataItem> items;
  for (std::string_view piece : split_items(list)) {
    auto it = parse_data_item(piece);
    // One unreadable item drops the whole line, so a record does not stand for part of a data
    // list.
    if (!it) return std::nullopt;
    items.push_back(std::move(*it));
  }
  return mi_data(width, std::move(items));
}

std::optional<MiInstr> parse_label_line(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty() || t.back() != ':') return std::nullopt;
  std::string_view name = t.substr(0, t.size() - 1);
  if (!is_label_name(name)) return std::nullopt;
  return mi_label(parse_block_label(name));
}

}  // namespace cc_core::machine

namespace cc_core::codegen {

void parse_asm_line(std::vector<machine::MiInstr>& out, std::string_view line) {
  auto accepted = [&](std::optional<machine::MiInstr>& c) {
    // The comparison is with the line as given, while the parsers trim their input. A line with
    // blanks in front, or with blanks after its commas, may parse but does not compare equal and
    // is kept as text.
    return c && machine::instr_to_string(*c) == line;
  };
  std::optional<machine::MiInstr> candidate = machine::parse_label_line(line);
  // Each parser runs only if the candidate so far was not accepted, so a candidate that parsed but
  // printed differently is replaced by the next attempt rather than kept.
  if (!accepted(candidate)) candidate = machine::parse_data_directive(line);
  if (!accepted(candidate)) candidate = machine::parse_instruction(line);
  if (accepted(candidate)) {
    out.push_back(std::move(*candidate));
    return;
  }
  out.push_back(machine::mi_raw(std::string(line)));
}

}  // namespace cc_core::codegen
