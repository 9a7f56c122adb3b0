// Register uses and definitions and condition-code effects of machine-IR
// instructions.
//
// A register destination is modelled by asking the 680x0 model about a
// probe of the same kind and size whose destination is register 2 of the
// register's bank: whether the model lists the probe register as written,
// read or both decides whether the destination is a definition, a use or
// both. Text instructions (inline assembly) state their effects in their
// masks; their text is never read for registers here.
#include "backend/vmir/vmir_usedefs.hpp"

#include "backend/machine/mi_parse.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

namespace cc_core::vmir {
namespace {

namespace ea = m680x0::ea;
using K = InstrKind;
using Cond = m680x0::CondCode;

std::optional<m680x0::OpSize> op_size(std::optional<Size> s) {
  if (!s) return std::nullopt;
  return static_cast<m680x0::OpSize>(static_cast<std::uint8_t>(*s));
}

// The bank of a register key: 0 D, 1 A, 2 FP.
std::uint8_t bank_of(VReg r) {
  if (r.is_phys()) return r.phys_reg().bank;
  return r.cls;
}

m680x0::Operand probe_reg(std::uint8_t bank) {
  if (bank == 1) return ea::AddrReg{2};
  if (bank == 2) return ea::FpReg{2};
  return ea::DataReg{2};
}

void push_unique(std::vector<VReg>& list, VReg r) {
  if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
}

// The registers of a mask as physical keys, D0, A0, FP0, D1, A1, FP1, ...
void push_mask(std::vector<VReg>& list, RegSet mask) {
  if ((mask & 0xFFFFFFu) == 0) return;
  for (std::uint8_t n = 0; n < 8; ++n)
    for (std::uint8_t bank = 0; bank < 3; ++bank)
      if (mask >> (bank * 8 + n) & 1) list.push_back(VReg::phys(PhysReg{bank, n}));
}

// Whether a register destination is written, read or both, asked of the
// 680x0 model once per kind, size, bank and source presence.
constexpr std::uint8_t kWritten = 1, kRead = 2;

std::uint8_t probe_destination(K kind, std::optional<Size> size, std::uint8_t bank, bool has_src) {
  // fneg and fintrz from a source only write their float register; the
  // integer forms, which the model describes, have no source.
  if (bank == 2 && has_src && (kind == K::Neg || kind == K::Ext)) return kWritten;
  std::optional<m680x0::Operand> psrc, pdst;
  if (kind == K::Movem) {
    psrc = ea::AddrInd{3};
    pdst = ea::RegList{static_cast<std::uint16_t>(bank == 1 ? 1u << 10 : 1u << 2)};
  } else {
    if (has_src) psrc = ea::DataReg{3};
    pdst = probe_reg(bank);
  }
  auto masks = m680x0::timing::operand_reg_masks(kind, op_size(size), psrc, pdst);
  RegSet bit = RegSet{1} << (bank * 8u + 2u);
  return static_cast<std::uint8_t>(((masks.written & bit) ? kWritten : 0) | ((masks.read & bit) ? kRead : 0));
}

// The table is filled as kinds are met: a program uses a few dozen of the
// model's kinds, and probing all of them at the first call costs more than
// compiling a small file does. An entry holds the effect plus one, zero
// while unknown; two threads that meet the same entry at once store the
// same value.
std::uint8_t destination_effect(K kind, std::optional<Size> size, std::uint8_t bank, bool has_src) {
  constexpr std::size_t kSizes = 4, kBanks = 3;
  constexpr std::size_t kEntries = static_cast<std::size_t>(m680x0::kInstrKindCount) * kSizes * kBanks * 2;
  static std::atomic<std::uint8_t> table[kEntries];
  const std::size_t z = size ? static_cast<std::size_t>(*size) + 1 : 0;
  const auto k = static_cast<std::size_t>(kind);
  if (k >= static_cast<std::size_t>(m680x0::kInstrKindCount) || z >= kSizes || bank >= kBanks)
    return probe_destination(kind, size, bank, has_src);
  std::atomic<std::uint8_t>& entry = table[((k * kSizes + z) * kBanks + bank) * 2 + (has_src ? 1 : 0)];
  if (const std::uint8_t known = entry.load(std::memory_order_relaxed)) return static_cast<std::uint8_t>(known - 1);
  const std::uint8_t effect = probe_destination(kind, size, bank, has_src);
  entry.store(static_cast<std::uint8_t>(effect + 1), std::memory_order_relaxed);
  return effect;
}

bool is_float_operand(const std::optional<VmOperand>& o) {
  if (!o) return false;
  if (auto r = o->as_reg()) return bank_of(*r) == 2;
  if (auto* m = o->as<op::Machine>()) return std::holds_alternative<ea::FpReg>(m->op);
  return false;
}

std::optional<m680x0::Operand> flag_probe_operand(const std::optional<VmOperand>& o) {
  if (!o) return std::nullopt;
  if (auto r = o->as_reg()) return probe_reg(bank_of(*r));
  if (auto* m = o->as<op::Machine>()) return m->operand();
  return ea::AddrInd{0};
}

// Flags a kind writes.
FlagSet written_flags(K k, const std::optional<m680x0::Operand>& dst) {
  switch (k) {
    case K::Move: case K::Addq: case K::Subq:
      return dst && std::holds_alternative<ea::AddrReg>(*dst) ? 0 : kFlagsAll;
    case K::Movea: case K::Movem: case K::Movep: case K::Lea: case K::Pea: case K::Exg:
    case K::Link: case K::Unlk: case K::MoveUsp: case K::Adda: case K::Suba: case K::Bra:
    case K::Bsr: case K::Bcc: case K::Dbcc: case K::Scc: case K::Jmp: case K::Jsr: case K::Rts:
    case K::Nop: case K::Rtd:
      return 0;
    case K::Btst: case K::Bset: case K::Bclr: case K::Bchg:
      return kFlagZ;
    default:
      return kFlagsAll;
  }
}

FlagSet cond_reads(Cond c) {
  switch (c) {
    case Cond::T: case Cond::F: return 0;
    case Cond::Hi: case Cond::Ls: return kFlagC | kFlagZ;
    case Cond::Cc: case Cond::Cs: return kFlagC;
    case Cond::Ne: case Cond::Eq: return kFlagZ;
    case Cond::Vc: case Cond::Vs: return kFlagV;
    case Cond::Pl: case Cond::Mi: return kFlagN;
    case Cond::Ge: case Cond::Lt: return kFlagN | kFlagV;
    case Cond::Gt: case Cond::Le: return kFlagN | kFlagZ | kFlagV;
  }
  return 0;
}

}  // namespace

std::string phys_reg_debug(PhysReg p) {
  static constexpr char banks[3] = {'D', 'A', 'F'};
  // A bank byte outside the three prints as such rather than as another
  // bank's register.
  if (p.bank >= 3) return fmt::format("PhysReg({}, {})", p.bank, p.num);
  return fmt::format("{}({})", banks[p.bank], p.num);
}

std::string phys_reg_name(PhysReg p) {
  static constexpr char banks[3] = {'D', 'A', 'F'};
  return fmt::format("{}{}", banks[p.bank % 3], p.num);
}

namespace {

// A switch on the form rather than a visit, made in place in both callers:
// this runs for every operand of every instruction the allocator looks at.
[[gnu::always_inline]] inline void add_operand_uses_defs(const VmInstr& in, const VmOperand& o, OperandSlot slot,
                                                         std::vector<VReg>& defs, std::vector<VReg>& uses) {
  using Tag = VmOperand::Tag;
  switch (o.tag()) {
    case Tag::Ind: uses.push_back(o.as<op::Ind>()->base); return;
    case Tag::Disp: uses.push_back(o.as<op::Disp>()->base); return;
    case Tag::PostInc:
    case Tag::PreDec: {
      const VReg base = o.tag() == Tag::PostInc ? o.as<op::PostInc>()->base : o.as<op::PreDec>()->base;
      uses.push_back(base);
      defs.push_back(base);
      return;
    }
    case Tag::Indexed: {
      const op::Indexed& f = *o.as<op::Indexed>();
      uses.push_back(f.base);
      uses.push_back(f.index);
      return;
    }
    case Tag::PcIndexed: uses.push_back(o.as<op::PcIndexed>()->index); return;
    case Tag::Pair: {
      const op::Pair& f = *o.as<op::Pair>();
      if (slot == OperandSlot::Src) {
        uses.push_back(f.hi);
        uses.push_back(f.lo);
      } else {
        defs.push_back(f.hi);
        defs.push_back(f.lo);
        uses.push_back(f.lo);
      }
      return;
    }
    case Tag::Reg: {
      const VReg r = o.as<op::Reg>()->reg;
      if (slot == OperandSlot::Src) {
        uses.push_back(r);
      } else if (in.kind == K::Scc) {
        defs.push_back(r);
      } else {
        std::uint8_t effect = destination_effect(in.kind, in.size, bank_of(r), in.src.has_value());
        if (effect & kWritten) defs.push_back(r);
        if (effect & kRead) uses.push_back(r);
      }
      return;
    }
    case Tag::Machine: return;
  }
}

}  // namespace

void operand_uses_defs(const VmInstr& in, const VmOperand& o, OperandSlot slot,
                       std::vector<VReg>& defs, std::vector<VReg>& uses) {
  add_operand_uses_defs(in, o, slot, defs, uses);
}

UsesDefs instr_uses_defs(const VmInstr& in) {
  UsesDefs r;
  instr_uses_defs_into(in, r);
  return r;
}

void instr_uses_defs_into(const VmInstr& in, UsesDefs& r) {
  r.defs.clear();
  r.uses.clear();
  if (in.is_label()) return;
  if (in.src) add_operand_uses_defs(in, *in.src, OperandSlot::Src, r.defs, r.uses);
  if (in.dst) add_operand_uses_defs(in, *in.dst, OperandSlot::Dst, r.defs, r.uses);
  if (in.reads_dst && in.dst) {
    if (auto reg = in.dst->as_reg()) push_unique(r.uses, *reg);
  }
  push_mask(r.defs, in.clobbers);
  push_mask(r.uses, in.uses);
}

namespace {

// The shape of an operand as the flag probe sees it: absent, a data or an
// address register, or memory. A machine operand (and a float register,
// answered before any probe) has no shape: its probe is the operand itself.
constexpr std::uint8_t kNoShape = 0xff;
std::uint8_t flag_probe_shape(const std::optional<VmOperand>& o) {
  if (!o) return 0;
  if (auto* r = o->as<op::Reg>()) return bank_of(r->reg) < 2 ? 1 + bank_of(r->reg) : kNoShape;
  if (o->as<op::Machine>()) return kNoShape;
  return 3;
}

FlagEffects probed_flag_effects(const VmInstr& in);

// The effects of an instruction without text or machine operands depend
// only on its kind, size and operand shapes. They are asked of the model
// once per shape and kept: a slot holds written | read << 4 | 0x100 once
// known. Threads that meet an unknown slot at once compute the same value.
FlagEffects shaped_flag_effects(const VmInstr& in, std::uint8_t src_shape, std::uint8_t dst_shape) {
  constexpr std::size_t kSizes = 4, kShapes = 4;
  static std::atomic<std::uint16_t> known[m680x0::kInstrKindCount * kSizes * kShapes * kShapes] = {};
  const auto k = static_cast<std::size_t>(in.kind);
  const std::size_t z = in.size ? static_cast<std::size_t>(*in.size) + 1 : 0;
  if (k >= static_cast<std::size_t>(m680x0::kInstrKindCount) || z >= kSizes) return probed_flag_effects(in);
  auto& slot = known[((k * kSizes + z) * kShapes + src_shape) * kShapes + dst_shape];
  std::uint16_t v = slot.load(std::memory_order_relaxed);
  if (!(v & 0x100)) {
    VmInstr bare;
    bare.kind = in.kind;
    bare.size = in.size;
    bare.src = in.src;
    bare.dst = in.dst;
    const FlagEffects e = probed_flag_effects(bare);
    v = static_cast<std::uint16_t>(0x100 | e.written | e.read << 4);
    slot.store(v, std::memory_order_relaxed);
  }
  FlagEffects e{static_cast<FlagSet>(v & 15), static_cast<FlagSet>(v >> 4 & 15)};
  if (in.clobbers & m680x0::kRegCcr) e.written = kFlagsAll;
  if (in.uses & m680x0::kRegCcr) e.read = kFlagsAll;
  return e;
}

}  // namespace

FlagEffects instr_flag_effects(const VmInstr& in) {
  if (!in.text) {
    const std::uint8_t s = flag_probe_shape(in.src), d = flag_probe_shape(in.dst);
    if (s != kNoShape && d != kNoShape) return shaped_flag_effects(in, s, d);
  }
  return probed_flag_effects(in);
}

namespace {

FlagEffects probed_flag_effects(const VmInstr& in) {
  if (is_float_operand(in.src) || is_float_operand(in.dst)) return {0, kFlagsAll};
  machine::MiInstr probe;
  bool parsed = false;
  if (in.text) {
    auto p = machine::parse_instruction(*in.text);
    if (!p) return {0, kFlagsAll};
    probe = std::move(*p);
    parsed = true;
  } else {
    probe.kind = in.kind;
    if (in.size) probe.size = static_cast<machine::MiSize>(*in.size);
    probe.src = flag_probe_operand(in.src);
    probe.dst = flag_probe_operand(in.dst);
  }
  FlagEffects e;
  e.written = written_flags(probe.kind, probe.dst);
  if (!probe.dst && (probe.kind == K::Move || probe.kind == K::Addq || probe.kind == K::Subq))
    e.written = kFlagsAll;
  if (parsed && probe.kind == K::Nop && probe.label) {
    e.read = 0;
  } else {
    std::optional<m680x0::OpSize> size;
    if (probe.size) size = static_cast<m680x0::OpSize>(static_cast<std::uint8_t>(*probe.size));
    auto masks = m680x0::timing::operand_reg_masks(probe.kind, size, probe.src, probe.dst);
    e.read = (masks.read & m680x0::kRegCcr) ? kFlagsAll : 0;
    if (parsed && probe.cond) e.read = cond_reads(*probe.cond);
  }
  if (in.clobbers & m680x0::kRegCcr) e.written = kFlagsAll;
  if (in.uses & m680x0::kRegCcr) e.read = kFlagsAll;
  return e;
}

}  // namespace

FlagSummary instr_flag_summary(const VmInstr& in) {
  FlagEffects e = instr_flag_effects(in);
  std::uint16_t r = e.read;
  bool plain = e.written == kFlagsAll && !in.text && !in.opaque &&
               !((in.clobbers | in.uses) & m680x0::kRegCcr);
  if (!plain) {
    auto lane = [&](FlagSet f) {
      return static_cast<std::uint16_t>(r | ((e.written & f) ? 0 : f));
    };
    return FlagSummary::make(lane(kFlagN), lane(kFlagZ), lane(kFlagV), lane(kFlagC), r);
  }
  switch (in.kind) {
    case K::Addx: case K::Subx: case K::Negx: return FlagSummary::make(0, kFlagZ, 0, 0, 0);
    case K::Roxl: case K::Roxr: return FlagSummary::make(0, 0, 0, 0, 0);
    default: return FlagSummary::make(r, r, r, r, r);
  }
}

std::uint16_t apply_reg_summary(const FlagSummary& s, std::uint16_t live_after) {
  std::uint16_t out = s.constant;
  if (live_after & kFlagN) out |= s.lane(0);
  if (live_after & kFlagZ) out |= s.lane(1);
  if (live_after & kFlagV) out |= s.lane(2);
  if (live_after & kFlagC) out |= s.lane(3);
  return out;
}

std::uint64_t compose_lane_transfers(std::uint64_t start_lanes, const std::vector<FlagSummary>& in_order) {
  std::uint64_t out = 0;
  for (int lane = 0; lane < 4; ++lane) {
    auto v = static_cast<std::uint16_t>(start_lanes >> (16 * lane));
    for (auto it = in_order.rbegin(); it != in_order.rend(); ++it) v = apply_reg_summary(*it, v);
    out |= std::uint64_t{v} << (16 * lane);
  }
  return out;
}

FlagSummary compose_flag_summaries(const std::vector<FlagSummary>& in_order) {
  FlagSummary s;
  s.lanes = compose_lane_transfers(FlagSummary::identity().lanes, in_order);
  std::uint16_t k = 0;
  for (auto it = in_order.rbegin(); it != in_order.rend(); ++it) k = apply_reg_summary(*it, k);
  s.constant = k;
  return s;
}

bool instr_uses_phys_reg(const VmInstr& in) {
  if (!in.opaque) return false;
  constexpr RegSet frame = m680x0::reg_a(5) | m680x0::reg_a(7);
  if ((in.uses | in.clobbers) & frame) return true;
  UsesDefs ud = instr_uses_defs(in);
  auto is_frame = [](VReg r) {
    return r.is_phys() && r.phys_reg().bank == 1 && (r.phys_reg().num == 5 || r.phys_reg().num == 7);
  };
  if (std::any_of(ud.defs.begin(), ud.defs.end(), is_frame) ||
      std::any_of(ud.uses.begin(), ud.uses.end(), is_frame))
    return true;
  if (!in.text) return false;
  static constexpr std::string_view words[] = {"a5",   "fp",   "a7",   "sp",   "pea",  "bsr",
                                               "jsr",  "rtr",  "rts",  "rte",  "link", "unlk",
                                               "bsrs", "bsrw", "bsrl", "jbsr", "trap", "movem"};
  std::string_view text = *in.text;
  for (;;) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = line.substr(0, line.find(';'));
    std::string word;
    auto flush = [&] {
      bool hit = std::find(std::begin(words), std::end(words), word) != std::end(words);
      word.clear();
      return hit;
    };
    for (char c : line) {
      bool part = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      if (part) {
        word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      } else if (!word.empty() && flush()) {
        return true;
      }
    }
    if (!word.empty() && flush()) return true;
    if (nl == std::string_view::npos) break;
    text = text.substr(nl + 1);
  }
  return false;
}

}  // namespace cc_core::vmir
