// The MC68000 encoder behind the size model.
//
// Each kind writes its operation word, then its own extension words, then
// the extensions of its effective addresses. Values too wide for their field
// (a quick value above 8, an 8-bit index displacement, a 16-bit branch
// displacement) are truncated rather than refused: only the length and
// whether there is an encoding at all matter to the callers.
#include "backend/mi_size/mi_size.hpp"

#include <variant>

namespace cc_core::mi_size {

namespace {

using m680x0::InstrKind;
using m680x0::OpSize;
using m680x0::Operand;
using m680x0::OperandTag;
namespace ea = m680x0::ea;
using K = InstrKind;

using Opt = std::optional<Operand>;

// One operand reduced to what an operation word and its tail need: a 3-bit mode, a 3-bit register,
// and zero to two extension words in the order they follow in the instruction stream.
struct Ea {
  std::uint16_t mode = 0, reg = 0;
  std::vector<std::uint16_t> ext;
  // Mode in bits 3-5, register in bits 0-2, the layout of a source or sole operand. (4,A0) is mode
  // 5, register 0, so 0x28. The destination of a move swaps the two halves, which is why
  // encode_move reads mode and reg separately.
  std::uint16_t field() const { return static_cast<std::uint16_t>((mode << 3) | reg); }
};

using EaResult = base::Result<Ea, EncodeFailure>;

// NotEncodable says the operands do not fit the kind; Unsupported says the form is outside what
// this encoder covers. Keep the two apart when adding cases, since they reach the caller of
// encode_instruction unchanged.
constexpr auto kNo = EncodeFailure::NotEncodable;
constexpr auto kUnsupported = EncodeFailure::Unsupported;

OperandTag tag(const Opt& o) { return m680x0::operand_tag(o); }
// Many callers dereference the optional, or std::get from it, right after a true result without
// testing for a value. That holds only while operand_tag gives an empty operand none of the tags
// tested for here.
bool is(const Opt& o, OperandTag t) { return tag(o) == t; }

std::uint16_t low16(std::uint32_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }

// One effective address; `position` is the address its first extension
// word would have, `imm` the size an immediate takes.
EaResult encode_ea(const Operand& o, OpSize imm, std::int32_t position) {
  Ea e;
  if (auto* r = std::get_if<ea::DataReg>(&o)) {
    // Register numbers are masked to three bits so that a larger value cannot spill into the mode
    // field beside it.
    e.mode = 0, e.reg = r->reg & 7;
  } else if (auto* r = std::get_if<ea::AddrReg>(&o)) {
    e.mode = 1, e.reg = r->reg & 7;
  } else if (auto* r = std::get_if<ea::AddrInd>(&o)) {
    e.mode = 2, e.reg = r->reg & 7;
  } else if (auto* r = std::get_if<ea::AddrPostInc>(&o)) {
    e.mode = 3, e.reg = r->reg & 7;
  } else if (auto* r = std::get_if<ea::AddrPreDec>(&o)) {
    e.mode = 4, e.reg = r->reg & 7;
  } else if (auto* d = std::get_if<ea::AddrDisp>(&o)) {
    e.mode = 5, e.reg = d->an & 7;
    // The displacement word is written even when it is zero, so (0,A0) costs two bytes more than
    // the plain indirect form; nothing here folds one into the other.
    e.ext.push_back(static_cast<std::uint16_t>(d->disp));
  } else if (auto* x = std::get_if<ea::AddrIdx>(&o)) {
    e.mode = 6, e.reg = x->an & 7;
    // Brief index word: bit 15 marks an address register as index, bits 12-14 number it, bit 11
    // selects its full 32 bits, and the low byte is the signed displacement. For (-2,A0,D3.L) the
    // parts 0xFE, 0x3000 and 0x0800 give 0x38FE. The base register is not in this word but in the
    // operation word.
    std::uint16_t w = static_cast<std::uint16_t>(x->disp & 0xFF);
    if (x->idx.kind == m680x0::IndexKind::Addr) w |= 0x8000;
    w |= static_cast<std::uint16_t>((x->idx.reg & 7) << 12);
    if (x->idx.size == m680x0::IndexSize::Long) w |= 0x0800;
    e.ext.push_back(w);
  } else if (auto* a = std::get_if<ea::AbsShort>(&o)) {
    // Mode 7 has no register of its own, so the register field picks the form: 0 absolute short, 1
    // absolute long, 2 PC with displacement, 4 immediate.
    e.mode = 7, e.reg = 0;
    e.ext.push_back(low16(a->addr));
  } else if (auto* a = std::get_if<ea::AbsLong>(&o)) {
    e.mode = 7, e.reg = 1;
    e.ext.push_back(static_cast<std::uint16_t>(a->addr >> 16));
    e.ext.push_back(low16(a->addr));
  } else if (auto* p = std::get_if<ea::PcDisp>(&o)) {
    e.mode = 7, e.reg = 2;
    // The processor counts from the address of the extension word itself, not from the start of
    // the instruction. With position 2 and target 0x10 the word is 0x0E. This is the one form that
    // reads `position`; the subtraction is unsigned, so a target behind wraps to the right 16-bit
    // two's complement value.
    e.ext.push_back(low16(p->addr - static_cast<std::uint32_t>(position)));
  } else if (auto* i = std::get_if<ea::Immediate>(&o)) {
    e.mode = 7, e.reg = 4;
    // A byte immediate still fills a whole word, with its high byte zero, because the instruction
    // stream is made of words. Byte and word sizes therefore cost two bytes; any other size, None
    // included, takes the four-byte form, high word first.
    if (imm == OpSize::B) {
      e.ext.push_back(static_cast<std::uint16_t>(i->value & 0xFF));
    } else if (imm == OpSize::W) {
      e.ext.push_back(low16(i->value));
    } else {
      e.ext.push_back(static_cast<std::uint16_t>(i->value >> 16));
      e.ext.push_back(low16(i->value));
    }
  } else if (std::holds_alternative<ea::PcIdx>(o)) {
    // encode_instruction turns this form away before any kind is looked at, so this branch repeats
    // that answer for a direct call and keeps the reason Unsupported rather than NotEncodable.
    return base::err(kUnsupported);
  } else {
    // What remains has no mode and register encoding, for example register lists, the status
    // registers, USP and branch targets. Kinds that accept those must handle them before coming
    // here.
    return base::err(kNo);
  }
  return e;
}

EaResult encode_ea(const Opt& o, OpSize imm, std::int32_t position) {
  // Turning an absent operand into a failure here lets single_ea be called with an unchecked slot,
  // as Lea, Pea and Jmp do.
  if (!o) return base::err(kNo);
  return encode_ea(*o, imm, position);
}

// The words of one instruction as it is built.
struct Words {
  // The operation word is always first, put there by the constructor; after it the words stand in
  // the order of the add calls. Callers must add their own extension words before those of an
  // address, and a source before a destination.
  std::vector<std::uint16_t> w;
  explicit Words(std::uint16_t op) { w.push_back(op); }
  void add(std::uint16_t x) { w.push_back(x); }
  void add(const Ea& e) { w.insert(w.end(), e.ext.begin(), e.ext.end()); }
  std::int32_t bytes() const { return static_cast<std::int32_t>(2 * w.size()); }
  std::vector<std::uint8_t> to_bytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(2 * w.size());
    for (std::uint16_t x : w) {
      // Splitting by shifts gives big-endian order whatever the host: 0x4E75 becomes 4E 75. Two
      // bytes per word also means that an encoded length is even and at least 2.
      out.push_back(static_cast<std::uint8_t>(x >> 8));
      out.push_back(static_cast<std::uint8_t>(x & 0xFF));
    }
    return out;
  }
};

// The register field of the plain register and register-indirect forms. Other operands give 0,
// including the displacement form, whose register is called `an`; movep therefore reads that one
// itself. The caller must have checked that the operand is present and of a fitting form.
std::uint16_t reg_of(const Operand& o) {
  return std::visit(
      [](const auto& v) -> std::uint16_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ea::DataReg> || std::is_same_v<T, ea::AddrReg> ||
                      std::is_same_v<T, ea::AddrInd> || std::is_same_v<T, ea::AddrPostInc> ||
                      std::is_same_v<T, ea::AddrPreDec>)
          return v.reg & 7;
        else
          return 0;
      },
      o);
}

// Word gives 0x40 and long 0x80. The fourth pattern, 0xC0, is never returned: the instruction set
// uses it to mark other forms, such as the address register arithmetic and memory shifts below.
std::uint16_t size_bits(OpSize s) {  // 0, 1, 2 in bits 6-7; none counts as word
  return static_cast<std::uint16_t>((s == OpSize::B ? 0 : s == OpSize::L ? 2 : 1) << 6);
}

// The size a "none → word" kind works at.
OpSize word_default(OpSize s) { return s == OpSize::None ? OpSize::W : s; }

// For kinds where a missing size is an error. Kinds that let it mean word go through word_default
// instead.
bool sized(OpSize s) { return s == OpSize::B || s == OpSize::W || s == OpSize::L; }

// The one operand of a kind that takes one, from whichever slot holds it.
const Opt& one_of(const Opt& first, const Opt& second) { return first ? first : second; }

// An instruction whose operation word is followed by one effective address.
Encoding single_ea(std::uint16_t op, const Opt& o, OpSize imm, std::int32_t address,
                   std::int32_t own_bytes = 0, std::uint16_t own = 0) {
  // The address is encoded first because its field belongs in the operation word. Its extensions
  // start after that word and after `own`, if there is one, and a PC-relative operand must be
  // measured from there: for a movem at address 0 loading from 0x20, the position is 4 and the
  // displacement 0x1C.
  auto e = encode_ea(o, imm, address + 2 + own_bytes);
  if (!e) return base::err(e.error());
  Words w(static_cast<std::uint16_t>(op | e.value().field()));
  if (own_bytes) w.add(own);
  w.add(e.value());
  return w.to_bytes();
}

// The two-bit shift type, without the direction. The default stands for the two rotates, so the
// caller must pass one of the eight shift and rotate kinds; any other kind would be taken for a
// rotate.
std::uint16_t shift_type(K k) {
  switch (k) {
    case K::Asl: case K::Asr: return 0;
    case K::Lsl: case K::Lsr: return 1;
    case K::Roxl: case K::Roxr: return 2;
    default: return 3;  // Rol, Ror
  }
}
bool shifts_left(K k) { return k == K::Asl || k == K::Lsl || k == K::Roxl || k == K::Rol; }

Encoding encode_move(OpSize size, const Opt& src, const Opt& dst, std::int32_t address) {
  if (!sized(size)) return base::err(kNo);
  if (!src || !dst) return base::err(kNo);
  // A destination in memory or a register goes on to encode_ea; these two forms have a valid field
  // there but cannot be written to, so they must be stopped here. An address register passes and
  // yields the bits of movea, which has the same length.
  switch (tag(dst)) {
    case OperandTag::PcDisp: case OperandTag::Immediate: return base::err(kNo);
    default: break;
  }
  auto s = encode_ea(src, size, address + 2);
  if (!s) return base::err(s.error());
  // The destination's extensions come after the source's, so its position moves by two bytes for
  // each source word. A long immediate moved to (4,A0) thus takes 2 + 4 + 2 = 8 bytes.
  auto d = encode_ea(dst, size, address + 2 + 2 * static_cast<std::int32_t>(s.value().ext.size()));
  if (!d) return base::err(d.error());
  // Move has its own size code, 1 byte, 3 word, 2 long, in bits 12-13; size_bits does not fit
  // here. The destination also sits with its register above its mode. For move.w D1,(A2): 0x3000,
  // 0x400, 0x80 and 1 give 0x3481.
  const std::uint16_t sz = size == OpSize::B ? 1 : size == OpSize::W ? 3 : 2;
  Words w(static_cast<std::uint16_t>((sz << 12) | (d.value().reg << 9) | (d.value().mode << 6) |
                                     s.value().field()));
  w.add(s.value());
  w.add(d.value());
  return w.to_bytes();
}

Encoding encode_movem(OpSize size, const Opt& src, const Opt& dst, std::int32_t address) {
  if (!sized(size)) return base::err(kNo);
  // The slot that holds the register list decides the direction. If neither slot holds one, `list`
  // falls on the destination and the next check refuses the instruction.
  const bool to_memory = is(src, OperandTag::RegList);
  const Opt& list = to_memory ? src : dst;
  const Opt& mem = to_memory ? dst : src;
  if (!is(list, OperandTag::RegList)) return base::err(kNo);
  std::uint16_t mask = std::get<ea::RegList>(*list).mask;
  // Pre-decrement stores from A7 down to D0, and the processor expects the mask mirrored for it:
  // bit 0 then means A7 instead of D0. A mask of 0x0003 (D0 and D1) becomes 0xC000.
  if (is(mem, OperandTag::AddrPreDec)) {
    std::uint16_t r = 0;
    for (int i = 0; i < 16; ++i)
      if (mask & (1u << i)) r |= static_cast<std::uint16_t>(1u << (15 - i));
    mask = r;
  }
  const std::uint16_t op = static_cast<std::uint16_t>((to_memory ? 0x4880 : 0x4C80) |
                                                      (size == OpSize::L ? 0x40 : 0));
  // The mask word stands between the operation word and the address extensions, hence the two own
  // bytes. A movem to or from a plain (An) is 4 bytes however many registers it names.
  return single_ea(op, mem, OpSize::W, address, 2, mask);
}

// Add, Sub, And, Or: into a data register, or from one into memory.
Encoding encode_alu(std::uint16_t base, OpSize size, const Opt& src, const Opt& dst,
                    std::int32_t address) {
  const OpSize s = word_default(size);
  // This test must come first. With two data registers both branches would match, but the memory
  // direction (bit 8) combined with a register mode denotes a different instruction, such as addx.
  // add.w D1,D0 is therefore 0xD000 + 0x40 + 1 = 0xD041.
  if (is(dst, OperandTag::DataReg)) {
    if (!src) return base::err(kNo);
    return single_ea(static_cast<std::uint16_t>(base | (reg_of(*dst) << 9) | size_bits(s)), src, s,
                     address);
  }
  if (is(src, OperandTag::DataReg)) {
    if (!dst) return base::err(kNo);
    return single_ea(static_cast<std::uint16_t>(base | (reg_of(*src) << 9) | 0x100 | size_bits(s)),
                     dst, s, address);
  }
  return base::err(kNo);
}

Encoding encode_immediate_group(std::uint16_t base, OpSize size, const Opt& src, const Opt& dst,
                                std::int32_t address) {
  if (!is(src, OperandTag::Immediate) || !dst) return base::err(kNo);
  const std::uint32_t v = std::get<ea::Immediate>(*src).value;
  // CCR and SR have no address to encode; they take the fixed fields 0x3C and 0x7C and one
  // immediate word, so the result is 4 bytes and `size` is not consulted. With the base 0x0200 the
  // operation word for CCR is 0x023C.
  if (is(dst, OperandTag::Ccr) || is(dst, OperandTag::Sr)) {
    Words w(static_cast<std::uint16_t>(base + (is(dst, OperandTag::Ccr) ? 0x3C : 0x7C)));
    w.add(low16(v));
    return w.to_bytes();
  }
  const OpSize s = word_default(size);
  auto imm = encode_ea(*src, s, address + 2);
  if (!imm) return base::err(imm.error());
  // The immediate lies before the destination's extensions. cmpi.l #5,(4,A0) is 0x0CA8, then two
  // immediate words, then the displacement: 8 bytes.
  auto d = encode_ea(dst, s, address + 2 + 2 * static_cast<std::int32_t>(imm.value().ext.size()));
  if (!d) return base::err(d.error());
  Words w(static_cast<std::uint16_t>(base | size_bits(s) | d.value().field()));
  w.add(imm.value());
  w.add(d.value());
  return w.to_bytes();
}

Encoding encode_shift(K kind, OpSize size, const Opt& src, const Opt& dst, std::int32_t address) {
  const std::uint16_t type = shift_type(kind);
  const std::uint16_t dir = shifts_left(kind) ? 0x100 : 0;
  if (!dst) return base::err(kNo);
  // A memory shift moves a word by one bit, so it has no count and no size field; `src` and `size`
  // are ignored. The type sits in bits 9-10 here, against bits 3-4 in the register form below.
  if (!is(dst, OperandTag::DataReg))
    return single_ea(static_cast<std::uint16_t>(0xE0C0 | (type << 9) | dir), dst, OpSize::W, address);
  if (!sized(size)) return base::err(kNo);
  std::uint16_t op = static_cast<std::uint16_t>(0xE000 | dir | size_bits(size) | (type << 3) |
                                                reg_of(*dst));
  if (is(src, OperandTag::Immediate)) {
    // The count field has three bits and 0 stands for 8, so masking with 7 is exact for counts 1
    // to 8. lsl.w #8,D0 comes out as 0xE148 with an empty count field.
    op |= static_cast<std::uint16_t>((std::get<ea::Immediate>(*src).value & 7) << 9);
  } else if (is(src, OperandTag::DataReg)) {
    // Bit 5 tells the processor that bits 9-11 name a data register holding the count rather than
    // the count itself.
    op |= static_cast<std::uint16_t>(0x20 | (reg_of(*src) << 9));
  } else {
    return base::err(kNo);
  }
  return Words(op).to_bytes();
}

Encoding encode_bit(K kind, const Opt& src, const Opt& dst, std::int32_t address) {
  const std::uint16_t opbits = static_cast<std::uint16_t>(
      (kind == K::Btst ? 0 : kind == K::Bchg ? 1 : kind == K::Bclr ? 2 : 3) << 6);
  // A constant bit number takes a word of its own ahead of the address extensions, while a number
  // in a data register fits in the operation word. bset #3,(4,A0) is 08E8 0003 0004, 6 bytes; with
  // the number in a register it is 4.
  if (is(src, OperandTag::Immediate)) {
    const std::uint16_t bit = static_cast<std::uint16_t>(std::get<ea::Immediate>(*src).value & 0xFF);
    return single_ea(static_cast<std::uint16_t>(0x0800 | opbits), dst, OpSize::B, address, 2, bit);
  }
  if (is(src, OperandTag::DataReg))
    return single_ea(static_cast<std::uint16_t>(0x0100 | opbits | (reg_of(*src) << 9)), dst,
                     OpSize::B, address);
  return base::err(kNo);
}

Encoding encode_branch(std::uint16_t op, const Opt& target, std::int32_t address) {
  if (!is(target, OperandTag::BranchTarget)) return base::err(kNo);
  // Displacements count from two bytes past the start of the branch. Subtracting unsigned and then
  // converting gives a signed distance for backward targets too: from 0x20 to 0x10 it is 0x10 -
  // 0x22 = -18.
  const std::int32_t d =
      static_cast<std::int32_t>(std::get<ea::BranchTarget>(*target).addr - static_cast<std::uint32_t>(address + 2));
  // The short form keeps the distance in the low byte, but a zero byte there announces a
  // displacement word. A branch to the very next instruction (d = 0) therefore needs the 4-byte
  // form. From address 0, a target of 0x10 gives d = 14 and 2 bytes; 0x100 gives 254 and 4 bytes.
  if (d != 0 && d >= -128 && d <= 127)
    return Words(static_cast<std::uint16_t>(op | (d & 0xFF))).to_bytes();
  Words w(op);
  w.add(static_cast<std::uint16_t>(d & 0xFFFF));
  return w.to_bytes();
}

// Two data registers, or two pre-decrements (bit 3 set).
Encoding encode_reg_pair(std::uint16_t base, const Opt& src, const Opt& dst) {
  // Both operands must be of the same form; a mix of register and pre-decrement is refused.
  // Passing this check also guarantees that both optionals hold a value for the dereferences
  // below. The source goes in bits 0-2, the destination in bits 9-11.
  const bool regs = is(src, OperandTag::DataReg) && is(dst, OperandTag::DataReg);
  const bool mem = is(src, OperandTag::AddrPreDec) && is(dst, OperandTag::AddrPreDec);
  if (!regs && !mem) return base::err(kNo);
  return Words(static_cast<std::uint16_t>(base | (mem ? 8 : 0) | reg_of(*src) | (reg_of(*dst) << 9)))
      .to_bytes();
}

Encoding encode_exg(const Opt& a, const Opt& b) {
  const bool ad = is(a, OperandTag::DataReg), bd = is(b, OperandTag::DataReg);
  const bool aa = is(a, OperandTag::AddrReg), ba = is(b, OperandTag::AddrReg);
  if (ad && bd) return Words(static_cast<std::uint16_t>(0xC140 | (reg_of(*a) << 9) | reg_of(*b))).to_bytes();
  if (aa && ba) return Words(static_cast<std::uint16_t>(0xC148 | (reg_of(*a) << 9) | reg_of(*b))).to_bytes();
  // The mixed form has fixed places, data register in bits 9-11 and address register in bits 0-2,
  // so the operands are sorted by type, not by slot. D1 with A2 gives 0xC38A in either order.
  if ((ad && ba) || (aa && bd)) {
    const Operand& d = ad ? *a : *b;
    const Operand& r = ad ? *b : *a;
    return Words(static_cast<std::uint16_t>(0xC188 | (reg_of(d) << 9) | reg_of(r))).to_bytes();
  }
  return base::err(kNo);
}

bool has_pc_index(const Opt& o) { return is(o, OperandTag::PcIdx); }

}  // namespace

OpSize op_size_of(const std::optional<machine::MiSize>& size) {
  if (!size) return OpSize::None;
  // The cast carries the number over unchanged, so MiSize and OpSize must give the same sizes the
  // same values. Changing either enumeration alone would alter the encodings without a compile
  // error.
  return static_cast<OpSize>(*size);
}

Encoding encode_instruction(InstrKind kind, OpSize size, const Opt& src, const Opt& dst,
                            std::int32_t address) {
  // This relies on the order of the kind codes: everything from MoveCcrFrom on is refused, apart
  // from the two kinds named. A kind added in that range needs an exception here before a case in
  // the switch can take effect.
  if (m680x0::kind_code(kind) >= m680x0::kind_code(K::MoveCcrFrom) && kind != K::MoveCcr &&
      kind != K::MoveSr)
    return base::err(kUnsupported);
  // Checked before the kind is looked at so that this operand reports Unsupported everywhere.
  // Otherwise a kind that insists on another form, such as Addq with its immediate source, would
  // answer NotEncodable first.
  if (has_pc_index(src) || has_pc_index(dst)) return base::err(kUnsupported);
  switch (kind) {
    case K::Move: return encode_move(size, src, dst, address);
    case K::Movea: {
      if (!is(dst, OperandTag::AddrReg) || !src) return base::err(kNo);
      if (size == OpSize::B || size == OpSize::None) return base::err(kNo);
      // These are the move size codes with destination mode 1 already in place. There is no byte
      // form, and a missing size is refused rather than taken as word.
      const std::uint16_t op = size == OpSize::W ? 0x3040 : 0x2040;
      return single_ea(static_cast<std::uint16_t>(op | (reg_of(*dst) << 9)), src, size, address);
    }
    case K::Moveq:
      if (!is(src, OperandTag::Immediate) || !is(dst, OperandTag::DataReg)) return base::err(kNo);
      // The value travels in the low byte of the operation word, so the length is 2. For -1 into
      // D3 the word is 0x76FF.
      return Words(static_cast<std::uint16_t>(0x7000 | (reg_of(*dst) << 9) |
                                              (std::get<ea::Immediate>(*src).value & 0xFF)))
          .to_bytes();
    case K::Movem: return encode_movem(size, src, dst, address);
    case K::Movep: {
      if (size != OpSize::W && size != OpSize::L) return base::err(kNo);
      const std::uint16_t l = size == OpSize::L ? 0x40 : 0;
      if (is(src, OperandTag::AddrDisp) && is(dst, OperandTag::DataReg)) {
        const auto& d = std::get<ea::AddrDisp>(*src);
        // Built by hand rather than through single_ea: the address field of movep holds only the
        // register, with fixed bits where the mode would be. The displacement word is present even
        // when zero, which makes both directions 4 bytes.
        Words w(static_cast<std::uint16_t>(0x0108 | l | (reg_of(*dst) << 9) | (d.an & 7)));
        w.add(static_cast<std::uint16_t>(d.disp));
        return w.to_bytes();
      }
      if (is(src, OperandTag::DataReg) && is(dst, OperandTag::AddrDisp)) {
        const auto& d = std::get<ea::AddrDisp>(*dst);
        Words w(static_cast<std::uint16_t>(0x0188 | l | (reg_of(*src) << 9) | (d.an & 7)));
        w.add(static_cast<std::uint16_t>(d.disp));
        return w.to_bytes();
      }
      return base::err(kNo);
    }
    case K::Lea:
      if (!is(dst, OperandTag::AddrReg)) return base::err(kNo);
      // The size passed matters to encode_ea for immediates alone; the length of an lea follows
      // from its address form. lea (8,A0),A1 is 43E8 0008, 4 bytes.
      return single_ea(static_cast<std::uint16_t>(0x41C0 | (reg_of(*dst) << 9)), src, OpSize::L,
                       address);
    case K::Pea: return single_ea(0x4840, one_of(src, dst), OpSize::L, address);
    case K::Swap: {
      const Opt& r = one_of(src, dst);
      if (!is(r, OperandTag::DataReg)) return base::err(kNo);
      return Words(static_cast<std::uint16_t>(0x4840 | reg_of(*r))).to_bytes();
    }
    case K::Exg: return encode_exg(src, dst);
    case K::Ext: {
      const Opt& r = one_of(src, dst);
      if (!is(r, OperandTag::DataReg)) return base::err(kNo);
      if (size == OpSize::B || size == OpSize::None) return base::err(kNo);
      return Words(static_cast<std::uint16_t>((size == OpSize::W ? 0x4880 : 0x48C0) | reg_of(*r)))
          .to_bytes();
    }
    case K::Link: {
      // The list keeps the displacement in the source and the register in
      // the destination; either arrangement encodes.
      const Opt& an = is(src, OperandTag::AddrReg) ? src : dst;
      const Opt& disp = is(src, OperandTag::AddrReg) ? dst : src;
      if (!is(an, OperandTag::AddrReg) || !is(disp, OperandTag::Immediate)) return base::err(kNo);
      Words w(static_cast<std::uint16_t>(0x4E50 | reg_of(*an)));
      w.add(low16(std::get<ea::Immediate>(*disp).value));
      return w.to_bytes();
    }
    case K::Unlk: {
      const Opt& r = one_of(src, dst);
      if (!is(r, OperandTag::AddrReg)) return base::err(kNo);
      return Words(static_cast<std::uint16_t>(0x4E58 | reg_of(*r))).to_bytes();
    }
    // The direction follows from which slot holds USP; bit 3 is set when it is read into an
    // address register.
    case K::MoveUsp:
      if (is(src, OperandTag::Usp) && is(dst, OperandTag::AddrReg))
        return Words(static_cast<std::uint16_t>(0x4E68 | reg_of(*dst))).to_bytes();
      if (is(src, OperandTag::AddrReg) && is(dst, OperandTag::Usp))
        return Words(static_cast<std::uint16_t>(0x4E60 | reg_of(*src))).to_bytes();
      return base::err(kNo);
    case K::Add: return encode_alu(0xD000, size, src, dst, address);
    case K::Sub: return encode_alu(0x9000, size, src, dst, address);
    case K::And: return encode_alu(0xC000, size, src, dst, address);
    case K::Or: return encode_alu(0x8000, size, src, dst, address);
    case K::Adda:
    case K::Suba:
    case K::Cmpa: {
      if (!is(dst, OperandTag::AddrReg) || !src) return base::err(kNo);
      if (!sized(size)) return base::err(kNo);
      const std::uint16_t base = kind == K::Adda ? 0xD000 : kind == K::Suba ? 0x9000 : 0xB000;
      // The address register forms use the two patterns size_bits never gives for their operation
      // mode, 0xC0 for word and 0x1C0 for long. `size` still goes to single_ea, because it sets
      // the length of an immediate source: adda.l with one is 6 bytes.
      const std::uint16_t mode = size == OpSize::L ? 0x1C0 : 0xC0;
      return single_ea(static_cast<std::uint16_t>(base | mode | (reg_of(*dst) << 9)), src, size,
                       address);
    }
    case K::Addi: return encode_immediate_group(0x0600, size, src, dst, address);
    case K::Subi: return encode_immediate_group(0x0400, size, src, dst, address);
    case K::Andi: return encode_immediate_group(0x0200, size, src, dst, address);
    case K::Ori: return encode_immediate_group(0x0000, size, src, dst, address);
    case K::Eori: return encode_immediate_group(0x0A00, size, src, dst, address);
    case K::Cmpi: return encode_immediate_group(0x0C00, size, src, dst, address);
    case K::Addq:
    case K::Subq: {
      if (!is(src, OperandTag::Immediate) || !dst) return base::err(kNo);
      const OpSize s = word_default(size);
      // As with shift counts, 8 is stored as 0, so the mask is exact for 1 to 8. The value needs
      // no extension word, which is what makes this form shorter than Addi: on a data register, 2
      // bytes against 4 for a word.
      const std::uint16_t q = static_cast<std::uint16_t>(std::get<ea::Immediate>(*src).value & 7);
      return single_ea(static_cast<std::uint16_t>((kind == K::Addq ? 0x5000 : 0x5100) | (q << 9) |
                                                  size_bits(s)),
                       dst, s, address);
    }
    case K::Addx:
    case K::Subx: {
      const OpSize s = word_default(size);
      auto r = encode_reg_pair(static_cast<std::uint16_t>((kind == K::Addx ? 0xD100 : 0x9100) |
                                                          size_bits(s)),
                               src, dst);
      return r;
    }
    case K::Eor: {
      if (!is(src, OperandTag::DataReg) || !dst) return base::err(kNo);
      const OpSize s = word_default(size);
      return single_ea(static_cast<std::uint16_t>(0xB100 | (reg_of(*src) << 9) | size_bits(s)), dst,
                       s, address);
    }
    case K::Cmp: {
      if (!is(dst, OperandTag::DataReg) || !src) return base::err(kNo);
      const OpSize s = word_default(size);
      return single_ea(static_cast<std::uint16_t>(0xB000 | (reg_of(*dst) << 9) | size_bits(s)), src,
                       s, address);
    }
    case K::Cmpm:
      if (!is(src, OperandTag::AddrPostInc) || !is(dst, OperandTag::AddrPostInc)) return base::err(kNo);
      return Words(static_cast<std::uint16_t>(0xB108 | size_bits(word_default(size)) | reg_of(*src) |
                                              (reg_of(*dst) << 9)))
          .to_bytes();
    case K::Not:
    case K::Neg:
    case K::Negx:
    case K::Clr: {
      const std::uint16_t base = kind == K::Not ? 0x4600 : kind == K::Neg ? 0x4400 : kind == K::Negx ? 0x4000 : 0x4200;
      const OpSize s = word_default(size);
      // The destination slot is preferred here, while Tst, Pea and others look at the source
      // first. With one slot filled the result is the same; the order counts only when both hold
      // an operand.
      return single_ea(static_cast<std::uint16_t>(base | size_bits(s)), one_of(dst, src), s, address);
    }
    case K::Tst: {
      const OpSize s = word_default(size);
      return single_ea(static_cast<std::uint16_t>(0x4A00 | size_bits(s)), one_of(src, dst), s, address);
    }
    case K::Mulu:
    case K::Muls:
    case K::Divu:
    case K::Divs: {
      if (!is(dst, OperandTag::DataReg) || !src) return base::err(kNo);
      const std::uint16_t base = kind == K::Mulu ? 0xC0C0 : kind == K::Muls ? 0xC1C0 : kind == K::Divu ? 0x80C0 : 0x81C0;
      // The source is a word whatever `size` says, so an immediate multiplier or divisor takes one
      // extension word and the instruction 4 bytes.
      return single_ea(static_cast<std::uint16_t>(base | (reg_of(*dst) << 9)), src, OpSize::W, address);
    }
    case K::Lsl: case K::Lsr: case K::Asl: case K::Asr:
    case K::Rol: case K::Ror: case K::Roxl: case K::Roxr:
      return encode_shift(kind, size, src, dst, address);
    case K::Btst: case K::Bset: case K::Bclr: case K::Bchg:
      return encode_bit(kind, src, dst, address);
    case K::Bra: return encode_branch(0x6000, one_of(src, dst), address);
    case K::Bsr: return encode_branch(0x6100, one_of(src, dst), address);
    // The condition is not among the arguments, so its field stays zero and the word equals that
    // of Bra. The length does not depend on it; the same holds for Dbcc and Scc below.
    case K::Bcc: return encode_branch(0x6000, one_of(src, dst), address);
    case K::Dbcc: {
      if (!is(src, OperandTag::DataReg) || !is(dst, OperandTag::BranchTarget)) return base::err(kNo);
      Words w(static_cast<std::uint16_t>(0x50C8 | reg_of(*src)));
      // There is no short form: the displacement has its own word, so the length is 4 at any
      // distance. It counts from address + 2, as for the other branches.
      w.add(low16(std::get<ea::BranchTarget>(*dst).addr - static_cast<std::uint32_t>(address + 2)));
      return w.to_bytes();
    }
    case K::Scc: return single_ea(0x50C0, one_of(src, dst), OpSize::B, address);
    case K::Jmp: return single_ea(0x4EC0, one_of(src, dst), OpSize::L, address);
    // The target form sets the length: 2 bytes through (An), 4 for an absolute short address, 6
    // for an absolute long one. The timing adapter reads this length for calls and jumps.
    case K::Jsr: return single_ea(0x4E80, one_of(src, dst), OpSize::L, address);
    case K::Rts: return Words(0x4E75).to_bytes();
    case K::Rtr: return Words(0x4E77).to_bytes();
    case K::Rte: return Words(0x4E73).to_bytes();
    case K::Trapv: return Words(0x4E76).to_bytes();
    case K::Nop: return Words(0x4E71).to_bytes();
    case K::Reset: return Words(0x4E70).to_bytes();
    case K::Illegal: return Words(0x4AFC).to_bytes();
    case K::Abcd:
    case K::Sbcd:
      // Decimal arithmetic works on bytes alone. A missing size is accepted as that, unlike in the
      // kinds that default to word, and no size bits are added.
      if (size == OpSize::W || size == OpSize::L) return base::err(kNo);
      return encode_reg_pair(kind == K::Abcd ? 0xC100 : 0x8100, src, dst);
    case K::Nbcd: return single_ea(0x4800, one_of(src, dst), OpSize::B, address);
    case K::Tas: return single_ea(0x4AC0, one_of(src, dst), OpSize::B, address);
    case K::Chk:
      if (!is(dst, OperandTag::DataReg) || !src) return base::err(kNo);
      return single_ea(static_cast<std::uint16_t>(0x4180 | (reg_of(*dst) << 9)), src, OpSize::W, address);
    case K::Trap:
      if (!is(src, OperandTag::Immediate)) return base::err(kNo);
      // The vector number sits in the low four bits of the operation word, so trap is 2 bytes,
      // while the status value of stop below needs a word of its own.
      return Words(static_cast<std::uint16_t>(0x4E40 | (std::get<ea::Immediate>(*src).value & 0xF))).to_bytes();
    case K::Stop: {
      if (!is(src, OperandTag::Immediate)) return base::err(kNo);
      Words w(0x4E72);
      w.add(low16(std::get<ea::Immediate>(*src).value));
      return w.to_bytes();
    }
    // These three look at one fixed slot, the destination when SR is read and the source when CCR
    // or SR is written. An operand in the other slot counts as missing and gives NotEncodable.
    case K::MoveSrFrom: return single_ea(0x40C0, dst, OpSize::W, address);
    case K::MoveCcr: return single_ea(0x44C0, src, OpSize::W, address);
    case K::MoveSr: return single_ea(0x46C0, src, OpSize::W, address);
    default: return base::err(kUnsupported);
  }
}

std::optional<std::uint32_t> encoded_length(const machine::MiInstr& mi) {
  // With the address fixed at 0, a branch target is measured as if the branch stood there: 0x40
  // gives the 2-byte form, 0x100 the 4-byte one. Both failure reasons become an empty result, so a
  // caller who needs to tell them apart must use encode_instruction.
  auto e = encode_instruction(mi.kind, op_size_of(mi.size), mi.src, mi.dst, 0);
  if (!e) return std::nullopt;
  return static_cast<std::uint32_t>(e.value().size());
}

}  // namespace cc_core::mi_size
