// The printer of final machine instructions: one instruction as the
// lower-case Motorola text the built-in assembler reads.
//
// Every number is decimal. Forms the back end never makes (PC-relative
// addresses of the disassembler, control registers, memory-indirect
// indexing) have no text here: meeting one is a fault of the caller, an
// internal failure rather than a wrong line in the output.
#include "backend/machine/mi_instr.hpp"

#include "cc-core/text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <stdexcept>

namespace cc_core::machine {
namespace {

thread_local bool t_long_call_text = false;

[[noreturn]] void fail(const std::string& what) { throw std::logic_error(what); }

// Numbers and register names are appended in place: the printer writes
// every instruction of a module, and a format string per operand shows.
void append_int(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_reg(std::string& out, std::string_view prefix, std::int64_t n) {
  out += prefix;
  if (n >= 0 && n < 10) out += static_cast<char>('0' + n);
  else append_int(out, n);
}

void append_signed_offset(std::string& out, std::int64_t k) {
  if (k > 0) out += '+';
  if (k != 0) append_int(out, k);
}

void fmt_index(std::string& out, const m680x0::IndexReg& idx) {
  out += idx.kind == m680x0::IndexKind::Addr ? 'a' : 'd';
  append_int(out, idx.reg);
  out += idx.size == m680x0::IndexSize::Long ? ".l" : ".w";
  if (idx.scale != 1) {
    out += '*';
    append_int(out, idx.scale);
  }
}

constexpr std::string_view kCondNames[16] = {"t",  "f",  "hi", "ls", "cc", "cs", "ne", "eq",
                                             "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};

// Mnemonics of Move (0) to Movec (82); empty where the kind has no plain
// mnemonic of its own here.
constexpr std::string_view kMnemonics[83] = {
    "move", "move",  "moveq", "movem", "movep", "lea",  "pea",  "swap", "exg",  "ext",   // 0
    "link", "unlk",  "move",  "add",   "adda",  "add",  "addq", "addx", "sub",  "suba",  // 10
    "sub",  "subq",  "subx",  "and",   "and",   "or",   "or",   "eor",  "eor",  "not",   // 20
    "neg",  "negx",  "clr",   "mulu",  "muls",  "divu", "divs", "cmp",  "cmpa", "cmpi",  // 30
    "",     "tst",   "lsl",   "lsr",   "asl",   "asr",  "rol",  "ror",  "roxl", "roxr",  // 40
    "btst", "bset",  "bclr",  "bchg",  "bra",   "bsr",  "",     "",     "",     "jmp",   // 50
    "jsr",  "rts",   "rtr",   "rte",   "",      "",     "",     "chk",  "tas",  "trapv", // 60
    "trap", "",      "stop",  "reset", "",      "move", "move", "move", "move", "moves", // 70
    "bkpt", "rtd",   "movec",                                                            // 80
};

bool is_fp(const std::optional<Operand>& o) {
  return o && std::holds_alternative<m680x0::ea::FpReg>(*o);
}
bool is_dreg(const std::optional<Operand>& o) {
  return o && std::holds_alternative<m680x0::ea::DataReg>(*o);
}

// The floating mnemonic of a kind, empty when it has none.
std::string_view fp_mnemonic(InstrKind k) {
  switch (k) {
    case InstrKind::Move: return "fmove";
    case InstrKind::Ext: return "fintrz";
    case InstrKind::Add: return "fadd";
    case InstrKind::Sub: return "fsub";
    case InstrKind::Neg: return "fneg";
    case InstrKind::Mulu:
    case InstrKind::Muls: return "fmul";
    case InstrKind::Divu:
    case InstrKind::Divs: return "fdiv";
    case InstrKind::Cmp: return "fcmp";
    case InstrKind::Tst: return "ftst";
    default: return {};
  }
}

const Operand& need(const std::optional<Operand>& o, const char* what) {
  if (!o) fail(what);
  return *o;
}

std::string_view size_suffix(std::optional<MiSize> s) {
  if (!s) return {};
  switch (*s) {
    case MiSize::Byte: return ".b";
    case MiSize::Word: return ".w";
    case MiSize::Long: return ".l";
  }
  return {};
}

void fmt_data(std::string& out, const DataDirective& d) {
  out += d.width == MiSize::Byte ? "dc.b " : d.width == MiSize::Word ? "dc.w " : "dc.l ";
  bool first = true;
  for (const DataItem& it : d.items) {
    if (!first) out += ',';
    first = false;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, item::Int>) {
            append_int(out, v.value);
          } else if constexpr (std::is_same_v<T, item::Difference>) {
            append_symbol(out, v.a);
            out += "-(";
            append_symbol(out, v.b);
            out += ')';
          } else if constexpr (std::is_same_v<T, item::SelfRelative>) {
            append_symbol(out, v.s);
            out += "-*";
          } else {
            append_symbol(out, v.s);
            append_signed_offset(out, v.k);
          }
        },
        it);
  }
}

void fmt_target(std::string& out, const MiInstr& mi) {
  const MachineSymbol& t = *mi.target;
  switch (mi.kind) {
    case InstrKind::Bra: out += "bra "; break;
    case InstrKind::Bsr: out += "bsr "; break;
    case InstrKind::Jmp: out += "jmp "; break;
    case InstrKind::Jsr:
      if (t_long_call_text) {
        out += "jsr (";
        append_symbol(out, t);
        out += ").L";
        return;
      }
      out += "jsr ";
      break;
    case InstrKind::Bcc:
      if (!mi.cond) fail("Bcc requires a condition");
      out += 'b';
      out += cond_text(*mi.cond);
      out += ' ';
      break;
    case InstrKind::Dbcc: {
      if (!mi.cond) fail("Dbcc requires a condition");
      const Operand& counter = need(mi.dst, "Dbcc requires a counter register");
      if (*mi.cond == Cond::F) {
        out += "dbra ";
      } else {
        out += "db";
        out += cond_text(*mi.cond);
        out += ' ';
      }
      fmt_ea(out, counter);
      out += ',';
      break;
    }
    default: fail(fmt::format("vasm_text_one: unexpected target on {}", mi.kind));
  }
  append_symbol(out, t);
}

}  // namespace

bool long_call_text() { return t_long_call_text; }
void set_long_call_text(bool on) { t_long_call_text = on; }

std::string_view cond_text(Cond c) { return kCondNames[static_cast<std::uint8_t>(c) & 15]; }

std::string_view mi_mnemonic(InstrKind k) {
  auto code = m680x0::kind_code(k);
  if (k == InstrKind::Bcc || k == InstrKind::Dbcc || k == InstrKind::Scc)
    fail("mi_mnemonic: Bcc/Dbcc/Scc require a Condition operand");
  if (k == InstrKind::Nop)
    fail("internal: mi_mnemonic: Nop is a pseudo-instruction; vasm_text_one asserts it away");
  if (code < 83 && !kMnemonics[code].empty()) return kMnemonics[code];
  fail(fmt::format("mi_mnemonic: unhandled InstrKind {}", k));
}

void fmt_reglist(std::string& out, std::uint16_t mask) {
  bool first = true;
  for (int bank = 0; bank < 2; ++bank) {
    char p = bank == 0 ? 'd' : 'a';
    int r = 0;
    while (r < 8) {
      if (!(mask >> (bank * 8 + r) & 1)) {
        ++r;
        continue;
      }
      int last = r;
      while (last + 1 < 8 && (mask >> (bank * 8 + last + 1) & 1)) ++last;
      if (!first) out += '/';
      first = false;
      const char name[2] = {p, 0};
      append_reg(out, name, r);
      out += '-';
      append_reg(out, name, last);
      r = last + 1;
    }
  }
}

std::string reglist_to_string(std::uint16_t mask) {
  std::string out;
  fmt_reglist(out, mask);
  return out;
}

void fmt_ea(std::string& out, const Operand& o) {
  namespace ea = m680x0::ea;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ea::DataReg>) {
          append_reg(out, "d", v.reg);
        } else if constexpr (std::is_same_v<T, ea::RegPair>) {
          append_reg(out, "d", v.hi);
          append_reg(out, ":d", v.lo);
        } else if constexpr (std::is_same_v<T, ea::AddrReg>) {
          append_reg(out, "a", v.reg);
        } else if constexpr (std::is_same_v<T, ea::AddrInd>) {
          append_reg(out, "(a", v.reg);
          out += ')';
        } else if constexpr (std::is_same_v<T, ea::AddrPostInc>) {
          append_reg(out, "(a", v.reg);
          out += ")+";
        } else if constexpr (std::is_same_v<T, ea::AddrPreDec>) {
          append_reg(out, "-(a", v.reg);
          out += ')';
        } else if constexpr (std::is_same_v<T, ea::AddrDisp>) {
          append_int(out, v.disp);
          append_reg(out, "(a", v.an);
          out += ')';
        } else if constexpr (std::is_same_v<T, ea::AddrIdx>) {
          if (v.outer || v.indirect || v.an == ea::kNoBase || v.idx.suppressed)
            fail("fmt_ea: AddrIdx with outer displacement or memory-indirect not supported");
          append_int(out, v.disp);
          append_reg(out, "(a", v.an);
          out += ',';
          fmt_index(out, v.idx);
          out += ')';
        } else if constexpr (std::is_same_v<T, ea::AbsShort>) {
          append_int(out, static_cast<std::int16_t>(v.addr));
        } else if constexpr (std::is_same_v<T, ea::AbsLong>) {
          append_int(out, v.addr);
        } else if constexpr (std::is_same_v<T, ea::Sym> || std::is_same_v<T, ea::SymPc> ||
                             std::is_same_v<T, ea::SymBase>) {
          out += v.name;
          append_signed_offset(out, v.disp);
          if constexpr (std::is_same_v<T, ea::SymPc>) out += "(pc)";
          if constexpr (std::is_same_v<T, ea::SymBase>) {
            append_reg(out, "-__sda_base(a", v.an);
            out += ')';
          }
        } else if constexpr (std::is_same_v<T, ea::PcIdxEnc>) {
          append_int(out, v.disp);
          out += "(pc,";
          fmt_index(out, v.idx);
          out += ')';
        } else if constexpr (std::is_same_v<T, ea::BranchTarget>) {
          append_int(out, v.addr);
        } else if constexpr (std::is_same_v<T, ea::Immediate>) {
          out += '#';
          append_int(out, static_cast<std::int32_t>(v.value));
        } else if constexpr (std::is_same_v<T, ea::Sr>) {
          out += "sr";
        } else if constexpr (std::is_same_v<T, ea::Ccr>) {
          out += "ccr";
        } else if constexpr (std::is_same_v<T, ea::Usp>) {
          out += "usp";
        } else if constexpr (std::is_same_v<T, ea::RegList>) {
          fmt_reglist(out, v.mask);
        } else if constexpr (std::is_same_v<T, ea::FpReg>) {
          append_reg(out, "fp", v.reg);
        } else {
          fail(fmt::format("fmt_ea: unsupported operand {}", m680x0::operand_debug(o)));
        }
      },
      o);
}

std::string ea_to_string(const Operand& o) {
  std::string out;
  fmt_ea(out, o);
  return out;
}

void fmt_operand(std::string& out, const Operand& o, const std::optional<std::string>& symbol) {
  if (const auto* p = std::get_if<m680x0::ea::PcIdxEnc>(&o); p && symbol) {
    out += *symbol;
    append_signed_offset(out, p->disp);
    out += "(pc,";
    fmt_index(out, p->idx);
    out += ')';
    return;
  }
  fmt_ea(out, o);
}

void fmt_movem_operand(std::string& out, const Operand& o) {
  if (const auto* p = std::get_if<m680x0::ea::AddrPostInc>(&o); p && p->reg == 7) {
    out += "(sp)+";
  } else if (const auto* q = std::get_if<m680x0::ea::AddrPreDec>(&o); q && q->reg == 7) {
    out += "-(sp)";
  } else {
    fmt_ea(out, o);
  }
}

void vasm_text_one(std::string& out, const MiInstr& mi) {
  if (mi.label) {
    append_symbol(out, *mi.label);
    out += ':';
    return;
  }
  if (mi.data) {
    fmt_data(out, *mi.data);
    return;
  }
  if (mi.target) {
    fmt_target(out, mi);
    return;
  }
  switch (mi.kind) {
    case InstrKind::Movem: {
      const Operand& s = need(mi.src, "Movem requires a source");
      const Operand& d = need(mi.dst, "Movem requires a destination");
      out += mi.size == MiSize::Word ? "movem.w " : "movem.l ";
      fmt_movem_operand(out, s);
      out += ',';
      fmt_movem_operand(out, d);
      return;
    }
    case InstrKind::Link: {
      const Operand& d = need(mi.dst, "Link requires An in dst");
      const Operand& s = need(mi.src, "Link requires #disp in src");
      out += "link ";
      fmt_ea(out, d);
      out += ',';
      fmt_ea(out, s);
      return;
    }
    case InstrKind::Scc: {
      if (!mi.cond) fail("Scc requires a condition");
      const Operand& d = need(mi.dst, "Scc requires a destination");
      out += 's';
      out += cond_text(*mi.cond);
      out += ' ';
      fmt_ea(out, d);
      return;
    }
    case InstrKind::Nop:
      fail("vasm_text_one: bare Nop (directive sentinel) carries its text on mi.raw; call "
           "vasm_text() instead");
    case InstrKind::Illegal:
      fail("vasm_text_one: Ik::Illegal carries its text on mi.raw; call vasm_text() instead");
    case InstrKind::Ext:
      if (mi.size == MiSize::Byte) {
        if (!mi.dst && !mi.src) fail("Ext requires dst");
        out += "extb.l ";
        fmt_ea(out, mi.dst ? *mi.dst : *mi.src);
        return;
      }
      break;
    case InstrKind::Divu:
    case InstrKind::Divs:
      if (mi.dst && std::holds_alternative<m680x0::ea::RegPair>(*mi.dst)) {
        const Operand& s = need(mi.src, "Div requires src");
        out += mi.kind == InstrKind::Divu ? "divul.l " : "divsl.l ";
        fmt_ea(out, s);
        out += ',';
        fmt_ea(out, *mi.dst);
        return;
      }
      break;
    default: break;
  }

  std::string_view fpm = fp_mnemonic(mi.kind);
  if (!fpm.empty() && (is_fp(mi.src) || is_fp(mi.dst))) {
    out += fpm;
    bool all_fp = (!mi.src || is_fp(mi.src)) && (!mi.dst || is_fp(mi.dst));
    if (all_fp) {
      out += ".x";
    } else if ((is_fp(mi.src) && is_dreg(mi.dst)) || (is_dreg(mi.src) && is_fp(mi.dst))) {
      out += mi.kind == InstrKind::Move && mi.size == MiSize::Long ? ".l" : ".s";
    } else if (!mi.size) {
      out += ".d";
    } else {
      out += *mi.size == MiSize::Byte ? ".x" : *mi.size == MiSize::Word ? ".w" : ".s";
    }
    out += ' ';
    if (mi.src) fmt_ea(out, *mi.src);
    if (mi.src && mi.dst) out += ',';
    if (mi.dst) fmt_ea(out, *mi.dst);
    return;
  }

  out += mi_mnemonic(mi.kind);
  out += size_suffix(mi.size);
  if (!mi.src && !mi.dst) return;
  out += ' ';
  if (mi.src) fmt_operand(out, *mi.src, mi.symbol);
  if (mi.src && mi.dst) out += ',';
  if (mi.dst) fmt_operand(out, *mi.dst, mi.symbol);
}

std::string instr_to_string(const MiInstr& mi) {
  std::string out;
  vasm_text_one(out, mi);
  return out;
}

std::string vasm_text_plain(const MiInstr& mi) {
  LongCallTextScope off(false);
  return instr_to_string(mi);
}

std::string vasm_text(const MiInstr& mi) {
  if ((mi.kind == InstrKind::Nop && !mi.label && !mi.data) || mi.kind == InstrKind::Illegal) {
    if (!mi.raw) return {};
    return std::string(text::trim_ascii(*mi.raw));
  }
  return instr_to_string(mi);
}

MiInstr mi_op(InstrKind k, std::optional<MiSize> size, std::optional<Operand> src,
              std::optional<Operand> dst) {
  MiInstr mi;
  mi.kind = k;
  mi.size = size;
  mi.src = std::move(src);
  mi.dst = std::move(dst);
  return mi;
}

MiInstr mi_label(MachineSymbol s) {
  MiInstr mi;
  mi.label = std::move(s);
  return mi;
}

MiInstr mi_branch(InstrKind k, MachineSymbol target, std::optional<Cond> cond) {
  MiInstr mi;
  mi.kind = k;
  mi.target = std::move(target);
  mi.cond = cond;
  return mi;
}

MiInstr mi_raw(std::string text) {
  MiInstr mi;
  mi.kind = InstrKind::Illegal;
  mi.raw = std::move(text);
  return mi;
}

MiInstr mi_directive(std::string text) {
  MiInstr mi;
  mi.raw = std::move(text);
  return mi;
}

MiInstr mi_data(MiSize width, std::vector<DataItem> items) {
  MiInstr mi;
  mi.data = DataDirective{width, std::move(items)};
  return mi;
}

}  // namespace cc_core::machine
