// Opcode classification: a dispatch on the top four bits (the "line") and an
// ordered list of rules per line, the first matching rule deciding. The
// rules look at the opcode word only, never at extension words.
#include "680x0/decode.hpp"

namespace m680x0::decode {

namespace {

using K = InstrKind;

// Splits the opcode word into overlapping fields. sub (bits 8-11) and opmode (bits 6-8) both
// contain bit 8, so a rule that has tested bit(8) already knows the low bit of sub.
struct Fields {
  explicit Fields(std::uint16_t w)
      : op(w),
        sub((w >> 8) & 15),
        size((w >> 6) & 3),
        opmode((w >> 6) & 7),
        mode((w >> 3) & 7),
        reg(w & 7) {}
  std::uint16_t op;
  unsigned sub, size, opmode, mode, reg;
  bool bit(int n) const { return (op >> n) & 1; }
  // Mode 7 uses the register field as a subtype: 0 and 1 absolute, 2 and 3 PC-relative, 4
  // immediate, 5-7 unassigned. So m7(2) leaves only the absolute forms, and m7(5) rejects just the
  // unassigned ones.
  bool m7(unsigned min_reg) const { return mode == 7 && reg >= min_reg; }
};

K line0(const Fields& x, const CpuFeatures& f) {
  if (x.bit(8)) {
    // Mode 1 has to be tested before the size switch: a bit operation cannot address An, and MOVEP
    // uses that gap. 0x0108 is Movep, while 0x0100 is Btst.
    if (x.mode == 1) return f.is_68060 ? K::Illegal : K::Movep;
    switch (x.size) {
      case 0:
        return x.m7(5) ? K::Illegal : K::Btst;
      case 1:
        return x.m7(2) ? K::Illegal : K::Bchg;
      case 2:
        return x.m7(2) ? K::Illegal : K::Bclr;
      default:
        return x.m7(2) ? K::Illegal : K::Bset;
    }
  }
  if (x.sub == 0xE && f.has_68010) {
    if (x.size != 3 || !f.has_68020) return K::Moves;
    // 0x0EFC has mode 7, register 4, which the m7(2) test below would turn into Illegal, so Cas2
    // must be matched first.
    if (x.op == 0x0EFC) return K::Cas2;
    if (x.mode <= 1 || x.m7(2)) return K::Illegal;
    return K::Cas;
  }
  if (f.is_coldfire && x.mode == 0 && x.size == 3) {
    if (x.sub == 0) return K::Bitrev;
    if (x.sub == 2) return K::Byterev;
    if (x.sub == 4) return K::Ff1;
  }
  if (x.size == 3 && f.has_68020) {
    if (x.sub == 0 || x.sub == 2 || x.sub == 4) return K::Chk2Cmp2;
    if (x.op == 0x0CFC || x.op == 0x0EFC) return K::Cas2;
    // An empty result means sub 6 or 8, which goes on to the switch; 0x08C0 becomes Bset there.
    if (auto k = classify_cas(x.op)) return *k;
  }
  switch (x.sub) {
    case 0x0:
    case 0x2:
    case 0xA: {
      // The immediate-mode slot names CCR (byte) or SR (word) here, so 0x003C and 0x007C are Ori
      // although m7(2) holds. The long size has no such form, and 0x00BC is Illegal.
      bool status_reg = x.mode == 7 && x.reg == 4 && x.size <= 1;
      if (!status_reg && (x.size == 3 || x.mode == 1 || x.m7(2))) return K::Illegal;
      return x.sub == 0 ? K::Ori : x.sub == 2 ? K::Andi : K::Eori;
    }
    case 0x4:
    case 0x6:
      if (x.size == 3 || x.mode == 1 || x.m7(2)) return K::Illegal;
      return x.sub == 4 ? K::Subi : K::Addi;
    case 0xC:
      if (x.size == 3) return K::Illegal;
      if (x.mode == 1 && !f.has_68020) return K::Illegal;
      if (x.mode == 7) {
        if (x.reg <= 1) return K::Cmpi;
        if (x.reg <= 3 && f.has_68020) return K::Cmpi;
        return K::Illegal;
      }
      return K::Cmpi;
    case 0x8:
      // Btst only reads its operand, so PC-relative modes pass, unlike for the three kinds below
      // that write it back.
      if (x.size == 0) return (x.mode == 1 || x.m7(4)) ? K::Illegal : K::Btst;
      if (x.mode == 1 || x.m7(2)) return K::Illegal;
      return x.size == 1 ? K::Bchg : x.size == 2 ? K::Bclr : K::Bset;
    // Odd values of sub left through the bit 8 branch, so only 0xE without has_68010 arrives here.
    default:
      return K::Illegal;
  }
}

K line_move(const Fields& x) {
  // MOVE stores its destination with the register above the mode, the reverse of the source order.
  // In 0x2040 the destination mode is 1 and the register 0, giving Movea; the byte form 0x1040 is
  // Illegal, as address registers take no byte writes.
  unsigned dmode = (x.op >> 6) & 7, dreg = (x.op >> 9) & 7;
  unsigned line = x.op >> 12;
  if (line == 1 && dmode == 1) return K::Illegal;
  if (dmode == 7 && dreg >= 2) return K::Illegal;
  if (x.m7(5)) return K::Illegal;
  if (dmode == 1) return K::Movea;
  return K::Move;
}

K line4(const Fields& x, const CpuFeatures& f) {
  std::uint16_t op = x.op;
  // These words lie inside ranges claimed further down, so they go first: 0x4AC8 would otherwise
  // be Tas, 0x4C80 Movem and 0x40E7 MoveSrFrom.
  if (f.is_coldfire) {
    if (op == 0x4AC8) return K::Halt;
    if (op == 0x4ACC) return K::Pulse;
    if (op >= 0x4C80 && op <= 0x4C87) return K::Sats;
    if (op == 0x40E7) return K::Stldsr;
  }
  if (x.bit(8)) {
    // Must precede the Lea rule, since these words are the LEA pattern with a data register as
    // source, a form LEA does not have.
    if (op >= 0x49C0 && op <= 0x49C7 && (f.has_68020 || f.is_coldfire)) return K::Ext;
    if (x.size == 3) return K::Lea;
    if (x.size == 2) return K::Chk;
    // The long form of CHK (size field 0) came with the 68020.
    if (x.size == 0 && f.has_68020) return K::Chk;
    return K::Illegal;
  }
  switch (x.sub) {
    case 0x0:
      return x.size == 3 ? K::MoveSrFrom : K::Negx;
    case 0x2:
      if (x.size == 3) return f.has_68010 ? K::MoveCcrFrom : K::Illegal;
      return K::Clr;
    case 0x4:
      return x.size == 3 ? K::MoveCcr : K::Neg;
    case 0x6:
      return x.size == 3 ? K::MoveSr : K::Not;
    case 0x8:
      // MOVEM cannot address a data register, so mode 0 marks Ext: 0x4880 is Ext and 0x4890 is
      // Movem.
      if (x.size >= 2) return x.mode == 0 ? K::Ext : K::Movem;
      if (x.size == 1) {
        if (x.mode == 0) return K::Swap;
        if (op >= 0x4848 && op <= 0x484F && f.has_68010) return K::Bkpt;
        return K::Pea;
      }
      if (x.mode == 1 && f.has_68020) return K::Link;
      return K::Nbcd;
    case 0xA:
      if (op == 0x4AFC) return K::Illegal;
      // Within sub 0xA this bound means size 3. 0x4AFC falls in the same range and is therefore
      // taken out one line earlier.
      if (op >= 0x4AC0) return K::Tas;
      if (!f.has_68020 && !f.is_coldfire) {
        if (x.mode == 1 || x.m7(2)) return K::Illegal;
      } else if (x.m7(5)) {
        return K::Illegal;
      }
      return K::Tst;
    case 0xC:
      if (x.bit(7)) return K::Movem;
      if (!f.has_68020 && !f.is_coldfire) return K::Illegal;
      if (x.mode == 1 || x.m7(5)) return K::Illegal;
      return K::MulDivL;
    default:
      break;  // 0xE
  }
  if (op >= 0x4E40 && op <= 0x4E4F) return K::Trap;
  if (op >= 0x4E50 && op <= 0x4E57) return K::Link;
  if (op >= 0x4E58 && op <= 0x4E5F) return K::Unlk;
  if (op >= 0x4E60 && op <= 0x4E6F) return K::MoveUsp;
  switch (op) {
    case 0x4E70:
      return K::Reset;
    case 0x4E71:
      return K::Nop;
    case 0x4E72:
      return K::Stop;
    case 0x4E73:
      return K::Rte;
    case 0x4E74:
      return f.has_68010 ? K::Rtd : K::Illegal;
    case 0x4E75:
      return K::Rts;
    case 0x4E76:
      return K::Trapv;
    case 0x4E77:
      return K::Rtr;
    case 0x4E7A:
    case 0x4E7B:
      return f.has_68010 ? K::Movec : K::Illegal;
    default:
      break;
  }
  if (op >= 0x4E80 && op <= 0x4EBF) return K::Jsr;
  // No upper bound is needed: sub is 0xE here, so the word is at most 0x4EFF.
  if (op >= 0x4EC0) return K::Jmp;
  return K::Illegal;
}

K line5(const Fields& x, const CpuFeatures& f) {
  if (f.is_coldfire && x.op >= 0x51FA && x.op <= 0x51FC) return K::Tpf;
  if (x.size != 3) return x.bit(8) ? K::Subq : K::Addq;
  if (x.mode == 1) return K::Dbcc;
  // Scc cannot write to PC-relative or immediate operands, and TRAPcc occupies those register
  // values 2-4.
  if (x.mode == 7 && x.reg >= 2 && x.reg <= 4 && f.has_68020) return K::Trapcc;
  return K::Scc;
}

K line_addsub(const Fields& x, K a, K xk, K plain) {
  if (x.size == 3) return a;
  if ((x.op & 0x0130) == 0x0100) return xk;
  return plain;
}

K line_a(const Fields& x, const CpuFeatures& f) {
  if (!f.is_coldfire) return K::ALine;
  std::uint16_t op = x.op;
  if ((op & 0xF1C0) == 0xA140) return x.m7(2) ? K::Illegal : K::Mov3q;
  if ((op & 0xF9F8) == 0xA100 || (op & 0xF9F8) == 0xA180) return K::MoveAcc;
  if ((op & 0xF9F8) == 0xA1C0) return K::Movclr;
  // The mask drops bit 7 and the register field, so both values of bit 7 select the same kind:
  // 0xA903 and 0xA983 are MoveMacsr.
  switch (op & 0xFF78) {
    case 0xA900:
      return K::MoveMacsr;
    case 0xAB00:
      return K::MoveAcc;
    case 0xAD00:
      return K::MoveMask;
    case 0xAF00:
      return K::MoveAcc;
    default:
      break;
  }
  if ((op & 0xF100) == 0xA000) {
    if (((op >> 4) & 3) == 0 || (x.mode >= 2 && x.mode <= 5)) return K::Mac;
    return K::Illegal;
  }
  return K::Illegal;
}

K line_c(const Fields& x) {
  if (x.opmode == 3) return K::Mulu;
  if (x.opmode == 7) return K::Muls;
  if (!x.bit(8)) return K::And;
  // Bits 3-7. The Exg and Abcd patterns all have mode 0 or 1, which AND to memory cannot use. For
  // 0xC141 the value is 01000, hence Exg.
  unsigned b73 = (x.op >> 3) & 0x1F;
  if (b73 == 0b01000 || b73 == 0b01001 || b73 == 0b10001) return K::Exg;
  if (b73 <= 1) return K::Abcd;
  return K::And;
}

K line_e(const Fields& x, const CpuFeatures& f) {
  // Bit-field words are memory shifts with bit 11 set, so they must be taken out first. 0xE9C0
  // selects entry 1, Bfextu.
  if (f.has_68020 && (x.op & 0x08C0) == 0x08C0) {
    static constexpr K kBf[8] = {K::Bftst, K::Bfextu, K::Bfchg, K::Bfexts,
                                 K::Bfclr, K::Bfffo,  K::Bfset, K::Bfins};
    return kBf[(x.op >> 8) & 7];
  }
  // Size 3 marks a memory shift, whose type is in bits 9-10; register shifts keep it in bits 3-4.
  // 0xE3D0 and 0xE148 both have type 1 and bit 8 set, so both are Lsl.
  unsigned type = x.size == 3 ? (x.op >> 9) & 3 : (x.op >> 3) & 3;
  bool left = x.bit(8);
  switch (type) {
    case 0:
      return left ? K::Asl : K::Asr;
    case 1:
      return left ? K::Lsl : K::Lsr;
    case 2:
      return left ? K::Roxl : K::Roxr;
    default:
      return left ? K::Rol : K::Ror;
  }
}

K line_f(const Fields& x, const CpuFeatures& f) {
  std::uint16_t op = x.op;
  if (f.is_coldfire) {
    if ((op & 0xFFF8) == 0xF428) return K::Intouch;
    // Wdebug is a subrange of the Wddata range and has to be tested before it.
    if ((op & 0xFFC0) == 0xFBC0) return K::Wdebug;
    if (op >= 0xFB00 && op <= 0xFBFF) return K::Wddata;
  }
  if (f.has_68040) {
    if (op >= 0xF600 && op <= 0xF627) return K::Move16;
    if (op >= 0xF400 && op <= 0xF4FF) return K::CacheOp;
    if (op >= 0xF500 && op <= 0xF5FF) {
      switch ((op >> 3) & 0x1F) {
        case 0:
        case 2:
          return K::MmuBuiltin;
        case 1:
        case 3:
          return K::PtestPflush;
        case 9:
        case 13:
          return f.is_68060 ? K::FLine : K::PtestPflush;
        case 17:
        case 25:
          return f.is_68060 ? K::MmuLpa : K::FLine;
        default:
          return K::FLine;
      }
    }
  }
  // The 68030's PMOVE, PFLUSH and PTEST share these words and differ only in the extension word,
  // so Pmove stands for all of them here.
  if (op >= 0xF000 && op <= 0xF03F && f.is_68030) return K::Pmove;
  return K::FLine;
}

}  // namespace

CpuFeatures cpu_features(Cpu cpu) {
  CpuFeatures f;
  // The has_ flags accumulate, so a 68060 sets all three. ColdFire sets has_68010 but not
  // has_68020, which is why rules for 68020 forms it shares test is_coldfire as well.
  f.has_68010 = cpu != Cpu::M68000;
  f.has_68020 =
      cpu == Cpu::M68020 || cpu == Cpu::M68030 || cpu == Cpu::M68040 || cpu == Cpu::M68060;
  f.is_68030 = cpu == Cpu::M68030;
  f.has_68040 = cpu == Cpu::M68040 || cpu == Cpu::M68060;
  f.is_68060 = cpu == Cpu::M68060;
  f.is_coldfire = cpu == Cpu::ColdFire;
  return f;
}

// The caller must already have checked that bits 6-7 are both set, since they are not tested here:
// 0x0C10, a CMPI word, would come back as Cas. Cas2 words must be filtered out beforehand too, as
// they yield Illegal.
std::optional<InstrKind> classify_cas(std::uint16_t op) {
  unsigned sub = (op >> 8) & 15, mode = (op >> 3) & 7, reg = op & 7;
  if (sub != 0xA && sub != 0xC && sub != 0xE) return std::nullopt;
  if (mode <= 1 || (mode == 7 && reg >= 2)) return K::Illegal;
  return K::Cas;
}

InstrKind classify_opcode(std::uint16_t op, const CpuFeatures& f) {
  Fields x(op);
  switch (op >> 12) {
    case 0x0:
      return line0(x, f);
    case 0x1:
    case 0x2:
    case 0x3:
      return line_move(x);
    case 0x4:
      return line4(x, f);
    case 0x5:
      return line5(x, f);
    case 0x6:
      // Conditions 0 and 1 (T and F) are not used as branch conditions; their slots encode Bra and
      // Bsr.
      return x.sub == 0 ? K::Bra : x.sub == 1 ? K::Bsr : K::Bcc;
    case 0x7:
      if (!x.bit(8)) return K::Moveq;
      if (f.is_coldfire) return x.bit(7) ? K::Mvz : K::Mvs;
      return K::Illegal;
    case 0x8:
      if (f.has_68020 && (op & 0xF1F0) == 0x8140) return K::Pack;
      if (f.has_68020 && (op & 0xF1F0) == 0x8180) return K::Unpk;
      if (x.opmode == 3) return K::Divu;
      if (x.opmode == 7) return K::Divs;
      if ((op & 0x01F0) == 0x0100) return K::Sbcd;
      return K::Or;
    case 0x9:
      return line_addsub(x, K::Suba, K::Subx, K::Sub);
    case 0xA:
      return line_a(x, f);
    case 0xB:
      if (x.size == 3) return K::Cmpa;
      if (!x.bit(8)) return K::Cmp;
      // EOR cannot write to an address register, so mode 1 is free for Cmpm: 0xB308 is Cmpm,
      // 0xB300 Eor.
      return x.mode == 1 ? K::Cmpm : K::Eor;
    case 0xC:
      return line_c(x);
    case 0xD:
      return line_addsub(x, K::Adda, K::Addx, K::Add);
    case 0xE:
      return line_e(x, f);
    default:
      return line_f(x, f);
  }
}

InstrKind classify_opcode_for_cpu(std::uint16_t op, Cpu cpu) {
  return classify_opcode(op, cpu_features(cpu));
}

std::vector<InstrKind> build_opcode_table(Cpu cpu) {
  std::vector<InstrKind> table(65536, K::Illegal);
  CpuFeatures f = cpu_features(cpu);
  // The counter is wider than the opcode because a 16-bit one would wrap to 0 and never end the
  // loop.
  for (std::uint32_t w = 0; w < 65536; ++w)
    table[w] = classify_opcode(static_cast<std::uint16_t>(w), f);
  return table;
}

}  // namespace m680x0::decode
