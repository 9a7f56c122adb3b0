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

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace cc_core::machine {
namespace {

// Thrown from the middle of printing, this leaves the pieces already written in the output string.
// With BufferOut the destructor still cuts the string to the written length.
[[noreturn]] void fail(const std::string& what) { throw std::logic_error(what); }

// Where a line's pieces go. StringOut appends to a string as it stands;
// BufferOut keeps the string at least as long as what is written and
// copies each piece behind one bounds check, cutting the string to the
// written length when it goes: the printer writes every instruction of a
// module, and a string append per piece shows.
struct StringOut {
  std::string& s;
  void put(char c) { s += c; }
  void put(std::string_view v) { s.append(v.data(), v.size()); }
};

// While one of these lives, the string must not be read or changed by others: its length runs
// ahead of the text, and data_ and end_ are copies that go stale if its storage moves. A piece
// passed to put must not point into the string either, since grow may move it before the copy.
class BufferOut {
 public:
  explicit BufferOut(std::string& s) : s_(s), n_(s.size()) {}
  ~BufferOut() { s_.resize(n_); }
  BufferOut(const BufferOut&) = delete;
  BufferOut& operator=(const BufferOut&) = delete;
  [[gnu::always_inline]] void put(char c) {
    if (n_ + 1 > end_) grow(1);
    data_[n_++] = c;
  }
  [[gnu::always_inline]] void put(std::string_view v) {
    if (v.empty()) return;  // an empty view may hold no storage at all
    if (n_ + v.size() > end_) grow(v.size());
    std::memcpy(data_ + n_, v.data(), v.size());
    n_ += v.size();
  }

 private:
  // Room for k more bytes: the string's storage doubles when it is full,
  // and the string is lengthened a few KiB at a time within it, so the
  // bytes filled ahead of the writing stay few.
  [[gnu::noinline]] void grow(std::size_t k) {
    // The extra 4096 bytes let many small pieces pass before the next call. Starting from an empty
    // string, a one-byte put lengthens it to 4097.
    const std::size_t want = n_ + k + 4096;
    if (want > s_.capacity()) s_.reserve(std::max(want, 2 * s_.capacity()));
    s_.resize(want);
    // Both reserve and resize can move the storage, so the cached pointer and length are taken
    // again after them.
    data_ = s_.data();
    end_ = s_.size();
  }
  std::string& s_;
  // Bytes written so far, counting what the string held at the start; not above end_. The
  // constructor makes the two equal, so the first non-empty put calls grow.
  std::size_t n_;
  char* data_ = s_.data();
  std::size_t end_ = s_.size();
};

template <class Out>
void put_int(Out& out, std::int64_t v) {
  // The longest 64-bit value, "-9223372036854775808", takes 20 characters, so the conversion
  // cannot run out of room and its error code need not be looked at.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

template <class Out>
void put_reg(Out& out, std::string_view prefix, std::int64_t n) {
  out.put(prefix);
  // The prefix may hold more than the bank letter, such as "(a" or ":d". A single digit is written
  // directly, which avoids the number conversion for the usual registers.
  if (n >= 0 && n < 10) out.put(static_cast<char>('0' + n));
  else put_int(out, n);
}

template <class Out>
void put_signed_offset(Out& out, std::int64_t k) {
  // The minus of a negative offset comes from put_int, so just the plus is added here: 4 gives
  // "+4", -4 gives "-4" and 0 gives nothing.
  if (k > 0) out.put('+');
  if (k != 0) put_int(out, k);
}

template <class Out>
void put_symbol(Out& out, const MachineSymbol& s) {
  if (s.has_name()) {
    out.put(s.name);
    return;
  }
  out.put(s.number_prefix());
  put_int(out, s.number);
}

template <class Out>
void put_index(Out& out, const m680x0::IndexReg& idx) {
  out.put(idx.kind == m680x0::IndexKind::Addr ? 'a' : 'd');
  put_int(out, idx.reg);
  out.put(idx.size == m680x0::IndexSize::Long ? ".l" : ".w");
  // A scale of 1 is left out: "d1.w", but "d1.w*4" for 4.
  if (idx.scale != 1) {
    out.put('*');
    put_int(out, idx.scale);
  }
}

// Indexed by the value of Cond, in the same order as the table in cond_of. A change to one needs
// the same change to the other, or conditional lines no longer read back.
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

// The reference points into the caller's optional, so it is good for as long as the instruction
// is. Callers ask for their operands before writing, so a missing one is reported before any text
// of the line goes out.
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

}  // namespace

// The mask keeps the index within the 16 names whatever value the enum holds.
std::string_view cond_text(Cond c) { return kCondNames[static_cast<std::uint8_t>(c) & 15]; }

// These three kinds have no word of their own because the condition is part of it; put_target and
// put_instr build it from a letter or two and cond_text. The returned view refers to static text
// and stays good.
std::string_view mi_mnemonic(InstrKind k) {
  auto code = m680x0::kind_code(k);
  if (k == InstrKind::Bcc || k == InstrKind::Dbcc || k == InstrKind::Scc)
    fail("mi_mnemonic: Bcc/Dbcc/Scc require a Condition operand");
  if (k == InstrKind::Nop)
    fail("internal: mi_mnemonic: Nop is a pseudo-instruction; vasm_text_one asserts it away");
  // The bound is tested before the table is indexed. Several kinds share a word, "move" among
  // them, so the text alone does not tell the kind.
  if (code < 83 && !kMnemonics[code].empty()) return kMnemonics[code];
  fail(fmt::format("mi_mnemonic: unhandled InstrKind {}", k));
}

namespace {

template <class Out>
void put_data(Out& out, const DataDirective& d) {
  out.put(d.width == MiSize::Byte ? "dc.b " : d.width == MiSize::Word ? "dc.w " : "dc.l ");
  bool first = true;
  for (const DataItem& it : d.items) {
    // Items are joined by a bare comma with no blank, and parse_asm_line keeps a data line as a
    // record only in that spelling.
    if (!first) out.put(',');
    first = false;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, item::Int>) {
            put_int(out, v.value);
          } else if constexpr (std::is_same_v<T, item::Difference>) {
            put_symbol(out, v.a);
            out.put("-(");
            put_symbol(out, v.b);
            out.put(')');
          } else if constexpr (std::is_same_v<T, item::SelfRelative>) {
            put_symbol(out, v.s);
            out.put("-*");
          } else {
            // The remaining item type is SymbolOffset. An item type added to DataItem lands in
            // this branch unless it gets its own, and is caught at compile time only if it lacks
            // these members.
            put_symbol(out, v.s);
            put_signed_offset(out, v.k);
          }
        },
        it);
  }
}

template <class Out>
void put_reglist(Out& out, std::uint16_t mask) {
  bool first = true;
  // The banks are scanned one after the other, so a run ends at d7 and does not continue into a0.
  // Mask 0x0CFC gives "d2-d7/a2-a3"; an empty mask writes nothing.
  for (int bank = 0; bank < 2; ++bank) {
    const std::string_view name = bank == 0 ? "d" : "a";
    int r = 0;
    while (r < 8) {
      if (!(mask >> (bank * 8 + r) & 1)) {
        ++r;
        continue;
      }
      // Extends the run to the last set bit in a row. A single register is still written as a
      // range, so mask 0x0005 gives "d0-d0/d2-d2", and a line that spells it "d0/d2" does not
      // print back the same.
      int last = r;
      while (last + 1 < 8 && (mask >> (bank * 8 + last + 1) & 1)) ++last;
      if (!first) out.put('/');
      first = false;
      put_reg(out, name, r);
      out.put('-');
      put_reg(out, name, last);
      r = last + 1;
    }
  }
}

template <class Out>
void put_ea(Out& out, const Operand& o) {
  namespace ea = m680x0::ea;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ea::DataReg>) {
          put_reg(out, "d", v.reg);
        } else if constexpr (std::is_same_v<T, ea::RegPair>) {
          put_reg(out, "d", v.hi);
          put_reg(out, ":d", v.lo);
        } else if constexpr (std::is_same_v<T, ea::AddrReg>) {
          put_reg(out, "a", v.reg);
        } else if constexpr (std::is_same_v<T, ea::AddrInd>) {
          put_reg(out, "(a", v.reg);
          out.put(')');
        } else if constexpr (std::is_same_v<T, ea::AddrPostInc>) {
          put_reg(out, "(a", v.reg);
          out.put(")+");
        } else if constexpr (std::is_same_v<T, ea::AddrPreDec>) {
          put_reg(out, "-(a", v.reg);
          out.put(')');
        } else if constexpr (std::is_same_v<T, ea::AddrDisp>) {
          put_int(out, v.disp);
          put_reg(out, "(a", v.an);
          out.put(')');
        } else if constexpr (std::is_same_v<T, ea::AddrIdx>) {
          // Checked before anything of the operand is written, since the plain indexed text below
          // would silently drop these parts and name a different address.
          if (v.outer || v.indirect || v.an == ea::kNoBase || v.idx.suppressed)
            fail("fmt_ea: AddrIdx with outer displacement or memory-indirect not supported");
          put_int(out, v.disp);
          put_reg(out, "(a", v.an);
          out.put(',');
          put_index(out, v.idx);
          out.put(')');
        } else if constexpr (std::is_same_v<T, ea::AbsShort>) {
          // The low 16 bits are written as a signed number, so 0xFFF0 prints as -16.
          put_int(out, static_cast<std::int16_t>(v.addr));
        } else if constexpr (std::is_same_v<T, ea::AbsLong>) {
          put_int(out, v.addr);
        } else if constexpr (std::is_same_v<T, ea::Sym> || std::is_same_v<T, ea::SymPc> ||
                             std::is_same_v<T, ea::SymBase>) {
          // The three symbol forms share name and offset and differ in the ending: nothing,
          // "(pc)", or the base part, as in "_x+4-__sda_base(a4)".
          out.put(v.name);
          put_signed_offset(out, v.disp);
          if constexpr (std::is_same_v<T, ea::SymPc>) out.put("(pc)");
          if constexpr (std::is_same_v<T, ea::SymBase>) {
            put_reg(out, "-__sda_base(a", v.an);
            out.put(')');
          }
        } else if constexpr (std::is_same_v<T, ea::PcIdxEnc>) {
          put_int(out, v.disp);
          out.put("(pc,");
          put_index(out, v.idx);
          out.put(')');
        } else if constexpr (std::is_same_v<T, ea::BranchTarget>) {
          put_int(out, v.addr);
        } else if constexpr (std::is_same_v<T, ea::Immediate>) {
          out.put('#');
          // Written as signed, so 0xFFFFFFFF prints as "#-1", the range parse_operand accepts.
          put_int(out, static_cast<std::int32_t>(v.value));
        } else if constexpr (std::is_same_v<T, ea::Sr>) {
          out.put("sr");
        } else if constexpr (std::is_same_v<T, ea::Ccr>) {
          out.put("ccr");
        } else if constexpr (std::is_same_v<T, ea::Usp>) {
          out.put("usp");
        } else if constexpr (std::is_same_v<T, ea::RegList>) {
          put_reglist(out, v.mask);
        } else if constexpr (std::is_same_v<T, ea::FpReg>) {
          put_reg(out, "fp", v.reg);
        } else {
          fail(fmt::format("fmt_ea: unsupported operand {}", m680x0::operand_debug(o)));
        }
      },
      o);
}

// `symbol` is an optional text (the instruction's boxed one or a caller's).
template <class Out, class Symbol>
void put_operand(Out& out, const Operand& o, const Symbol& symbol) {
  // The symbol matters just for this operand form: it goes in front and the displacement becomes a
  // signed offset, as in "_tbl+2(pc,d0.w)". Without a symbol put_ea writes "2(pc,d0.w)". Other
  // operands ignore it.
  if (const auto* p = std::get_if<m680x0::ea::PcIdxEnc>(&o); p && symbol) {
    out.put(*symbol);
    put_signed_offset(out, p->disp);
    out.put("(pc,");
    put_index(out, p->idx);
    out.put(')');
    return;
  }
  put_ea(out, o);
}

template <class Out>
void put_movem_operand(Out& out, const Operand& o) {
  // Register 7 is written as "sp" only in these two movem forms, the spelling parse_stack_operand
  // reads. The register list and any other operand go through put_ea.
  if (const auto* p = std::get_if<m680x0::ea::AddrPostInc>(&o); p && p->reg == 7) {
    out.put("(sp)+");
  } else if (const auto* q = std::get_if<m680x0::ea::AddrPreDec>(&o); q && q->reg == 7) {
    out.put("-(sp)");
  } else {
    put_ea(out, o);
  }
}

template <class Out>
void put_target(Out& out, const MiInstr& mi, PrintOptions opts) {
  // The caller has already tested that target is set.
  const MachineSymbol& t = *mi.target;
  switch (mi.kind) {
    case InstrKind::Bra: out.put("bra "); break;
    case InstrKind::Bsr: out.put("bsr "); break;
    case InstrKind::Jmp: out.put("jmp "); break;
    case InstrKind::Jsr:
      if (opts.long_calls) {
        // The long form puts the whole symbol in parentheses and returns early, past the common
        // put_symbol at the end.
        out.put("jsr (");
        put_symbol(out, t);
        out.put(").L");
        return;
      }
      out.put("jsr ");
      break;
    case InstrKind::Bcc:
      if (!mi.cond) fail("Bcc requires a condition");
      out.put('b');
      out.put(cond_text(*mi.cond));
      out.put(' ');
      break;
    case InstrKind::Dbcc: {
      if (!mi.cond) fail("Dbcc requires a condition");
      const Operand& counter = need(mi.dst, "Dbcc requires a counter register");
      // Cond::F has the name "dbra" here rather than "dbf", matching the word parse_instruction
      // maps to Cond::F.
      if (*mi.cond == Cond::F) {
        out.put("dbra ");
      } else {
        out.put("db");
        out.put(cond_text(*mi.cond));
        out.put(' ');
      }
      put_ea(out, counter);
      out.put(',');
      break;
    }
    default: fail(fmt::format("vasm_text_one: unexpected target on {}", mi.kind));
  }
  put_symbol(out, t);
}

template <class Out>
void put_instr(Out& out, const MiInstr& mi, PrintOptions opts) {
  // The order of these tests is part of the record's meaning. mi_label and mi_data do not set the
  // kind, so label and data have to be looked at before it, and a target takes the line before the
  // operands are considered.
  if (mi.label) {
    put_symbol(out, *mi.label);
    out.put(':');
    return;
  }
  if (mi.data) {
    put_data(out, *mi.data);
    return;
  }
  if (mi.target) {
    put_target(out, mi, opts);
    return;
  }
  switch (mi.kind) {
    case InstrKind::Movem: {
      const Operand& s = need(mi.src, "Movem requires a source");
      const Operand& d = need(mi.dst, "Movem requires a destination");
      // A missing size is printed as long, as is any size other than Word.
      out.put(mi.size == MiSize::Word ? "movem.w " : "movem.l ");
      put_movem_operand(out, s);
      out.put(',');
      put_movem_operand(out, d);
      return;
    }
    case InstrKind::Link: {
      // The reverse of the general order: dst is written before src, because the register comes
      // first in the text.
      const Operand& d = need(mi.dst, "Link requires An in dst");
      const Operand& s = need(mi.src, "Link requires #disp in src");
      out.put("link ");
      put_ea(out, d);
      out.put(',');
      put_ea(out, s);
      return;
    }
    case InstrKind::Scc: {
      if (!mi.cond) fail("Scc requires a condition");
      const Operand& d = need(mi.dst, "Scc requires a destination");
      out.put('s');
      out.put(cond_text(*mi.cond));
      out.put(' ');
      put_ea(out, d);
      return;
    }
    case InstrKind::Nop:
      fail("vasm_text_one: bare Nop (directive sentinel) carries its text on mi.raw; call "
           "vasm_text() instead");
    case InstrKind::Illegal:
      fail("vasm_text_one: Ik::Illegal carries its text on mi.raw; call vasm_text() instead");
    case InstrKind::Ext:
      // Byte marks the byte-to-long extension, which has its own word; the other sizes go on to
      // the general path. The operand is taken from dst, or from src when dst is empty.
      if (mi.size == MiSize::Byte) {
        if (!mi.dst && !mi.src) fail("Ext requires dst");
        out.put("extb.l ");
        put_ea(out, mi.dst ? *mi.dst : *mi.src);
        return;
      }
      break;
    case InstrKind::Divu:
    case InstrKind::Divs:
      // A register pair as destination selects the long division words, as in "divul.l d2,d1:d0",
      // with the size field left unread. Other divisions use the general path.
      if (mi.dst && std::holds_alternative<m680x0::ea::RegPair>(*mi.dst)) {
        const Operand& s = need(mi.src, "Div requires src");
        out.put(mi.kind == InstrKind::Divu ? "divul.l " : "divsl.l ");
        put_ea(out, s);
        out.put(',');
        put_ea(out, *mi.dst);
        return;
      }
      break;
    default: break;
  }

  std::string_view fpm = fp_mnemonic(mi.kind);
  // The same kinds serve integer and floating instructions; a floating register on either side is
  // what selects the floating word. Kinds without one go on to the general path.
  if (!fpm.empty() && (is_fp(mi.src) || is_fp(mi.dst))) {
    out.put(fpm);
    // A missing operand counts as floating, so a one-operand "fneg.x fp0" takes the first case.
    bool all_fp = (!mi.src || is_fp(mi.src)) && (!mi.dst || is_fp(mi.dst));
    if (all_fp) {
      out.put(".x");
    } else if ((is_fp(mi.src) && is_dreg(mi.dst)) || (is_dreg(mi.src) && is_fp(mi.dst))) {
      // Between a data register and a floating register, only a long Move gets ".l": "fmove.l
      // d0,fp1", but "fadd.s d0,fp1" for a long Add.
      out.put(mi.kind == InstrKind::Move && mi.size == MiSize::Long ? ".l" : ".s");
    } else if (!mi.size) {
      out.put(".d");
    } else {
      // For the remaining operands, such as memory, the size field names the floating format: none
      // is ".d", Byte is ".x" and Long is ".s". A long Move from (a0) to fp0 is "fmove.s
      // (a0),fp0".
      out.put(*mi.size == MiSize::Byte ? ".x" : *mi.size == MiSize::Word ? ".w" : ".s");
    }
    out.put(' ');
    if (mi.src) put_ea(out, *mi.src);
    if (mi.src && mi.dst) out.put(',');
    if (mi.dst) put_ea(out, *mi.dst);
    return;
  }

  out.put(mi_mnemonic(mi.kind));
  out.put(size_suffix(mi.size));
  // Returning before the blank keeps a bare word such as "rts" free of trailing space, which would
  // break a byte comparison.
  if (!mi.src && !mi.dst) return;
  out.put(' ');
  if (mi.src) put_operand(out, *mi.src, mi.symbol);
  if (mi.src && mi.dst) out.put(',');
  if (mi.dst) put_operand(out, *mi.dst, mi.symbol);
}

}  // namespace

// Appends to out without clearing it, as the other fmt_ functions and vasm_text_one do; the
// _to_string forms start from an empty string.
void fmt_reglist(std::string& out, std::uint16_t mask) {
  StringOut o{out};
  put_reglist(o, mask);
}

std::string reglist_to_string(std::uint16_t mask) {
  std::string out;
  fmt_reglist(out, mask);
  return out;
}

void fmt_ea(std::string& out, const Operand& o) {
  StringOut s{out};
  put_ea(s, o);
}

std::string ea_to_string(const Operand& o) {
  std::string out;
  fmt_ea(out, o);
  return out;
}

void fmt_operand(std::string& out, const Operand& o, const std::optional<std::string>& symbol) {
  StringOut s{out};
  put_operand(s, o, symbol);
}

void fmt_movem_operand(std::string& out, const Operand& o) {
  StringOut s{out};
  put_movem_operand(s, o);
}

// Writes neither indentation nor a newline. Kinds that carry their text in raw end in fail here
// unless label, data or target is set; append_instruction_lines and vasm_text handle them
// beforehand.
void vasm_text_one(std::string& out, const MiInstr& mi, PrintOptions opts) {
  StringOut s{out};
  put_instr(s, mi, opts);
}

void append_instruction_lines(std::string& out, std::span<const MiInstr> list, PrintOptions opts) {
  // out has its true length again only when this goes out of scope, at the end of the function or
  // on an exception.
  BufferOut o(out);
  for (const MiInstr& mi : list) {
    // Labels start in the first column and instructions and data after four blanks. A Nop record's
    // raw text goes out as it stands, so it must bring its own indentation, while Illegal text is
    // indented here. Without raw text the line is still ended, leaving an empty or blank line.
    if (mi.label) {
      put_instr(o, mi, opts);
    } else if (!mi.data && mi.kind == InstrKind::Nop) {
      if (mi.raw) o.put(*mi.raw);
    } else if (!mi.data && mi.kind == InstrKind::Illegal) {
      o.put("    ");
      if (mi.raw) o.put(*mi.raw);
    } else {
      o.put("    ");
      put_instr(o, mi, opts);
    }
    o.put('\n');
  }
}

// The text parse_asm_line compares with its input: one instruction with no indentation and no
// newline.
std::string instr_to_string(const MiInstr& mi, PrintOptions opts) {
  std::string out;
  vasm_text_one(out, mi, opts);
  return out;
}

std::string vasm_text(const MiInstr& mi) {
  // A Nop with a label or data is an ordinary printable record, so just the bare one is answered
  // from raw. The raw text is trimmed here, unlike in append_instruction_lines, and a missing one
  // gives an empty string.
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

// Bcc and Dbcc need cond set, and Dbcc also needs its counter put into dst by the caller, as
// parse_db does; otherwise printing fails.
MiInstr mi_branch(InstrKind k, MachineSymbol target, std::optional<Cond> cond) {
  MiInstr mi;
  mi.kind = k;
  mi.target = std::move(target);
  mi.cond = cond;
  return mi;
}

// Illegal is the marker for a line kept as text. The text is stored as given and is not checked.
MiInstr mi_raw(std::string text) {
  MiInstr mi;
  mi.kind = InstrKind::Illegal;
  mi.raw = std::move(text);
  return mi;
}

// The kind is left at the default of MiInstr. The printers treat the record as a directive by
// finding the kind Nop with neither label nor data, so this depends on that default.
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
