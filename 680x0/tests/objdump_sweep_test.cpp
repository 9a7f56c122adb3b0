// The decoder against binutils' disassembler over every opcode word.
//
// One sweep file holds, for each of five extension-word patterns, a 16-byte
// record per opcode word 0x0000-0xFFFF: the word, three pattern words and
// NOPs, so a disassembler that strays into the pattern words is back in step
// by the next record. objdump runs once per CPU over the whole file; each
// record where it starts an instruction is compared with our decoding of the
// same bytes at the same address: valid versus invalid, length, operand
// structure, and that every D, A and CCR register objdump names is in the
// instruction's read or written set.
//
// The differences that are accepted are listed in `Difference` below, each
// with the reason; any other difference fails the test.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <fstream>
#include <map>

#include "680x0/decode.hpp"
#include "680x0/disasm.hpp"
#include "680x0/schedule.hpp"
#include "680x0/timing.hpp"
#include "support/objdump.hpp"
#include "test_support/golden.hpp"
#include "test_support/peer.hpp"

namespace m680x0 {
namespace {

using K = InstrKind;

constexpr std::size_t kRecord = 16;
constexpr std::array<std::array<std::uint16_t, 3>, 5> kPatterns = {{
    {0x0000, 0x0000, 0x0000},  // zero displacements, brief index D0.W
    {0x1234, 0x5678, 0x9ABC},  // brief index D1.W*2, assorted data
    {0x0993, 0x0000, 0x1234},  // full format: no base, D0.L, long outer displacement
    {0x8170, 0x0001, 0x0002},  // full format: A0, index suppressed, long base displacement
    {0xFFFE, 0x8000, 0x7FFF},  // negative displacements, all-ones fields
}};

std::vector<std::uint8_t> sweep_bytes() {
  std::vector<std::uint8_t> out;
  out.reserve(kPatterns.size() * 65536 * kRecord);
  auto word = [&out](std::uint16_t w) {
    out.push_back(static_cast<std::uint8_t>(w >> 8));
    out.push_back(static_cast<std::uint8_t>(w));
  };
  for (const auto& p : kPatterns) {
    for (std::uint32_t op = 0; op < 65536; ++op) {
      word(static_cast<std::uint16_t>(op));
      for (auto w : p) word(w);
      for (int i = 0; i < 4; ++i) word(0x4E71);
    }
  }
  return out;
}

// ---- Effective-address legality, for the checks the decoder leaves out ----

// EA rows: 0 Dn, 1 An, 2 (An), 3 (An)+, 4 -(An), 5 (d16,An), 6 (d8,An,Xn),
// 7 abs.W, 8 abs.L, 9 (d16,PC), 10 (d8,PC,Xn), 11 #imm; -1 not an EA.
int ea_row(const std::optional<Operand>& o) {
  switch (operand_tag(o)) {
    case OperandTag::DataReg:
      return 0;
    case OperandTag::AddrReg:
      return 1;
    case OperandTag::AddrInd:
      return 2;
    case OperandTag::AddrPostInc:
      return 3;
    case OperandTag::AddrPreDec:
      return 4;
    case OperandTag::AddrDisp:
      return 5;
    case OperandTag::AddrIdx:
      return 6;
    case OperandTag::AbsShort:
      return 7;
    case OperandTag::AbsLong:
      return 8;
    case OperandTag::PcDisp:
      return 9;
    case OperandTag::PcIdx:
      return 10;
    case OperandTag::Immediate:
      return 11;
    case OperandTag::RawWord:
      return 12;  // an EA the decoder could not represent
    default:
      return -1;
  }
}

constexpr unsigned kAll = 0xFFF, kData = kAll & ~2u, kMem = kAll & ~3u,
                   kCtrl = (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 9) |
                           (1u << 10),
                   kAlt = 0x1FF, kDataAlt = kAlt & ~2u, kMemAlt = kAlt & ~3u,
                   kCtrlAlt = kCtrl & kAlt;

bool in(const std::optional<Operand>& o, unsigned set) {
  int r = ea_row(o);
  if (r < 0) return true;
  if (r == 12) return false;
  return (set >> r) & 1;
}

// True when an operand of the record uses an addressing mode its kind does
// not allow: the decoder leaves these checks to the assembler that encoded
// the bytes, objdump refuses such words.
bool illegal_ea(const DecodedInstr& d, Cpu cpu) {
  const auto& a = d.operands[0];
  const auto& b = d.operands[1];
  bool byte = d.size == OpSize::B;
  bool to_ea = d.bytes[0] & 1;  // opcode bit 8: the Dn,<ea> forms of ADD, SUB, AND, OR
  bool m68020 = cpu >= Cpu::M68020;
  switch (d.kind) {
    case K::Move:
      return !in(a, byte ? kData : kAll) || !in(b, kDataAlt);
    case K::Movea:
    case K::Adda:
    case K::Suba:
    case K::Cmpa:
      return !in(a, kAll);
    case K::Add:
    case K::Sub:
      return !to_ea ? !in(a, byte ? kData : kAll) : !in(b, kMemAlt);
    case K::And:
    case K::Or:
      return !to_ea ? !in(a, kData) : !in(b, kMemAlt);
    case K::Cmp:
      return !in(a, byte ? kData : kAll);
    case K::Eor:
    case K::Addi:
    case K::Subi:
    case K::Andi:
    case K::Ori:
    case K::Eori:
      return !in(b, kDataAlt);
    case K::Cmpi:
      return !in(b, m68020 ? (kData & ~(1u << 11)) : kDataAlt);
    case K::Addq:
    case K::Subq:
      return !in(b, byte ? kDataAlt : kAlt);
    case K::Not:
    case K::Neg:
    case K::Negx:
    case K::Clr:
    case K::Nbcd:
    case K::Tas:
    case K::Scc:
      return !in(a, kDataAlt);
    case K::Tst:
      return !in(a, m68020 ? (byte ? kData : kAll) : kDataAlt);
    case K::Mulu:
    case K::Muls:
    case K::Divu:
    case K::Divs:
    case K::Chk:
    case K::MulDivL:
    case K::MoveSr:
    case K::MoveCcr:
      return !in(a, kData);
    case K::MoveSrFrom:
    case K::MoveCcrFrom:
      return !in(b, kDataAlt);
    case K::Lsl:
    case K::Lsr:
    case K::Asl:
    case K::Asr:
    case K::Rol:
    case K::Ror:
    case K::Roxl:
    case K::Roxr:
      // The memory form (size field 3) also needs opcode bit 11 clear.
      return ((d.bytes[1] >> 6) & 3) == 3 && (!in(b, kMemAlt) || (d.bytes[0] & 0x08));
    case K::Btst:
      return operand_tag(a) == OperandTag::DataReg ? !in(b, kData) : !in(b, kData & ~(1u << 11));
    case K::Bchg:
    case K::Bclr:
    case K::Bset:
      return !in(b, kDataAlt);
    case K::Lea:
    case K::Pea:
    case K::Jmp:
    case K::Jsr:
      return !in(a, kCtrl);
    case K::Movem:
      if (operand_tag(a) == OperandTag::RegList) return !in(b, kCtrlAlt | (1u << 4));
      return !in(a, kCtrl | (1u << 3));
    case K::Moves:
      return !in(a, kMemAlt | 3) || !in(b, kMemAlt | 3) || (ea_row(a) <= 1 && ea_row(b) <= 1);
    case K::Bftst:
    case K::Bfextu:
    case K::Bfexts:
    case K::Bfffo:
      return !in(a, kCtrl | 1);
    case K::Bfchg:
    case K::Bfclr:
    case K::Bfset:
      return !in(a, kCtrlAlt | 1);
    case K::Bfins:
      return !in(b, kCtrlAlt | 1);
    case K::Cas:
      return !in(a, kMemAlt);
    case K::Chk2Cmp2:
      return !in(a, kCtrl);
    default:
      return false;
  }
}

// Kinds whose extension words carry fields the decoder reads without
// checking their reserved bits (objdump refuses such words).
bool unchecked_extension(K k) {
  switch (k) {
    case K::Bfextu:
    case K::Bfexts:
    case K::Bfchg:
    case K::Bfclr:
    case K::Bfins:
    case K::Bfset:
    case K::Bftst:
    case K::Bfffo:
    case K::Cas:
    case K::Cas2:
    case K::Chk2Cmp2:
    case K::MulDivL:
    case K::Moves:
    case K::Move16:
      return true;
    default:
      return false;
  }
}

// ---- The accepted differences ----

enum class Difference {
  None,
  // objdump decodes FPU and 68851 PMMU coprocessor words on every CPU; the
  // decoder reports F-line words as data (only the 68030 MMU, the 68040 and
  // 68060 cache, MOVE16 and MMU words are decoded).
  FLineCoprocessor,
  // objdump names 0x4AFC "illegal"; for the decoder it starts no instruction.
  IllegalWord,
  // objdump reads 0x4AFD as the SVR4 "swbeg.l" pseudo-instruction.
  SwitchBegin,
  // The decoder never decodes CALLM and RTM.
  CallmRtm,
  // objdump accepts MOVEP on the 68060, which lacks it.
  MovepOn68060,
  // objdump reads the 68020 full extension format on the 68000 and 68010,
  // which only know the brief format.
  FullFormatOnEarlyCpu,
  // The decoder does not check addressing modes that classification leaves
  // open, nor reserved extension-word bits of the rarer kinds.
  UncheckedOperands,
  Unexplained,
};

bool is_invalid_text(const std::string& t) {
  return t.rfind(".short", 0) == 0;
}

Difference classify(const DecodedInstr& d, const test::ObjdumpLine& od, Cpu cpu,
                    std::span<const std::uint8_t> bytes) {
  bool od_ok = !is_invalid_text(od.text);
  bool us_ok = d.status == kDecoded;
  std::uint16_t op = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
  if (!od_ok && !us_ok) return Difference::None;
  if (od_ok && us_ok && od.length == d.length) return Difference::None;
  if (op == 0x4AFC) return Difference::IllegalWord;
  if (op == 0x4AFD && od.text.rfind("swbeg", 0) == 0) return Difference::SwitchBegin;
  if (od_ok && !us_ok) {
    if ((op >> 12) == 0xF && d.kind == K::Illegal) return Difference::FLineCoprocessor;
    if (od.text.rfind("callm", 0) == 0 || od.text.rfind("rtm", 0) == 0) return Difference::CallmRtm;
    if (cpu == Cpu::M68060 && od.text.rfind("movep", 0) == 0) return Difference::MovepOn68060;
    return Difference::Unexplained;
  }
  if (us_ok && !od_ok) {
    if (illegal_ea(d, cpu) || unchecked_extension(d.kind)) return Difference::UncheckedOperands;
    return Difference::Unexplained;
  }
  // Both valid, lengths differ.
  if (cpu <= Cpu::M68010 && od.text.find("@(") != std::string::npos) {
    for (const auto& o : d.operands) {
      auto t = operand_tag(o);
      if (t == OperandTag::AddrIdx || t == OperandTag::PcIdx)
        return Difference::FullFormatOnEarlyCpu;
    }
  }
  return Difference::Unexplained;
}

// ---- objdump's operand text ----

struct MitOperand {
  enum Kind {
    DReg,
    AReg,
    Ind,
    PostInc,
    PreDec,
    Based,
    PcBased,
    Imm,
    Number,
    RegList,
    Other
  } kind = Other;
  int reg = -1;                           // register, or -1 for a suppressed base
  std::vector<std::string> inner, outer;  // the two parenthesised argument lists
  std::int64_t value = 0;
  std::uint16_t mask = 0;
};

std::optional<std::int64_t> number(std::string_view s, int base = 10) {
  bool neg = !s.empty() && s[0] == '-';
  if (neg) s.remove_prefix(1);
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x') {
    base = 16;
    s.remove_prefix(2);
  }
  std::uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return neg ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

// "%d3", "%a2", "%sp", "%fp": 0-7 for D, 8-15 for A; -1 otherwise.
int reg_code(std::string_view s) {
  if (s == "%sp") return 15;
  if (s == "%fp") return 14;
  if (s.size() == 3 && s[0] == '%' && (s[1] == 'd' || s[1] == 'a') && s[2] >= '0' && s[2] <= '7') {
    return (s[1] == 'a' ? 8 : 0) + (s[2] - '0');
  }
  return -1;
}

std::vector<std::string> split_top(std::string_view s) {
  std::vector<std::string> out;
  int depth = 0;
  std::string cur;
  for (char c : s) {
    if (c == '(' || c == '{') ++depth;
    if (c == ')' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::optional<std::uint16_t> reg_list(std::string_view s) {
  std::uint16_t mask = 0;
  for (auto part : split_top(std::string(s))) {
    std::replace(part.begin(), part.end(), '/', ',');
    for (auto piece : split_top(part)) {
      auto dash = piece.find('-');
      int lo = reg_code(piece.substr(0, dash));
      int hi = dash == std::string::npos ? lo : reg_code(piece.substr(dash + 1));
      if (lo < 0 || hi < lo) return std::nullopt;
      for (int r = lo; r <= hi; ++r) mask |= static_cast<std::uint16_t>(1u << r);
    }
  }
  return mask;
}

MitOperand parse_mit(std::string_view s) {
  MitOperand m;
  if (s.empty()) return m;
  if (s[0] == '#') {
    if (auto v = number(s.substr(1))) {
      m.kind = MitOperand::Imm;
      m.value = *v;
    }
    return m;
  }
  if (auto v = number(s)) {
    m.kind = MitOperand::Number;
    m.value = *v;
    return m;
  }
  int r = reg_code(s.substr(0, std::min<std::size_t>(3, s.size())));
  if (s.size() >= 3 && r >= 0 && (s.size() == 3 || s[3] == '-' || s[3] == '/')) {
    if (s.size() == 3) {
      m.kind = r < 8 ? MitOperand::DReg : MitOperand::AReg;
      m.reg = r & 7;
      return m;
    }
    if (auto mask = reg_list(s)) {
      m.kind = MitOperand::RegList;
      m.mask = *mask;
    }
    return m;
  }
  std::string_view rest = s;
  bool pc = false;
  if (r >= 8 && s.size() > 3 && s[3] == '@') {
    m.reg = r & 7;
    rest = s.substr(3);
  } else if (s.rfind("%pc@", 0) == 0) {
    pc = true;
    rest = s.substr(3);
  } else if (s.rfind("%zpc@", 0) == 0) {
    pc = true;
    rest = s.substr(4);
  } else if (s.rfind("%za", 0) == 0 && s.size() > 4 && s[4] == '@') {
    rest = s.substr(4);
  } else if (s[0] != '@') {
    return m;
  }
  if (rest == "@")
    m.kind = MitOperand::Ind;
  else if (rest == "@+")
    m.kind = MitOperand::PostInc;
  else if (rest == "@-")
    m.kind = MitOperand::PreDec;
  if (m.kind != MitOperand::Other) return pc ? MitOperand{} : m;
  // @(inner) or @(inner)@(outer)
  auto group = [&rest](std::vector<std::string>& into) {
    if (rest.rfind("@(", 0) != 0) return false;
    auto close = rest.find(')');
    if (close == std::string_view::npos) return false;
    into = split_top(rest.substr(2, close - 2));
    rest.remove_prefix(close + 1);
    return true;
  };
  if (!group(m.inner)) return MitOperand{};
  if (!rest.empty() && !group(m.outer)) return MitOperand{};
  if (!rest.empty()) return MitOperand{};
  m.kind = pc ? MitOperand::PcBased : MitOperand::Based;
  return m;
}

struct MitIndex {
  IndexReg idx;
  bool ok = false;
};

MitIndex parse_index(const std::string& s) {
  // %d0:w, %a1:l:4
  MitIndex out;
  int r = reg_code(std::string_view(s).substr(0, 3));
  if (r < 0 || s.size() < 5 || s[3] != ':') return out;
  out.idx.kind = r >= 8 ? IndexKind::Addr : IndexKind::Data;
  out.idx.reg = static_cast<std::uint8_t>(r & 7);
  out.idx.size = s[4] == 'l' ? IndexSize::Long : IndexSize::Word;
  out.idx.scale = s.size() > 6 ? static_cast<std::uint8_t>(s[6] - '0') : 1;
  out.ok = true;
  return out;
}

// objdump shows byte and word immediates signed; the decoder keeps their bits.
bool same_imm(std::uint32_t ours, std::int64_t theirs) {
  auto t = static_cast<std::uint32_t>(theirs);
  if (ours == t) return true;
  if (theirs < 0 && theirs >= -128 && ours == (t & 0xFF)) return true;
  return theirs < 0 && theirs >= -32768 && ours == (t & 0xFFFF);
}

// Compares one of our operands with objdump's; nothing is said (true) for
// forms whose MIT text is not parsed.
// On the 68000 and 68010 the decoder ignores the scale field of an index
// (those CPUs have none); objdump still shows it.
bool same_operand(const Operand& o, const MitOperand& m, Cpu cpu) {
  auto same_scale = [cpu](std::uint8_t ours, std::uint8_t theirs) {
    return ours == theirs || cpu <= Cpu::M68010;
  };
  using M = MitOperand;
  if (m.kind == M::Other) return true;
  return std::visit(
      [&](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ea::DataReg>) {
          return m.kind == M::DReg && m.reg == v.reg;
        } else if constexpr (std::is_same_v<T, ea::AddrReg>) {
          return m.kind == M::AReg && m.reg == v.reg;
        } else if constexpr (std::is_same_v<T, ea::AddrInd>) {
          return m.kind == M::Ind && m.reg == v.reg;
        } else if constexpr (std::is_same_v<T, ea::AddrPostInc>) {
          return m.kind == M::PostInc && m.reg == v.reg;
        } else if constexpr (std::is_same_v<T, ea::AddrPreDec>) {
          return m.kind == M::PreDec && m.reg == v.reg;
        } else if constexpr (std::is_same_v<T, ea::AddrDisp>) {
          return m.kind == M::Based && m.reg == v.an && m.inner.size() == 1 &&
                 number(m.inner[0]) == v.disp && m.outer.empty();
        } else if constexpr (std::is_same_v<T, ea::AddrIdx>) {
          if (m.kind != M::Based) return false;
          int base = v.an == ea::kNoBase ? -1 : v.an;
          if (m.reg != base) return false;
          // Base displacement first, then the index in either list. objdump
          // writes the displacements of the indexed forms in hexadecimal
          // without a prefix.
          if (m.inner.empty() || number(m.inner[0], 16).value_or(v.disp + 1LL) != v.disp) {
            return false;
          }
          std::vector<std::string> idx_items(m.inner.begin() + 1, m.inner.end());
          if (!m.outer.empty()) {
            if (number(m.outer[0], 16).value_or(-1) != v.outer.value_or(0) && v.indirect)
              return false;
            idx_items.insert(idx_items.end(), m.outer.begin() + 1, m.outer.end());
          }
          if (v.indirect != !m.outer.empty()) return false;
          if (v.idx.suppressed) return idx_items.empty();
          if (idx_items.size() != 1) return false;
          auto idx = parse_index(idx_items[0]);
          return idx.ok && idx.idx.kind == v.idx.kind && idx.idx.reg == v.idx.reg &&
                 idx.idx.size == v.idx.size && same_scale(v.idx.scale, idx.idx.scale);
        } else if constexpr (std::is_same_v<T, ea::PcDisp>) {
          return m.kind == M::PcBased && m.inner.size() == 1 && number(m.inner[0]) == v.addr;
        } else if constexpr (std::is_same_v<T, ea::PcIdx>) {
          if (m.kind != M::PcBased || m.inner.empty()) return false;
          if (!v.idx.suppressed && m.inner.size() == 2 && m.outer.empty()) {
            auto idx = parse_index(m.inner[1]);
            return number(m.inner[0]) == v.addr && idx.ok && idx.idx.reg == v.idx.reg &&
                   idx.idx.kind == v.idx.kind && idx.idx.size == v.idx.size &&
                   same_scale(v.idx.scale, idx.idx.scale);
          }
          return true;  // full-format PC forms: objdump prints them relative, not compared
        } else if constexpr (std::is_same_v<T, ea::Immediate>) {
          // BKPT's vector is printed without "#".
          return (m.kind == M::Imm || m.kind == M::Number) && same_imm(v.value, m.value);
        } else if constexpr (std::is_same_v<T, ea::AbsShort>) {
          return m.kind == M::Number &&
                 (static_cast<std::uint32_t>(m.value) & 0xFFFF) == (v.addr & 0xFFFF);
        } else if constexpr (std::is_same_v<T, ea::AbsLong> ||
                             std::is_same_v<T, ea::BranchTarget>) {
          return m.kind == M::Number && static_cast<std::uint32_t>(m.value) == v.addr;
        } else if constexpr (std::is_same_v<T, ea::RegList>) {
          return m.kind != M::RegList || m.mask == v.mask;
        } else {
          return true;
        }
      },
      o);
}

// Registers objdump names in its operand text: D0-D7, A0-A7 and CCR.
RegSet named_registers(std::string_view text) {
  RegSet s = 0;
  for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 1)) {
    std::string_view rest = text.substr(i);
    if (rest.rfind("%ccr", 0) == 0) {
      s |= kRegCcr;
      continue;
    }
    int r = reg_code(rest.substr(0, 3));
    if (r < 0) continue;
    if (rest.size() > 4 && rest[3] == '-' && rest[4] == '%') {
      int hi = reg_code(rest.substr(4, 3));
      for (int k = r; k <= hi; ++k) s |= 1u << k;
    } else {
      s |= 1u << r;
    }
  }
  return s;
}

struct CpuCase {
  Cpu cpu;
  const char* machine;
};

constexpr CpuCase kCpus[] = {{Cpu::M68000, "68000"}, {Cpu::M68010, "68010"},
                             {Cpu::M68020, "68020"}, {Cpu::M68030, "68030"},
                             {Cpu::M68040, "68040"}, {Cpu::M68060, "68060"}};

struct Report {
  std::map<Difference, std::size_t> counts;
  std::vector<std::string> unexplained, operand_mismatches, register_misses;
  std::size_t compared = 0, operands_compared = 0, missing = 0;
};

std::string describe(const DecodedInstr& d, const test::ObjdumpLine& od,
                     std::span<const std::uint8_t> bytes) {
  std::string ops;
  for (const auto& o : d.operands)
    if (o) ops += " " + operand_debug(*o);
  return fmt::format("@{:#x} {:02x}: objdump {} bytes '{}'; decoder status {} length {} {}{}",
                     od.addr, fmt::join(bytes.subspan(0, 8), " "), od.length, od.text, d.status,
                     d.length, d.mnemonic, ops);
}

Report compare_cpu(const CpuCase& c, const std::vector<std::uint8_t>& data,
                   const std::vector<test::ObjdumpLine>& lines) {
  Report rep;
  std::span<const std::uint8_t> all(data);
  std::vector<bool> seen(data.size() / kRecord, false);
  for (const auto& od : lines) {
    if (od.addr % kRecord != 0 || od.addr >= data.size()) continue;
    seen[od.addr / kRecord] = true;
    auto bytes = all.subspan(od.addr);
    DecodedInstr d = disasm::decode_instruction(bytes, od.addr, c.cpu);
    ++rep.compared;
    Difference diff = classify(d, od, c.cpu, bytes);
    if (diff == Difference::Unexplained) {
      if (rep.unexplained.size() < 20) rep.unexplained.push_back(describe(d, od, bytes));
      ++rep.counts[diff];
      continue;
    }
    if (diff != Difference::None) {
      ++rep.counts[diff];
      continue;
    }
    if (d.status != kDecoded) continue;
    // Both decoded to the same length: operands and registers.
    std::string_view text = od.text;
    auto sp = text.find(' ');
    std::string_view operands = sp == std::string_view::npos ? "" : text.substr(sp + 1);
    auto theirs = split_top(operands);
    std::vector<const Operand*> ours;
    for (const auto& o : d.operands)
      if (o) ours.push_back(&*o);
    if (theirs.size() == ours.size()) {
      for (std::size_t i = 0; i < ours.size(); ++i) {
        MitOperand m = parse_mit(theirs[i]);
        if (m.kind == MitOperand::Other) continue;
        ++rep.operands_compared;
        if (!same_operand(*ours[i], m, c.cpu) && rep.operand_mismatches.size() < 20) {
          rep.operand_mismatches.push_back(describe(d, od, bytes));
        }
      }
    }
    auto acc = schedule::instruction_access(d);
    RegSet named = named_registers(operands);
    RegSet known = acc.read | acc.written;
    if ((named & ~known & (0xFFFFu | kRegCcr)) && rep.register_misses.size() < 20) {
      rep.register_misses.push_back(describe(d, od, bytes) + " missing " +
                                    regset_text(named & ~known));
    }
  }
  for (bool s : seen)
    if (!s) ++rep.missing;
  return rep;
}

// The sweep file is written once into the build tree and shared by the
// test processes (each CPU's case may run in a process of its own); it is
// written under a temporary name and renamed into place.
std::optional<std::filesystem::path> sweep_file(const std::vector<std::uint8_t>& data) {
  std::filesystem::path file = std::filesystem::path(KZ_BINARY_DIR) / "tests" / "m68k-sweep.bin";
  std::error_code ec;
  if (std::filesystem::file_size(file, ec) == data.size() && !ec) {
    bool ok = false;
    if (test_support::read_file_bytes(file, &ok) ==
        std::string(reinterpret_cast<const char*>(data.data()), data.size())) {
      return file;
    }
  }
  const test_support::TempDir dir("m68k-sweep");
  const std::filesystem::path tmp = dir.write("sweep.bin", data);
  std::filesystem::create_directories(file.parent_path(), ec);
  std::filesystem::rename(tmp, file, ec);
  if (ec)
    std::filesystem::copy_file(tmp, file, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return std::nullopt;
  return file;
}

class ObjdumpSweepCpu : public ::testing::TestWithParam<std::size_t> {};

// One objdump run per CPU; the three comparisons share it.
TEST_P(ObjdumpSweepCpu, AgreesWithObjdump) {
  if (!test::have_objdump()) GTEST_SKIP() << "m68k-linux-gnu-objdump is not available";
  const CpuCase& c = kCpus[GetParam()];
  auto data = sweep_bytes();
  auto file = sweep_file(data);
  ASSERT_TRUE(file) << "cannot write the sweep file";
  auto lines = test::objdump_binary(*file, c.machine, kRecord);
  ASSERT_TRUE(lines) << "objdump failed";
  Report r = compare_cpu(c, data, *lines);

  // Length and validity. Almost every record must be seen at its start
  // (objdump strays only when a pattern word decodes as a long instruction
  // running into the next record).
  EXPECT_GT(r.compared, 300000u);
  EXPECT_LT(r.missing, r.compared / 50) << "records objdump did not start at";
  EXPECT_EQ(r.counts.count(Difference::Unexplained), 0u)
      << fmt::format("{}", fmt::join(r.unexplained, "\n"));
  // Operand structure.
  EXPECT_GT(r.operands_compared, 100000u);
  EXPECT_TRUE(r.operand_mismatches.empty())
      << fmt::format("{}", fmt::join(r.operand_mismatches, "\n"));
  // Every register objdump names is read or written.
  EXPECT_TRUE(r.register_misses.empty()) << fmt::format("{}", fmt::join(r.register_misses, "\n"));
}

INSTANTIATE_TEST_SUITE_P(Cpus, ObjdumpSweepCpu, ::testing::Range<std::size_t>(0, std::size(kCpus)),
                         [](const auto& info) { return std::string(kCpus[info.param].machine); });

}  // namespace
}  // namespace m680x0
