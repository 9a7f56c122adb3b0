// The test-only text form of machine functions over virtual registers.
//
// The printer and the reader are written against each other: every field of
// the records has exactly one spelling, so a file read and printed again is
// the same file, and a test that compares printed text compares records.
#include "backend/vmir/vmir_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "cc-core/ir/print.hpp"

namespace cc_core::vmir {

namespace ea = m680x0::ea;

namespace {

// Indexed by the CondCode value and searched back by parse_cond, so the order must match the enum.
// It is the 680x0 encoding order, 0 for t up to 15 for le. Each condition has one spelling: carry
// clear is cc and carry set is cs.
constexpr std::array<std::string_view, 16> kCondNames = {"t",  "f",  "hi", "ls", "cc", "cs",
                                                         "ne", "eq", "vc", "vs", "pl", "mi",
                                                         "ge", "lt", "gt", "le"};
// The position is the register class in both directions: reg_text indexes with the class, and
// parse_reg and parse_constraint turn the found position back into one. The order must stay the
// same as that of RegClass.
constexpr std::array<char, 3> kClassLetters = {'d', 'a', 'f'};
// Indexed by PhysReg::bank. The fp name is two characters long, so parse_phys_name works from the
// length of each name rather than a fixed width.
constexpr std::array<std::string_view, 3> kBankNames = {"d", "a", "fp"};
constexpr std::array<std::string_view, 3> kSizeNames = {"b", "w", "l"};
// Indexed by SoftFloat::Op when printing and cast back from the position in parse_attr, so entries
// may be neither reordered nor inserted apart from the enum.
constexpr std::array<std::string_view, 5> kSoftOps = {"add", "sub", "mul", "div", "compare"};
// The position is the terminator kind that BlockTerminator stores as a number. A kind past the
// table prints as "?", which parse_functions refuses because find_name finds no such entry.
constexpr std::array<std::string_view, 5> kTermNames = {"ret", "br", "jmp", "unreachable",
                                                        "switch"};

std::string lower(std::string_view s) {
  std::string r(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, and plain char may be signed.
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// These kinds fold their condition into the mnemonic, as in "beq", and so need the "nocond" marker
// when they carry none. Printer and reader both ask here, which keeps them in agreement about that
// marker.
bool has_cond_mnemonic(InstrKind k) {
  return k == InstrKind::Bcc || k == InstrKind::Scc || k == InstrKind::Dbcc;
}
// Expects one of the three kinds accepted by has_cond_mnemonic; another kind would get "db". The
// printer appends the condition name to this prefix and the reader strips the prefix off again.
std::string_view cond_prefix(InstrKind k) {
  return k == InstrKind::Bcc ? "b" : k == InstrKind::Scc ? "s" : "db";
}

// Escapes the characters that would break the reading: a newline would end the line in
// parse_functions, and a bare quote or backslash would mislead both parse_quoted and the search
// for the attribute braces. Other characters pass through unchanged.
std::string quote(std::string_view s) {
  std::string r = "\"";
  for (char c : s) {
    switch (c) {
      case '\n': r += "\\n"; break;
      case '\t': r += "\\t"; break;
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      default: r += c;
    }
  }
  return r + "\"";
}

std::string hex(std::uint32_t v) {
  return fmt::format("0x{:x}", v);
}

std::string signed_offset(std::int64_t d) {
  // Zero gives no text at all, so a symbol without offset prints as its bare name. A positive
  // value needs its explicit plus because parse_sym_offset finds the end of the name by the sign:
  // 4 gives "+4" and -2 gives "-2".
  if (d == 0) return "";
  return d > 0 ? fmt::format("+{}", d) : fmt::format("{}", d);
}

std::string index_text(const m680x0::IndexReg& x) {
  std::string s = fmt::format("{}{}.{}", x.kind == m680x0::IndexKind::Data ? 'd' : 'a', x.reg,
                              x.size == m680x0::IndexSize::Word ? 'w' : 'l');
  // A scale of 1 is left out, and parse_machine_index then leaves the field at its initial value.
  if (x.scale != 1) s += fmt::format("*{}", x.scale);
  return s;
}

// The plain 680x0 text of the machine operands the back end uses; other
// forms print their debug text behind '?', which the reader refuses.
std::string machine_text(const m680x0::Operand& o) {
  // Machine registers print without a percent sign, while reg_text writes a physical VReg with
  // one. "d0" and "%d0" are therefore different operands, and the sign is what tells the reader
  // which record to build.
  if (auto* x = std::get_if<ea::DataReg>(&o)) return fmt::format("d{}", x->reg);
  if (auto* x = std::get_if<ea::AddrReg>(&o)) return fmt::format("a{}", x->reg);
  if (auto* x = std::get_if<ea::FpReg>(&o)) return fmt::format("fp{}", x->reg);
  if (auto* x = std::get_if<ea::AddrInd>(&o)) return fmt::format("(a{})", x->reg);
  if (auto* x = std::get_if<ea::AddrPostInc>(&o)) return fmt::format("(a{})+", x->reg);
  if (auto* x = std::get_if<ea::AddrPreDec>(&o)) return fmt::format("-(a{})", x->reg);
  // A displacement of zero still prints, as "0(a3)", so it stays distinct from the plain indirect
  // "(a3)" above.
  if (auto* x = std::get_if<ea::AddrDisp>(&o)) return fmt::format("{}(a{})", x->disp, x->an);
  if (auto* x = std::get_if<ea::AddrIdx>(&o)) {
    // Only the simple form with a base, a live index and no memory indirection has a readable
    // spelling. Other indexed forms match none of the later tests and reach the "?" text at the
    // end.
    if (!x->indirect && !x->outer && x->an != ea::kNoBase && !x->idx.suppressed)
      return fmt::format("{}(a{},{})", x->disp, x->an, index_text(x->idx));
  }
  // Only the low 16 bits are shown. The reader sign-extends them again, so 0xFFFF8000 prints as
  // "$8000.w" and comes back as 0xFFFF8000.
  if (auto* x = std::get_if<ea::AbsShort>(&o)) return fmt::format("${:x}.w", x->addr & 0xFFFF);
  if (auto* x = std::get_if<ea::AbsLong>(&o)) return fmt::format("${:x}.l", x->addr);
  if (auto* x = std::get_if<ea::Sym>(&o)) return x->name + signed_offset(x->disp);
  if (auto* x = std::get_if<ea::SymPc>(&o)) return x->name + signed_offset(x->disp) + "(pc)";
  if (auto* x = std::get_if<ea::SymBase>(&o))
    return fmt::format("{}{}(a{})", x->name, signed_offset(x->disp), x->an);
  if (auto* x = std::get_if<ea::Immediate>(&o))
    return fmt::format("#{}", static_cast<std::int32_t>(x->value));
  // The width of 6 counts the "0x", so a mask has four digits at least: 0xFF prints as
  // "regs:0x00ff".
  if (auto* x = std::get_if<ea::RegList>(&o)) return fmt::format("regs:{:#06x}", x->mask);
  if (std::holds_alternative<ea::Sr>(o)) return "sr";
  if (std::holds_alternative<ea::Ccr>(o)) return "ccr";
  if (std::holds_alternative<ea::Usp>(o)) return "usp";
  return "?" + m680x0::operand_debug(o);
}

std::string ir_operand_text(const IrOperand& o) {
  // A percent sign here marks the id of an IR value, not a physical register as in reg_text. The
  // two do not meet, because IR operands appear only inside attributes.
  return o.is_value() ? fmt::format("%{}", o.id()) : fmt::format("{}", o.constant());
}

std::string constraint_text(const std::pair<OperandSlot, RegConstraint>& c) {
  // The fields are joined with colons and parse_constraint counts them: "src:fixed:%d0" and
  // "dst:class:a" have three, "dst:pair:%d0:%d1" has four.
  std::string s = c.first == OperandSlot::Src ? "src:" : "dst:";
  switch (c.second.kind) {
    case RegConstraint::Kind::FixedReg: return s + "fixed:" + phys_reg_text(c.second.reg);
    case RegConstraint::Kind::InClass:
      return s + "class:" + kClassLetters[static_cast<int>(c.second.cls) % 3];
    case RegConstraint::Kind::Pair:
      return s + "pair:" + phys_reg_text(c.second.reg) + ":" + phys_reg_text(c.second.lo);
  }
  return s;
}

std::string attrs_text(const VmInstr& i, bool cond_in_mnemonic) {
  // Attributes are pushed in a fixed order, which keeps the text stable, and a field that is zero,
  // false or absent is left out. The reader splits the list at spaces, so no attribute may contain
  // one.
  std::vector<std::string> a;
  // Raw text does not show its kind, so the kind is written here. Bra is left out because the
  // reader starts a raw instruction with that kind.
  if (i.text && i.kind != InstrKind::Bra) a.push_back(fmt::format("kind={}", lower(m680x0::instr_kind_name(i.kind))));
  // A condition already spelt in the mnemonic is not repeated. This covers the rest, such as raw
  // text that carries a condition.
  if (i.cond && !cond_in_mnemonic) a.push_back(fmt::format("cond={}", kCondNames[static_cast<int>(*i.cond) & 15]));
  // Without a condition a Bcc prints its kind name "bcc", which alone would read as a branch on
  // carry clear. The marker separates the two.
  if (!i.cond && has_cond_mnemonic(i.kind) && !i.text) a.push_back("nocond");
  if (i.line) a.push_back(fmt::format("line={}", i.line));
  if (i.clobbers) a.push_back("clobbers=" + hex(i.clobbers));
  if (i.uses) a.push_back("uses=" + hex(i.uses));
  if (i.reads_dst) a.push_back("reads_dst");
  if (i.opaque) a.push_back("opaque");
  if (i.block_branch) a.push_back("block_branch");
  if (i.volatile_access) a.push_back("volatile");
  for (const auto& c : i.constraints) a.push_back("constraint=" + constraint_text(c));
  // The soft_float field also describes calls for 32-bit multiplication and division. For those
  // two only the origin and the operands are written, under the key call_origin; operation and
  // type appear only for true soft-float calls.
  if (i.soft_float && i.soft_float->origin != SoftFloat::Origin::SoftFloat)
    a.push_back(fmt::format("call_origin={}:{}:{}", i.soft_float->origin == SoftFloat::Origin::Mul32 ? "mul32" : "divrem32",
                            ir_operand_text(i.soft_float->lhs), ir_operand_text(i.soft_float->rhs)));
  else if (i.soft_float)
    a.push_back(fmt::format("soft_float={}:{}:{}:{}", kSoftOps[static_cast<int>(i.soft_float->operation) % 5],
                            ir::type_name(i.soft_float->ty), ir_operand_text(i.soft_float->lhs),
                            ir_operand_text(i.soft_float->rhs)));
  if (i.compare)
    a.push_back(fmt::format("compare={}:{}:{}:{}", ir::binop_name(i.compare->op),
                            ir::type_name(i.compare->ty), ir_operand_text(i.compare->lhs),
                            ir_operand_text(i.compare->rhs)));
  if (i.marked) a.push_back(fmt::format("marked={}:{}", i.marked->first, i.marked->second));
  if (a.empty()) return "";
  std::string s = " {";
  // The separator goes before each entry but the first, so the braces enclose the list without
  // stray spaces.
  for (std::size_t k = 0; k < a.size(); ++k) s += (k ? " " : "") + a[k];
  return s + "}";
}

// ---- reading ---------------------------------------------------------------

using Err = std::string;

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool starts_with(std::string_view s, std::string_view p) {
  // A text shorter than the prefix is no problem: substr clips to what is there, and the
  // comparison then fails.
  return s.substr(0, p.size()) == p;
}

// Reads a whole token as decimal, or as hexadecimal after "0x" or "$", with an optional sign in
// front. Trailing characters, an empty text or a value outside T make it fail, and out is written
// only on success.
template <class T>
bool parse_int(std::string_view s, T& out) {
  if (s.empty()) return false;
  bool neg = false;
  if (s.front() == '+' || s.front() == '-') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (starts_with(s, "0x")) {
    base = 16;
    s.remove_prefix(2);
  } else if (starts_with(s, "$")) {
    base = 16;
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc{} || p != s.data() + s.size()) return false;
  // The magnitude is read as 64 unsigned bits and signed in 128 bits, so the range check itself
  // cannot overflow. "-9223372036854775808" fits an int64, while "4294967295" is refused for an
  // int32.
  __int128 x = neg ? -static_cast<__int128>(v) : static_cast<__int128>(v);
  if constexpr (std::is_signed_v<T>) {
    if (x < std::numeric_limits<T>::min() || x > std::numeric_limits<T>::max()) return false;
  } else {
    // An unsigned target refuses a minus sign outright, even in "-0".
    if (neg || x > std::numeric_limits<T>::max()) return false;
  }
  out = static_cast<T>(x);
  return true;
}

template <std::size_t N>
int find_name(const std::array<std::string_view, N>& names, std::string_view s) {
  // Returns the position of the exact name, or -1. Callers cast the position straight to an enum,
  // so they must test for -1 first.
  for (std::size_t k = 0; k < N; ++k)
    if (names[k] == s) return static_cast<int>(k);
  return -1;
}

// Takes the name without its percent sign; callers that need the sign check and strip it
// themselves. The length test allows exactly one digit from 0 to 7, so "d10" and "d8" are refused.
std::optional<PhysReg> parse_phys_name(std::string_view s) {
  for (std::uint8_t bank = 0; bank < 3; ++bank) {
    auto n = kBankNames[bank];
    if (starts_with(s, n) && s.size() == n.size() + 1 && s.back() >= '0' && s.back() <= '7')
      return PhysReg{bank, static_cast<std::uint8_t>(s.back() - '0')};
  }
  return std::nullopt;
}

std::optional<VReg> parse_reg(std::string_view s) {
  // Physical registers need the percent sign. A bare "a0" fails here, and parse_operand relies on
  // that to hand such names on to parse_machine.
  if (starts_with(s, "%")) {
    auto p = parse_phys_name(s.substr(1));
    if (!p) return std::nullopt;
    return VReg::phys(*p);
  }
  // The shortest virtual register has three characters: the v, one digit and the class letter.
  // "v12d" gives index 12 from the middle part and class 0 from the position of d in
  // kClassLetters.
  if (s.size() < 3 || s.front() != 'v') return std::nullopt;
  char letter = s.back();
  auto cls = std::find(kClassLetters.begin(), kClassLetters.end(), letter);
  if (cls == kClassLetters.end()) return std::nullopt;
  std::uint32_t index = 0;
  if (!parse_int(s.substr(1, s.size() - 2), index)) return std::nullopt;
  return VReg::virt(index, static_cast<RegClass>(cls - kClassLetters.begin()));
}

// Splits at commas outside parentheses and quotes.
std::vector<std::string_view> split_top(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  // Separators count only at depth 0, so "8(v1a,v2d.l),v3d" splits at its second comma into two
  // operands.
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    char c = s[k];
    if (c == '(') ++depth;
    else if (c == ')') --depth;
    else if (c == sep && depth == 0) {
      out.push_back(trim(s.substr(start, k - start)));
      start = k + 1;
    }
  }
  // The last piece is pushed even when empty, so the result has at least one element and callers
  // may look at element 0 without a check. Two separators in a row give an empty piece.
  out.push_back(trim(s.substr(start)));
  return out;
}

std::optional<m680x0::IndexReg> parse_machine_index(std::string_view s) {
  m680x0::IndexReg x;
  // The scale is cut off first, because the check after it expects exactly four characters such as
  // "d3.w". "d3.w*4" gives scale 4, data register 3 and word size.
  auto star = s.find('*');
  if (star != std::string_view::npos) {
    if (!parse_int(s.substr(star + 1), x.scale)) return std::nullopt;
    s = s.substr(0, star);
  }
  if (s.size() != 4 || s[2] != '.' || (s[0] != 'd' && s[0] != 'a') || s[1] < '0' || s[1] > '7')
    return std::nullopt;
  x.kind = s[0] == 'd' ? m680x0::IndexKind::Data : m680x0::IndexKind::Addr;
  x.reg = static_cast<std::uint8_t>(s[1] - '0');
  if (s[3] != 'w' && s[3] != 'l') return std::nullopt;
  x.size = s[3] == 'w' ? m680x0::IndexSize::Word : m680x0::IndexSize::Long;
  return x;
}

// A symbol with an optional signed offset: "_g", "_g+4", "_g-2".
bool parse_sym_offset(std::string_view s, std::string& name, std::int32_t& disp) {
  disp = 0;
  // The search starts at the second character, so the name keeps at least its first one. The sign
  // stays with the number and parse_int takes it: "_g+4" splits into "_g" and "+4".
  auto k = s.find_first_of("+-", 1);
  name = std::string(s.substr(0, k));
  if (name.empty()) return false;
  if (k == std::string_view::npos) return true;
  return parse_int(s.substr(k), disp);
}

std::optional<std::uint8_t> parse_an(std::string_view s) {
  if (s.size() == 2 && s[0] == 'a' && s[1] >= '0' && s[1] <= '7')
    return static_cast<std::uint8_t>(s[1] - '0');
  return std::nullopt;
}

std::optional<m680x0::Operand> parse_machine(std::string_view s) {
  // A leading "?" marks the printer's debug text, which holds no readable form.
  if (s.empty() || s.front() == '?') return std::nullopt;
  if (s == "sr") return ea::Sr{};
  if (s == "ccr") return ea::Ccr{};
  if (s == "usp") return ea::Usp{};
  if (s.front() == '#') {
    // Immediates are read signed because the printer writes them signed: "#-1" becomes 0xFFFFFFFF.
    // A decimal above 2147483647 is refused, so each value keeps a single decimal spelling.
    std::int32_t v = 0;
    if (!parse_int(s.substr(1), v)) return std::nullopt;
    return ea::Immediate{static_cast<std::uint32_t>(v)};
  }
  if (starts_with(s, "regs:")) {
    std::uint16_t m = 0;
    if (!parse_int(s.substr(5), m)) return std::nullopt;
    return ea::RegList{m};
  }
  // Register names are tested before symbols, so "d0" is a register here and not a symbol called
  // d0.
  if (auto p = parse_phys_name(s)) {
    if (p->bank == 0) return ea::DataReg{p->num};
    if (p->bank == 1) return ea::AddrReg{p->num};
    return ea::FpReg{p->num};
  }
  if (s.front() == '$') {
    std::uint32_t v = 0;
    // The dollar sign stays on the text passed to parse_int, which takes it as the mark of base
    // 16. The two last characters choose the short or the long form.
    if (s.size() > 3 && s.substr(s.size() - 2) == ".w" && parse_int(s.substr(0, s.size() - 2), v) && v <= 0xFFFF)
      return ea::AbsShort{static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v)))};
    if (s.size() > 3 && s.substr(s.size() - 2) == ".l" && parse_int(s.substr(0, s.size() - 2), v))
      return ea::AbsLong{v};
    return std::nullopt;
  }
  if (starts_with(s, "-(") && s.back() == ')') {
    if (auto a = parse_an(s.substr(2, s.size() - 3))) return ea::AddrPreDec{*a};
    return std::nullopt;
  }
  if (s.front() == '(' && s.back() == '+' && s.size() > 3 && s[s.size() - 2] == ')') {
    if (auto a = parse_an(s.substr(1, s.size() - 3))) return ea::AddrPostInc{*a};
    return std::nullopt;
  }
  auto open = s.find('(');
  if (open != std::string_view::npos && s.back() == ')') {
    auto head = s.substr(0, open);
    // The text between the parentheses, without either of them. In "8(a0,d1.w)" the open position
    // is 1 and the length 10, so seven characters are taken: "a0,d1.w".
    auto inner = s.substr(open + 1, s.size() - open - 2);
    auto parts = split_top(inner, ',');
    if (parts.size() == 1 && parts[0] == "pc") {
      ea::SymPc sym;
      if (!parse_sym_offset(head, sym.name, sym.disp)) return std::nullopt;
      return sym;
    }
    auto an = parse_an(parts[0]);
    if (!an) return std::nullopt;
    std::int32_t disp = 0;
    // Decides between a number and a symbol in front of the parentheses. An empty head counts as
    // numeric with displacement 0, but the branches below still test for it, since "(a0)" and
    // "0(a0)" are different records.
    bool numeric = head.empty() || parse_int(head, disp);
    if (parts.size() == 1) {
      if (head.empty()) return ea::AddrInd{*an};
      if (numeric) {
        // The number was read into 32 bits because the indexed form below shares it. This form
        // holds 16 bits, so "40000(a0)" is refused instead of being cut.
        if (disp < -32768 || disp > 32767) return std::nullopt;
        return ea::AddrDisp{*an, static_cast<std::int16_t>(disp)};
      }
      ea::SymBase sym;
      if (!parse_sym_offset(head, sym.name, sym.disp)) return std::nullopt;
      sym.an = *an;
      return sym;
    }
    // The displacement must be written out, even when it is 0. The printer writes it each time, so
    // "(a0,d1.w)" without it is refused.
    if (parts.size() == 2 && numeric && !head.empty()) {
      auto idx = parse_machine_index(parts[1]);
      if (!idx) return std::nullopt;
      return ea::AddrIdx{*an, *idx, disp, std::nullopt, false};
    }
    return std::nullopt;
  }
  // A bare name is a symbol, unless it is spelt like a virtual register.
  bool vreg_like = s.size() > 1 && s[0] == 'v' && std::isdigit(static_cast<unsigned char>(s[1]));
  if (!vreg_like && (std::isalpha(static_cast<unsigned char>(s.front())) || s.front() == '_' || s.front() == '.')) {
    ea::Sym sym;
    if (!parse_sym_offset(s, sym.name, sym.disp)) return std::nullopt;
    return sym;
  }
  return std::nullopt;
}

bool is_reg_token(std::string_view s) {
  return parse_reg(s).has_value();
}

// Tries the forms over VReg first and parse_machine last. Because parse_reg refuses bare names,
// "(%a0)" becomes an indirect operand over a VReg, while "(a0)" falls through to the machine form.
std::optional<VmOperand> parse_operand(std::string_view s) {
  if (s.empty()) return std::nullopt;
  if (auto r = parse_reg(s)) return VmOperand::reg(*r);
  auto colon = s.find(':');
  // A colon means a register pair such as "v3d:v4d", except in "regs:", which is a machine
  // register list. Once taken for a pair, a text that does not hold two registers is an error and
  // is not tried as anything else.
  if (colon != std::string_view::npos && s.find('(') == std::string_view::npos &&
      !starts_with(s, "regs:")) {
    auto hi = parse_reg(s.substr(0, colon)), lo = parse_reg(s.substr(colon + 1));
    if (hi && lo) return VmOperand::pair(*hi, *lo);
    return std::nullopt;
  }
  if (starts_with(s, "-(") && s.back() == ')') {
    // When the inside is no VReg the code carries on rather than failing, since "-(a7)" is a valid
    // machine operand that parse_machine reads at the end.
    if (auto r = parse_reg(s.substr(2, s.size() - 3))) return VmOperand::pre_dec(*r);
  }
  if (s.front() == '(' && s.back() == '+' && s.size() > 3 && s[s.size() - 2] == ')') {
    if (auto r = parse_reg(s.substr(1, s.size() - 3))) return VmOperand::post_inc(*r);
  }
  auto open = s.find('(');
  if (open != std::string_view::npos && s.back() == ')') {
    auto head = s.substr(0, open);
    auto parts = split_top(s.substr(open + 1, s.size() - open - 2), ',');
    // Only the indexed form is taken here. A plain "_g(pc)" has a single part and goes on to
    // parse_machine.
    if (parts.size() == 2 && parts[0] == "pc") {
      auto dot = parts[1].rfind('.');
      if (dot == std::string_view::npos) return std::nullopt;
      auto idx = parse_reg(parts[1].substr(0, dot));
      auto sz = parts[1].substr(dot + 1);
      if (!idx || (sz != "w" && sz != "l")) return std::nullopt;
      op::PcIndexed p;
      p.index = *idx;
      p.index_size = sz == "l" ? 1 : 0;
      // The first character decides between a number and a symbol. An empty head goes the numeric
      // way and fails there, since parse_int refuses an empty text.
      if (head.empty() || std::isdigit(static_cast<unsigned char>(head.front())) || head.front() == '-') {
        if (!parse_int(head, p.disp)) return std::nullopt;
      } else {
        std::string name;
        if (!parse_sym_offset(head, name, p.disp)) return std::nullopt;
        p.name = std::move(name);
      }
      return VmOperand(std::move(p));
    }
    if (is_reg_token(parts[0])) {
      VReg base = *parse_reg(parts[0]);
      if (parts.size() == 1) {
        if (head.empty()) return VmOperand::ind(base);
        // Reading into 16 bits makes parse_int do the range check, so "32768(v1a)" is refused.
        std::int16_t d = 0;
        if (!parse_int(head, d)) return std::nullopt;
        return VmOperand::disp(base, d);
      }
      if (parts.size() == 2) {
        op::Indexed x;
        x.base = base;
        auto t = parts[1];
        auto star = t.find('*');
        // The scale comes off before the size, and the size before the register. "8(v1a,v2d.l*4)"
        // gives scale 4, then size l as 1, index v2d, base v1a and displacement 8.
        if (star != std::string_view::npos) {
          if (!parse_int(t.substr(star + 1), x.scale)) return std::nullopt;
          t = t.substr(0, star);
        }
        auto dot = t.rfind('.');
        if (dot == std::string_view::npos) return std::nullopt;
        auto idx = parse_reg(t.substr(0, dot));
        auto sz = t.substr(dot + 1);
        if (!idx || (sz != "w" && sz != "l")) return std::nullopt;
        x.index = *idx;
        x.index_size = sz == "l" ? 1 : 0;
        if (!parse_int(head, x.disp)) return std::nullopt;
        return VmOperand(x);
      }
      return std::nullopt;
    }
  }
  if (auto m = parse_machine(s)) return VmOperand::machine(std::move(*m));
  return std::nullopt;
}

std::optional<MachineSymbol> parse_symbol(std::string_view s) {
  // The at sign is what marks a target in the operand list, so a text without it is never a symbol
  // of this kind.
  if (!starts_with(s, "@")) return std::nullopt;
  s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t n = 0;
  // Unlike the prefixes below, ".bb" without a valid number is not an error: "@.bb3" is local
  // block label 3, but "@.bbx" goes on and becomes a global named ".bbx".
  if (starts_with(s, ".bb") && parse_int(s.substr(3), n)) return MachineSymbol::local(n);
  if (starts_with(s, "fp:")) {
    if (!parse_int(s.substr(3), n)) return std::nullopt;
    return MachineSymbol::float_const(n);
  }
  if (starts_with(s, "str:")) {
    if (!parse_int(s.substr(4), n)) return std::nullopt;
    return MachineSymbol::string_lit(n);
  }
  if (starts_with(s, "fastcall:")) return MachineSymbol::fastcall(std::string(s.substr(9)));
  if (starts_with(s, "raw:")) return MachineSymbol::local_raw(std::string(s.substr(4)));
  return MachineSymbol::global(std::string(s));
}

std::optional<IrOperand> parse_ir_operand(std::string_view s) {
  if (starts_with(s, "%")) {
    std::uint32_t v = 0;
    if (!parse_int(s.substr(1), v)) return std::nullopt;
    return IrOperand::v(v);
  }
  std::int64_t c = 0;
  if (!parse_int(s, c)) return std::nullopt;
  return IrOperand::c(c);
}

bool parse_binop(std::string_view s, IrBinOp& out) {
  // Walks the enumerators from 0 to CmpGe and compares their printed names, so there is no second
  // table to maintain. An operator added after CmpGe would print but not be read until this bound
  // moves.
  for (int k = 0; k <= static_cast<int>(IrBinOp::CmpGe); ++k)
    if (ir::binop_name(static_cast<IrBinOp>(k)) == s) {
      out = static_cast<IrBinOp>(k);
      return true;
    }
  return false;
}

std::optional<InstrKind> parse_kind(std::string_view s) {
  for (int k = 0; k < m680x0::kInstrKindCount; ++k)
    if (lower(m680x0::instr_kind_name(static_cast<InstrKind>(k))) == s) return static_cast<InstrKind>(k);
  return std::nullopt;
}

std::optional<CondCode> parse_cond(std::string_view s) {
  int c = find_name(kCondNames, s);
  if (c < 0) return std::nullopt;
  return static_cast<CondCode>(c);
}

// Reads a quoted text at the start of s; returns the rest behind it.
std::optional<std::string_view> parse_quoted(std::string_view s, std::string& out) {
  // The text is appended to out, so callers pass an empty string. The return value is what follows
  // the closing quote, and nothing is returned when that quote is missing.
  if (!starts_with(s, "\"")) return std::nullopt;
  for (std::size_t k = 1; k < s.size(); ++k) {
    char c = s[k];
    if (c == '"') return s.substr(k + 1);
    if (c == '\\' && k + 1 < s.size()) {
      char e = s[++k];
      // An escaped character other than n or t stands for itself, which covers both the quote and
      // the backslash that the function quote writes.
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

std::optional<std::pair<OperandSlot, RegConstraint>> parse_constraint(std::string_view s) {
  auto parts = split_top(s, ':');
  // A valid constraint has three fields at least. The exact count is tested with each form below,
  // so "src:fixed:%d0:%d1" is refused.
  if (parts.size() < 3 || (parts[0] != "src" && parts[0] != "dst")) return std::nullopt;
  OperandSlot slot = parts[0] == "src" ? OperandSlot::Src : OperandSlot::Dst;
  // Constraints name physical registers, so the percent sign is required and virtual registers are
  // refused.
  auto phys = [](std::string_view t) -> std::optional<PhysReg> {
    if (!starts_with(t, "%")) return std::nullopt;
    return parse_phys_name(t.substr(1));
  };
  if (parts[1] == "fixed" && parts.size() == 3) {
    auto p = phys(parts[2]);
    if (!p) return std::nullopt;
    return std::pair{slot, RegConstraint::fixed(*p)};
  }
  if (parts[1] == "class" && parts.size() == 3 && parts[2].size() == 1) {
    auto c = std::find(kClassLetters.begin(), kClassLetters.end(), parts[2][0]);
    if (c == kClassLetters.end()) return std::nullopt;
    return std::pair{slot, RegConstraint::in_class(static_cast<RegClass>(c - kClassLetters.begin()))};
  }
  if (parts[1] == "pair" && parts.size() == 4) {
    auto hi = phys(parts[2]), lo = phys(parts[3]);
    if (!hi || !lo) return std::nullopt;
    return std::pair{slot, RegConstraint::pair(*hi, *lo)};
  }
  return std::nullopt;
}

// Four fields "op:type:lhs:rhs" of the soft-float and compare attributes.
bool parse_ir_quad(std::string_view s, std::string_view& op, IrType& ty, IrOperand& lhs, IrOperand& rhs) {
  auto parts = split_top(s, ':');
  if (parts.size() != 4) return false;
  op = parts[0];
  auto l = parse_ir_operand(parts[2]), r = parse_ir_operand(parts[3]);
  if (!ir::parse_type_name(parts[1], ty) || !l || !r) return false;
  lhs = *l;
  rhs = *r;
  return true;
}

// The result is the error: nullopt means the attribute was accepted and stored in the instruction.
// A repeated key overwrites the earlier value, except for constraint, which adds to the list.
std::optional<Err> parse_attr(std::string_view a, VmInstr& i, bool& nocond) {
  auto eq = a.find('=');
  auto key = a.substr(0, eq);
  auto val = eq == std::string_view::npos ? std::string_view{} : a.substr(eq + 1);
  auto bad = [&] { return std::optional<Err>(fmt::format("bad attribute '{}'", a)); };
  if (eq == std::string_view::npos) {
    // A flag is valid only without an equals sign; "opaque=1" goes past this block and ends as a
    // bad attribute. The nocond flag is handed back to the caller, because its meaning depends on
    // how the mnemonic was read.
    if (key == "reads_dst") i.reads_dst = true;
    else if (key == "opaque") i.opaque = true;
    else if (key == "block_branch") i.block_branch = true;
    else if (key == "volatile") i.volatile_access = true;
    else if (key == "nocond") nocond = true;
    else return bad();
    return std::nullopt;
  }
  if (key == "line") return parse_int(val, i.line) ? std::nullopt : bad();
  if (key == "clobbers") return parse_int(val, i.clobbers) ? std::nullopt : bad();
  if (key == "uses") return parse_int(val, i.uses) ? std::nullopt : bad();
  if (key == "kind") {
    auto k = parse_kind(val);
    if (!k) return bad();
    i.kind = *k;
    return std::nullopt;
  }
  if (key == "cond") {
    auto c = parse_cond(val);
    if (!c) return bad();
    i.cond = c;
    return std::nullopt;
  }
  if (key == "constraint") {
    auto c = parse_constraint(val);
    if (!c) return bad();
    i.constraints.push_back(*c);
    return std::nullopt;
  }
  if (key == "soft_float") {
    SoftFloat sf;
    std::string_view op;
    if (!parse_ir_quad(val, op, sf.ty, sf.lhs, sf.rhs)) return bad();
    // The operator is looked up after the four fields have been read, since parse_ir_quad returns
    // it as plain text and leaves each caller to use its own table: kSoftOps here, parse_binop for
    // compare.
    int k = find_name(kSoftOps, op);
    if (k < 0) return bad();
    sf.operation = static_cast<SoftFloat::Op>(k);
    i.soft_float = sf;
    return std::nullopt;
  }
  if (key == "call_origin") {
    auto parts = split_top(val, ':');
    SoftFloat sf;
    std::optional<IrOperand> l, r;
    if (parts.size() == 3) {
      l = parse_ir_operand(parts[1]);
      r = parse_ir_operand(parts[2]);
    }
    // With a wrong number of fields l and r stay empty, so this one test covers both the count and
    // the operands. "mul32:%4:10" gives IR value 4 and the constant 10.
    if (!l || !r || (parts[0] != "mul32" && parts[0] != "divrem32")) return bad();
    sf.origin = parts[0] == "mul32" ? SoftFloat::Origin::Mul32 : SoftFloat::Origin::DivRem32;
    sf.lhs = *l;
    sf.rhs = *r;
    i.soft_float = sf;
    return std::nullopt;
  }
  if (key == "compare") {
    CompareDescriptor cd;
    std::string_view op;
    if (!parse_ir_quad(val, op, cd.ty, cd.lhs, cd.rhs) || !parse_binop(op, cd.op)) return bad();
    i.compare = cd;
    return std::nullopt;
  }
  if (key == "marked") {
    auto parts = split_top(val, ':');
    MarkedLine m;
    if (parts.size() != 2 || !parse_int(parts[0], m.first) || !parse_int(parts[1], m.second)) return bad();
    i.marked = m;
    return std::nullopt;
  }
  return bad();
}

base::Result<VmInstr, Err> parse_instr_impl(std::string_view line) {
  line = trim(line);
  VmInstr i;
  // The attributes: the last brace group outside quotes.
  std::string_view attrs;
  {
    // Raw text may itself hold braces, so only those outside quotes count, and a backslash inside
    // quotes skips the character after it. In raw "a{b" {line=3} the first brace is passed over
    // and the list is "line=3".
    bool in_q = false;
    std::size_t open = std::string_view::npos;
    for (std::size_t k = 0; k < line.size(); ++k) {
      char c = line[k];
      if (in_q) {
        if (c == '\\') ++k;
        else if (c == '"') in_q = false;
      } else if (c == '"') {
        in_q = true;
      } else if (c == '{') {
        open = k;
      }
    }
    if (open != std::string_view::npos) {
      if (line.back() != '}') return base::err(Err("unclosed attribute braces"));
      attrs = line.substr(open + 1, line.size() - open - 2);
      // The attributes are cut off before the operands are split, so that commas and braces do not
      // mix.
      line = trim(line.substr(0, open));
    }
  }
  bool cond_in_mnemonic = false;
  auto sp = line.find(' ');
  auto mnem = line.substr(0, sp);
  auto rest = sp == std::string_view::npos ? std::string_view{} : trim(line.substr(sp + 1));
  if (mnem == "raw") {
    std::string text;
    auto after = parse_quoted(rest, text);
    if (!after || !trim(*after).empty()) return base::err(Err("bad raw text"));
    // The default kind for raw text. A kind attribute, parsed further down, replaces it.
    i.kind = InstrKind::Bra;
    i.text = std::move(text);
  } else {
    auto dot = mnem.find('.');
    auto name = mnem.substr(0, dot);
    if (dot != std::string_view::npos) {
      int s = find_name(kSizeNames, mnem.substr(dot + 1));
      if (s < 0) return base::err(fmt::format("bad size in '{}'", mnem));
      i.size = static_cast<Size>(s);
    }
    std::optional<InstrKind> kind;
    for (InstrKind k : {InstrKind::Bcc, InstrKind::Scc, InstrKind::Dbcc}) {
      auto p = cond_prefix(k);
      // The rest of the name must be a whole condition. "blt" is b plus lt, whereas "bra" and
      // "sub" leave "ra" and "ub", match nothing and go on to parse_kind.
      if (starts_with(name, p))
        if (auto c = parse_cond(name.substr(p.size()))) {
          kind = k;
          i.cond = c;
          cond_in_mnemonic = true;
          break;
        }
    }
    if (!kind) kind = parse_kind(name);
    if (!kind) return base::err(fmt::format("unknown mnemonic '{}'", name));
    i.kind = *kind;
    if (!rest.empty()) {
      auto ops = split_top(rest, ',');
      std::size_t k = 0;
      // A target is recognised by its at sign and only in first place. It does not count towards
      // the limit of two operands.
      if (starts_with(ops[0], "@")) {
        i.target = parse_symbol(ops[0]);
        if (!i.target) return base::err(fmt::format("bad symbol '{}'", ops[0]));
        k = 1;
      }
      std::size_t left = ops.size() - k;
      auto get = [&](std::string_view t) -> base::Result<std::optional<VmOperand>, Err> {
        // An underscore is an explicitly empty operand. It differs from an unreadable one: the
        // first gives an empty optional, the second an error.
        if (t == "_") return std::optional<VmOperand>{};
        auto o = parse_operand(t);
        if (!o) return base::err(fmt::format("bad operand '{}'", t));
        return std::optional<VmOperand>{std::move(*o)};
      };
      // A lone operand is the destination. An instruction with only a source is written with the
      // underscore behind it, as in "v1d,_".
      if (left == 1) {
        auto d = get(ops[k]);
        if (!d.ok()) return base::err(d.error());
        i.dst = std::move(*d);
      } else if (left == 2) {
        auto s = get(ops[k]);
        if (!s.ok()) return base::err(s.error());
        auto d = get(ops[k + 1]);
        if (!d.ok()) return base::err(d.error());
        i.src = std::move(*s);
        i.dst = std::move(*d);
        if (!i.src && !i.dst) return base::err(Err("two empty operands"));
      } else if (left > 2) {
        return base::err(Err("too many operands"));
      }
    }
  }
  bool nocond = false;
  if (!attrs.empty()) {
    // Splits at each space and ignores runs of them. The first attribute that fails ends the whole
    // instruction with its message.
    std::size_t k = 0;
    while (k < attrs.size()) {
      while (k < attrs.size() && attrs[k] == ' ') ++k;
      std::size_t e = attrs.find(' ', k);
      if (e == std::string_view::npos) e = attrs.size();
      if (e > k)
        if (auto er = parse_attr(attrs.substr(k, e - k), i, nocond)) return base::err(*er);
      k = e;
    }
  }
  // "bcc", "scc" and "dbcc" are also the kinds' own names: with "nocond"
  // they are the kind without a condition.
  if (cond_in_mnemonic && nocond) {
    // Only the "cc" spelling can also be a kind's own name, so "beq" together with nocond
    // contradicts itself and is refused.
    if (i.cond != CondCode::Cc) return base::err(Err("nocond on a conditional mnemonic"));
    i.cond.reset();
  }
  // Reached when a kind attribute turns a plain mnemonic into a conditional kind. Such an
  // instruction must then state its condition or nocond; raw text is exempt, as the printer writes
  // no nocond for it.
  if (has_cond_mnemonic(i.kind) && !i.text && !cond_in_mnemonic && !nocond && !i.cond)
    return base::err(Err("conditional kind without condition"));
  return i;
}

}  // namespace

std::string phys_reg_text(PhysReg p) {
  // The modulo keeps the table access in range for an odd bank number.
  return fmt::format("%{}{}", kBankNames[p.bank % 3], p.num);
}

std::string reg_text(VReg r) {
  if (r.is_phys()) return phys_reg_text(r.phys_reg());
  // A class outside the table still prints, for use in debugging, but parse_reg refuses the text
  // since it ends in a digit and not in a class letter.
  if (r.cls > 2) return fmt::format("v{}?{}", r.index, r.cls);
  return fmt::format("v{}{}", r.index, kClassLetters[r.cls]);
}

std::string symbol_text(const MachineSymbol& s) {
  // The prefixes are the ones parse_symbol tests; a new kind needs a prefix in both places, or it
  // reads back as a global.
  switch (s.kind) {
    case MachineSymbol::Kind::Global: return "@" + s.name;
    case MachineSymbol::Kind::Fastcall: return "@fastcall:" + s.name;
    case MachineSymbol::Kind::Local: return fmt::format("@.bb{}", s.number);
    case MachineSymbol::Kind::Float: return fmt::format("@fp:{}", s.number);
    case MachineSymbol::Kind::String_: return fmt::format("@str:{}", s.number);
    case MachineSymbol::Kind::LocalRaw: return "@raw:" + s.name;
  }
  return "@?";
}

std::string operand_text(const VmOperand& o) {
  // Each form of the variant has its own spelling, and the last branch takes what remains as a
  // machine operand. A new form needs a branch here and one in parse_operand.
  return std::visit(
      [](const auto& f) -> std::string {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, op::Reg>) return reg_text(f.reg);
        else if constexpr (std::is_same_v<T, op::Pair>) return reg_text(f.hi) + ":" + reg_text(f.lo);
        else if constexpr (std::is_same_v<T, op::Ind>) return "(" + reg_text(f.base) + ")";
        else if constexpr (std::is_same_v<T, op::PostInc>) return "(" + reg_text(f.base) + ")+";
        else if constexpr (std::is_same_v<T, op::PreDec>) return "-(" + reg_text(f.base) + ")";
        else if constexpr (std::is_same_v<T, op::Disp>) return fmt::format("{}({})", f.disp, reg_text(f.base));
        else if constexpr (std::is_same_v<T, op::Indexed>) {
          std::string s = fmt::format("{}({},{}.{}", f.disp, reg_text(f.base), reg_text(f.index),
                                      f.index_size ? 'l' : 'w');
          if (f.scale != 1) s += fmt::format("*{}", f.scale);
          return s + ")";
        } else if constexpr (std::is_same_v<T, op::PcIndexed>) {
          // With a name the offset is attached only if it is not zero; without one the number is
          // written even when it is 0, because the reader needs something in front of the
          // parentheses.
          std::string head = f.name ? *f.name + signed_offset(f.disp) : fmt::format("{}", f.disp);
          return fmt::format("{}(pc,{}.{})", head, reg_text(f.index), f.index_size ? 'l' : 'w');
        } else {
          return machine_text(f.operand());
        }
      },
      o.form);
}

std::string instr_text(const VmInstr& i) {
  std::string s;
  bool cond_in_mnemonic = false;
  if (i.text) {
    // The stored text takes the place of mnemonic and operands; the kind and a condition, if any,
    // follow as attributes.
    s = "raw " + quote(*i.text);
  } else {
    if (has_cond_mnemonic(i.kind) && i.cond) {
      s = fmt::format("{}{}", cond_prefix(i.kind), kCondNames[static_cast<int>(*i.cond) & 15]);
      cond_in_mnemonic = true;
    } else {
      s = lower(m680x0::instr_kind_name(i.kind));
    }
    if (i.size) s += fmt::format(".{}", kSizeNames[static_cast<int>(*i.size) % 3]);
    std::vector<std::string> ops;
    if (i.target) ops.push_back(symbol_text(*i.target));
    if (i.src) ops.push_back(operand_text(*i.src));
    if (i.dst) {
      ops.push_back(operand_text(*i.dst));
    } else if (i.src) {
      // Keeps the source in its place: the reader takes a single operand as the destination, so a
      // missing destination has to be shown.
      ops.push_back("_");
    }
    for (std::size_t k = 0; k < ops.size(); ++k) s += (k ? "," : " ") + ops[k];
  }
  return s + attrs_text(i, cond_in_mnemonic);
}

std::string function_text(const VmFunction& f, std::string_view name,
                          const VRegMap<PhysReg>* assignment) {
  std::string out = fmt::format("vmfunction @{}\n", name);
  // Sorts by key() so that the output does not depend on the iteration order of the container,
  // which would otherwise make equal functions print differently.
  auto sorted_regs = [](auto begin, auto end) {
    std::vector<VReg> v(begin, end);
    std::sort(v.begin(), v.end(), [](VReg a, VReg b) { return a.key() < b.key(); });
    return v;
  };
  if (!f.loop_hints.empty()) {
    out += "loop_hints";
    for (VReg r : sorted_regs(f.loop_hints.begin(), f.loop_hints.end())) out += " " + reg_text(r);
    out += "\n";
  }
  // A null assignment and an empty one print alike, without a line, and both read back as an empty
  // map.
  if (assignment && !assignment->empty()) {
    std::vector<VReg> keys;
    for (const auto& [r, p] : *assignment) keys.push_back(r);
    out += "assign";
    for (VReg r : sorted_regs(keys.begin(), keys.end()))
      out += " " + reg_text(r) + "=" + phys_reg_text(assignment->at(r));
    out += "\n";
  }
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    const VmBlock& blk = f.blocks[b];
    // The number is the index in f.blocks, the same numbering that succs uses.
    out += fmt::format("block {}", b);
    if (blk.label) out += " label=" + symbol_text(*blk.label);
    if (!blk.succs.empty()) {
      out += " succs=";
      for (std::size_t k = 0; k < blk.succs.size(); ++k) out += fmt::format("{}{}", k ? "," : "", blk.succs[k]);
    }
    if (blk.terminator) {
      auto t = blk.terminator->kind;
      out += fmt::format(" term={}", t < kTermNames.size() ? kTermNames[t] : std::string_view("?"));
      if (blk.terminator->line) out += fmt::format(":{}", blk.terminator->line);
    }
    out += "\n";
    for (const auto& i : blk.instrs) out += "  " + instr_text(i) + "\n";
  }
  return out + "end\n";
}

base::Result<VmInstr, std::string> parse_instr(std::string_view line) {
  // Errors come back without a line number; parse_functions adds one when it reads the same lines
  // through the shared implementation.
  return parse_instr_impl(line);
}

base::Result<std::vector<VmFunctionText>, std::string> parse_functions(std::string_view text) {
  std::vector<VmFunctionText> out;
  // Null between functions, otherwise the element of out being filled. It stays valid because out
  // grows only when a new function starts, and that is refused while cur is set.
  VmFunctionText* cur = nullptr;
  std::size_t line_no = 0;
  auto fail = [&](const std::string& m) {
    return base::err(fmt::format("line {}: {}", line_no, m));
  };
  while (!text.empty()) {
    // Counted before anything can skip the line, so blank and comment lines are included and
    // messages number lines from 1.
    ++line_no;
    auto nl = text.find('\n');
    auto raw_line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    auto line = trim(raw_line);
    if (line.empty() || line.front() == ';') continue;
    if (starts_with(line, "vmfunction ")) {
      // This refusal also protects cur: a push_back at this point could move the elements of out
      // while cur still points at one.
      if (cur) return fail("vmfunction inside a function");
      auto name = trim(line.substr(11));
      if (!starts_with(name, "@") || name.size() < 2) return fail("bad function name");
      out.push_back({std::string(name.substr(1)), {}, {}});
      cur = &out.back();
      continue;
    }
    if (!cur) return fail("text outside a function");
    if (line == "end") {
      cur = nullptr;
      continue;
    }
    auto words = split_top(line, ' ');
    // Runs of spaces leave empty pieces, which are dropped. The line is known not to be blank, so
    // at least one word remains for the tests below.
    words.erase(std::remove(words.begin(), words.end(), std::string_view{}), words.end());
    if (words[0] == "loop_hints") {
      for (std::size_t k = 1; k < words.size(); ++k) {
        auto r = parse_reg(words[k]);
        if (!r) return fail(fmt::format("bad register '{}'", words[k]));
        cur->fn.loop_hints.insert(*r);
      }
      continue;
    }
    if (words[0] == "assign") {
      for (std::size_t k = 1; k < words.size(); ++k) {
        auto eq = words[k].find('=');
        auto r = parse_reg(words[k].substr(0, eq));
        std::optional<PhysReg> p;
        if (eq != std::string_view::npos && starts_with(words[k].substr(eq + 1), "%"))
          p = parse_phys_name(words[k].substr(eq + 2));
        // Only virtual registers can be assigned, and the right side must be physical with its
        // percent sign, as in "v3d=%d2". If a register appears twice, the later entry wins.
        if (!r || !p || r->is_phys()) return fail(fmt::format("bad assignment '{}'", words[k]));
        cur->assignment[*r] = *p;
      }
      continue;
    }
    if (words[0] == "block") {
      std::size_t n = 0;
      // The written number must equal the count of blocks read so far, so that it is also the
      // block's index, which the successor lists refer to.
      if (words.size() < 2 || !parse_int(words[1], n) || n != cur->fn.blocks.size())
        return fail("blocks must be numbered in order from 0");
      VmBlock blk;
      for (std::size_t k = 2; k < words.size(); ++k) {
        auto w = words[k];
        if (starts_with(w, "label=")) {
          blk.label = parse_symbol(w.substr(6));
          if (!blk.label) return fail(fmt::format("bad label '{}'", w));
        } else if (starts_with(w, "succs=")) {
          for (auto s : split_top(w.substr(6), ',')) {
            std::size_t v = 0;
            if (!parse_int(s, v)) return fail(fmt::format("bad successor '{}'", s));
            blk.succs.push_back(v);
          }
        } else if (starts_with(w, "term=")) {
          auto t = split_top(w.substr(5), ':');
          // "br:12" gives position 1 in kTermNames as the kind and 12 as the line. Without the
          // second field the line is not touched.
          int kind = find_name(kTermNames, t[0]);
          BlockTerminator bt;
          if (kind < 0 || t.size() > 2 || (t.size() == 2 && !parse_int(t[1], bt.line)))
            return fail(fmt::format("bad terminator '{}'", w));
          bt.kind = static_cast<std::uint8_t>(kind);
          blk.terminator = bt;
        } else {
          return fail(fmt::format("bad block field '{}'", w));
        }
      }
      cur->fn.blocks.push_back(std::move(blk));
      continue;
    }
    // Any line that is none of the keywords above is taken as an instruction, so a misspelt
    // keyword is reported here or as an unknown mnemonic.
    if (cur->fn.blocks.empty()) return fail("instruction before the first block");
    auto i = parse_instr_impl(line);
    if (!i.ok()) return fail(i.error());
    cur->fn.blocks.back().instrs.push_back(std::move(*i));
  }
  // The text ended while a function was still open. The number reported is that of the last line
  // read; an empty text passes and gives an empty list.
  if (cur) return base::err(fmt::format("line {}: missing 'end'", line_no));
  return out;
}

}  // namespace cc_core::vmir
