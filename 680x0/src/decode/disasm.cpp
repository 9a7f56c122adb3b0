// The disassembler: classify the opcode word, check that the target has the
// kind, then decode the operands by the kind's rule, reading extension words
// in the order the instruction stores them.
//
// The one idea: the reader never stops. Past the supplied bytes it reads
// zeros and keeps counting, so every record carries the instruction's full
// encoded length and a truncated instruction is told apart only by status.
#include "680x0/disasm.hpp"

#include <algorithm>

#include "680x0/decode.hpp"

namespace m680x0 {

// Both bytes must be present or the word reads as zero, so a lone last byte is ignored. The
// position moves on by two in either case, which lets the caller take the encoded length from it
// and lets overran() detect truncation.
std::uint16_t Reader::word() {
  std::uint16_t w = 0;
  if (pos_ + 2 <= bytes_.size()) {
    w = static_cast<std::uint16_t>((bytes_[pos_] << 8) | bytes_[pos_ + 1]);
  }
  pos_ += 2;
  return w;
}

// The high word is read in its own statement because C++ does not fix the order in which the
// operands of | are evaluated; two word() calls in one expression could swap the halves. If only
// the high half is supplied, the low half is zero.
std::uint32_t Reader::long_word() {
  std::uint32_t hi = word();
  return (hi << 16) | word();
}

namespace disasm {

namespace {

using K = InstrKind;

// These four tables are indexed by the condition field, bits 11-8 of the opcode, so the entry
// order is the encoding. For 0x6600 the field is 6 and the name is BNE. BRA and BSR are separate
// kinds and take their names in decode_kind.
constexpr std::string_view kBccNames[16] = {"BRA", "BF",  "BHI", "BLS", "BCC", "BCS", "BNE", "BEQ",
                                            "BVC", "BVS", "BPL", "BMI", "BGE", "BLT", "BGT", "BLE"};
constexpr std::string_view kDbccNames[16] = {"DBT",  "DBRA", "DBHI", "DBLS", "DBCC", "DBCS",
                                             "DBNE", "DBEQ", "DBVC", "DBVS", "DBPL", "DBMI",
                                             "DBGE", "DBLT", "DBGT", "DBLE"};
constexpr std::string_view kSccNames[16] = {"ST",  "SF",  "SHI", "SLS", "SCC", "SCS", "SNE", "SEQ",
                                            "SVC", "SVS", "SPL", "SMI", "SGE", "SLT", "SGT", "SLE"};
constexpr std::string_view kTrapccNames[16] = {
    "TRAPT",  "TRAPF",  "TRAPHI", "TRAPLS", "TRAPCC", "TRAPCS", "TRAPNE", "TRAPEQ",
    "TRAPVC", "TRAPVS", "TRAPPL", "TRAPMI", "TRAPGE", "TRAPLT", "TRAPGT", "TRAPLE"};

// Goes through a signed narrow type to copy the top bit upwards: 0xFE becomes -2 and 0x7F stays
// 127. Higher bits of the argument are masked off, so a whole opcode word may be passed.
std::int32_t sext8(std::uint32_t v) {
  return static_cast<std::int8_t>(v & 0xFF);
}
std::int32_t sext16(std::uint32_t v) {
  return static_cast<std::int16_t>(v & 0xFFFF);
}
// Narrows a 64-bit sum modulo 2^32. Targets are added up in 64 bits so that a negative
// displacement or a wrap past the top of the address space never overflows a signed type.
std::uint32_t u32(std::int64_t v) {
  return static_cast<std::uint32_t>(v);
}

// The models are listed one by one, so a value added to Cpu counts as older than the 68020 until
// it is named here. That affects full extension words, index scaling and long branches.
bool is_68020_up(Cpu cpu) {
  return cpu == Cpu::M68020 || cpu == Cpu::M68030 || cpu == Cpu::M68040 || cpu == Cpu::M68060;
}

// The cast relies on OpSize holding byte, word and long as 0, 1 and 2, the same order as bits 7-6
// of most opcodes. The value 3 is no size and gives an empty result.
std::optional<OpSize> size_76(unsigned s) {
  if (s > 2) return std::nullopt;
  return static_cast<OpSize>(s);
}
// Byte count for the same field, used to pick the width of an immediate. Unlike size_76 it has no
// failure result: 3 yields 2.
unsigned bytes_76(unsigned s) {
  return s == 0 ? 1 : s == 2 ? 4 : 2;
}

// MOVE and MOVEA number their sizes differently from the rest: 1 is byte, 3 is word and 2 is long.
// Using size_76 here would mislabel byte and word moves.
std::optional<OpSize> move_size(unsigned s) {
  switch (s) {
    case 1:
      return OpSize::B;
    case 3:
      return OpSize::W;
    case 2:
      return OpSize::L;
    default:
      return std::nullopt;
  }
}
unsigned move_bytes(unsigned s) {
  return s == 1 ? 1 : s == 2 ? 4 : 2;
}

Operand dreg(unsigned n) {
  return ea::DataReg{static_cast<std::uint8_t>(n & 7)};
}
Operand areg(unsigned n) {
  return ea::AddrReg{static_cast<std::uint8_t>(n & 7)};
}
Operand gen_reg(unsigned n, bool addr) {
  return addr ? areg(n) : dreg(n);
}
Operand imm(std::uint32_t v) {
  return ea::Immediate{v};
}

// Splits the upper byte of an extension word, which the brief and full formats share. For 0x3C04,
// bit 15 is clear and bits 14-12 are 3, giving D3; bit 11 makes it long, and bits 10-9 are 2, so
// the scale is 1 << 2 = 4.
IndexReg index_of(std::uint16_t ext) {
  IndexReg idx;
  idx.kind = (ext & 0x8000) ? IndexKind::Addr : IndexKind::Data;
  idx.reg = static_cast<std::uint8_t>((ext >> 12) & 7);
  idx.size = (ext & 0x0800) ? IndexSize::Long : IndexSize::Word;
  idx.scale = static_cast<std::uint8_t>(1u << ((ext >> 9) & 3));
  return idx;
}

// Mode 6 and mode 7 register 3: brief or full extension format.
Operand decode_indexed(Reader& r, std::optional<unsigned> an, Cpu cpu) {
  // PC-relative forms count from the extension word itself, so its address has to be taken before
  // word() moves the position. An absent `an` means the base is the PC, and the result then holds
  // the finished target address instead of a displacement.
  std::uint32_t ext_addr = r.address() + static_cast<std::uint32_t>(r.pos());
  std::uint16_t ext = r.word();
  IndexReg idx = index_of(ext);
  // Bit 8 selects the full format only on the 68020 and later. For the 68000 and 68010 the bit is
  // ignored and the word is decoded as brief.
  if (is_68020_up(cpu) && (ext & 0x0100)) {
    std::int32_t bd = 0;
    // The base displacement is stored ahead of the outer one, so this switch must run before the
    // next. Code 2 reads one word, 3 reads two, and 0 or 1 reads nothing and leaves zero.
    switch ((ext >> 4) & 3) {
      case 2:
        bd = sext16(r.word());
        break;
      case 3:
        bd = static_cast<std::int32_t>(r.long_word());
        break;
      default:
        break;
    }
    std::optional<std::int32_t> outer;
    switch (ext & 3) {
      case 3:
        outer = static_cast<std::int32_t>(r.long_word());
        break;
      case 2:
        outer = sext16(r.word());
        break;
      default:
        break;
    }
    // Bit 6 suppresses the index, so the register fields decoded above mean nothing and are
    // replaced by a neutral index with its last field set as the marker.
    if (ext & 0x0040) idx = IndexReg{IndexKind::Data, 0, IndexSize::Word, 1, true};
    if (!an) return ea::PcIdx{u32(std::int64_t{ext_addr} + bd), idx};
    // Bit 7 suppresses the base register. kNoBase takes its place, so code that uses the base
    // field must test for that value before treating it as a register number.
    std::uint8_t base = (ext & 0x0080) ? ea::kNoBase : static_cast<std::uint8_t>(*an);
    return ea::AddrIdx{base, idx, bd, outer, outer.has_value()};
  }
  // ColdFire accepts neither the full format nor a word-sized index. Such a word is kept raw as
  // the operand rather than refusing the instruction, and no further words are read for it.
  if (cpu == Cpu::ColdFire && ((ext & 0x0100) || !(ext & 0x0800))) return ea::RawWord{ext};
  // The 68000 and 68010 do not scale the index and ignore bits 10-9, so whatever index_of found
  // there is overwritten with 1.
  if (cpu == Cpu::M68000 || cpu == Cpu::M68010) idx.scale = 1;
  std::int32_t d8 = sext8(ext);
  if (!an) return ea::PcIdx{u32(std::int64_t{ext_addr} + d8), idx};
  return ea::AddrIdx{static_cast<std::uint8_t>(*an), idx, d8, std::nullopt, false};
}

// Accepts the operands that name a memory address without changing a register. Registers,
// postincrement, predecrement, immediates and raw words fail. The CHK2/CMP2 case uses it to check
// its bounds operand.
bool is_memory_control_ea(const Operand& o) {
  switch (operand_tag(o)) {
    case OperandTag::AddrInd:
    case OperandTag::AddrDisp:
    case OperandTag::AddrIdx:
    case OperandTag::AbsShort:
    case OperandTag::AbsLong:
    case OperandTag::PcDisp:
    case OperandTag::PcIdx:
      return true;
    default:
      return false;
  }
}

// The state of one decoding: the record under construction and the reader.
struct Decoding {
  DecodedInstr& d;
  Reader& r;
  std::uint16_t op;
  Cpu cpu;
  // Once this is set, disassemble() throws the whole record away, so a case may refuse after it
  // has already changed the kind or filled in operands.
  bool refused = false;

  unsigned mode() const { return (op >> 3) & 7; }
  unsigned reg() const { return op & 7; }
  unsigned rx() const { return (op >> 9) & 7; }
  bool bit(int n) const { return (op >> n) & 1; }
  // Consumes extension words as a side effect, so it has to be called at the point where the
  // instruction stores them, after any immediate or extension word of its own.
  Operand ea(unsigned size_bytes) { return decode_ea(r, mode(), reg(), size_bytes, cpu); }
  // Overwrites the mnemonic, both main operands and the size, clearing those left out. Operands 2
  // and 3 are not touched; the MMU forms that need them assign them directly.
  void set(std::string_view m, std::optional<Operand> a = {}, std::optional<Operand> b = {},
           std::optional<OpSize> s = {}) {
    d.mnemonic = m;
    d.operands[0] = std::move(a);
    d.operands[1] = std::move(b);
    d.size = s;
  }
  void refuse() { refused = true; }
};

// The opcode word alone does not identify these MMU instructions, so the second word is read first
// and its top three bits choose the group: 1 for load and flush, 4 for test, and 0, 2 or 3 for
// register moves. The accepted branch also overwrites the kind set by the classifier.
void decode_pmmu(Decoding& x) {
  std::uint16_t e = x.r.word();
  unsigned mode = x.mode(), reg = x.reg();
  // Admits (An), displacement, indexed and absolute addresses. Registers, the auto-increment
  // modes, PC-relative forms and immediates are shut out.
  bool ea_ok = mode == 2 || mode == 5 || mode == 6 || (mode == 7 && reg <= 1);
  unsigned fc = e & 0x1F;
  // Five bits cover several ways to give a function code: 16-23 hold the value itself, 8-15 name a
  // data register, and 0 and 1 name control registers. The other values, 2-7 and 24-31, are
  // refused.
  bool fc_ok = ((fc >> 3) & 3) == 1 || ((fc >> 3) & 3) == 2 || fc <= 1;
  auto mmu_fc = [&] { return Operand{ea::MmuFc{static_cast<std::uint8_t>(fc)}}; };
  if (e >= 0xA000) return x.refuse();
  unsigned top = e >> 13, mid = (e >> 8) & 0x1F;
  if (top == 1) {
    if (mid == 0 || mid == 2) {
      if (!fc_ok || (e & 0x01E0) || !ea_ok) return x.refuse();
      x.d.kind = K::Pmove;
      Operand f = mmu_fc();
      x.set(mid == 0 ? "PLOADW" : "PLOADR", f, x.ea(4));
      return;
    }
    if (mid == 0b10000) {
      // The form without an address must have the low six opcode bits clear. The next branch takes
      // the form with an address, which it stores as a third operand.
      if (!fc_ok || (x.op & 0x3F)) return x.refuse();
      x.d.kind = K::PtestPflush;
      x.set("PFLUSH", mmu_fc(), imm((e >> 5) & 7));
      return;
    }
    if (mid == 0b11000) {
      if (!fc_ok || !ea_ok) return x.refuse();
      x.d.kind = K::PtestPflush;
      x.set("PFLUSH", mmu_fc(), imm((e >> 5) & 7));
      x.d.operands[2] = x.ea(4);
      return;
    }
    if (mid == 0b00100) {
      // With these checks the only second word accepted here is 0x2400, since the flush-all form
      // has neither a function code nor a mask.
      if ((e & 0xFF) || (x.op & 0x3F)) return x.refuse();
      x.d.kind = K::PtestPflush;
      x.set("PFLUSHA");
      return;
    }
    return x.refuse();
  }
  if (top == 4) {
    unsigned level = (e >> 10) & 7;
    bool with_an = e & 0x0100;
    if (!ea_ok || !fc_ok) return x.refuse();
    // An address register can only be returned when at least one table level is searched, and
    // without one its number field must be zero. For example, 0x9E15 has level 7, bit 9 set and
    // bit 8 clear, so it gives PTESTR with function code field 21 and no fourth operand.
    if (with_an && level == 0) return x.refuse();
    if (!with_an && (e & 0x00E0)) return x.refuse();
    x.d.kind = K::PtestPflush;
    x.set((e & 0x0200) ? "PTESTR" : "PTESTW", mmu_fc(), x.ea(4));
    x.d.operands[2] = imm(level);
    if (with_an) x.d.operands[3] = areg((e >> 5) & 7);
    return;
  }
  if ((top == 0 || top == 2 || top == 3) && !(e & 0xFF) && e < 0x6400) {
    // The six bits join the group number and the register number into one code, so 0x4200 gives
    // 16. Bit 9 is set there, which makes it a move from MMU register 16 to memory.
    unsigned r = e >> 10;
    bool fd = e & 0x0100, to_mem = e & 0x0200;
    std::string_view m;
    if (r == 2 || r == 3 || r == 16 || r == 18 || r == 19) {
      // Bit 8 turns off the flush that follows a load of an MMU register, so it cannot be combined
      // with a store to memory. Register 24 has no such variant at all.
      if (fd && to_mem) return x.refuse();
      m = fd ? "PMOVEFD" : "PMOVE";
    } else if (r == 24 && !fd) {
      m = "PMOVE";
    } else {
      return x.refuse();
    }
    if (!ea_ok) return x.refuse();
    x.d.kind = K::Pmove;
    Operand mr = ea::MmuReg{static_cast<std::uint8_t>(r)};
    Operand eo = x.ea(4);
    if (to_mem)
      x.set(m, mr, eo);
    else
      x.set(m, eo, mr);
    return;
  }
  x.refuse();
}

// The second word decides between MAC and MSAC, whatever kind the classifier chose, and between
// long and word operands. Word operands each name the upper or lower half of a register; long ones
// use whole registers, so their half-select bits must be zero.
void decode_mac(Decoding& x) {
  std::uint16_t e = x.r.word();
  bool is_long = e & 0x0800;
  x.d.kind = (e & 0x0100) ? K::Msac : K::Mac;
  std::string_view m = (e & 0x0100) ? "MSAC" : "MAC";
  if (((e >> 9) & 3) == 2 || (e & 0x20) || (is_long && (e & 0xC0))) return x.refuse();
  unsigned rxn, ryn;
  bool rx_an, ry_an;
  // Opcode bits 5-4 are zero when the mode field is 0 or 1, which is the form without a memory
  // load. Its register numbers sit in the opcode, and the matching fields of the second word must
  // be empty.
  if (((x.op >> 4) & 3) == 0) {
    if ((e & 0xF000) || (e & 0x000F)) return x.refuse();
    rxn = x.rx();
    rx_an = x.bit(6);
    ryn = x.reg();
    ry_an = x.bit(3);
  } else {
    // With a parallel load the opcode describes the memory address, so the two factors are named
    // in the second word instead. The address is decoded only to step over a displacement word,
    // which keeps the length right for mode 5.
    if (x.mode() < 2 || x.mode() > 5) return x.refuse();
    (void)x.ea(4);
    rxn = (e >> 12) & 7;
    rx_an = e & 0x8000;
    ryn = e & 7;
    ry_an = e & 0x8;
  }
  auto half = [](unsigned n, bool an, bool upper) -> Operand {
    return ea::MacRegHalf{static_cast<std::uint8_t>(n), an, upper};
  };
  if (is_long) {
    x.set(m, gen_reg(ryn, ry_an), gen_reg(rxn, rx_an), OpSize::L);
  } else {
    x.set(m, half(ryn, ry_an, e & 0x40), half(rxn, rx_an, e & 0x80), OpSize::W);
  }
}

// Expects d.kind to be set already. Where several parts of an instruction read extension words,
// each is read into a local first: argument evaluation order is unspecified in C++, so two reads
// inside one set() call could be swapped.
void decode_kind(Decoding& x) {
  DecodedInstr& d = x.d;
  Reader& r = x.r;
  std::uint16_t op = x.op;
  unsigned s76 = (op >> 6) & 3;
  unsigned cond = (op >> 8) & 15;
  switch (d.kind) {
    case K::Move: {
      unsigned ms = (op >> 12) & 3;
      Operand src = x.ea(move_bytes(ms));
      // The destination field is laid out the other way round, with the mode in bits 8-6 and the
      // register in bits 11-9, so x.ea() cannot be used. Its extension words follow those of the
      // source.
      Operand dst = decode_ea(r, (op >> 6) & 7, x.rx(), move_bytes(ms), x.cpu);
      x.set("MOVE", src, dst, move_size(ms));
      return;
    }
    case K::Movea: {
      unsigned ms = (op >> 12) & 3;
      x.set("MOVEA", x.ea(move_bytes(ms)), areg(x.rx()), move_size(ms));
      return;
    }
    case K::Moveq:
      // The 8-bit value is stored sign-extended to the full register width, so 0x70FF becomes
      // 0xFFFFFFFF into D0.
      x.set("MOVEQ", imm(u32(sext8(op))), dreg(x.rx()));
      return;
    case K::Movem: {
      // The register mask comes straight after the opcode, ahead of any address words, so it must
      // be read before x.ea().
      std::uint16_t mask = r.word();
      bool is_long = x.bit(6);
      Operand e = x.ea(is_long ? 4 : 2);
      std::optional<OpSize> sz = is_long ? OpSize::L : OpSize::W;
      if (x.bit(10)) {
        x.set("MOVEM", e, ea::RegList{mask}, sz);
      } else if (x.mode() == 4) {
        std::uint16_t rev = 0;
        for (int i = 0; i < 16; ++i) rev |= ((mask >> i) & 1) << (15 - i);
        x.set("MOVEM", ea::RegList{rev}, e, sz);
      } else {
        x.set("MOVEM", ea::RegList{mask}, e, sz);
      }
      return;
    }
    case K::Movep: {
      auto disp = static_cast<std::int16_t>(r.word());
      Operand mem = ea::AddrDisp{static_cast<std::uint8_t>(x.reg()), disp};
      std::optional<OpSize> sz = x.bit(6) ? OpSize::L : OpSize::W;
      if (x.bit(7))
        x.set("MOVEP", dreg(x.rx()), mem, sz);
      else
        x.set("MOVEP", mem, dreg(x.rx()), sz);
      return;
    }
    case K::Lea:
      x.set("LEA", x.ea(4), areg(x.rx()));
      return;
    case K::Pea:
      x.set("PEA", x.ea(4));
      return;
    case K::Jmp:
      x.set("JMP", x.ea(4));
      return;
    case K::Jsr:
      x.set("JSR", x.ea(4));
      return;
    case K::Swap:
      x.set("SWAP", dreg(x.reg()));
      return;
    case K::Exg:
      switch ((op >> 3) & 0x1F) {
        case 0b01000:
          x.set("EXG", dreg(x.rx()), dreg(x.reg()));
          return;
        case 0b01001:
          x.set("EXG", areg(x.rx()), areg(x.reg()));
          return;
        case 0b10001:
          x.set("EXG", dreg(x.rx()), areg(x.reg()));
          return;
        default:
          return x.refuse();
      }
    case K::Ext:
      // Bit 8 marks the byte-to-long form, whose result is long as well. Otherwise bit 6 alone
      // chooses between a word and a long result.
      x.set(x.bit(8) ? "EXTB" : "EXT", dreg(x.reg()), {},
            (x.bit(6) || x.bit(8)) ? OpSize::L : OpSize::W);
      return;
    case K::Link:
      // These eight opcodes carry a 32-bit displacement. The common form carries 16 bits, which
      // are sign-extended because a stack frame is normally reserved with a negative value.
      if (op >= 0x4808 && op <= 0x480F) {
        x.set("LINK", areg(x.reg()), imm(r.long_word()), OpSize::L);
      } else {
        x.set("LINK", areg(x.reg()), imm(u32(sext16(r.word()))));
      }
      return;
    case K::Unlk:
      x.set("UNLK", areg(x.reg()));
      return;
    case K::MoveUsp:
      if (x.bit(3))
        x.set("MOVE", ea::Usp{}, areg(x.reg()));
      else
        x.set("MOVE", areg(x.reg()), ea::Usp{});
      return;
    case K::Add:
    case K::Sub:
    case K::And:
    case K::Or:
    case K::Cmp: {
      std::string_view m = d.kind == K::Add   ? "ADD"
                           : d.kind == K::Sub ? "SUB"
                           : d.kind == K::And ? "AND"
                           : d.kind == K::Or  ? "OR"
                                              : "CMP";
      Operand e = x.ea(bytes_76(s76));
      // Bit 8 reverses the direction, making the data register the source and the address the
      // destination. CMP never writes to its address operand, so it keeps the single order.
      if (x.bit(8) && d.kind != K::Cmp)
        x.set(m, dreg(x.rx()), e, size_76(s76));
      else
        x.set(m, e, dreg(x.rx()), size_76(s76));
      return;
    }
    case K::Adda:
    case K::Suba:
    case K::Cmpa: {
      std::string_view m = d.kind == K::Adda ? "ADDA" : d.kind == K::Suba ? "SUBA" : "CMPA";
      bool is_long = x.bit(8);
      x.set(m, x.ea(is_long ? 4 : 2), areg(x.rx()), is_long ? OpSize::L : OpSize::W);
      return;
    }
    case K::Addi:
    case K::Subi:
    case K::Cmpi:
    case K::Andi:
    case K::Ori:
    case K::Eori: {
      if (s76 == 3) return x.refuse();
      std::string_view m = d.kind == K::Addi   ? "ADDI"
                           : d.kind == K::Subi ? "SUBI"
                           : d.kind == K::Cmpi ? "CMPI"
                           : d.kind == K::Andi ? "ANDI"
                           : d.kind == K::Ori  ? "ORI"
                                               : "EORI";
      // The immediate precedes the address words. A byte still takes a whole extension word and
      // sits in its low half, hence the mask.
      std::uint32_t v = s76 == 0 ? (r.word() & 0xFF) : s76 == 1 ? r.word() : r.long_word();
      bool logic = d.kind == K::Andi || d.kind == K::Ori || d.kind == K::Eori;
      // An immediate cannot be a destination, so the logical operations reuse that address code
      // for the status registers. 0x003C is ORI to CCR with byte size, and 0x007C is ORI to SR
      // with word size.
      if (logic && x.mode() == 7 && x.reg() == 4) {
        if (s76 == 0)
          x.set(m, imm(v), ea::Ccr{}, size_76(s76));
        else
          x.set(m, imm(v), ea::Sr{}, size_76(s76));
        return;
      }
      x.set(m, imm(v), x.ea(bytes_76(s76)), size_76(s76));
      return;
    }
    case K::Addq:
    case K::Subq: {
      // Three bits cannot hold 8, so a zero field stands for it; the quick form thus covers 1 to
      // 8.
      unsigned q = x.rx() == 0 ? 8 : x.rx();
      x.set(d.kind == K::Addq ? "ADDQ" : "SUBQ", imm(q), x.ea(bytes_76(s76)), size_76(s76));
      return;
    }
    case K::Addx:
    case K::Subx:
    case K::Abcd:
    case K::Sbcd: {
      std::string_view m = d.kind == K::Addx   ? "ADDX"
                           : d.kind == K::Subx ? "SUBX"
                           : d.kind == K::Abcd ? "ABCD"
                                               : "SBCD";
      bool bcd = d.kind == K::Abcd || d.kind == K::Sbcd;
      std::optional<OpSize> sz = bcd ? std::optional<OpSize>(OpSize::B) : size_76(s76);
      // Bit 3 picks the memory form, which steps downwards through both operands so that long
      // numbers are handled from their least significant end. The source is the low register field
      // in both forms.
      if (x.bit(3)) {
        x.set(m, ea::AddrPreDec{static_cast<std::uint8_t>(x.reg())},
              ea::AddrPreDec{static_cast<std::uint8_t>(x.rx())}, sz);
      } else {
        x.set(m, dreg(x.reg()), dreg(x.rx()), sz);
      }
      return;
    }
    case K::Eor: {
      Operand e = x.ea(bytes_76(s76));
      x.set("EOR", dreg(x.rx()), e, size_76(s76));
      return;
    }
    case K::Not:
    case K::Neg:
    case K::Negx:
    case K::Clr:
    case K::Tst: {
      std::string_view m = d.kind == K::Not    ? "NOT"
                           : d.kind == K::Neg  ? "NEG"
                           : d.kind == K::Negx ? "NEGX"
                           : d.kind == K::Clr  ? "CLR"
                                               : "TST";
      x.set(m, x.ea(bytes_76(s76)), {}, size_76(s76));
      return;
    }
    case K::Mulu:
    case K::Muls:
    case K::Divu:
    case K::Divs: {
      std::string_view m = d.kind == K::Mulu   ? "MULU"
                           : d.kind == K::Muls ? "MULS"
                           : d.kind == K::Divu ? "DIVU"
                                               : "DIVS";
      x.set(m, x.ea(2), dreg(x.rx()), OpSize::W);
      return;
    }
    case K::Cmpm:
      x.set("CMPM", ea::AddrPostInc{static_cast<std::uint8_t>(x.reg())},
            ea::AddrPostInc{static_cast<std::uint8_t>(x.rx())}, size_76(s76));
      return;
    case K::Asl:
    case K::Asr:
    case K::Lsl:
    case K::Lsr:
    case K::Rol:
    case K::Ror:
    case K::Roxl:
    case K::Roxr: {
      std::string_view m = d.kind == K::Asl    ? "ASL"
                           : d.kind == K::Asr  ? "ASR"
                           : d.kind == K::Lsl  ? "LSL"
                           : d.kind == K::Lsr  ? "LSR"
                           : d.kind == K::Rol  ? "ROL"
                           : d.kind == K::Ror  ? "ROR"
                           : d.kind == K::Roxl ? "ROXL"
                                               : "ROXR";
      // Size code 3 marks the memory form, which shifts one word by exactly one bit. In the
      // register form, bit 5 says whether the count is in a data register or in the opcode, where
      // zero again means 8.
      if (s76 != 3) {
        if (x.bit(5))
          x.set(m, dreg(x.rx()), dreg(x.reg()), size_76(s76));
        else
          x.set(m, imm(x.rx() == 0 ? 8 : x.rx()), dreg(x.reg()), size_76(s76));
      } else {
        x.set(m, imm(1), x.ea(2), OpSize::W);
      }
      return;
    }
    case K::Btst:
    case K::Bchg:
    case K::Bclr:
    case K::Bset: {
      std::string_view m = d.kind == K::Btst   ? "BTST"
                           : d.kind == K::Bchg ? "BCHG"
                           : d.kind == K::Bclr ? "BCLR"
                                               : "BSET";
      // An immediate bit number has its own extension word ahead of the address words, so the
      // source must be decoded first. The size is not encoded: a data register is tested as a
      // long, anything else as a byte.
      Operand src = x.bit(8) ? dreg(x.rx()) : imm(r.word() & 0xFF);
      Operand e = x.ea(1);
      bool to_reg = operand_tag(e) == OperandTag::DataReg;
      x.set(m, src, e, to_reg ? OpSize::L : OpSize::B);
      return;
    }
    case K::Bra:
    case K::Bsr:
    case K::Bcc: {
      std::int32_t disp = sext8(op);
      // A zero low byte means the displacement is in the next word. 0xFF means a long one follows,
      // but only on the 68020 and later and on ColdFire; elsewhere it is the plain displacement
      // -1.
      if ((op & 0xFF) == 0) {
        disp = sext16(r.word());
      } else if ((op & 0xFF) == 0xFF && (is_68020_up(x.cpu) || x.cpu == Cpu::ColdFire)) {
        disp = static_cast<std::int32_t>(r.long_word());
      }
      std::string_view m = d.kind == K::Bra ? "BRA" : d.kind == K::Bsr ? "BSR" : kBccNames[cond];
      // The base is the address after the opcode word, whatever the displacement size. At 0x1000,
      // opcode 0x60FE gives 0x1000 + 2 - 2, a branch to itself.
      x.set(m, ea::BranchTarget{u32(std::int64_t{d.address} + 2 + disp)});
      return;
    }
    case K::Dbcc: {
      std::int32_t disp = sext16(r.word());
      x.set(kDbccNames[cond], dreg(x.reg()),
            ea::BranchTarget{u32(std::int64_t{d.address} + 2 + disp)});
      return;
    }
    case K::Scc:
      if (x.cpu == Cpu::ColdFire && x.mode() != 0) return x.refuse();
      x.set(kSccNames[cond], x.ea(1));
      return;
    case K::Rts:
      x.set("RTS");
      return;
    case K::Rtr:
      x.set("RTR");
      return;
    case K::Rte:
      x.set("RTE");
      return;
    case K::Nop:
      x.set("NOP");
      return;
    case K::Trapv:
      x.set("TRAPV");
      return;
    case K::Reset:
      x.set("RESET");
      return;
    case K::Halt:
      x.set("HALT");
      return;
    case K::Pulse:
      x.set("PULSE");
      return;
    case K::Nbcd:
      x.set("NBCD", x.ea(1), {}, OpSize::B);
      return;
    case K::Tas:
      x.set("TAS", x.ea(1), {}, OpSize::B);
      return;
    case K::Chk: {
      bool word = x.bit(7);
      Operand e = x.ea(word ? 2 : 4);
      x.set("CHK", e, dreg(x.rx()), word ? OpSize::W : OpSize::L);
      return;
    }
    case K::Trap:
      x.set("TRAP", imm(op & 15));
      return;
    case K::Stop:
      x.set("STOP", imm(r.word()));
      return;
    case K::Bkpt:
      x.set("BKPT", imm(op & 7));
      return;
    case K::Rtd:
      x.set("RTD", imm(u32(sext16(r.word()))));
      return;
    case K::MoveSrFrom:
      x.set("MOVE", ea::Sr{}, x.ea(2), OpSize::W);
      return;
    case K::MoveCcrFrom:
      x.set("MOVE", ea::Ccr{}, x.ea(2), OpSize::W);
      return;
    case K::MoveSr:
      x.set("MOVE", x.ea(2), ea::Sr{}, OpSize::W);
      return;
    case K::MoveCcr:
      x.set("MOVE", x.ea(2), ea::Ccr{}, OpSize::W);
      return;
    case K::Moves: {
      std::uint16_t e = r.word();
      Operand rg = gen_reg((e >> 12) & 7, e & 0x8000);
      Operand m = x.ea(bytes_76(s76));
      // Bit 11 of the second word gives the direction: set means from the register to memory. Bit
      // 15 tells whether the register is an address or a data register.
      if (e & 0x0800)
        x.set("MOVES", rg, m, size_76(s76));
      else
        x.set("MOVES", m, rg, size_76(s76));
      return;
    }
    case K::Movec: {
      std::uint16_t e = r.word();
      Operand rg = gen_reg((e >> 12) & 7, e & 0x8000);
      Operand cr = ea::CtrlReg{static_cast<std::uint16_t>(e & 0x0FFF)};
      if (x.bit(0))
        x.set("MOVEC", rg, cr);
      else
        x.set("MOVEC", cr, rg);
      return;
    }
    case K::Bfextu:
    case K::Bfexts:
    case K::Bfffo: {
      std::uint16_t e = r.word();
      std::string_view m = d.kind == K::Bfextu   ? "BFEXTU"
                           : d.kind == K::Bfexts ? "BFEXTS"
                                                 : "BFFFO";
      Operand eo = x.ea(4);
      x.set(m, eo, dreg((e >> 12) & 7));
      return;
    }
    case K::Bfins: {
      std::uint16_t e = r.word();
      Operand eo = x.ea(4);
      x.set("BFINS", dreg((e >> 12) & 7), eo);
      return;
    }
    // The extension word has to be consumed before x.ea(), which would otherwise take it for a
    // displacement or an absolute address.
    case K::Bfchg:
    case K::Bfclr:
    case K::Bfset:
    case K::Bftst: {
      (void)r.word();
      std::string_view m = d.kind == K::Bfchg   ? "BFCHG"
                           : d.kind == K::Bfclr ? "BFCLR"
                           : d.kind == K::Bfset ? "BFSET"
                                                : "BFTST";
      x.set(m, x.ea(4));
      return;
    }
    case K::Chk2Cmp2: {
      std::uint16_t e = r.word();
      unsigned sz = (op >> 9) & 3;
      Operand eo = x.ea(bytes_76(sz));
      Operand rg = gen_reg((e >> 12) & 7, e & 0x8000);
      std::string_view m = (e & 0x0800) ? "CHK2" : "CMP2";
      // A bad address mode or a nonzero bit in the low eleven does not refuse the instruction. The
      // opcode word replaces the address operand, while the name, register, size and counted
      // length stay as decoded.
      if (!is_memory_control_ea(eo) || (e & 0x07FF)) eo = ea::RawWord{op};
      x.set(m, eo, rg, size_76(sz));
      return;
    }
    case K::MulDivL: {
      // Refused before the second word is read, so the length counted so far does not include it.
      if (x.mode() == 1 || (x.mode() == 7 && x.reg() >= 5)) return x.refuse();
      std::uint16_t e = r.word();
      Operand eo = x.ea(4);
      unsigned dl = (e >> 12) & 7, dh = e & 7;
      bool is_signed = e & 0x0800, divide = x.bit(6);
      auto pair =
          Operand{ea::RegPair{static_cast<std::uint8_t>(dh), static_cast<std::uint8_t>(dl)}};
      // Bit 10 asks for a 64-bit product or dividend held in a register pair. For a divide without
      // it, differing registers mean that the remainder is kept too: 0x1002 gives DIVUL.L with the
      // pair D2:D1, while 0x1001 gives DIVU.L into D1 alone.
      if (e & 0x0400) {
        x.set(divide ? (is_signed ? "DIVS.L" : "DIVU.L") : (is_signed ? "MULS.L" : "MULU.L"), eo,
              pair, OpSize::L);
      } else if (divide) {
        if (dh != dl)
          x.set(is_signed ? "DIVSL.L" : "DIVUL.L", eo, pair, OpSize::L);
        else
          x.set(is_signed ? "DIVS.L" : "DIVU.L", eo, dreg(dl), OpSize::L);
      } else {
        x.set(is_signed ? "MULS.L" : "MULU.L", eo, dreg(dl), OpSize::L);
      }
      return;
    }
    case K::Trapcc:
      switch (op & 7) {
        case 2:
          x.set(kTrapccNames[cond], imm(r.word()), {}, OpSize::W);
          return;
        case 3:
          x.set(kTrapccNames[cond], imm(r.long_word()), {}, OpSize::L);
          return;
        case 4:
          x.set(kTrapccNames[cond]);
          return;
        default:
          return x.refuse();
      }
    case K::Cas: {
      unsigned sz = (op >> 9) & 3;
      if (sz == 0) return x.refuse();
      std::uint16_t e = r.word();
      // CAS numbers its sizes from 1, so one is subtracted to reach the usual byte, word, long
      // order. The mask on the second word keeps just the two data register fields, bits 8-6 and
      // 2-0.
      Operand eo = x.ea(bytes_76(sz - 1));
      x.set("CAS", eo, ea::RawWord{static_cast<std::uint16_t>(e & 0x01C7)},
            static_cast<OpSize>(sz - 1));
      return;
    }
    case K::Cas2: {
      unsigned sz = (op >> 9) & 3;
      if (sz != 2 && sz != 3) return x.refuse();
      std::uint16_t e1 = r.word(), e2 = r.word();
      // Packs the fields of both extension words into two raw words. With 0x8042 and 0x90C4, regs
      // is 0x1234, one data register per digit, and rn is 0x8081: A0 in the top digit, then the
      // address flag in bit 7 and number 1 in the low bits for A1.
      auto regs = static_cast<std::uint16_t>((((e1 >> 6) & 7) << 12) | ((e1 & 7) << 8) |
                                             (((e2 >> 6) & 7) << 4) | (e2 & 7));
      auto rn = static_cast<std::uint16_t>((((e1 >> 12) & 15) << 12) | (((e2 >> 15) & 1) << 7) |
                                           ((e2 >> 12) & 7));
      x.set("CAS2", ea::RawWord{regs}, ea::RawWord{rn}, sz == 2 ? OpSize::W : OpSize::L);
      return;
    }
    case K::Pack:
    case K::Unpk: {
      (void)r.word();
      std::string_view m = d.kind == K::Pack ? "PACK" : "UNPK";
      if (x.bit(3)) {
        x.set(m, ea::AddrPreDec{static_cast<std::uint8_t>(x.reg())},
              ea::AddrPreDec{static_cast<std::uint8_t>(x.rx())});
      } else {
        x.set(m, dreg(x.reg()), dreg(x.rx()));
      }
      return;
    }
    case K::PtestPflush:
    case K::MmuBuiltin:
    case K::MmuLpa:
      // Opcodes 0xF500-0xF5FF are complete in one word, and bits 7-3 pick the operation: 0xF548
      // gives 9, PTESTW. Everything else needs the second word and goes to decode_pmmu. The two
      // flush-all forms use no address register.
      if ((op & 0xFF00) == 0xF500) {
        std::string_view m;
        switch ((op >> 3) & 0x1F) {
          case 0:
            m = "PFLUSHN";
            break;
          case 2:
            m = "PFLUSHAN";
            break;
          case 3:
            m = "PFLUSHA";
            break;
          case 9:
            m = "PTESTW";
            break;
          case 13:
            m = "PTESTR";
            break;
          case 17:
            m = "PLPAW";
            break;
          case 25:
            m = "PLPAR";
            break;
          default:
            m = "PFLUSH";
            break;
        }
        if (m == "PFLUSHAN" || m == "PFLUSHA")
          x.set(m);
        else
          x.set(m, ea::AddrInd{static_cast<std::uint8_t>(x.reg())});
        return;
      }
      return decode_pmmu(x);
    case K::Pmove:
      return decode_pmmu(x);
    case K::CacheOp: {
      unsigned scope = (op >> 3) & 3;
      // Refusing scope 0 here means the empty first entries of the tables are never used. Scope 3
      // covers the entire cache, so it has no address operand.
      if (scope == 0) return x.refuse();
      static constexpr std::string_view kCinv[4] = {"", "CINVL", "CINVP", "CINVA"};
      static constexpr std::string_view kCpush[4] = {"", "CPUSHL", "CPUSHP", "CPUSHA"};
      std::string_view m = x.bit(5) ? kCpush[scope] : kCinv[scope];
      Operand spec = ea::CacheSpec{static_cast<std::uint8_t>((op >> 6) & 3)};
      if (scope == 3)
        x.set(m, spec);
      else
        x.set(m, spec, ea::AddrInd{static_cast<std::uint8_t>(x.reg())});
      return;
    }
    case K::Move16: {
      auto ay = static_cast<std::uint8_t>(x.reg());
      switch ((op >> 3) & 0x1F) {
        case 4: {
          // Only this form carries the second register in an extension word. The other four have a
          // 32-bit absolute address and differ in its direction and in whether the register is
          // incremented.
          std::uint16_t e = r.word();
          x.set("MOVE16", ea::AddrPostInc{ay},
                ea::AddrPostInc{static_cast<std::uint8_t>((e >> 12) & 7)});
          return;
        }
        case 0:
          x.set("MOVE16", ea::AddrPostInc{ay}, ea::AbsLong{r.long_word()});
          return;
        case 1:
          x.set("MOVE16", ea::AbsLong{r.long_word()}, ea::AddrPostInc{ay});
          return;
        case 2:
          x.set("MOVE16", ea::AddrInd{ay}, ea::AbsLong{r.long_word()});
          return;
        case 3:
          x.set("MOVE16", ea::AbsLong{r.long_word()}, ea::AddrInd{ay});
          return;
        default:
          return x.refuse();
      }
    }
    case K::Mvs:
    case K::Mvz: {
      bool word = x.bit(6);
      x.set(d.kind == K::Mvs ? "MVS" : "MVZ", x.ea(word ? 2 : 1), dreg(x.rx()),
            word ? OpSize::W : OpSize::B);
      return;
    }
    case K::Mov3q: {
      if (x.mode() == 7 && x.reg() >= 2) return x.refuse();
      // Zero encodes -1, so the three-bit field covers -1 and 1 to 7.
      std::uint32_t v = x.rx() == 0 ? 0xFFFFFFFFu : x.rx();
      x.set("MOV3Q", imm(v), x.ea(4));
      return;
    }
    case K::Byterev:
      x.set("BYTEREV", dreg(x.reg()), {}, OpSize::L);
      return;
    case K::Bitrev:
      x.set("BITREV", dreg(x.reg()), {}, OpSize::L);
      return;
    case K::Ff1:
      x.set("FF1", dreg(x.reg()), {}, OpSize::L);
      return;
    case K::Sats:
      x.set("SATS", dreg(x.reg()), {}, OpSize::L);
      return;
    case K::Intouch:
      x.set("INTOUCH", areg(x.reg()));
      return;
    case K::Stldsr: {
      // The first opcode word is not enough to identify this instruction; the second must be
      // exactly 0x46FC. The value to load into the status register follows it.
      if (r.word() != 0x46FC) return x.refuse();
      x.set("STLDSR", imm(r.word()));
      return;
    }
    case K::Tpf:
      if (op == 0x51FA)
        x.set("TPF", imm(r.word()), {}, OpSize::W);
      else if (op == 0x51FB)
        x.set("TPF", imm(r.long_word()), {}, OpSize::L);
      else if (op == 0x51FC)
        x.set("TPF");
      else
        x.refuse();
      return;
    case K::Wdebug: {
      if (r.word() != 0x0003) return x.refuse();
      x.set("WDEBUG", x.ea(4));
      return;
    }
    case K::Wddata: {
      unsigned n = s76 == 0 ? 1 : s76 == 1 ? 2 : 4;
      x.set("WDDATA", x.ea(n), {}, s76 == 0 ? OpSize::B : s76 == 1 ? OpSize::W : OpSize::L);
      return;
    }
    case K::Mac:
    case K::Msac:
      return decode_mac(x);
    case K::MoveAcc: {
      unsigned sel = (op >> 9) & 7;
      // Codes 5 and 7 name the accumulator extension words; for the rest the low two bits give the
      // accumulator number. Bit 7 then gives the direction, set meaning that the data register
      // receives the value.
      Operand acc = sel == 5   ? Operand{ea::AccExt01{}}
                    : sel == 7 ? Operand{ea::AccExt23{}}
                               : Operand{ea::Acc{static_cast<std::uint8_t>((op >> 9) & 3)}};
      if (x.bit(7))
        x.set("MOVE", acc, dreg(x.reg()), OpSize::L);
      else
        x.set("MOVE", dreg(x.reg()), acc, OpSize::L);
      return;
    }
    case K::MoveMacsr:
    case K::MoveMask: {
      Operand sr = d.kind == K::MoveMacsr ? Operand{ea::Macsr{}} : Operand{ea::Mask{}};
      if (x.bit(7))
        x.set("MOVE", sr, dreg(x.reg()), OpSize::L);
      else
        x.set("MOVE", dreg(x.reg()), sr, OpSize::L);
      return;
    }
    case K::Movclr:
      x.set("MOVCLR", ea::Acc{static_cast<std::uint8_t>((op >> 9) & 3)}, dreg(x.reg()), OpSize::L);
      return;
    default:
      return x.refuse();
  }
}

// Needs d.length to be set already and no greater than the array size. For a truncated instruction
// only the supplied bytes are copied, although the length stays larger.
void copy_bytes(DecodedInstr& d, std::span<const std::uint8_t> bytes) {
  std::size_t n = std::min<std::size_t>(d.length, bytes.size());
  std::copy_n(bytes.begin(), n, d.bytes.begin());
}

// Builds the fallback record: the raw opcode as sole operand, with mnemonic, kind and status left
// at their defaults. The length is capped before the copy so that it cannot run past the byte
// array.
DecodedInstr undecoded(std::span<const std::uint8_t> bytes, std::uint32_t address, std::uint16_t op,
                       std::size_t length) {
  DecodedInstr d;
  d.address = address;
  d.operands[0] = ea::RawWord{op};
  d.length = static_cast<std::uint8_t>(std::min<std::size_t>(length, kMaxInstrBytes));
  copy_bytes(d, bytes);
  return d;
}

}  // namespace

// Decodes the six-bit address field and consumes its extension words. size_bytes matters only for
// immediates, which is why callers such as LEA can pass any plausible width.
Operand decode_ea(Reader& r, unsigned mode, unsigned reg, unsigned size_bytes, Cpu cpu) {
  auto n = static_cast<std::uint8_t>(reg & 7);
  switch (mode & 7) {
    case 0:
      return ea::DataReg{n};
    case 1:
      return ea::AddrReg{n};
    case 2:
      return ea::AddrInd{n};
    case 3:
      return ea::AddrPostInc{n};
    case 4:
      return ea::AddrPreDec{n};
    case 5:
      return ea::AddrDisp{n, static_cast<std::int16_t>(r.word())};
    case 6:
      return decode_indexed(r, reg & 7, cpu);
    default:
      break;
  }
  switch (reg & 7) {
    case 0:
      // The short absolute address is sign-extended, so 0x8000 means 0xFFFF8000, the top 32K of
      // the address space.
      return ea::AbsShort{u32(sext16(r.word()))};
    case 1:
      return ea::AbsLong{r.long_word()};
    case 2: {
      // The base is the address of the displacement word, saved before that word is read. With the
      // word at 0x2002 and a displacement of 0x10, the target is 0x2012.
      std::uint32_t at = r.address() + static_cast<std::uint32_t>(r.pos());
      return ea::PcDisp{u32(std::int64_t{at} + sext16(r.word()))};
    }
    case 3:
      return decode_indexed(r, std::nullopt, cpu);
    case 4:
      if (size_bytes == 1) return ea::Immediate{r.word() & 0xFFu};
      if (size_bytes == 4) return ea::Immediate{r.long_word()};
      return ea::Immediate{r.word()};
    default:
      // Mode 7 registers 5 to 7 are not addresses. A raw zero is returned and nothing is read;
      // refusing is left to the caller.
      return ea::RawWord{0};
  }
}

DecodedInstr disassemble(std::span<const std::uint8_t> bytes, std::uint32_t address, Cpu cpu,
                         bool fpu_words) {
  // Without a full opcode word there is nothing to classify, so the record holds opcode 0 and a
  // length of 0 or 1.
  if (bytes.size() < 2) return undecoded(bytes, address, 0, bytes.size());
  auto op = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
  InstrKind kind = decode::classify_opcode_for_cpu(op, cpu);
  if (!isa::mnemonic_available(kind, cpu)) return undecoded(bytes, address, op, 2);
  switch (kind) {
    case K::Illegal:
    case K::Callm:
    case K::Rtm:
    case K::Maac:
    case K::ALine:
      return undecoded(bytes, address, op, 2);
    case K::FLine: {
      DecodedInstr d = undecoded(bytes, address, op, 2);
      // With fpu_words set, a line-F opcode gets a name and a status of its own, yet the length
      // stays at 2 because its further words are not examined here.
      if (fpu_words) {
        d.mnemonic = "fpu";
        d.kind = K::FLine;
        d.status = kFpuWord;
      }
      return d;
    }
    default:
      break;
  }
  DecodedInstr d;
  d.address = address;
  d.kind = kind;
  Reader r(bytes, address);
  // No case reads the opcode word from the reader, so the reader has to start just behind it. Its
  // position is then the instruction length once decoding ends.
  Decoding x{d, r, op, cpu};
  decode_kind(x);
  // The partly filled record is dropped and a fresh one is built. Its length includes the
  // extension words read before the refusal.
  if (x.refused) return undecoded(bytes, address, op, r.pos());
  d.length = static_cast<std::uint8_t>(std::min<std::size_t>(r.pos(), kMaxInstrBytes));
  copy_bytes(d, bytes);
  // A truncated instruction keeps its name, operands and full length, but parts of the operands
  // may come from zeros. Callers must look at the status before using them.
  d.status = r.overran() ? kNotDecoded : kDecoded;
  return d;
}

DecodedInstr decode_instruction(std::span<const std::uint8_t> bytes, std::uint32_t address, Cpu cpu,
                                bool fpu_words) {
  return disassemble(bytes, address, cpu, fpu_words);
}

OpcodeSummary summarise_opcode(std::uint16_t op, Cpu cpu, bool fpu_words) {
  // The rest of the buffer is zero, so extension words decode as zeros and are not reported as
  // truncation. An opcode that needs a particular second word, such as WDEBUG with 0x0003, is
  // refused.
  std::uint8_t buf[kMaxInstrBytes] = {static_cast<std::uint8_t>(op >> 8),
                                      static_cast<std::uint8_t>(op & 0xFF)};
  DecodedInstr d = disassemble(buf, 0, cpu, fpu_words);
  OpcodeSummary s;
  // The flag means that a data or address register number is involved, so it is set for (An) and
  // the displacement and indexed modes too. For PC-relative, absolute, immediate and special
  // operands both outputs keep their defaults.
  auto reg_form = [](const std::optional<Operand>& o, bool& flag, std::uint8_t& reg) {
    if (!o) return;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, ea::DataReg> || std::is_same_v<T, ea::AddrReg> ||
                        std::is_same_v<T, ea::AddrInd> || std::is_same_v<T, ea::AddrPostInc> ||
                        std::is_same_v<T, ea::AddrPreDec>) {
            flag = true;
            reg = v.reg;
          } else if constexpr (std::is_same_v<T, ea::AddrDisp> || std::is_same_v<T, ea::AddrIdx>) {
            flag = true;
            reg = v.an;
          }
        },
        *o);
  };
  reg_form(d.operands[0], s.src_is_reg, s.src_reg);
  reg_form(d.operands[1], s.dst_is_reg, s.dst_reg);
  s.conditional = d.kind == K::Bcc || d.kind == K::Dbcc || d.kind == K::Scc;
  // Copied from bits 11-8 for every opcode, so it carries a condition only where the flag above is
  // set.
  s.condition = static_cast<std::uint8_t>((op >> 8) & 15);
  if (d.operands[0] && operand_tag(d.operands[0]) == OperandTag::Immediate &&
      (d.kind == K::Moveq || d.kind == K::Addq || d.kind == K::Subq || d.kind == K::Trap)) {
    s.quick_imm = true;
    // Takes the decoded operand, so the zero-means-8 rule of ADDQ and SUBQ is already applied. A
    // negative MOVEQ value is cut back to its low byte: -1 gives 0xFF.
    s.quick_value = static_cast<std::uint8_t>(std::get<ea::Immediate>(*d.operands[0]).value);
  }
  s.has_size = d.size.has_value();
  // Zero is also the code for byte size, so has_size must be checked before this value is used.
  s.size_code = d.size ? static_cast<std::uint8_t>(*d.size) : 0;
  s.opcode = op;
  s.status = d.status;
  // Three tags are given the fixed codes 31 to 33 in place of their enumerator values. The others
  // pass through unchanged, so reordering OperandTag would alter the summary.
  auto kind_code_of = [](const std::optional<Operand>& o) -> std::uint8_t {
    OperandTag t = operand_tag(o);
    if (t == OperandTag::MacRegHalf) return 31;
    if (t == OperandTag::AccExt01) return 32;
    if (t == OperandTag::AccExt23) return 33;
    return static_cast<std::uint8_t>(t);
  };
  s.src_kind = kind_code_of(d.operands[0]);
  s.dst_kind = kind_code_of(d.operands[1]);
  s.kind = d.kind;
  return s;
}

// Shorthand for the plain 68000 with line-F words left undecoded.
OpcodeSummary summarise_opcode(std::uint16_t op) {
  return summarise_opcode(op, Cpu::M68000, false);
}

}  // namespace disasm
}  // namespace m680x0
