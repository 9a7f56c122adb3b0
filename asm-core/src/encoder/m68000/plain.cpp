// The short road of the common instructions. Compiler output and most
// hand-written code is a stream of MOVE, arithmetic, LEA and branches on
// registers, register-indirect operands and plain numbers. For those the
// road decides the instruction, its size and the operand forms once and
// writes the words in one go, instead of crossing the encoder chain by
// CPU, the mnemonic tables and the operand writers one field at a time.
//
// It takes only what it understands completely: a form the general road
// would report on, stage, relocate or rewrite in a way the short road does
// not reproduce is declined before anything is written, and the caller
// runs the general road. Branches keep the general branch encoder (their
// relaxation and reports are its business); the short road only saves
// them the way there.
#include <array>
#include <atomic>

#include "encoder/m68000/alias.hpp"
#include "encoder/m68000/m68000.hpp"

namespace asm_core::plain {
namespace {

namespace ok = operand_kind;

// Tests that compare the roads switch it off; the assembler never does.
std::atomic<bool> g_enabled{true};

enum class Op : std::uint8_t {
  Fixed,
  Move,
  Movea,
  Moveq,
  AddSub,
  Immediate,
  Quick,
  AndOr,
  Eor,
  Cmp,
  Lea,
  Pea,
  Clr,
  Tst,
  Rmw,
  Ext,
  Swap,
  Shift,
  Branch,
  Dbcc,
};

struct Row {
  Op op = Op::Fixed;
  std::uint16_t a = 0;  // opcode base or fixed word; shift type
  std::uint8_t b = 0;   // ADD/SUB: 1 for SUB; shift: 1 for left
  std::uint8_t length = 0;
};

// The spellings, upper-cased and packed into one word (at most five
// bytes).
using Table = m68000::SpellingTable<Row, 256>;

const Table& table() {
  static const Table t = [] {
    Table m;
    auto put = [&](std::string_view n, Row r) {
      r.length = static_cast<std::uint8_t>(n.size());
      m.emplace(m68000::packed_spelling(n), r);
    };
    put("NOP", {Op::Fixed, 0x4E71});
    put("RTS", {Op::Fixed, 0x4E75});
    put("RTE", {Op::Fixed, 0x4E73});
    put("RTR", {Op::Fixed, 0x4E77});
    put("MOVE", {Op::Move});
    put("MOVEA", {Op::Movea});
    put("MOVEQ", {Op::Moveq});
    put("ADD", {Op::AddSub, 0xD000, 0});
    put("ADDA", {Op::AddSub, 0xD000, 0});
    put("SUB", {Op::AddSub, 0x9000, 1});
    put("SUBA", {Op::AddSub, 0x9000, 1});
    put("ADDI", {Op::Immediate, 0x0600});
    put("SUBI", {Op::Immediate, 0x0400});
    put("ANDI", {Op::Immediate, 0x0200});
    put("EORI", {Op::Immediate, 0x0A00});
    put("ORI", {Op::Immediate, 0x0000});
    put("CMPI", {Op::Immediate, 0x0C00});
    put("ADDQ", {Op::Quick, 0x5000});
    put("SUBQ", {Op::Quick, 0x5100});
    put("AND", {Op::AndOr, 0xC000});
    put("OR", {Op::AndOr, 0x8000});
    put("EOR", {Op::Eor});
    put("CMP", {Op::Cmp});
    put("LEA", {Op::Lea});
    put("PEA", {Op::Pea});
    put("CLR", {Op::Clr});
    put("TST", {Op::Tst});
    put("NOT", {Op::Rmw, 0x4600});
    put("NEG", {Op::Rmw, 0x4400});
    put("EXT", {Op::Ext});
    put("SWAP", {Op::Swap});
    const std::pair<std::string_view, std::uint8_t> shifts[] = {
        {"AS", 0}, {"LS", 1}, {"ROX", 2}, {"RO", 3}};
    for (const auto& [n, type] : shifts) {
      put(std::string(n) + "L", {Op::Shift, type, 1});
      put(std::string(n) + "R", {Op::Shift, type, 0});
    }
    for (auto n : {"BRA", "BSR", "BHI", "BLS", "BCC", "BCS", "BNE", "BEQ", "BVC", "BVS", "BPL",
                   "BMI", "BGE", "BLT", "BGT", "BLE", "BHS", "BLO"})
      put(n, {Op::Branch});
    for (auto n : {"DBRA", "DBT", "DBF", "DBHI", "DBLS", "DBCC", "DBCS", "DBNE", "DBEQ", "DBVC",
                   "DBVS", "DBPL", "DBMI", "DBGE", "DBLT", "DBGT", "DBLE", "DBHS", "DBLO"})
      put(n, {Op::Dbcc});
    return m;
  }();
  return t;
}

// The operand forms of the road.
enum class Form : std::uint8_t { Dn, An, Ind, Post, Pre, Disp, Imm, Other };

struct Ea {
  Form form = Form::Other;
  std::uint8_t reg = 0;
  std::int64_t value = 0;  // Disp: the displacement; Imm: the number
};

Ea classify(const AsmOperand& op) {
  Ea e;
  e.reg = op.reg;
  switch (op.kind) {
    case ok::kDataReg:
      e.form = Form::Dn;
      break;
    case ok::kAddrReg:
      e.form = Form::An;
      break;
    case ok::kSp:
      e.form = Form::An;
      e.reg = 7;
      break;
    case ok::kAddrInd:
      e.form = Form::Ind;
      break;
    case ok::kAddrPostInc:
      e.form = Form::Post;
      break;
    case ok::kAddrPreDec:
      e.form = Form::Pre;
      break;
    case ok::kAddrDisp:
      // A written displacement size or one beyond the word range is the
      // 68020 base displacement's business.
      if (op.size_hint != 255 || !op.has_address()) break;
      if (const auto d = op.literal_address(); d && *d >= -32768 && *d <= 32767) {
        e.form = Form::Disp;
        e.value = *d;
      }
      break;
    case ok::kImmediate:
      if (!op.has_address()) break;
      if (const auto n = op.literal_address()) {
        e.form = Form::Imm;
        e.value = *n;
      }
      break;
    default:
      break;
  }
  return e;
}

// The words of one instruction, written to the section together.
struct Code {
  std::uint16_t words[5] = {};
  std::uint8_t count = 0;
  std::uint8_t long_at = 0;  // bit i: words i and i + 1 are one long

  void word(std::uint32_t w) { words[count++] = static_cast<std::uint16_t>(w); }
  void long_word(std::uint32_t v) {
    long_at |= static_cast<std::uint8_t>(1u << count);
    word(v >> 16);
    word(v);
  }
};

// The writer of one instruction: fails (and so declines) on any form it
// does not take.
struct Writer {
  EncodeEnv& env;
  bool gas = false;
  Code code;

  bool zero_disp_to_ind() const { return env.ctx.has(switch_bit::kZeroDispToInd); }

  // The mode/register field of an operand under the allowed-mode mask;
  // none for a form the mask refuses (the general road reports it).
  std::optional<std::uint16_t> field(const Ea& e, std::uint16_t allowed) const {
    std::uint16_t bit = 0, mode = 0;
    switch (e.form) {
      case Form::Dn:
        bit = 0x001, mode = 0;
        break;
      case Form::An:
        bit = 0x002, mode = 1;
        break;
      case Form::Ind:
        bit = 0x004, mode = 2;
        break;
      case Form::Post:
        bit = 0x008, mode = 3;
        break;
      case Form::Pre:
        bit = 0x010, mode = 4;
        break;
      case Form::Disp:
        if (e.value == 0 && zero_disp_to_ind())
          bit = 0x004, mode = 2;
        else
          bit = 0x020, mode = 5;
        break;
      case Form::Imm:
        return (allowed & 0x800) ? std::optional<std::uint16_t>(0x3C) : std::nullopt;
      default:
        return std::nullopt;
    }
    if (!(allowed & bit)) return std::nullopt;
    return static_cast<std::uint16_t>(mode << 3 | e.reg);
  }

  // The extension words of an operand other than an immediate.
  void extension(const Ea& e) {
    if (e.form == Form::Disp && !(e.value == 0 && zero_disp_to_ind()))
      code.word(static_cast<std::uint32_t>(e.value));
  }

  // The immediate of the given size (0 b, 1 w, 2 l); false for a number the
  // general road reports on.
  bool immediate(const Ea& e, std::uint8_t size) {
    const std::int64_t n = e.value;
    switch (size) {
      case 0:
        if (n < -128 || n > 255) return false;
        // GNU as writes the whole word of a negative byte: -1 is 0xFFFF.
        code.word(static_cast<std::uint32_t>(n) & (gas ? 0xFFFF : 0xFF));
        return true;
      case 1:
        if (!((n >= -32768 && n <= 65535) || (n >= 0xFFFF8000LL && n <= 0xFFFFFFFFLL)))
          return false;
        code.word(static_cast<std::uint32_t>(n));
        return true;
      case 2:
        if (n < -2147483648LL || n > 4294967295LL) return false;
        code.long_word(static_cast<std::uint32_t>(n));
        return true;
      default:
        return false;
    }
  }

  // A source operand: its extension, or its immediate at `size`.
  bool source(const Ea& e, std::uint8_t size) {
    if (e.form == Form::Imm) return immediate(e, size);
    extension(e);
    return true;
  }
};

// The size of a sized instruction: unsized is a word; none for a size the
// general road reports.
std::optional<std::uint8_t> bwl(std::uint8_t size) {
  if (size == 255) return 1;
  if (size <= 2) return size;
  return std::nullopt;
}

bool cpu020(const EncodeEnv& env) {
  return env.settings.cpu >= 2 && env.settings.cpu <= 5;
}

bool fits16(std::int64_t v) {
  return v >= -32768 && v <= 32767;
}

bool move(Writer& w, std::uint8_t written, const Ea& src, const Ea& dst) {
  const auto size = bwl(written);
  if (!size) return false;
  if (dst.form == Form::An) {
    if (*size == 0) return false;
    const auto s = w.field(src, ea::mask::kAll);
    if (!s) return false;
    w.code.word((*size == 1 ? 0x3040 : 0x2040) | dst.reg << 9 | *s);
    return w.source(src, *size);
  }
  if (*size == 2 && src.form == Form::Imm && dst.form == Form::Dn &&
      w.env.ctx.has(switch_bit::kMovelToMoveq) && src.value >= -128 && src.value <= 127) {
    w.code.word(0x7000 | dst.reg << 9 | (static_cast<std::uint32_t>(src.value) & 0xFF));
    return true;
  }
  static constexpr std::uint16_t kSizeBits[] = {0x1000, 0x3000, 0x2000};
  const auto s = w.field(src, *size == 0 ? ea::mask::kData : ea::mask::kAll);
  const auto d = w.field(dst, ea::mask::kDataAlterable);
  if (!s || !d) return false;
  // The destination field of MOVE has register and mode swapped.
  const std::uint16_t dest = static_cast<std::uint16_t>((*d & 7) << 9 | (*d >> 3) << 6);
  w.code.word(kSizeBits[*size] | dest | *s);
  if (!w.source(src, *size)) return false;
  w.extension(dst);
  return true;
}

bool movea(Writer& w, std::uint8_t written, const Ea& src, const Ea& dst) {
  const std::uint8_t size = written == 255 ? 1 : written;
  if ((size != 1 && size != 2) || dst.form != Form::An) return false;
  const auto s = w.field(src, ea::mask::kAll);
  if (!s) return false;
  w.code.word((size == 1 ? 0x3040 : 0x2040) | dst.reg << 9 | *s);
  return w.source(src, size);
}

bool add_sub(Writer& w, const Row& r, std::uint8_t written, const Ea& src, const Ea& dst) {
  const auto size = bwl(written);
  if (!size) return false;
  const bool sub = r.b != 0;
  const bool to_an = dst.form == Form::An;
  if (to_an && *size == 0) return false;
  const ExprContext& ctx = w.env.ctx;
  if (src.form == Form::Imm) {
    const std::int64_t n = src.value;
    if (n >= 1 && n <= 8 && ctx.has(to_an ? switch_bit::kQuickAddrReg : switch_bit::kQuickOther)) {
      const auto d = w.field(dst, ea::mask::kAlterable);
      if (!d) return false;
      w.code.word(0x5000 | (n & 7) << 9 | (sub ? 0x100 : 0) | *size << 6 | *d);
      w.extension(dst);
      return true;
    }
    const std::int64_t eff = sub ? -n : n;
    if (to_an && ctx.has(switch_bit::kAddaWordToLea) && fits16(eff)) {
      w.code.word(0x41E8 | dst.reg << 9 | dst.reg);
      w.code.word(static_cast<std::uint32_t>(eff));
      return true;
    }
    if (to_an && *size == 2 && ctx.has(switch_bit::kAddalWordToAddaw) && fits16(n)) {
      w.code.word(r.a | dst.reg << 9 | 0xC0 | 0x3C);
      w.code.word(static_cast<std::uint32_t>(n));
      return true;
    }
    if (to_an) {
      const bool l = *size == 2;
      w.code.word(r.a | dst.reg << 9 | (l ? 0x1C0 : 0xC0) | 0x3C);
      return w.immediate(src, l ? 2 : 1);
    }
    if (dst.form == Form::Dn && !w.gas) {
      w.code.word(r.a | dst.reg << 9 | *size << 6 | 0x3C);
      return w.immediate(src, *size);
    }
    const auto d = w.field(dst, ea::mask::kDataAlterable);
    if (!d) return false;
    w.code.word((sub ? 0x0400 : 0x0600) | *size << 6 | *d);
    if (!w.immediate(src, *size)) return false;
    w.extension(dst);
    return true;
  }
  if (to_an) {
    const bool l = *size == 2;
    const auto s = w.field(src, ea::mask::kAll);
    if (!s) return false;
    w.code.word(r.a | dst.reg << 9 | (l ? 0x1C0 : 0xC0) | *s);
    w.extension(src);
    return true;
  }
  if (src.form == Form::Dn && dst.form != Form::Dn) {
    const auto d = w.field(dst, ea::mask::kMemoryAlterable);
    if (!d) return false;
    w.code.word(r.a | src.reg << 9 | 0x100 | *size << 6 | *d);
    w.extension(dst);
    return true;
  }
  if (dst.form != Form::Dn) return false;
  const auto s = w.field(src, *size == 0 ? ea::mask::kData : ea::mask::kAll);
  if (!s) return false;
  w.code.word(r.a | dst.reg << 9 | *size << 6 | *s);
  w.extension(src);
  return true;
}

// ADDI, SUBI, ANDI, ORI, EORI and CMPI (and EOR of an immediate) to a
// memory or data register destination.
bool immediate_op(Writer& w, std::uint16_t base, std::uint8_t written, const Ea& src,
                  const Ea& dst) {
  const auto size = bwl(written);
  if (!size || src.form != Form::Imm) return false;
  const std::uint16_t allowed =
      base == 0x0C00 && cpu020(w.env) ? ea::mask::kDataAlterablePc : ea::mask::kDataAlterable;
  const auto d = w.field(dst, allowed);
  if (!d) return false;
  w.code.word(base | *size << 6 | *d);
  if (!w.immediate(src, *size)) return false;
  w.extension(dst);
  return true;
}

bool quick(Writer& w, std::uint16_t base, std::uint8_t written, const Ea& src, const Ea& dst) {
  const auto size = bwl(written);
  if (!size || src.form != Form::Imm || src.value < 1 || src.value > 8) return false;
  if (dst.form == Form::An && *size == 0) return false;
  const auto d = w.field(dst, ea::mask::kAlterable);
  if (!d) return false;
  w.code.word(base | (src.value & 7) << 9 | *size << 6 | *d);
  w.extension(dst);
  return true;
}

bool and_or(Writer& w, std::uint16_t base, std::uint8_t written, const Ea& src, const Ea& dst) {
  const auto size = bwl(written);
  if (!size) return false;
  if (src.form == Form::Imm) {
    if (dst.form == Form::Dn && !w.gas) {
      w.code.word(base | dst.reg << 9 | *size << 6 | 0x3C);
      return w.immediate(src, *size);
    }
    return immediate_op(w, base == 0x8000 ? 0x0000 : 0x0200, written, src, dst);
  }
  if (src.form == Form::Dn && dst.form != Form::Dn) {
    const auto d = w.field(dst, ea::mask::kMemoryAlterable);
    if (!d) return false;
    w.code.word(base | src.reg << 9 | 0x100 | *size << 6 | *d);
    w.extension(dst);
    return true;
  }
  if (dst.form != Form::Dn) return false;
  const auto s = w.field(src, ea::mask::kData);
  if (!s) return false;
  w.code.word(base | dst.reg << 9 | *size << 6 | *s);
  w.extension(src);
  return true;
}

bool eor(Writer& w, std::uint8_t written, const Ea& src, const Ea& dst) {
  if (src.form == Form::Imm) return immediate_op(w, 0x0A00, written, src, dst);
  const auto size = bwl(written);
  if (!size || src.form != Form::Dn) return false;
  const auto d = w.field(dst, ea::mask::kDataAlterable);
  if (!d) return false;
  w.code.word(0xB100 | src.reg << 9 | *size << 6 | *d);
  w.extension(dst);
  return true;
}

bool cmp(Writer& w, std::uint8_t written, const Ea& src, const Ea& dst) {
  // CMPA and CMPM are the general road's.
  if (dst.form == Form::An || (src.form == Form::Post && dst.form == Form::Post)) return false;
  const auto size = bwl(written);
  if (!size) return false;
  if (src.form == Form::Imm) {
    if (dst.form == Form::Dn && !w.gas) {
      w.code.word(0xB000 | dst.reg << 9 | *size << 6 | 0x3C);
      return w.immediate(src, *size);
    }
    return immediate_op(w, 0x0C00, written, src, dst);
  }
  if (dst.form != Form::Dn) return false;
  const auto s = w.field(src, *size == 0 ? ea::mask::kData : ea::mask::kAll);
  if (!s) return false;
  w.code.word(0xB000 | dst.reg << 9 | *size << 6 | *s);
  w.extension(src);
  return true;
}

bool lea(Writer& w, const Ea& src, const Ea& dst) {
  if (dst.form != Form::An) return false;
  const ExprContext& ctx = w.env.ctx;
  if ((ctx.has(switch_bit::kLeaToAddq) || ctx.has(switch_bit::kLeaToAddqAlt)) &&
      src.form == Form::Disp && src.reg == dst.reg && src.value >= 1 && src.value <= 8) {
    w.code.word(0x5048 | (src.value & 7) << 9 | dst.reg);
    return true;
  }
  const auto s = w.field(src, ea::mask::kControl);
  if (!s) return false;
  w.code.word(0x41C0 | dst.reg << 9 | *s);
  w.extension(src);
  return true;
}

// NOT, NEG, CLR and TST of a sized operand.
bool one_operand(Writer& w, std::uint16_t base, std::uint16_t allowed, std::uint8_t written,
                 const Ea& op) {
  const auto size = bwl(written);
  if (!size) return false;
  const auto d = w.field(op, allowed);
  if (!d) return false;
  w.code.word(base | *size << 6 | *d);
  w.extension(op);
  return true;
}

bool shift(Writer& w, const Row& r, std::uint8_t written, std::size_t count, const Ea& first,
           const Ea& second) {
  const auto size = bwl(written);
  if (!size) return false;
  const std::uint16_t dir = r.b ? 0x100 : 0;
  const std::uint16_t type = r.a;
  if (count == 1) {
    if (first.form != Form::Dn) return false;
    w.code.word(0xE200 | dir | *size << 6 | type << 3 | first.reg);
    return true;
  }
  if (second.form != Form::Dn) return false;
  if (first.form == Form::Imm) {
    if (first.value < 1 || first.value > 8) return false;
    w.code.word(0xE000 | (first.value & 7) << 9 | dir | *size << 6 | type << 3 | second.reg);
    return true;
  }
  if (first.form != Form::Dn) return false;
  w.code.word(0xE020 | first.reg << 9 | dir | *size << 6 | type << 3 | second.reg);
  return true;
}

// The words as emit_word and emit_long would have written them.
void flush(SectionSet& sections, const Code& code) {
  if (sections.current_standard == 2) {
    // The BSS keeps count of its nonzero fields, longs counted whole.
    for (std::uint8_t i = 0; i < code.count; ++i) {
      if (code.long_at & (1u << i)) {
        section::emit_long(sections, std::uint32_t{code.words[i]} << 16 | code.words[i + 1]);
        ++i;
      } else {
        section::emit_word(sections, code.words[i]);
      }
    }
    return;
  }
  section::emit_words(sections, code.words, code.count);
}

// The instruction as the road reads it: the statement's fields, or those
// of the instruction the statement handler built.
struct View {
  std::string_view mnemonic;
  std::span<const AsmOperand> operands;
  std::uint32_t span_start = 0, span_end = 0;
  std::uint8_t size = 255;
};

}  // namespace

void set_enabled(bool on) {
  g_enabled.store(on, std::memory_order_relaxed);
}
bool enabled() {
  return g_enabled.load(std::memory_order_relaxed);
}

namespace {

// `general` gives the instruction for the general branch encoders. With
// `branch_cc`, a branch is not encoded: its condition goes there and the
// answer is 3.
template <class General>
std::uint8_t encode_view(const View& in, EncodeEnv& env, General general,
                         std::uint8_t* branch_cc = nullptr) {
  if (!enabled() || env.settings.cpu > 5) return 2;
  const std::string_view text = in.mnemonic;
  if (text.size() < 2 || text.size() > 5) return 2;
  std::array<char, 32> buf;
  const std::string_view u = mnemonic::upper_mnemonic(text, buf);
  const Row* row = table().find(m68000::packed_spelling(u));
  // A zero byte in the text packs like a shorter spelling.
  if (!row || row->length != u.size()) return 2;
  const Row& r = *row;
  const std::size_t n = in.operands.size();

  if (r.op == Op::Branch) {
    if (n != 1) return 2;
    if (branch_cc) {
      const auto cc = m68000::branch_condition(u);
      if (!cc) return 2;
      *branch_cc = *cc;
      return 3;
    }
    if (const auto cc = m68000::branch_condition(u);
        cc && in.size == 255 &&
        m68000::encode_plain_branch(*cc, in.operands[0], in.span_start, in.span_end, env))
      return 1;
    m68000::encode_branch(general(), u, env);
    return 1;
  }
  if (r.op == Op::Dbcc) {
    if (n != 2) return 2;
    m68000::encode_dbcc(general(), u, env);
    return 1;
  }

  Writer w{env, env.settings.dialect == kDialectGas, {}};
  const Ea a = n > 0 ? classify(in.operands[0]) : Ea{};
  const Ea b = n > 1 ? classify(in.operands[1]) : Ea{};
  bool ok = false;
  switch (r.op) {
    case Op::Fixed:
      w.code.word(r.a);
      ok = true;
      break;
    case Op::Move:
      ok = n == 2 && move(w, in.size, a, b);
      break;
    case Op::Movea:
      ok = n == 2 && movea(w, in.size, a, b);
      break;
    case Op::Moveq:
      ok = n == 2 && a.form == Form::Imm && b.form == Form::Dn && a.value >= -128 && a.value <= 127;
      if (ok) w.code.word(0x7000 | b.reg << 9 | (static_cast<std::uint32_t>(a.value) & 0xFF));
      break;
    case Op::AddSub:
      ok = n == 2 && add_sub(w, r, in.size, a, b);
      break;
    case Op::Immediate:
      ok = n == 2 && immediate_op(w, r.a, in.size, a, b);
      break;
    case Op::Quick:
      ok = n == 2 && quick(w, r.a, in.size, a, b);
      break;
    case Op::AndOr:
      ok = n == 2 && and_or(w, r.a, in.size, a, b);
      break;
    case Op::Eor:
      ok = n == 2 && eor(w, in.size, a, b);
      break;
    case Op::Cmp:
      ok = n == 2 && cmp(w, in.size, a, b);
      break;
    case Op::Lea:
      ok = n == 2 && lea(w, a, b);
      break;
    case Op::Pea: {
      const auto f = n == 1 ? w.field(a, ea::mask::kControl) : std::nullopt;
      ok = f.has_value();
      if (ok) {
        w.code.word(0x4840 | *f);
        w.extension(a);
      }
      break;
    }
    case Op::Clr:
      if (n != 1 || a.form == Form::An) break;
      if (in.size == 2 && a.form == Form::Dn && env.ctx.has(switch_bit::kClrlToMoveq)) {
        w.code.word(0x7000 | a.reg << 9);
        ok = true;
        break;
      }
      ok = one_operand(w, 0x4200, ea::mask::kDataAlterable, in.size, a);
      break;
    case Op::Tst:
      if (n != 1 || a.form == Form::An || a.form == Form::Imm) break;
      ok = one_operand(w, 0x4A00, cpu020(env) ? ea::mask::kData : ea::mask::kDataAlterable, in.size,
                       a);
      break;
    case Op::Rmw:
      ok = n == 1 && one_operand(w, r.a, ea::mask::kDataAlterable, in.size, a);
      break;
    case Op::Ext:
      ok = n == 1 && a.form == Form::Dn && (in.size == 1 || in.size == 2 || in.size == 255);
      if (ok) w.code.word((in.size == 2 ? 0x48C0 : 0x4880) | a.reg);
      break;
    case Op::Swap:
      ok = n == 1 && a.form == Form::Dn;
      if (ok) w.code.word(0x4840 | a.reg);
      break;
    case Op::Shift:
      ok = (n == 1 || n == 2) && shift(w, r, in.size, n, a, b);
      break;
    case Op::Branch:
    case Op::Dbcc:
      break;
  }
  if (!ok) return 2;
  flush(env.sections, w.code);
  return 1;
}

}  // namespace

std::uint8_t encode(const AsmInstruction& in, EncodeEnv& env) {
  // Operands the handler rebuilt (without empty slots, say) are the
  // general road's.
  if (!in.borrows) return 2;
  const View v{in.text(), in.borrowed, in.span_start, in.span_end, in.size};
  return encode_view(v, env, [&]() -> const AsmInstruction& { return in; });
}

namespace {

std::uint8_t encode_statement_view(const AsmStatement& s, EncodeEnv& env, std::uint8_t* branch_cc) {
  for (const AsmOperand& op : s.operands)
    if (op.kind == ok::kEmpty) return 2;
  const View v{s.mnemonic, s.operands, s.span_start, s.span_end, s.size};
  std::optional<AsmInstruction> in;
  return encode_view(
      v, env,
      [&]() -> const AsmInstruction& {
        in.emplace(ast::view_of(s));
        return *in;
      },
      branch_cc);
}

}  // namespace

std::uint8_t encode_statement(const AsmStatement& s, EncodeEnv& env) {
  return encode_statement_view(s, env, nullptr);
}

std::uint8_t encode_statement_or_branch(const AsmStatement& s, EncodeEnv& env, std::uint8_t& cc) {
  return encode_statement_view(s, env, &cc);
}

}  // namespace asm_core::plain
